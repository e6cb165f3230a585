// Formatting a message code: its template from the facility's translator
// (or the "Signal string missing" line), the arguments, the modifier in
// angle brackets. Everything lives in fixed buffers of 160 characters.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "messages/c_numeric.hpp"
#include "detail/message_state.hpp"
#include "message_codes.h"

namespace {

using zarn::user::detail::FixedText;
using zarn::user::detail::kTextSize;

// Room a modifier keeps when the message text is long: the text is cut
// before the modifier disappears entirely.
constexpr std::size_t kModifierKept = 20;

enum class Length { None, hh, h, l, ll, j, z, t, L };

struct Conversion {
    std::size_t size = 0; // characters of the conversion, "%" included
    int stars = 0;        // "*" widths and precisions, each an int argument
    Length length = Length::None;
    char conv = '\0';
    bool positional = false;
};

bool is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Parses the conversion at s (s[0] == '%'). conv stays '\0' when the text
// is no complete conversion.
Conversion parse_conversion(const char* s) {
    Conversion c;
    std::size_t i = 1;
    std::size_t digits = i;
    while (is_digit(s[digits])) ++digits;
    if (digits > i && s[digits] == '$') c.positional = true;
    while (is_flag(s[i])) ++i;
    if (s[i] == '*') {
        ++c.stars;
        ++i;
    } else
        while (is_digit(s[i])) ++i;
    if (s[i] == '.') {
        ++i;
        if (s[i] == '*') {
            ++c.stars;
            ++i;
        } else
            while (is_digit(s[i])) ++i;
    }
    switch (s[i]) {
    case 'h':
        ++i;
        c.length = Length::h;
        if (s[i] == 'h') {
            ++i;
            c.length = Length::hh;
        }
        break;
    case 'l':
        ++i;
        c.length = Length::l;
        if (s[i] == 'l') {
            ++i;
            c.length = Length::ll;
        }
        break;
    case 'q':
        ++i;
        c.length = Length::ll;
        break;
    case 'j':
        ++i;
        c.length = Length::j;
        break;
    case 'z':
        ++i;
        c.length = Length::z;
        break;
    case 't':
        ++i;
        c.length = Length::t;
        break;
    case 'L':
        ++i;
        c.length = Length::L;
        break;
    default:
        break;
    }
    if (s[i] != '\0' && std::strchr("diouxXcsfFeEgGaApn%", s[i]) != nullptr) {
        c.conv = s[i];
        c.size = i + 1;
    } else {
        c.size = i;
    }
    return c;
}

// Copies a template with every width and precision above the message size
// written as that size: the text is cut there anyway, and a width such as
// 999999999 in a translation would keep the C library counting for seconds.
// The copy is never longer than the template; in and out may be the same.
void clamp_widths(const char* in, char* out) {
    bool in_conversion = false;
    while (*in != '\0') {
        if (!in_conversion) {
            in_conversion = *in == '%';
            *out++ = *in++;
            continue;
        }
        if (is_digit(*in)) {
            const char* run = in;
            unsigned long value = 0;
            while (is_digit(*in)) {
                if (value <= kTextSize) value = value * 10 + static_cast<unsigned long>(*in - '0');
                ++in;
            }
            if (*in != '$' && value > kTextSize) {
                static_assert(kTextSize == 160);
                std::memcpy(out, "160", 3);
                out += 3;
            } else {
                std::memmove(out, run, static_cast<std::size_t>(in - run));
                out += in - run;
            }
            continue;
        }
        if (std::strchr("diouxXcsfFeEgGaApn%", *in) != nullptr) in_conversion = false;
        *out++ = *in++;
    }
    *out = '\0';
}

int clamp_star(int value) {
    const int limit = static_cast<int>(kTextSize);
    return value > limit ? limit : value < -limit ? -limit : value;
}

// The C library widens a string or a character by every length letter
// that widens an integer to 64 bits, and reads a floating value as long
// double by "L" and "ll": the value is taken as it will be read.
bool wide_text(Length l) {
    return l == Length::l || l == Length::ll || l == Length::L || l == Length::j || l == Length::z ||
           l == Length::t;
}

template <class Value>
void put_one(FixedText& out, const char* spec, const int* star, int stars, Value v) {
    char piece[kTextSize];
    int n;
    if (stars == 0)
        n = std::snprintf(piece, sizeof piece, spec, v);
    else if (stars == 1)
        n = std::snprintf(piece, sizeof piece, spec, star[0], v);
    else
        n = std::snprintf(piece, sizeof piece, spec, star[0], star[1], v);
    // A wide character without a multibyte form fails the conversion.
    if (n < 0) return;
    out.append(piece);
}

// Takes the conversion's value from ap with the type its letters name.
void format_one(FixedText& out, const char* spec, const Conversion& c, const int* star, va_list* ap) {
    switch (c.conv) {
    case 'd':
    case 'i':
        switch (c.length) {
        case Length::l:
            put_one(out, spec, star, c.stars, va_arg(*ap, long));
            break;
        case Length::ll:
        case Length::L:
            put_one(out, spec, star, c.stars, va_arg(*ap, long long));
            break;
        case Length::j:
            put_one(out, spec, star, c.stars, va_arg(*ap, intmax_t));
            break;
        case Length::z:
            put_one(out, spec, star, c.stars, va_arg(*ap, ssize_t));
            break;
        case Length::t:
            put_one(out, spec, star, c.stars, va_arg(*ap, ptrdiff_t));
            break;
        default:
            put_one(out, spec, star, c.stars, va_arg(*ap, int));
            break;
        }
        break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        switch (c.length) {
        case Length::l:
            put_one(out, spec, star, c.stars, va_arg(*ap, unsigned long));
            break;
        case Length::ll:
        case Length::L:
            put_one(out, spec, star, c.stars, va_arg(*ap, unsigned long long));
            break;
        case Length::j:
            put_one(out, spec, star, c.stars, va_arg(*ap, uintmax_t));
            break;
        case Length::z:
            put_one(out, spec, star, c.stars, va_arg(*ap, size_t));
            break;
        case Length::t:
            put_one(out, spec, star, c.stars, va_arg(*ap, ptrdiff_t));
            break;
        default:
            put_one(out, spec, star, c.stars, va_arg(*ap, unsigned int));
            break;
        }
        break;
    case 'c':
        put_one(out, spec, star, c.stars, va_arg(*ap, int));
        break;
    case 's':
        if (wide_text(c.length))
            put_one(out, spec, star, c.stars, va_arg(*ap, const wchar_t*));
        else
            put_one(out, spec, star, c.stars, va_arg(*ap, const char*));
        break;
    case 'p':
        put_one(out, spec, star, c.stars, va_arg(*ap, void*));
        break;
    default: // floating point
        if (c.length == Length::L || c.length == Length::ll)
            put_one(out, spec, star, c.stars, va_arg(*ap, long double));
        else
            put_one(out, spec, star, c.stars, va_arg(*ap, double));
        break;
    }
}

bool has_positional(const char* tmpl) {
    for (const char* p = std::strchr(tmpl, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (parse_conversion(p).positional) return true;
    }
    return false;
}

// The template of a code that has no text: the number and facility, one
// ", %d" for each argument while there is room, and a full stop.
void missing_template(std::uint32_t code, unsigned count, char* tmpl) {
    std::snprintf(tmpl, kTextSize, "Signal string missing for message #%d, Facility #%d",
                  static_cast<int>(code & MESSAGE_NUMBER_MASK), static_cast<int>((code >> 16) & 0xFF));
    std::size_t len = std::strlen(tmpl);
    for (unsigned i = 0; i < count && len <= 153; ++i) {
        std::memcpy(tmpl + len, ", %d", 5);
        len += 4;
    }
    if (len < kTextSize - 1) {
        tmpl[len] = '.';
        tmpl[len + 1] = '\0';
    }
}

// Appends " <modifier>" so that the closing ">" always fits.
void append_modifier(FixedText& text, const char* modifier) {
    const std::size_t mod_len = std::strlen(modifier);
    const std::size_t frame = 3; // " <" and ">"
    const std::size_t want = mod_len < kModifierKept ? mod_len : kModifierKept;
    if (text.room() < frame + want) {
        std::size_t cap = text.size() + text.room();
        text.cut(cap >= frame + want ? cap - frame - want : 0);
    }
    if (text.room() < frame) return;
    std::size_t keep = text.room() - frame;
    text.append(" <");
    text.append(std::string_view(modifier, mod_len < keep ? mod_len : keep));
    text.append('>');
}

} // namespace

namespace zarn::user::detail {

void format_template(const char* tmpl, unsigned count, va_list* args, FixedText& out) noexcept {
    const CNumericScope c_numbers;
    if (args == nullptr) count = 0;
    va_list ap;
    if (count > 0) va_copy(ap, *args);
    if (count > 0 && has_positional(tmpl)) {
        // Translations may reorder arguments; the C library handles that.
        char clamped[kTextSize];
        char piece[kTextSize];
        if (std::strlen(tmpl) < sizeof clamped) {
            clamp_widths(tmpl, clamped);
            if (std::vsnprintf(piece, sizeof piece, clamped, ap) >= 0) out.append(piece);
        }
        va_end(ap);
        return;
    }
    unsigned used = 0;
    const char* p = tmpl;
    while (*p != '\0') {
        const char* pct = std::strchr(p, '%');
        if (pct == nullptr) {
            out.append(p);
            break;
        }
        out.append(std::string_view(p, static_cast<std::size_t>(pct - p)));
        const Conversion c = parse_conversion(pct);
        const std::string_view spec_text(pct, c.size);
        p = pct + c.size;
        if (c.conv == '%' && c.size == 2) {
            out.append('%');
            continue;
        }
        const unsigned needed = static_cast<unsigned>(c.stars) + 1;
        if (c.conv == '\0' || c.conv == '%' || c.conv == 'n' || c.positional || used + needed > count) {
            out.append(spec_text);
            continue;
        }
        char spec[kTextSize];
        if (c.size >= sizeof spec) {
            out.append(spec_text);
            continue;
        }
        std::memcpy(spec, pct, c.size);
        spec[c.size] = '\0';
        clamp_widths(spec, spec);
        int star[2] = {0, 0};
        for (int s = 0; s < c.stars; ++s) star[s] = clamp_star(va_arg(ap, int));
        format_one(out, spec, c, star, &ap);
        used += needed;
    }
    if (count > 0) va_end(ap);
}

} // namespace zarn::user::detail

extern "C" char* message_to_text_r(std::uint32_t code, char* buf, unsigned size, unsigned count,
                                   va_list* args) noexcept {
    if (buf == nullptr || size == 0) return buf;
    count &= 0xFFFF;

    char tmpl[kTextSize];
    if (const char* text = strmessage(code)) {
        std::snprintf(tmpl, sizeof tmpl, "%s", text);
    } else {
        missing_template(code, count, tmpl);
    }

    char result[kTextSize];
    const std::size_t cap = size < kTextSize ? size : kTextSize;
    FixedText text(result, cap);
    zarn::user::detail::format_template(tmpl, count, args, text);
    if (const char* modifier = zarn::user::detail::modifier_text(code)) append_modifier(text, modifier);
    if (text.size() >= 3 && text.view().back() == '\n') text.cut(text.size() - 1);

    std::memcpy(buf, result, text.size() + 1);
    return buf;
}

extern "C" char* message_to_text(std::uint32_t code, unsigned count, va_list* args) noexcept {
    static char text[kTextSize];
    return message_to_text_r(code, text, sizeof text, count, args);
}
