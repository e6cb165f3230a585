// The comment lines of the configuration file template.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/template_lines.hpp"

namespace zarn::polclass::detail {

namespace {

constexpr TemplateLine kBanner[] = {
    {"# ==================== SNB/ZARN Pelvane configuration file (C-band) ==============",
     "# ==================== SNB/ZARN Pelvane configuration file (S-band) ============="},
};

} // namespace

// Matches the item name exactly; an unknown name yields an empty span, not an error. The span
// views an array with static storage, so callers may keep it. With sections and blocks empty
// below, the banner is the single line supplied here.
std::span<const TemplateLine> top_comments(std::string_view item) {
    if (item == "sConfigurationName") return kBanner;
    return {};
}

std::span<const TemplateLine> section_comments(std::string_view) {
    return {};
}

std::span<const TemplateLine> block_comments(std::string_view, std::string_view) {
    return {};
}

} // namespace zarn::polclass::detail
