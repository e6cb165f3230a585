// INI text reader and writer for property trees of depth two: top-level keys,
// then sections of keys. Called exactly like the property-tree library's own
// INI functions; these non-template overloads win overload resolution for
// boost::property_tree::ptree, so the library's versions are never picked.
// Throws ini_parser_error (the library's type) with the offending line number.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <istream>
#include <ostream>

#include "proddata_export.h"

namespace boost::property_tree::ini_parser {

// Reads INI text from the stream to its end and replaces the whole content
// of `pt`. Comments start with ';' or '#' at the beginning of a (trimmed)
// line; a semicolon inside a value belongs to the value. Sections without
// keys are dropped. On error `pt` is left as it was.
//   "a = 1\n[s]\nk=v=w\n"  =>  a: "1", s.k: "v=w"
PRODDATA_API void read_ini(std::istream& stream, ptree& pt);

// Writes `pt` as INI text: top-level keys first, then every section with its
// keys, "key=value" lines without blanks. `flags` must be 0 (asserted).
// Throws "ptree has data on root", "duplicate key", "mixed data and
// children" or "ptree is too deep" (line 0); nothing is written before the
// root and top-level checks pass.
PRODDATA_API void write_ini(std::ostream& stream, const ptree& pt, int flags = 0);

// Throws ini_parser_error "duplicate key" (line 0) when two children of `pt`
// have equal keys.
PRODDATA_API void check_dupes(const ptree& pt);

} // namespace boost::property_tree::ini_parser
