// The number items of setup text: read from a line, range test, repair,
// and the number line that the kernels write.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstring>
#include <string>

#include "detail/messages.hpp"
#include "engine/item_ops.hpp"
#include "engine/number_text.hpp"

namespace zarn::config::detail {

namespace {

// The value text without the line's newline, as a message modifier.
message_code with_value_text(message_code code, const char* text) {
    std::size_t n = std::strlen(text);
    // The newline that next_memory_line or next_file_line kept in the slot is left out of the
    // message. The copy has no length check, so text must be shorter than LIM_LINE_SIZE.
    if (n > 0 && text[n - 1] == '\n') --n;
    char buf[LIM_LINE_SIZE];
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return msg::with_text(code, buf);
}

// Both limits belong to the range: with lo 0 and hi 1, a value of 1 is inside and 1.5 is outside.
bool outside(double value, double lo, double hi) noexcept {
    // Comparisons with NaN are false: a NaN value passes, a NaN limit is ignored.
    return lo > value || value > hi;
}

// Appends text of n characters.
char* put(char* p, const char* text, std::size_t n) noexcept {
    std::memcpy(p, text, n);
    return p + n;
}
char* put(char* p, const char* text) noexcept {
    return put(p, text, std::strlen(text));
}
// When format_g fails it returns 0, so p stays put and the number is simply absent.
char* put_g(char* p, double value, int precision) noexcept {
    return p + format_g(p, value, precision);
}

} // namespace

const char* value_text(const char* line) noexcept {
    // read_batch ended the name with a NUL, so the value part starts one past it. For "r.x = 5\n"
    // the space after x became the NUL, the loop skips "= ", and the result is "5\n".
    const char* p = line + std::strlen(line) + 1;
    while (*p == '=' || is_space(static_cast<unsigned char>(*p))) ++p;
    return p;
}

std::optional<double> read_scalar(const char* name, char** entry, message_code* status, int op, int flags,
                                  double lo, double hi) noexcept {
    if (entry == nullptr || *entry == nullptr) return std::nullopt;
    char* line = *entry;
    // Marked before the checks below, since the mark means that an item claimed the line. In the
    // strict ops toplevel reports a line still at 0 as an unknown element.
    line[kUsedByte] = 1;
    if (op == LIM_CHANGE && (flags & LIM_FLAG_CHANGEABLE) == 0) {
        *status = msg::with_text(msg::kCannotModify, line);
        return std::nullopt;
    }
    const char* text = value_text(line);
    double value = 0;
    // The null end pointer drops the position where parsing stopped, so "5 abc" reads as 5.
    if (!parse_number(text, &value, nullptr)) {
        *status = with_value_text(msg::kBadInputText, text);
        return std::nullopt;
    }
    // LIM_READ and LIM_READ_MEMORY store an out-of-range value as it is; LIM_TEST or LIM_REPAIR
    // can find it later.
    if ((op == LIM_READ_STRICT || op == LIM_CHANGE) && outside(value, lo, hi)) {
        *status = msg::with_text(msg::kOutOfRange, name);
        return std::nullopt;
    }
    return value;
}

std::optional<double> repair_scalar(const char* name, std::FILE* report, double value, double lo, double hi,
                                    double def) noexcept {
    // An empty result means the field needs no store.
    if (!outside(value, lo, hi)) return std::nullopt;
    // Every out-of-range value of a switch is nonzero.
    const double replacement = (lo == 0 && hi == 1) ? 1 : def;
    if (report != nullptr) {
        // Two numbers and 19 characters of fixed text follow the name, which is cut to
        // LIM_NAME_SIZE - 1.
        char line[LIM_NAME_SIZE + 3 * kNumberChars + 32];
        char* p = put(line, name, std::min(std::strlen(name), std::size_t{LIM_NAME_SIZE - 1}));
        p = put(p, " changed from ");
        p = put_g(p, value, 6);
        p = put(p, " to ");
        p = put_g(p, replacement, 6);
        *p++ = '\n';
        std::fwrite(line, 1, static_cast<std::size_t>(p - line), report);
    }
    return replacement;
}

void write_number_line(std::FILE* out, const char* name, double value) noexcept {
    char line[LIM_NAME_SIZE + kNumberChars + 8];
    char* p = put(line, name, std::min(std::strlen(name), std::size_t{LIM_NAME_SIZE - 1}));
    p = put(p, " = ", 3);
    // Ten digits, against six in the reports, keep more of a value that may be read back.
    p = put_g(p, value, 10);
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), out);
}

void test_scalar(const char* name, std::FILE* report, message_code* status, double value, double lo,
                 double hi) noexcept {
    if (!outside(value, lo, hi)) return;
    if (name == nullptr) name = "";
    // Each failure overwrites the status, so after a walk it names the last item out of range.
    if (status != nullptr) *status = msg::with_text(msg::kOutOfRange, name);
    if (report == nullptr) return;
    char line[LIM_NAME_SIZE + 3 * kNumberChars + 32];
    char* p = put(line, name, std::min(std::strlen(name), std::size_t{LIM_NAME_SIZE - 1}));
    p = put(p, " = ");
    p = put_g(p, value, 6);
    p = put(p, "  (range ");
    p = put_g(p, lo, 6);
    p = put(p, " to ");
    p = put_g(p, hi, 6);
    p = put(p, ")\n");
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), report);
}

} // namespace zarn::config::detail
