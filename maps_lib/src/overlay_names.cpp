// File names of the overlay and catchment readers: a base name, or a path,
// made into the path to open and the short name.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdlib>
#include <cstring>

#include "detail/messages.hpp"
#include "zaredir.h"

namespace msg = zarn::maps::msg;

extern "C" char* ProcessOverlayFilename(const char* file, char* path, char* name,
                                        const char* suffix) noexcept {
    if (file == nullptr || path == nullptr || name == nullptr || suffix == nullptr) return nullptr;
    std::memset(name, 0, 16);
    path[0] = '\0';
    const char* slash = std::strrchr(file, '/');
    const char* base = file;
    const char* dir = nullptr;
    std::size_t dir_len = 0;
    if (slash != nullptr) {
        dir = file;
        dir_len = static_cast<std::size_t>(slash - file) + 1;
        base = slash + 1;
    } else if ((dir = std::getenv("ZARN_OVERLAY")) != nullptr) {
        dir_len = std::strlen(dir);
    } else {
        qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_OVERLAY");
    }
    std::size_t base_len = std::strlen(base);
    const std::size_t suffix_len = std::strlen(suffix);
    // Names that do not fit are refused, never cut.
    if (base_len > OVERLAY_BASE_NAME_MAX) return nullptr;
    if (base_len > suffix_len && std::memcmp(base + base_len - suffix_len, suffix, suffix_len) == 0) {
        base_len -= suffix_len;
    }
    if (dir_len + base_len + suffix_len >= OVERLAY_PATH_BYTES) return nullptr;
    if (dir_len > 0) std::memcpy(path, dir, dir_len);
    std::memcpy(path + dir_len, base, base_len);
    std::memcpy(path + dir_len + base_len, suffix, suffix_len + 1);
    std::memcpy(name, base, base_len < 15 ? base_len : 15);
    return name;
}
