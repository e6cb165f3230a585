// The INFO text of the volume state file: a reader and a writer of property
// trees that keep every byte of every key and value.
//
// The grammar is the property tree library's INFO text (keys and values as
// words or in double quotes, "{" and "}" around children, ";" comments,
// a quoted value continued by "\" on the next line), so that every state
// earlier builds wrote reads as before, with these differences:
//   - the writer writes every control byte as an escape ("\x01" for the
//     bytes without a letter of their own), quotes a key that begins with
//     "#" and a value that begins with "\" after a quoted key, so that no
//     name can turn into a directive, a continued line or a byte the reader
//     refuses; the reader knows "\xHH" besides the library's escapes;
//   - the reader refuses directives ("#include" would read another file),
//     raw control bytes other than tab and CR, two keys on one line and
//     children nested deeper than a state can hold.
// Whatever the reader accepts, the writer writes back to text that reads to
// the same tree.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <string_view>

#include <boost/property_tree/ptree.hpp>

namespace cfr2 {

// Reads `text` into `tree` (cleared first); returns why it does not read
// ("line 3: unmatched {"), or empty.
std::string read_info_text(std::string_view text, boost::property_tree::ptree& tree);

// The text of `tree` with an indent of 4 spaces a level: the property tree
// library's writer's text for every tree that library writes back right.
std::string write_info_text(const boost::property_tree::ptree& tree);

} // namespace cfr2
