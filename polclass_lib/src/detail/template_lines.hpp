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

// Before the top item `item`.
std::span<const TemplateLine> top_comments(std::string_view item);
// The blank line, separator and title the top path writes before calling a
// block ("Quality", "Preclassifier", ...).
std::span<const TemplateLine> section_comments(std::string_view block);
// Within a block: before its item or nested member `at`; "" after the last.
std::span<const TemplateLine> block_comments(std::string_view block, std::string_view at);

} // namespace zarn::polclass::detail
