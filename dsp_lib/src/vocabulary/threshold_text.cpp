// Threshold-control words as text and back.
//
//   0xFFFF "All Pass", 0 "All Fail", 0x8888 "LOG & CSR", 0xEEEE "LOG or CSR",
//   0xFF88 "(LOG & CSR) or SIG"; a word without a factoring
//   "??? or ??? or ???".
// The parser assigns slots to the test names that occur in the text, in the
// order of the name table; without "---" or "PMI" the slots are the legacy
// ones whatever names occur.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string_view>

#include "detail/messages.hpp"
#include "vocabulary/threshold.hpp"
#include "dsp_tcf.h"

using namespace zarn::dsp::detail;

namespace {

// Room for the longest text the printer makes (104 characters); a longer
// text is refused rather than cut, so that no word is read from part of it.
constexpr std::size_t kMaxText = 127;
constexpr std::size_t kMaxWords = kMaxText / 2 + 1;

struct Slots {
    std::string_view names[4]; // empty: slot unused
    int order = 0;
};

Slots find_slots(std::string_view text) {
    Slots slots;
    int taken = 0;
    bool legacy = true;
    for (int index = 0; index < 6 && taken < 4; ++index) {
        const std::string_view name = kTestNames[index];
        if (text.find(name) == std::string_view::npos) continue;
        slots.names[taken] = name;
        slots.order |= index << (4 * taken);
        ++taken;
        if (index == 0 || index == 5) legacy = false;
    }
    if (legacy) {
        for (int k = 0; k < 4; ++k) slots.names[k] = kTestNames[k + 1];
        slots.order = kLegacyOrder;
    }
    return slots;
}

int split_words(std::string_view text, std::string_view words[kMaxWords]) {
    int n = 0;
    std::size_t i = 0;
    const auto is_gap = [](char c) { return c == ' ' || c == '\t' || c == '(' || c == ')'; };
    while (i < text.size()) {
        while (i < text.size() && is_gap(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_gap(text[i])) ++i;
        if (i > start) words[n++] = text.substr(start, i - start);
    }
    return n;
}

// The slot word of a name, or -1 when it names no slot.
long slot_word(const Slots& slots, std::string_view word) {
    for (int k = 0; k < 4; ++k) {
        if (!slots.names[k].empty() && slots.names[k] == word) return kSlotWords[k];
    }
    return -1;
}

bool is_and(std::string_view w) {
    return w == "&" || w == "AND";
}
bool is_or(std::string_view w) {
    return w == "|" || w == "OR";
}

// A sum of products; AND binds tighter than OR. -1 on a syntax error.
long parse_sum(const Slots& slots, const std::string_view* words, int n) {
    unsigned sum = 0;
    unsigned product = 0xFFFF;
    bool name_due = true;
    for (int i = 0; i < n; ++i) {
        if (name_due) {
            const long w = slot_word(slots, words[i]);
            if (w < 0) return -1;
            product &= static_cast<unsigned>(w);
            name_due = false;
        } else if (is_and(words[i])) {
            name_due = true;
        } else if (is_or(words[i])) {
            sum |= product;
            product = 0xFFFF;
            name_due = true;
        } else {
            return -1;
        }
    }
    if (name_due) return -1; // nothing, or an operator at the end
    return sum | product;
}

char text_buffer_g[128]; // "(a & b & c & d) or " four times fits in 105

} // namespace

extern "C" message_code dsp_tcf_from_string(const char* text, std::uint16_t* tcf,
                                            std::uint16_t* order) noexcept {
    char copy[kMaxText + 1] = {};
    std::size_t length = 0;
    if (text != nullptr) {
        for (; length < kMaxText && text[length] != '\0'; ++length) {
            copy[length] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[length])));
        }
        if (text[length] != '\0') {
            if (tcf != nullptr) *tcf = 0xFFFF;
            if (order != nullptr) *order = kLegacyOrder;
            return zarn::dsp::msg::kTcfSyntax;
        }
    }
    const std::string_view upper(copy, length);
    const Slots slots = find_slots(upper);
    std::string_view words[kMaxWords];
    const int n = split_words(upper, words);

    message_code status = MESSAGE_SUCCESS;
    unsigned word = 0xFFFF;
    if (n == 0) {
        word = 0xFFFF;
    } else if (words[0] == "ALL" && n > 1 && words[1] == "FAIL") {
        word = 0;
    } else if (words[0].starts_with("ALL") || words[0].starts_with("PASS")) {
        word = 0xFFFF;
    } else if (words[0].starts_with("FAIL") || words[0].starts_with("NONE")) {
        word = 0;
    } else {
        const long parsed = parse_sum(slots, words, n);
        if (parsed < 0) {
            status = zarn::dsp::msg::kTcfSyntax;
        } else {
            word = static_cast<unsigned>(parsed);
        }
    }
    if (tcf != nullptr) *tcf = static_cast<std::uint16_t>(word);
    if (order != nullptr) *order = static_cast<std::uint16_t>(slots.order);
    return status;
}

extern "C" const char* dsp_string_from_tcf(int tcf, int order) noexcept {
    const unsigned word = static_cast<std::uint16_t>(tcf);
    if (word == 0xFFFF) return std::strcpy(text_buffer_g, "All Pass");
    if (word == 0) return std::strcpy(text_buffer_g, "All Fail");
    order = order_or_legacy(order);
    const char* names[4];
    for (int k = 0; k < 4; ++k) {
        const int v = nibble(order, k);
        names[k] = v <= 5 ? kTestNames[v] : kTestNames[0];
    }
    std::int32_t terms[4];
    const int n = iDspThreshMakeSumOfProds(static_cast<int>(word), terms);
    if (n == 0) return std::strcpy(text_buffer_g, "??? or ??? or ???");

    text_buffer_g[0] = '\0';
    const auto append = [](const char* s) { std::strcat(text_buffer_g, s); };
    for (int i = 0; i < n; ++i) {
        if (i > 0) append(" or ");
        const unsigned slots = static_cast<unsigned>(terms[i]);
        const bool bracket = n > 1 && (slots & (slots - 1)) != 0;
        if (bracket) append("(");
        bool first = true;
        for (int k = 0; k < 4; ++k) {
            if ((slots & (1u << k)) == 0) continue;
            if (!first) append(" & ");
            append(names[k]);
            first = false;
        }
        if (bracket) append(")");
    }
    return text_buffer_g;
}
