// Test support for the display libraries: a screen saved as a PNG picture,
// so that a test can keep what it drew and a person can look at it, and a
// PNG read back to check pixels at a few points.
//
// The picture shows the screen upright: screen row 0 (the bottom of a
// picture) is the last row of the PNG. Colours are those of
// VscreenExtractPic24Image, so class codes are not kept.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vscreen_test {

// Writes the screen of the unit as an 8-bit RGB PNG, whole or not at all.
// Throws std::runtime_error when the unit names no screen or the file
// cannot be written.
void save_png(int unit, const std::string& path);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // rows as in the file, top row first

    // Red, green and blue of screen pixel (x, y), y counted from the bottom.
    std::array<unsigned char, 3> at(int x, int y) const;
};

// Reads any PNG as 8-bit RGB. Throws std::runtime_error on failure.
Picture load_png(const std::string& path);

} // namespace vscreen_test
