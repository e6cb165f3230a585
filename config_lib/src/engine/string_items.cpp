// The string items of setup text: read with escapes, test and repair,
// write with escapes, and the scrambler of hidden strings.
//
//   x = "a\"b\\c\011"   ->  a"b\c<tab>
//   x = plain text      ->  "plain text" (no trailing blanks or newline)
//   x = "\177<scrambled>"  a hidden item: each character c is written as
//       c + step(state), and the state grows by c
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstring>

#include "detail/messages.hpp"
#include "engine/item_ops.hpp"

namespace zarn::config::detail {

namespace {

constexpr unsigned char kMarker = 0x7F;

bool is_octal(char c) noexcept {
    return c >= '0' && c <= '7';
}

// Output through a small buffer, one fwrite a few hundred bytes.
class Out {
public:
    explicit Out(std::FILE* f) noexcept : f_(f) {}
    ~Out() { flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    void put(char c) noexcept {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    void put(const char* s, std::size_t n) noexcept {
        while (n-- > 0) put(*s++);
    }
    void flush() noexcept {
        if (n_ > 0) std::fwrite(buf_, 1, n_, f_);
        n_ = 0;
    }

private:
    std::FILE* f_;
    char buf_[512];
    std::size_t n_ = 0;
};

void put_escaped(Out& out, unsigned char c) noexcept {
    if (c == '\\' || c == '"') {
        out.put('\\');
        out.put(static_cast<char>(c));
    } else if (is_print(c)) {
        out.put(static_cast<char>(c));
    } else {
        const char oct[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
        out.put(oct, 4);
    }
}

// 0x670005 with the value text, less the line's newline.
message_code value_modifier(const char* text) {
    char shown[LIM_LINE_SIZE];
    std::size_t n = std::min(std::strlen(text), sizeof shown - 1);
    std::memcpy(shown, text, n);
    if (n > 0 && shown[n - 1] == '\n') --n;
    shown[n] = '\0';
    return msg::with_text(msg::kBadInputText, shown);
}

void put_name(Out& out, const char* name) noexcept {
    out.put(name, std::min(std::strlen(name), std::size_t{LIM_NAME_SIZE - 1}));
}

} // namespace

unsigned char scramble_step(unsigned char state) noexcept {
    // A fixed permutation of the state's five low bits.
    constexpr int kFrom[5] = {3, 0, 4, 1, 2};
    unsigned char offset = 0;
    for (int bit = 0; bit < 5; ++bit)
        offset |= static_cast<unsigned char>(((state >> kFrom[bit]) & 1) << bit);
    return offset;
}

void test_repair_string(char* field, int size, std::FILE* report, const char* name, bool repair,
                        bool hidden) noexcept {
    if (field == nullptr || size <= 0 || field[0] == '\0') return;
    int bad = 0;
    while (bad < size && field[bad] != '\0' && is_print(static_cast<unsigned char>(field[bad]))) ++bad;
    if (bad == size || field[bad] == '\0') return;
    if (repair) std::memset(field + bad, 0, static_cast<std::size_t>(size - bad));
    if (report == nullptr) return;
    Out out(report);
    put_name(out, name != nullptr ? name : "");
    out.put(" = '", 4);
    // A hidden item's characters stay out of reports.
    if (!hidden) out.put(field, static_cast<std::size_t>(bad));
    out.put("'...\n", 5);
}

void read_string(char* field, int size, char** entry, message_code* status, int op, int flags) noexcept {
    if (entry == nullptr || *entry == nullptr) return;
    char* line = *entry;
    line[kUsedByte] = 1;
    message_code ignored = MESSAGE_SUCCESS;
    if (status == nullptr) status = &ignored;
    if (op == LIM_CHANGE && (flags & LIM_FLAG_CHANGEABLE) == 0) {
        *status = msg::with_text(msg::kCannotModify, line);
        return;
    }
    const bool hidden = (flags & LIM_FLAG_HIDDEN) != 0;
    const char* const text = value_text(line);
    const char* p = text;
    const char* end = text + std::strlen(text);
    const bool quoted = *p == '"';
    if (quoted) ++p;
    // The newline ends the line, it is no part of the value; neither are the
    // blanks behind an unquoted value.
    if (end > p && end[-1] == '\n') --end;
    if (!quoted)
        while (end > p && is_space(static_cast<unsigned char>(end[-1]))) --end;
    if (field == nullptr || size <= 0) return;
    std::memset(field, 0, static_cast<std::size_t>(size));

    bool first = true;
    bool scrambled = false;
    unsigned char state = kScrambleSeed;
    int stored = 0;
    while (stored < size && p < end && *p != '"') {
        unsigned char c = static_cast<unsigned char>(*p);
        bool may_mark = true;
        if (c == '\\') {
            const char next = p + 1 < end ? p[1] : '\0';
            if (next == '\\' || next == '"') {
                c = static_cast<unsigned char>(next);
                p += 2;
                may_mark = false;
            } else if (is_octal(next)) {
                unsigned value = 0;
                ++p;
                for (int digits = 0; digits < 3 && p < end && is_octal(*p); ++digits, ++p)
                    value = value * 8 + static_cast<unsigned>(*p - '0');
                c = static_cast<unsigned char>(value);
            } else {
                // The value text of a hidden item is not shown.
                *status = hidden ? msg::with_text(msg::kBadInputText, line) : value_modifier(text);
                return;
            }
        } else {
            ++p;
        }
        if (first) {
            first = false;
            if (hidden && may_mark && c == kMarker) {
                scrambled = true;
                continue;
            }
        }
        if (scrambled) {
            c = static_cast<unsigned char>((c - scramble_step(state)) & 0x7F);
            state = static_cast<unsigned char>(state + c);
        }
        field[stored++] = static_cast<char>(c);
    }
}

namespace {
std::uint64_t g_hidden_lines = 0;
} // namespace

std::uint64_t hidden_lines_written() noexcept {
    return g_hidden_lines;
}

void typeout_string(const char* field, int size, std::FILE* out, const char* name, int flags) noexcept {
    if (out == nullptr) return;
    const bool hidden = (flags & LIM_FLAG_HIDDEN) != 0;
    if (hidden) ++g_hidden_lines;
    Out o(out);
    put_name(o, name != nullptr ? name : "");
    o.put(" = \"", 4);
    if (hidden) o.put("\\177", 4);
    unsigned char state = kScrambleSeed;
    for (int i = 0; field != nullptr && i < size && field[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (hidden) {
            // Seven bits travel; the state grows by what the reader gets back.
            const unsigned char plain = c & 0x7F;
            c = static_cast<unsigned char>(scramble_step(state) + plain);
            state = static_cast<unsigned char>(state + plain);
        }
        put_escaped(o, c);
    }
    o.put("\"\n", 2);
}

} // namespace zarn::config::detail
