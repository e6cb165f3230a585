// The key = value parser: a whole file read into stored lines (section,
// key, value, comment), handed out assignment by assignment. Each line is
// taken whole whatever its length, so a long comment never turns into a key.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "conf_par.h"

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>

#include "detail/c_text.hpp"
#include "zarn/common/unique_fd.hpp"
#include "detail/capi_guard.hpp"

namespace {

using zarn::polproc::detail::c_copy;
using zarn::polproc::detail::c_grow;
using zarn::polproc::detail::c_replace;
using zarn::polproc::detail::guarded;
using zarn::polproc::detail::guarded_void;

// Both the first size of the item table and its step: the 17th item grows it from 16 to 32 slots.
constexpr std::uint64_t kGrowth = 16;
// The cursor is 32-bit: no more items than it can reach.
constexpr std::uint64_t kMaxItems = INT32_MAX;
// Lines after a header carry at most this much of its name.
constexpr std::size_t kSectionCarried = 127;
constexpr const char* kBadSection = "bad section\n";

constexpr const char* kDefaultAssign = "=";
constexpr const char* kDefaultBlank = " \t";
constexpr const char* kDefaultComment = "#";
constexpr const char* kLineEnd = "\n\r";

// Membership of every byte in one of the parser's character sets.
class CharClass {
public:
    // A NULL set gives a class with no members. The cast to unsigned char keeps bytes above 127
    // from becoming negative indexes where char is signed. NUL ends the set, so it is never a
    // member.
    explicit CharClass(const char* set) noexcept {
        if (set == nullptr) return;
        for (const char* p = set; *p != '\0'; ++p) in_[static_cast<unsigned char>(*p)] = true;
    }
    bool operator()(char c) const noexcept { return in_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> in_{};
};

// Filled by position in conf_par_parse, so the member order here must match the order of the
// initializers there.
struct Classes {
    CharClass assign, blank, comment, line_end;
};

// Resetting the fields to NULL lets the slot be reused or freed again without a double free.
void free_item(conf_par_item& item) noexcept {
    std::free(item.section);
    std::free(item.key);
    std::free(item.value);
    std::free(item.comment);
    item = conf_par_item{};
}

// One free slot at items[count], all fields NULL; false when the array
// cannot grow.
bool reserve_slot(conf_par& p) noexcept {
    if (p.count >= kMaxItems) return false;
    // The slot is cleared again because a failed line may have used it before. The count stays as
    // it is: the caller raises it once the item is complete.
    if (p.count < p.capacity && p.items != nullptr) {
        p.items[p.count] = conf_par_item{};
        return true;
    }
    if (!c_grow(p.items, p.count, p.capacity + kGrowth)) return false;
    p.capacity += kGrowth;
    return true;
}

// The whole file, or false when it cannot be opened or read.
bool read_whole(const char* path, std::string& out) {
    const zarn::common::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    return fd.ok() && zarn::common::read_to_end(fd.get(), out) == 0;
}

// Gives s.size() when the rest of the text is in cls, which fill_slot uses to recognise a blank
// line.
std::size_t skip(std::string_view s, std::size_t from, const CharClass& cls) noexcept {
    while (from < s.size() && cls(s[from])) ++from;
    return from;
}

// Index one past the last character of s[0, end) that is not in cls.
std::size_t trim_end(std::string_view s, std::size_t begin, std::size_t end, const CharClass& cls) noexcept {
    while (end > begin && cls(s[end - 1])) --end;
    return end;
}

enum class LineKind { Empty, Header, Other };

// Fills a fresh slot from one line; false when memory runs out. A header
// (even one without its "]") reports itself through kind.
bool fill_slot(std::string_view line, const Classes& cls, conf_par_item& slot, LineKind& kind) {
    // The caller splits at the newline only, so the carriage return of a CR LF file is cut off
    // here. A NUL byte ends the line too.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (cls.line_end(line[i]) || line[i] == '\0') {
            line = line.substr(0, i);
            break;
        }
    }
    // Comments are cut before headers and assignments are looked at, so a comment character ends a
    // value wherever it stands: "a = b#c" gives value "b" and comment "c". A comment character
    // that ends the line leaves the comment NULL.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!cls.comment(line[i])) continue;
        if (i + 1 < line.size() && (slot.comment = c_copy(line.substr(i + 1))) == nullptr) return false;
        line = line.substr(0, i);
        break;
    }
    const std::size_t first = skip(line, 0, cls.blank);
    if (first == line.size()) {
        kind = LineKind::Empty;
        return true;
    }
    if (line[first] == '[') {
        const std::size_t close = line.find(']', first);
        // Counted as empty, so the current section stays in force and the line is stored only if
        // it carries a comment.
        if (close == std::string_view::npos) {
            std::fputs(kBadSection, stderr);
            kind = LineKind::Empty;
            return true;
        }
        // The name is the first blank-delimited word inside the brackets: "[ R(Z) old ]" names
        // section "R(Z)".
        const std::size_t name = skip(line.substr(0, close), first + 1, cls.blank);
        std::size_t name_end = name;
        while (name_end < close && !cls.blank(line[name_end])) ++name_end;
        kind = LineKind::Header;
        return (slot.section = c_copy(line.substr(name, name_end - name))) != nullptr;
    }
    kind = LineKind::Other;
    std::size_t assign = first;
    while (assign < line.size() && !cls.assign(line[assign])) ++assign;
    // A line without an assignment still succeeds with key and value NULL. It is kept as an item,
    // and conf_par_next passes over it.
    if (assign == line.size()) return true;
    const std::size_t key_end = trim_end(line, first, assign, cls.blank);
    std::size_t value = assign;
    while (value < line.size() && cls.assign(line[value])) ++value;
    value = skip(line, value, cls.blank);
    const std::size_t value_end = trim_end(line, value, line.size(), cls.blank);
    // An assignment lacking its key or its value sets neither, so the two fields are either both
    // set or both NULL in a stored item.
    if (key_end == first || value_end == value) return true;
    slot.key = c_copy(line.substr(first, key_end - first));
    slot.value = c_copy(line.substr(value, value_end - value));
    // If just one copy succeeded, the caller's free_item releases it.
    return slot.key != nullptr && slot.value != nullptr;
}

