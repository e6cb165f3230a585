// Latitude and longitude texts: " 33 30.0'S" and back. The text is built
// from integers (tenths of arc minutes), so it does not depend on the
// process locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <charconv>
#include <cmath>
#include <cstring>

#include "binary_angles.h"

namespace {

constexpr double kDegPerRad = 57.29577951308238;
constexpr int kTextLength = 10;

// "%3d %4.1f'X" of |deg| with the limit; X is neg when deg is negative.
void angle_text(char (&text)[kTextLength + 1], double deg, double limit, char neg, char pos) {
    const double a = std::fabs(deg);
    int degrees = static_cast<int>(limit);
    int tenths = 0; // tenths of arc minutes within the degree
    if (a < limit) {
        const long t = static_cast<long>(std::floor(a * 600.0 + 0.5));
        degrees = static_cast<int>(t / 600);
        tenths = static_cast<int>(t % 600);
    }
    const int minutes = tenths / 10;
    text[0] = static_cast<char>(degrees >= 100 ? '0' + degrees / 100 : ' ');
    text[1] = static_cast<char>(degrees >= 10 ? '0' + degrees / 10 % 10 : ' ');
    text[2] = static_cast<char>('0' + degrees % 10);
    text[3] = ' ';
    text[4] = static_cast<char>(minutes >= 10 ? '0' + minutes / 10 : ' ');
    text[5] = static_cast<char>('0' + minutes % 10);
    text[6] = '.';
    text[7] = static_cast<char>('0' + tenths % 10);
    text[8] = '\'';
    text[9] = deg < 0 ? neg : pos;
    text[10] = '\0';
}

char* copy_out(char* dst, int len, const char (&text)[kTextLength + 1]) {
    if (dst == nullptr || len <= 0) return dst;
    const int n = len < kTextLength + 1 ? len : kTextLength + 1;
    std::memcpy(dst, text, static_cast<std::size_t>(n));
    return dst;
}

// The number at the start of a piece; a letter or anything else ends it.
double leading_number(const char* piece) {
    if (*piece == '+') ++piece;
    double v = 0;
    const auto res = std::from_chars(piece, piece + std::strlen(piece), v);
    return res.ec == std::errc() ? v : 0.0;
}

bool is_separator(char c) {
    return c == ' ' || c == static_cast<char>(0xB0) || c == '\'' || c == '"';
}

} // namespace

extern "C" {

char* sLatFromDegrees(char* dst, int len, double deg) noexcept {
    char text[kTextLength + 1];
    angle_text(text, deg, 90.0, 'S', 'N');
    return copy_out(dst, len, text);
}

char* sLatFromRadian(char* dst, int len, double rad) noexcept {
    return sLatFromDegrees(dst, len, rad * kDegPerRad);
}

char* sLonFromDegrees(char* dst, int len, double deg) noexcept {
    char text[kTextLength + 1];
    angle_text(text, deg, 180.0, 'W', 'E');
    return copy_out(dst, len, text);
}

char* sLonFromRadian(char* dst, int len, double rad) noexcept {
    return sLonFromDegrees(dst, len, rad * kDegPerRad);
}

double fDegFromText(const char* text) noexcept {
    if (text == nullptr) return 0.0;
    char buf[80];
    std::size_t n = 0;
    while (n < sizeof buf - 1 && text[n] != '\0') {
        buf[n] = text[n];
        ++n;
    }
    buf[n] = '\0';
    const bool negative = std::strpbrk(buf, "WSws") != nullptr;

    double parts[3] = {0, 0, 0};
    int found = 0;
    for (std::size_t i = 0; i < n && found < 3;) {
        while (i < n && is_separator(buf[i])) ++i;
        if (i >= n) break;
        const std::size_t start = i;
        while (i < n && !is_separator(buf[i])) ++i;
        buf[i < n ? i : n] = '\0';
        parts[found++] = leading_number(buf + start);
        ++i;
    }
    const double deg = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return negative ? -deg : deg;
}

} // extern "C"
