// The underlay screen cache: pictures kept in screens between draws, known
// by their file name alone.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/underlay_cache.hpp"

#include <cstring>

#include "drawsubs_maps.h"
#include "vscreen.h"

extern "C" {
DRAWSUBS_API vscreen_cache_entry vscreenCache[VSCREEN_CACHE_ENTRIES];
}

namespace {

// The display programs may have written the exported array before the
// first overlay is drawn.
bool g_clear_at_first_use = true;

} // namespace

namespace zarn::drawsubs::detail {

int cached_underlay(const char* name) {
    if (g_clear_at_first_use) {
        std::memset(vscreenCache, 0, sizeof vscreenCache);
        g_clear_at_first_use = false;
    }
    for (vscreen_cache_entry& e : vscreenCache) {
        if (std::strncmp(e.name, name, sizeof e.name) == 0) {
            ++e.use_count;
            return e.unit;
        }
    }
    return 0;
}

void cache_underlay(const char* name, int unit) {
    vscreen_cache_entry* slot = &vscreenCache[0];
    bool free_found = false;
    for (vscreen_cache_entry& e : vscreenCache) {
        if (e.use_count == 0) {
            slot = &e;
            free_found = true;
            break;
        }
    }
    if (!free_found) vscreen_destroy_image(slot->unit);
    std::memset(slot->name, 0, sizeof slot->name);
    std::strncpy(slot->name, name, sizeof slot->name - 1);
    slot->unit = unit;
    slot->use_count = 1;
}

} // namespace zarn::drawsubs::detail