// Stores one line as the item at items[count] when it is one.
void store_line(conf_par& p, std::string_view line, const Classes& cls, std::string& section) {
    if (!reserve_slot(p)) return;
    conf_par_item& slot = p.items[p.count];
    LineKind kind = LineKind::Empty;
    // Blank lines are dropped unless they carry a comment. Whatever was copied before a failure is
    // freed, and the slot is left for the next line.
    if (!fill_slot(line, cls, slot, kind) || (kind == LineKind::Empty && slot.comment == nullptr)) {
        free_item(slot);
        return;
    }
    if (kind == LineKind::Header) {
        // The header item keeps its full name; only the name handed to the following lines is
        // shortened. Lines ahead of the first header get an empty section name, not NULL.
        section.assign(slot.section, std::min(std::strlen(slot.section), kSectionCarried));
    } else if ((slot.section = c_copy(section)) == nullptr) {
        free_item(slot);
        return;
    }
    // Only now does the slot become an item, so a dropped line leaves no gap in the table.
    ++p.count;
}

// Also takes a half-built parser from conf_par_new: its unset pointers are NULL from calloc, and
// free ignores NULL.
void free_parser(conf_par* p) noexcept {
    if (p->items != nullptr) {
        for (std::uint64_t i = 0; i < p->count; ++i) free_item(p->items[i]);
    }
    std::free(p->items);
    std::free(p->assign_chars);
    std::free(p->blank_chars);
    std::free(p->comment_chars);
    std::free(p->line_end_chars);
    std::free(p->saved_locale);
    std::free(p);
}

} // namespace

