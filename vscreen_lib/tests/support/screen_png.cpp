// PNG pictures of screens through libpng's simplified interface.
#include "screen_png.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <png.h>
#include <stdexcept>

#include "vscreen.h"

namespace vscreen_test {

// Carries pixels between a screen unit and PNG files through libpng's png_image, with three bytes
// a pixel both ways. save_png writes a 24-bit extract of the screen, and load_png decodes a file
// into a Picture, whose at reads single pixels. The extract begins with screen row 0 but the file
// with the top row, so saving flips the rows and at undoes the flip in its index.
void save_png(int unit, const std::string& path) {
    int width = 0, height = 0;
    vscreen_get_size(unit, &width, &height);
    const std::unique_ptr<unsigned char, decltype(&std::free)> rgb(VscreenExtractPic24Image(unit),
                                                                   &std::free);
    if (!rgb) throw std::runtime_error("save_png: unit " + std::to_string(unit) + " names no screen");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The picture goes to a second name and is renamed once complete, so a failed write leaves an
    // earlier file at path as it was.
    const std::string temp = path + ".part";
    // A negative stride stores the rows bottom-up: screen row 0 goes last.
    const int ok = png_image_write_to_file(&image, temp.c_str(), 0, rgb.get(), -3 * width, nullptr);
    if (ok == 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("save_png: cannot write " + path + ": " + image.message);
    }
}

std::array<unsigned char, 3> Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) throw std::out_of_range("Picture::at");
    // In a picture 64 wide and 48 high, (2, 0) lies in file row 47 and starts at byte (47 * 64 +
    // 2) * 3 = 9030.
    const std::size_t i = (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Picture load_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error("load_png: " + path + ": " + image.message);
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    Picture p;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        throw std::runtime_error("load_png: " + path + ": " + image.message);
    }
    return p;
}

} // namespace vscreen_test
