// The first image of a GIF as palette indexes, read record by record
// through giflib, the rows of interlaced images put in order.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/gif_decode.hpp"

#include <cstring>
#include <gif_lib.h>

namespace zarn::drawsubs::detail {

namespace {

// Pictures are screens of at most 5000 x 5000; a declared size beyond
// this bound is refused before anything is allocated for it.
constexpr long kMaxPixels = 1L << 26;

// Reads an extension to its last sub-block, which giflib reports as a null block. Stopping earlier
// would leave the file position inside the extension, and the next record type would be read from
// the wrong byte.
bool skip_extension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// Fills raster, which must hold width times height bytes. giflib hands out rows strictly in file
// order, so for an interlaced image only the target row changes, never the order of reading.
bool read_rows(GifFileType* gif, unsigned char* raster, long width, long height) {
    const auto row = [&](long y) {
        return DGifGetLine(gif, raster + y * width, static_cast<int>(width)) == GIF_OK;
    };
    if (!gif->Image.Interlace) {
        for (long y = 0; y < height; ++y) {
            if (!row(y)) return false;
        }
        return true;
    }
    // The four passes of an interlaced image, put back in row order.
    const long first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    // For a height of 10 the rows arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9; in a very
    // low image some passes are empty.
    for (int pass = 0; pass < 4; ++pass) {
        for (long y = first[pass]; y < height; y += step[pass]) {
            if (!row(y)) return false;
        }
    }
    return true;
}

// Skips extensions up to the first image and decodes it. pixels and picture are changed only after
// every row has been read, so a failure leaves both as they were.
bool take_first_image(GifFileType* gif, std::vector<unsigned char>& pixels, PICINFO& picture) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == EXTENSION_RECORD_TYPE && !skip_extension(gif)) return false;
    } while (type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE);
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) return false;
    const long width = gif->Image.Width, height = gif->Image.Height;
    // Dividing avoids overflow in the product, and the tests for zero must come first. At height
    // 10000 the limit is 6710 columns.
    if (width <= 0 || height <= 0 || width > kMaxPixels / height) return false;
    std::vector<unsigned char> raster(static_cast<std::size_t>(width * height));
    if (!read_rows(gif, raster.data(), width, height)) return false;
    // The image's own colour map takes precedence over the global one; without either the palette
    // stays all zero.
    const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    unsigned char palette[256][4] = {};
    if (map != nullptr && map->Colors != nullptr) {
        const int count = map->ColorCount < 256 ? map->ColorCount : 256;
        for (int i = 0; i < count; ++i) {
            palette[i][0] = map->Colors[i].Red;
            palette[i][1] = map->Colors[i].Green;
            palette[i][2] = map->Colors[i].Blue;
        }
    }
    pixels.swap(raster);
    // Points into the caller's vector, so it holds only until that vector is changed or destroyed.
    picture.pixels = pixels.data();
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    std::memcpy(picture.palette, palette, sizeof palette);
    return true;
}

// Takes over the handle from either opener, null if opening failed, and closes it whether or not
// decoding worked.
bool finish(GifFileType* gif, std::vector<unsigned char>& pixels, PICINFO& picture) {
    if (gif == nullptr) return false;
    const bool ok = take_first_image(gif, pixels, picture);
    int error = 0;
    DGifCloseFile(gif, &error);
    return ok;
}

// A read position over borrowed bytes; at never exceeds size.
struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

// Giflib's read callback. Near the end it returns fewer bytes than wanted: with size 10 and at 8,
// a request for 5 yields 2.
int read_memory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* m = static_cast<Memory*>(gif->UserData);
    if (wanted <= 0) return 0;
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
    // May live on the stack because finish closes the handle before this function returns.
    Memory m{data, size, 0};
    int error = 0;
    return finish(DGifOpen(&m, read_memory, &error), pixels, picture);
}

} // namespace zarn::drawsubs::detail
