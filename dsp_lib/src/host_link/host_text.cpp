// The greeting of the processor host: pairs "key=value" separated by ",".
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdlib>
#include <cstring>

#include "detail/open_state.hpp"

namespace zarn::dsp::detail {

// Reads the host's greeting and judges the version found in it. parse_greeting walks the text pair
// by pair without changing it, ignores unknown keys and pairs with an empty key or value, and lets
// a later duplicate replace an earlier one. The handshake then passes the version, if there was
// one, to version_acceptable.
Greeting parse_greeting(const char* text) noexcept {
    Greeting g;
    if (text == nullptr) return g;
    const char* p = text;
    while (*p != '\0') {
        const char* end = std::strchr(p, ',');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        const char* eq = static_cast<const char*>(std::memchr(p, '=', n));
        if (eq != nullptr && eq != p && eq + 1 < p + n) {
            const std::size_t key = static_cast<std::size_t>(eq - p);
            const std::size_t value = n - key - 1;
            // The length is compared first, so a longer key with the same start does not match.
            // For "CanCompress=1,Version=10.1" the first pair has n 13, key 11 and value 1.
            if (key == 11 && std::memcmp(p, "CanCompress", 11) == 0) {
                char digits[24] = {};
                // The value ends at a comma and not at a NUL, so it is copied into a zeroed array
                // for strtol.
                std::memcpy(digits, eq + 1, value < sizeof digits - 1 ? value : sizeof digits - 1);
                g.can_compress = std::strtol(digits, nullptr, 10) != 0;
            } else if (key == 7 && std::memcmp(p, "Version", 7) == 0) {
                // A longer version text is cut to 159 characters, leaving room for the NUL.
                const std::size_t kept = value < sizeof g.version - 1 ? value : sizeof g.version - 1;
                std::memcpy(g.version, eq + 1, kept);
                g.version[kept] = '\0';
                g.has_version = true;
            }
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    return g;
}

bool version_acceptable(const char* version) noexcept {
    int major = 0;
    int minor = 0;
    dsp_parse_version(version, &major, &minor);
    // A major number of 0, which is also the starting value, is accepted without comparison.
    // Otherwise 8.05 is the lowest accepted, compared as the numbers 8 and 5.
    return major == 0 || dsp_cmp_versions(major, minor, 8, 5) >= 0;
}

} // namespace zarn::dsp::detail