extern "C" {

conf_par* conf_par_new(void) noexcept {
    auto* p = static_cast<conf_par*>(std::calloc(1, sizeof(conf_par)));
    if (p == nullptr) return nullptr;
    p->assign_chars = c_copy(kDefaultAssign);
    p->blank_chars = c_copy(kDefaultBlank);
    p->comment_chars = c_copy(kDefaultComment);
    p->line_end_chars = c_copy(kLineEnd);
    p->items = static_cast<conf_par_item*>(std::calloc(kGrowth, sizeof(conf_par_item)));
    if (p->assign_chars == nullptr || p->blank_chars == nullptr || p->comment_chars == nullptr ||
        p->line_end_chars == nullptr || p->items == nullptr) {
        free_parser(p);
        return nullptr;
    }
    // Set only once the table exists, since reserve_slot trusts capacity as the number of
    // allocated slots.
    p->capacity = kGrowth;
    return p;
}

void conf_par_delete(conf_par* parser) noexcept {
    if (parser != nullptr) free_parser(parser);
}

// A NULL set keeps the present one, as does a copy that runs out of memory. New sets affect later
// parses only, not items already stored.
void conf_par_config(conf_par* parser, int mode, const char* assign_chars, const char* blank_chars,
                     const char* comment_chars) noexcept {
    if (parser == nullptr) return;
    parser->mode = static_cast<std::uint32_t>(mode);
    if (assign_chars != nullptr) c_replace(parser->assign_chars, assign_chars);
    if (blank_chars != nullptr) c_replace(parser->blank_chars, blank_chars);
    if (comment_chars != nullptr) c_replace(parser->comment_chars, comment_chars);
}

// Items are added to those already present and the cursor is not moved, so several files can be
// read in turn. The result is 0 even if single lines were lost for lack of memory.
int conf_par_parse(conf_par* parser, const char* path) noexcept {
    if (parser == nullptr || path == nullptr) return 1;
    return guarded(1, [&] {
        std::string text;
        // The file is read in full before any line is stored, so a failed read leaves the items as
        // they were.
        if (!read_whole(path, text)) return 1;
        const Classes cls{CharClass(parser->assign_chars), CharClass(parser->blank_chars),
                          CharClass(parser->comment_chars),
                          CharClass(parser->line_end_chars != nullptr ? parser->line_end_chars : kLineEnd)};
        // Starts empty for each file, so a section never runs on from the previous file.
        std::string section;
        const std::string_view all(text);
        std::size_t begin = 0;
        while (begin < all.size()) {
            std::size_t end = all.find('\n', begin);
            if (end == std::string_view::npos) end = all.size();
            try {
                store_line(*parser, all.substr(begin, end - begin), cls, section);
            } catch (const std::bad_alloc&) {
                // As for a slot that cannot be had: this line is lost, the rest is read.
            }
            // Steps over the newline; after a last line without one, begin passes the end and the
            // loop stops.
            begin = end + 1;
        }
        return 0;
    });
}

// The returned item belongs to the parser and lies in its table, which may move when items are
// added, so do not hold the pointer across a parse or append. A NULL section matches all of them.
conf_par_item* conf_par_next(conf_par* parser, const char* section) noexcept {
    if (parser == nullptr) return nullptr;
    std::uint64_t i = parser->cursor > 0 ? static_cast<std::uint64_t>(parser->cursor) : 0;
    for (; i < parser->count; ++i) {
        conf_par_item& item = parser->items[i];
        if (item.key == nullptr || item.value == nullptr) continue;
        if (section != nullptr && (item.section == nullptr || std::strcmp(item.section, section) != 0))
            continue;
        // The cursor is shared by searches for any section. Items skipped on the way are behind
        // it, so rewind before looking for another section.
        parser->cursor = static_cast<std::int32_t>(i + 1);
        return &item;
    }
    // With five items an exhausted search leaves the cursor at 5: further calls give NULL until a
    // rewind, but items added later are still found.
    if (i > static_cast<std::uint64_t>(parser->cursor)) parser->cursor = static_cast<std::int32_t>(i);
    return nullptr;
}

void conf_par_rewind(conf_par* parser) noexcept {
    if (parser != nullptr) parser->cursor = 0;
}

// Copies the strings, so the caller keeps ownership of its item. NULL fields stay NULL and are no
// error.
int conf_par_append(conf_par* parser, const conf_par_item* item) noexcept {
    if (parser == nullptr || item == nullptr || !reserve_slot(*parser)) return 1;
    conf_par_item& slot = parser->items[parser->count];
    const auto copy = [](const char* s, char*& to) { return s == nullptr || (to = c_copy(s)) != nullptr; };
    if (!copy(item->section, slot.section) || !copy(item->key, slot.key) || !copy(item->value, slot.value) ||
        !copy(item->comment, slot.comment)) {
        free_item(slot);
        return 1;
    }
    ++parser->count;
    return 0;
}

int conf_par_store(conf_par*) noexcept {
    return 1;
}

void conf_par_clear_locale(conf_par* parser) noexcept {
    // A second call must not save again: it would record "C" as the locale to go back to.
    if (parser == nullptr || parser->locale_cleared != 0) return;
    guarded_void([&] {
        std::free(parser->saved_locale);
        // The name is copied before the next setlocale call, which may overwrite the returned
        // string. The change applies to the whole process, not just this parser.
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        // Without a copy the restore falls back to the environment's locale.
        parser->saved_locale = current != nullptr ? c_copy(current) : nullptr;
        std::setlocale(LC_NUMERIC, "C");
        parser->locale_cleared = 1;
    });
}

void conf_par_restore_locale(conf_par* parser) noexcept {
    if (parser == nullptr || parser->locale_cleared != 1) return;
    std::setlocale(LC_NUMERIC, parser->saved_locale != nullptr ? parser->saved_locale : "");
    parser->locale_cleared = 0;
}

} // extern "C"
