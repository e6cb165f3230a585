// Any bytes as a GIF file: the decoder must fail cleanly or give a picture
// whose pixels cover width x height.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "detail/gif_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> pixels;
    PICINFO picture{};
    if (zarn::drawsubs::detail::decode_gif_memory(data, size, pixels, picture)) {
        if (picture.width <= 0 || picture.height <= 0 ||
            pixels.size() !=
                static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
            std::abort();
        }
    }
    return 0;
}
