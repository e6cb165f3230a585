// Readers of the server's outside input: received messages, the remote
// target and bell arguments, the word table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <limits>

#include "detail/requests.hpp"
#include "string_bytes.h"

namespace zarn::audio::detail {

namespace {

// Turns raw input into values the server can use. decode_request splits one received message into
// a code and a view of its argument, parse_target and parse_volume read numbers through the shared
// read_int, and WordTable loads word pairs from an open file and then substitutes them in a text.
// The number readers leave their outputs alone when the number does not parse, so callers keep the
// earlier values. The limits below cut overlong words, replacements and texts instead of refusing
// them.
constexpr std::size_t kTableLine = 80;   // characters a read of the table
constexpr std::size_t kWordChars = 19;   // of a table word
constexpr std::size_t kReplacement = 59; // of a replacement
constexpr std::size_t kSpoken = 159;     // of a rewritten text

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "%d" as scanf reads it, without its undefined overflow: blanks, a sign,
// digits. The position after the number, or npos.
std::size_t read_int(std::string_view s, std::size_t at, int* out) {
    while (at < s.size() && blank(s[at])) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    const std::size_t first = at;
    long long v = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        v = v * 10 + (s[at++] - '0');
        // The bound is one above INT_MAX so that -2147483648 still parses; +2147483648 passes here
        // and is refused once the sign is known. Stopping at once also keeps v far from
        // overflowing long long.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::string_view::npos;
    }
    if (at == first) return std::string_view::npos;
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) return std::string_view::npos;
    *out = static_cast<int>(v);
    return at;
}

} // namespace

// The argument is a view into bytes, not a copy, so the buffer must outlive the Request. Whatever
// follows the first NUL is dropped.
std::optional<Request> decode_request(const char* bytes, std::size_t got) noexcept {
    if (bytes == nullptr || got == 0) return std::nullopt;
    const void* nul = std::memchr(bytes, '\0', got);
    if (nul == nullptr) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
    if (length == 0) return Request{0, {}};
    return Request{static_cast<unsigned char>(bytes[0]), std::string_view(bytes + 1, length - 1)};
}

// A port without a host still takes effect: "8000" changes *port and leaves *host as it was.
void parse_target(std::string_view argument, int* port, std::string* host) {
    std::size_t at = read_int(argument, 0, port);
    if (at == std::string_view::npos) return;
    while (at < argument.size() && blank(argument[at])) ++at;
    std::size_t end = at;
    while (end < argument.size() && !blank(argument[end]) && end - at < kHostChars) ++end;
    if (end > at) host->assign(argument.substr(at, end - at));
}

bool parse_volume(std::string_view argument, int* volume) noexcept {
    return read_int(argument, 0, volume) != std::string_view::npos;
}

WordTable WordTable::read(std::FILE* in) {
    WordTable table;
    table.entries_.reserve(100);
    char line[kTableLine + 1];
    int number = 0;
    // A longer line continues in the next read, so number counts reads, not lines of the file.
    while (std::fgets(line, sizeof line, in) != nullptr) {
        ++number;
        unsigned int pos = 0;
        const char* word = qortok(line, &pos);
        if (word == nullptr) continue;
        if (word[0] == '#') continue;
        const char* replacement = qortok(line, &pos);
        // Empty words must stay out of the table: in rewrite a lone "." becomes an empty word,
        // which may match no entry.
        if (replacement == nullptr || *word == '\0' || *replacement == '\0') {
            std::printf("Error in sayas file, line %d\n", number);
            continue;
        }
        if (table.entries_.size() == table.entries_.capacity())
            table.entries_.reserve(table.entries_.size() + 100);
        table.entries_.push_back({std::string(word, ::strnlen(word, kWordChars)),
                                  std::string(replacement, ::strnlen(replacement, kReplacement))});
    }
    return table;
}

std::string WordTable::rewrite(std::string_view text) const {
    std::string work(text.substr(0, std::min(text.size(), kSpoken)));
    // qortok stops at a NUL; the text has none, since it came from one.
    work.push_back('\0');
    std::string out;
    unsigned int pos = 0;
    for (char* token = qortok(work.data(), &pos); token != nullptr; token = qortok(work.data(), &pos)) {
        std::size_t n = std::strlen(token);
        if (n == 0) continue;
        const bool period = token[n - 1] == '.';
        // The period is set aside for the lookup and put back after it: with WX mapped to weather,
        // "WX." becomes "weather. ".
        if (period) token[--n] = '\0';
        const std::string_view word(token, n);
        std::string_view said = word;
        for (const Entry& e : entries_) {
            // The first entry for a word wins over later duplicates, and its replacement is not
            // looked up again.
            if (e.word == word) {
                said = e.replacement;
                break;
            }
        }
        out.append(said);
        if (period) out.push_back('.');
        out.push_back(' ');
    }
    // Replacements can make the text longer than the input, so the limit is applied a second time.
    if (out.size() > kSpoken) out.resize(kSpoken);
    return out;
}

} // namespace zarn::audio::detail
