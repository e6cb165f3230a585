// The process's font table and the one-time initialisation that the first
// screen creation runs: it clears the screen and font tables and reads
// font0.bdf to font9.bdf of the ZARN_INIT directory (a prefix ending in a
// slash) into slots 0 to 9. Only font 0 is required.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detail/bdf_reader.hpp"
#include "detail/messages.hpp"
#include "detail/screen_state.hpp"

extern "C" {
VSCREEN_API vscreen_font Fonts_c[VSCREEN_FONTS];
}

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

constexpr std::size_t kMaxDirectory = 159;
constexpr const char* kFontDirVariable = "ZARN_INIT";

bool g_initialised = false;

void load_slot(const char* dir, int slot) noexcept {
    char path[kMaxDirectory + 16];
    std::snprintf(path, sizeof path, "%sfont%d.bdf", dir, slot);
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) return;
    vscreen_font& font = Fonts_c[slot];
    read_bdf(in, font);
    if (std::fclose(in) != 0) raise(errno_to_message_va(errno, 1, "%s", path));
    // Lines without a bounding box leave no font.
    if (font.info.box_width == 0) font = vscreen_font{};
}

} // namespace

extern "C" std::uint32_t vscreen_load_fonts(void) noexcept {
    if (g_initialised) return MESSAGE_SUCCESS;
    g_initialised = true;
    std::memset(vsi_c, 0, sizeof vsi_c);
    std::memset(Fonts_c, 0, sizeof Fonts_c);

    const char* dir = std::getenv(kFontDirVariable);
    if (dir == nullptr) {
        qor_signal_va(msg::kVariableNotDefined, 1, kFontDirVariable);
        return msg::kVariableNotDefined;
    }
    // A directory cut to fit would name other files: refuse it whole.
    if (std::strlen(dir) > kMaxDirectory) {
        raise(errno_to_message_va(ENAMETOOLONG, 1, "%s", kFontDirVariable));
    } else {
        for (int slot = 0; slot < VSCREEN_FONTS; ++slot) load_slot(dir, slot);
    }
    if (Fonts_c[0].info.box_width == 0) qor_signal_va(msg::kFontMissing, 1, 0);
    return MESSAGE_SUCCESS;
}
