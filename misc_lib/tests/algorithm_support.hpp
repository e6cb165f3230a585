// Helpers of the tests of the product algorithms: the codes a call
// reports, and numbers to and from the Python references.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "message_codes.h"

namespace misc_test {

// Collects the codes that qor_signal reports while it lives.
class Reports {
public:
    Reports() {
        active() = this;
        qor_establish_opt(&Reports::capture, "misc_lib_tests", 0);
    }
    ~Reports() {
        active() = nullptr;
        qor_establish_opt(nullptr, "misc_lib_tests", 0);
    }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    std::vector<std::uint32_t> codes;
    std::vector<std::string> texts;

private:
    static Reports*& active() {
        static Reports* r = nullptr;
        return r;
    }
    static int capture(std::uint32_t code, std::uint32_t count, va_list* args) {
        char text[160];
        message_to_text_r(code, text, sizeof text, count & 0xFFFF, args);
        if (active() != nullptr) {
            active()->codes.push_back(code);
            active()->texts.emplace_back(text);
        }
        return 0;
    }
};

// "[1,2,3]" for a Python script.
template <class T>
std::string py_list(const std::vector<T>& v) {
    std::ostringstream s;
    s.precision(17);
    s << '[';
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << +v[i];
    s << ']';
    return s.str();
}

// The numbers of one line printed by Python, separated by blanks.
inline std::vector<long long> numbers(const std::string& line) {
    std::istringstream s(line);
    std::vector<long long> out;
    for (long long v; s >> v;) out.push_back(v);
    return out;
}

} // namespace misc_test
