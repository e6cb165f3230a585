// Hex text <-> byte strings for wire-format expectations ("08 00 10 00").
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace volmsg_test {

// Turns spaced hex text into bytes and bytes back into such text, so that expectations can be read
// and compared as strings. Digits pair up across spaces, so "0 8" gives the same byte as "08"; a
// stray character or an unpaired last digit throws.
inline std::string bytes_from_hex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("bad hex digit");
    };
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        int v = nibble(c);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string hex_of(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        // Only the first byte goes without a leading space. The longest piece, a space and two
        // digits, fills buf's four chars with its terminator.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", b);
        out += buf;
    }
    return out;
}

} // namespace volmsg_test
