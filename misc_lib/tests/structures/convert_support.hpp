// Helpers of the conversion tests: bytes to and from hex, the form code of
// a pair of byte orders on this host, and the independent Python
// converter run over a batch of requests.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../hex_text.hpp"
#include "qor_files.h"
#include "zarn/test/support.hpp"

namespace convert_test {

using Bytes = std::vector<unsigned char>;

inline Bytes from_hex(const std::string& s) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

inline char host_order() {
    return qor_os_byteswap() ? '>' : '<';
}

// The form that converts generation g in order `from` into generation h in
// order `to`.
inline std::uint32_t form_for(int g, int h, char from, char to) {
    const std::uint32_t base = static_cast<std::uint32_t>(g << 8 | h << 4);
    const bool source_host = from == host_order();
    const std::uint32_t action = from == to ? 1 : 2;
    // Bit 12 says the source is in host order; without it the destination is.
    const bool bit12 = action == 2 ? source_host : !source_host;
    return base | action | (bit12 ? 0x1000u : 0u);
}

template <typename T>
void put(Bytes& b, std::size_t at, T v, char order) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof v);
    if (order != host_order())
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    std::memcpy(b.data() + at, raw, sizeof raw);
}

template <typename T>
T get(const Bytes& b, std::size_t at, char order) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, b.data() + at, sizeof raw);
    if (order != host_order())
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    T v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

inline Bytes random_bytes(std::size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

struct Request {
    std::string name;
    int g;
    int h;
    char from;
    char to;
    Bytes source;
};

// "ok <hex>" or "err 0x..." for each request, from the Python converter.
inline std::vector<std::string> reference(const std::vector<Request>& requests, const std::string& scratch) {
    {
        std::ofstream out(scratch);
        for (const Request& r : requests)
            out << r.name << ' ' << r.g << ' ' << r.h << ' ' << r.from << ' ' << r.to << ' ' << hex(r.source)
                << '\n';
    }
    return zarn::test::python_lines("import sys\nsys.path.insert(0, '" MISC_TEST_SCRIPTS
                                    "/structures')\nsys.stdin = open('" +
                                    scratch + "')\nimport structure_convert_reference as r\nr.main()\n");
}

inline std::string result_text(std::uint32_t code, const Bytes& out) {
    if (code == 1) return "ok " + hex(out);
    char text[16];
    std::snprintf(text, sizeof text, "err 0x%X", code);
    return text;
}

} // namespace convert_test
