// INI text reader and writer for property trees of depth two.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "inix_parser.hpp"

#include <cassert>
#include <locale>
#include <string>

namespace boost::property_tree::ini_parser {
namespace {

[[noreturn]] void fail(const char* message, unsigned long line) {
    throw ini_parser_error(message, std::string(), line);
}

std::string trim(const std::string& text, const std::locale& loc) {
    std::string::size_type first = 0;
    std::string::size_type last = text.size();
    while (first < last && std::isspace(text[first], loc)) ++first;
    while (last > first && std::isspace(text[last - 1], loc)) --last;
    return text.substr(first, last - first);
}

} // namespace

void read_ini(std::istream& stream, ptree& pt) {
    const char semicolon = stream.widen(';');
    const char hash = stream.widen('#');
    const char lbracket = stream.widen('[');
    const char rbracket = stream.widen(']');
    const std::locale loc = stream.getloc();

    ptree local;
    unsigned long line_no = 0;
    // Null until the first section header; keys met before that go to the root.
    ptree* section = nullptr;
    std::string raw;

    while (stream.good()) {
        ++line_no;
        std::getline(stream, raw);
        // A last line without a newline, or nothing after the final one, also sets eof and is no
        // error.
        if (!stream.good() && !stream.eof()) fail("read error", line_no);

        const std::string line = trim(raw, loc);
        if (line.empty()) continue;
        if (line.front() == semicolon || line.front() == hash) continue;

        if (line.front() == lbracket) {
            // A section without keys is dropped; it is always the last child.
            if (section != nullptr && section->empty()) local.pop_back();
            const auto end = line.find(rbracket);
            if (end == std::string::npos) fail("unmatched '['", line_no);
            const std::string name = trim(line.substr(1, end - 1), loc);
            // An empty section was dropped just above, so its name may appear again later.
            if (local.find(name) != local.not_found()) fail("duplicate section name", line_no);
            section = &local.push_back(ptree::value_type(name, ptree()))->second;
            continue;
        }

        ptree& container = section != nullptr ? *section : local;
        const auto eq = line.find('=');
        if (eq == std::string::npos) fail("'=' character not found in line", line_no);
        // The line is already trimmed, so this test also catches blanks before '=' and no key can
        // end up empty.
        if (eq == 0) fail("key expected", line_no);
        const std::string key = trim(line.substr(0, eq), loc);
        // Only the first '=' splits: "a=b=c" gives key a with value b=c.
        const std::string value = trim(line.substr(eq + 1), loc);
        if (container.find(key) != container.not_found()) fail("duplicate key name", line_no);
        // push_back takes the key literally, where put would split it at dots.
        container.push_back(ptree::value_type(key, ptree(value)));
    }
    if (section != nullptr && section->empty()) local.pop_back();

    pt.swap(local);
}

// Ordered iteration brings equal keys together, so comparing neighbours finds every duplicate.
void check_dupes(const ptree& pt) {
    if (pt.size() <= 1) return;
    auto it = pt.ordered_begin();
    auto prev = it++;
    for (; it != pt.not_found(); prev = it++) {
        if (it->first.size() == prev->first.size() && it->first == prev->first) fail("duplicate key", 0);
    }
}

void write_ini(std::ostream& stream, const ptree& pt, int flags) {
    assert(validate_flags(flags));
    (void)flags;

    if (!pt.data().empty()) fail("ptree has data on root", 0);
    check_dupes(pt);

    // Top-level keys come first, whatever their place among the sections.
    for (const auto& [key, child] : pt) {
        check_dupes(child);
        // A childless node counts as a key even with an empty value, written as the name and '='.
        if (child.empty()) stream << key << '=' << child.data() << '\n';
    }
    // Keys written after a section header would be read back as part of that section, hence this
    // second pass.
    for (const auto& [key, child] : pt) {
        if (child.empty()) continue;
        if (!child.data().empty()) fail("mixed data and children", 0);
        stream << '[' << key << ']' << '\n';
        for (const auto& [item_key, item] : child) {
            if (!item.empty()) fail("ptree is too deep", 0);
            stream << item_key << '=' << item.data() << '\n';
        }
    }
}

} // namespace boost::property_tree::ini_parser
