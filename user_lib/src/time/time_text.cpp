// Time texts and their parsing.
//   sddmonyyyy_r(2024, 1, 5)      -> " 5 JAN 2024"
//   shhmmss_r(47045)              -> "13:04:05"   (hours not reduced; stars from 100 h)
//   sddhhmm_r(93784)              -> " 1D 02:03"
//   ihhmmss("13:04:05")           -> 47045
//   shmsdmy_to_ymds("13:04:05 5 JAN 2024") -> isec 47045, 2024-01-05
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "ymds_time.h"

namespace {

constexpr std::uint32_t kMaxHms = 359999;  // 99:59:59
constexpr std::uint32_t kMaxDhm = 8639999; // 99D 23:59:59
constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::uint32_t serv_millis(const serv_ymds_time& t) {
    return (t.iusec & 0xFFFFFu) / 1000u;
}

// Splits the first max_chars characters of text into fields separated by
// runs of blanks, colons, commas and points (the first separator may also
// be "D" when day_first); fills up to max_fields and returns the count.
int split_fields(const char* text, std::size_t max_chars, bool day_first, std::string_view* fields,
                 int max_fields) {
    if (text == nullptr) return 0;
    const std::string_view s(text, strnlen(text, max_chars));
    auto is_sep = [](char c) { return c == ' ' || c == ':' || c == ',' || c == '.'; };
    int count = 0;
    std::size_t i = 0;
    while (i < s.size() && count < max_fields) {
        // "D" ends the first field and belongs to the gap after it.
        const bool d_sep = day_first && count == 1;
        while (i < s.size() && (is_sep(s[i]) || (d_sep && s[i] == 'D'))) ++i;
        if (i >= s.size()) break;
        const std::size_t start = i;
        const bool d_ends = day_first && count == 0;
        while (i < s.size() && !is_sep(s[i]) && !(d_ends && s[i] == 'D')) ++i;
        fields[count++] = s.substr(start, i - start);
    }
    return count;
}

// The number a field starts with, 0 when it starts with none; false when
// the number does not fit an int.
bool field_number(std::string_view field, std::int64_t& value) {
    int number = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    (void)end;
    value = number;
    return error != std::errc::result_out_of_range;
}

// The fields' numbers, missing ones 0; false when one does not fit an int.
template <int N>
bool field_numbers(const std::string_view (&fields)[N], int count, std::int64_t (&values)[N]) {
    for (int i = 0; i < N; ++i) {
        values[i] = 0;
        if (i < count && !field_number(fields[i], values[i])) return false;
    }
    return true;
}

// A sum that does not fit the int result is refused, like no number at all.
int int_or_zero(std::int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int>(value) : 0;
}

} // namespace

