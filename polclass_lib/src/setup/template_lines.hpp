// The comment lines of the configuration file template (op 6): the lines
// written before an item, a nested structure or a block's section, or ""
// after a block's last item, in both bands unless a line has an S-band
// wording of its own.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <span>
#include <string_view>

namespace zarn::polclass::detail {

struct TemplateLine {
    const char* c;
    const char* s = nullptr;
};

// The lines written in op 6 at `at` of `where`: where is "top" (at: a top
// item), "section" (at: a block; the blank line, separator and title the
// top path writes before calling it) or a structure name (at: an item, a
// nested member such as "MBFinputs[0]", or "" after the last item).
std::span<const TemplateLine> template_lines(std::string_view where, std::string_view at);

} // namespace zarn::polclass::detail
