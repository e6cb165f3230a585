// The first image of a GIF as palette indexes, through giflib's whole-file
// read, which also puts the rows of interlaced images in order.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/gif_decode.hpp"

#include <cstring>
#include <gif_lib.h>

namespace zarn::drawsubs::detail {

namespace {

// Opens a GIF by path or over a memory block, has giflib read it whole, and copies the first image
// into the caller's vector and record. Both entries pass the opened handle to finish, which lets
// take_first_image copy what it needs and then closes the handle, on success and failure alike.
// The record is written only once the checks have passed, and its pixels pointer leads into the
// vector, so it holds only while that vector is neither resized nor destroyed.
bool take_first_image(GifFileType* gif, std::vector<unsigned char>& pixels, PICINFO& picture) {
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || gif->SavedImages == nullptr) return false;
    const SavedImage& image = gif->SavedImages[0];
    const long width = image.ImageDesc.Width, height = image.ImageDesc.Height;
    if (width <= 0 || height <= 0 || image.RasterBits == nullptr) return false;
    // The image's own colour map goes before the file-wide one; entries beyond a short map, or all
    // of them without a map, stay zero.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    unsigned char palette[256][4] = {};
    if (map != nullptr && map->Colors != nullptr) {
        const int count = map->ColorCount < 256 ? map->ColorCount : 256;
        for (int i = 0; i < count; ++i) {
            palette[i][0] = map->Colors[i].Red;
            palette[i][1] = map->Colors[i].Green;
            palette[i][2] = map->Colors[i].Blue;
        }
    }
    pixels.assign(image.RasterBits, image.RasterBits + width * height);
    picture.pixels = pixels.data();
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    std::memcpy(picture.palette, palette, sizeof palette);
    return true;
}

bool finish(GifFileType* gif, std::vector<unsigned char>& pixels, PICINFO& picture) {
    if (gif == nullptr) return false;
    const bool ok = take_first_image(gif, pixels, picture);
    int error = 0;
    DGifCloseFile(gif, &error);
    return ok;
}

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

int read_memory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* m = static_cast<Memory*>(gif->UserData);
    if (wanted <= 0) return 0;
    // The position does not pass size, so the subtraction cannot wrap. With 10 bytes and the
    // position at 8, a request for 5 copies 2 and returns 2.
    const std::size_t n = std::min(static_cast<std::size_t>(wanted), m->size - m->at);
    std::memcpy(out, m->data + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

} // namespace

bool decode_gif_file(const char* path, std::vector<unsigned char>& pixels, PICINFO& picture) {
    int error = 0;
    return finish(DGifOpenFileName(path, &error), pixels, picture);
}

bool decode_gif_memory(const std::uint8_t* data, std::size_t size, std::vector<unsigned char>& pixels,
                       PICINFO& picture) {
    // A local is enough here, since finish closes the handle before this function returns.
    Memory m{data, size, 0};
    int error = 0;
    return finish(DGifOpen(&m, read_memory, &error), pixels, picture);
}

} // namespace zarn::drawsubs::detail