extern "C" {

const char* sMonth3(int month) noexcept {
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "xxx";
}

char* sddmonyyyy_r(int year, int month, int day, char* buf) noexcept {
    if (buf) std::snprintf(buf, 12, "%2d %s %04d", day, sMonth3(month), year);
    return buf;
}

char* shhmmss_r(std::uint32_t seconds, char* buf) noexcept {
    if (buf == nullptr) return buf;
    if (seconds > kMaxHms)
        std::memcpy(buf, "**:**:**", 9);
    else
        std::snprintf(buf, 9, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

char* shhmm_r(std::uint32_t seconds, char* buf) noexcept {
    if (buf == nullptr) return buf;
    if (seconds > kMaxHms)
        std::memcpy(buf, "**:**", 6);
    else
        std::snprintf(buf, 6, "%02u:%02u", seconds / 3600, seconds / 60 % 60);
    return buf;
}

char* shhmmssmmm_r(std::uint32_t seconds, std::uint32_t millis, char* buf) noexcept {
    if (buf == nullptr) return buf;
    shhmmss_r(seconds, buf);
    if (millis > 999)
        std::memcpy(buf + 8, ".***", 5);
    else
        std::snprintf(buf + 8, 5, ".%03u", millis);
    return buf;
}

char* sddhhmm_r(std::uint32_t seconds, char* buf) noexcept {
    if (buf == nullptr) return buf;
    if (seconds > kMaxDhm)
        std::memcpy(buf, " *D **:**", 10);
    else
        std::snprintf(buf, 10, "%2uD %02u:%02u", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60);
    return buf;
}

char* shhmmssddmonyyyy_r(const ymds_time* t, char* buf) noexcept {
    if (buf == nullptr || t == nullptr) return buf;
    shhmmss_r(t->isec, buf);
    buf[8] = ' ';
    sddmonyyyy_r(t->iyear, t->imon, t->iday, buf + 9);
    return buf;
}

char* shhmmssmmm_ddmonyyyy(const ymds_time* t, char* buf) noexcept {
    if (buf == nullptr || t == nullptr) return buf;
    shhmmssmmm_r(t->isec, t->imills & YMDS_MILLS_MASK, buf);
    buf[12] = ' ';
    sddmonyyyy_r(t->iyear, t->imon, t->iday, buf + 13);
    return buf;
}

char* shhmmddmonyyyy_r(const ymds_time* t, char* buf) noexcept {
    if (buf == nullptr || t == nullptr) return buf;
    shhmm_r(t->isec, buf);
    buf[5] = ' ';
    sddmonyyyy_r(t->iyear, t->imon, t->iday, buf + 6);
    return buf;
}

char* shhmmssddmonyyyy_serv_r(const serv_ymds_time* t, char* buf) noexcept {
    if (buf == nullptr || t == nullptr) return buf;
    shhmmss_r(t->isec, buf);
    buf[8] = ' ';
    sddmonyyyy_r(static_cast<int>(t->iyear), static_cast<int>(t->imon), static_cast<int>(t->iday), buf + 9);
    return buf;
}

char* shhmmssmmm_ddmonyyyy_serv(const serv_ymds_time* t, char* buf) noexcept {
    if (buf == nullptr || t == nullptr) return buf;
    shhmmssmmm_r(t->isec, serv_millis(*t), buf);
    buf[12] = ' ';
    sddmonyyyy_r(static_cast<int>(t->iyear), static_cast<int>(t->imon), static_cast<int>(t->iday), buf + 13);
    return buf;
}

char* shhmmddmonyyyy_serv_r(const serv_ymds_time* t, char* buf) noexcept {
    if (buf == nullptr || t == nullptr) return buf;
    shhmm_r(t->isec, buf);
    buf[5] = ' ';
    sddmonyyyy_r(static_cast<int>(t->iyear), static_cast<int>(t->imon), static_cast<int>(t->iday), buf + 6);
    return buf;
}

int imonth_from_txt(const char* text) noexcept {
    if (text == nullptr || strnlen(text, 3) < 3) return 0;
    char upper[4] = {};
    for (int i = 0; i < 3; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    for (int m = 0; m < 12; ++m) {
        if (std::memcmp(upper, kMonths[m], 3) == 0) return m + 1;
    }
    return 0;
}

int ihhmmss(const char* text) noexcept {
    std::string_view f[3];
    std::int64_t v[3];
    if (!field_numbers(f, split_fields(text, 15, false, f, 3), v)) return 0;
    return int_or_zero(v[0] * 3600 + v[1] * 60 + v[2]);
}

int iddhhmmss(const char* text) noexcept {
    std::string_view f[4];
    std::int64_t v[4];
    if (!field_numbers(f, split_fields(text, 15, true, f, 4), v)) return 0;
    return int_or_zero(((v[0] * 24 + v[1]) * 60 + v[2]) * 60 + v[3]);
}

void shmsdmy_to_ymds(const char* text, ymds_time* out) noexcept {
    if (out == nullptr) return;
    std::string_view f[6];
    std::int64_t v[6];
    const int count = split_fields(text, 30, false, f, 6);
    // A time of day, a day of the month and a year that fit the record, or
    // the result of a text with too few fields.
    const bool fits = count == 6 && field_numbers(f, count, v) && v[0] >= 0 && v[1] >= 0 && v[2] >= 0 &&
                      v[0] * 3600 + v[1] * 60 + v[2] < 86400 && v[3] >= 0 && v[3] <= 31 && v[5] >= 0 &&
                      v[5] <= UINT16_MAX;
    if (!fits) {
        out->isec = 0;
        out->iyear = out->imon = out->iday = 0;
        return;
    }
    char month[4] = {};
    std::memcpy(month, f[4].data(), f[4].size() < 3 ? f[4].size() : 3);
    out->isec = static_cast<std::uint32_t>(v[0] * 3600 + v[1] * 60 + v[2]);
    out->iday = static_cast<std::uint16_t>(v[3]);
    out->imon = static_cast<std::uint16_t>(imonth_from_txt(month));
    out->iyear = static_cast<std::uint16_t>(v[5]);
}

int iYearFromFile(int year2) noexcept {
    if (year2 >= 0 && year2 <= 49) return 2000 + year2;
    if (year2 >= 50 && year2 <= 100) return 1900 + year2;
    return 0;
}

} // extern "C"
