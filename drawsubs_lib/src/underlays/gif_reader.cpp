// ReadGIFFilename: the reader keeps the pixels of its last picture, so the
// drawing, which never frees them, leaks nothing.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "gif_reader.h"

#include <new>
#include <vector>

#include "detail/gif_decode.hpp"

namespace {

std::vector<unsigned char> g_pixels;

} // namespace

extern "C" int ReadGIFFilename(const char* path, PICINFO* picture) noexcept {
    // The pixels of the previous read go in any case.
    std::vector<unsigned char>().swap(g_pixels);
    if (path == nullptr || picture == nullptr) return 0;
    try {
        return zarn::drawsubs::detail::decode_gif_file(path, g_pixels, *picture) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
