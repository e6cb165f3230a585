// Test support of the setup library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "config_test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace configtest {

namespace {

// Gives tests string-backed streams, sorted directory listings and a record of signalled messages.
// While a Signals object lives, its handler turns each code into text and appends it to this list.
// The list is global because the handler is a plain function without an object, so two Signals
// objects alive at once would clear each other's messages.
std::vector<std::string> g_signals;

int record_signal(std::uint32_t code, std::uint32_t, va_list*) {
    g_signals.push_back(describe(code));
    return 1;
}

} // namespace

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// buf_ and size_ are declared before f_, so their initial values are set before open_memstream
// gets their addresses. They are reliable only after a flush or close, which is why text() closes
// first.
StringStream::StringStream() : f_(::open_memstream(&buf_, &size_)) {}

StringStream::~StringStream() {
    if (f_ != nullptr) std::fclose(f_);
    std::free(buf_);
}

std::string StringStream::text() {
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
    return buf_ != nullptr ? std::string(buf_, size_) : std::string();
}

// The stream reads from the object's own copy, which must therefore outlive it. An empty text
// passes size 1 because fmemopen may refuse size 0.
TextFile::TextFile(const std::string& text)
    : text_(text),
      f_(::fmemopen(text_.empty() ? nullptr : text_.data(), text_.empty() ? 1 : text_.size(), "r")) {}

TextFile::~TextFile() {
    if (f_ != nullptr) std::fclose(f_);
}

Signals::Signals() {
    g_signals.clear();
    qor_establish_opt(record_signal, "config_lib_tests", 0);
}

Signals::~Signals() {
    qor_establish_opt(nullptr, "config_lib_tests", 0);
    g_signals.clear();
}

const std::vector<std::string>& Signals::seen() const {
    return g_signals;
}

std::string describe(message_code code) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "0x%06x", code & ~MESSAGE_SLOT_MASK);
    std::string s = buf;
    if ((code & MESSAGE_SLOT_MASK) != 0 && (code & MESSAGE_FACILITY_MASK) != 0) {
        // The modifier is what the text shows in angle brackets.
        char text[160];
        message_to_text_r(code, text, sizeof text, 0, nullptr);
        // Searches for the last '<', so a modifier that itself contains '<' is shown only from
        // that point on.
        const char* open = std::strrchr(text, '<');
        if (open != nullptr) {
            std::string mod(open + 1);
            if (!mod.empty() && mod.back() == '>') mod.pop_back();
            s += " <" + mod + ">";
        }
    }
    return s;
}

} // namespace configtest

namespace {

// Every test reports with the texts of the base and the setup library.
class Catalogues : public ::testing::Environment {
public:
    void SetUp() override {
        user_lib_nls_init();
        config_lib_nls_init();
    }
};

[[maybe_unused]] const auto* const g_catalogues = ::testing::AddGlobalTestEnvironment(new Catalogues);

} // namespace
