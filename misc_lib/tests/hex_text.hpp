// Bytes as lower-case hexadecimal text: how the tests hand records to the
// Python references (bytes.fromhex) and compare them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline std::string hex(const void* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned b = static_cast<const unsigned char*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string hex(const std::vector<unsigned char>& b) {
    return hex(b.data(), b.size());
}
