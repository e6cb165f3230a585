// Test support of the map library: one sandbox for the process whose
// ZARN_OVERLAY and ZARN_TEMP lie inside it, the library's codes written
// out, and overlay texts loaded into a fresh image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zaredir.h"
#include "zarn/test/messages.hpp"
#include "zarn/test/support.hpp"

namespace mapstest {

// The codes, written out: the tests do not take them from the table.
inline constexpr std::uint32_t kReadProblem = 0x720002;
inline constexpr std::uint32_t kTooManyFills = 0x720007;
inline constexpr std::uint32_t kFileNotFound = 0x720008;
inline constexpr std::uint32_t kIconFileError = 0x72000a;
inline constexpr std::uint32_t kIconStorageFull = 0x72000b;
inline constexpr std::uint32_t kTooManyLayers = 0x72000c;
inline constexpr std::uint32_t kHeapAlignment = 0x720015;
inline constexpr std::uint32_t kTooManyPoints = 0x720016;
inline constexpr std::uint32_t kTooManyTexts = 0x720017;
inline constexpr std::uint32_t kTooManyGifs = 0x720018;
inline constexpr std::uint32_t kVariableNotDefined = 0x6b004a;
inline constexpr std::uint32_t kDetailsSignalled = 0x6b001f;
inline constexpr std::uint32_t kEinval = 0x6a0000 | 22;
inline constexpr std::uint32_t kNameTooLong = 0x6a0000 | 36;

// The code without its modifier slot.
inline std::uint32_t bare(std::uint32_t code) {
    return code & 0xFF07FFu;
}

// The sandbox (with a trailing slash); a fresh directory in it.
const std::string& sandbox_dir();
std::string fresh_dir(const std::string& name);

// An 8-byte aligned image, cleared.
struct Image {
    Image();
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    overlay_inventory* inv;
};

// One overlay text loaded with LoadOverlayFile into the image (its layers
// and icons), from a file written into ZARN_OVERLAY under the name.
struct Loaded {
    std::uint32_t code = 0;
    int line = 0;
    overlay_file_header8 header{};
    std::string heap; // the bytes of the heap
    std::vector<std::uint32_t> raised;
    const overlay_text8& text(int i) const {
        return *reinterpret_cast<const overlay_text8*>(heap.data() + header.text_offset + 128 * i);
    }
    const overlay_point8& point(int i) const {
        return *reinterpret_cast<const overlay_point8*>(heap.data() + header.point_offset + 32 * i);
    }
    const overlay_point8& fill(int i) const {
        return *reinterpret_cast<const overlay_point8*>(heap.data() + header.fill_offset + 32 * i);
    }
    const overlay_underlay8& underlay(int i) const {
        return *reinterpret_cast<const overlay_underlay8*>(heap.data() + header.underlay_offset + 136 * i);
    }
    std::string comment(int section) const {
        const overlay_comment& c = header.comments[section];
        return c.bytes == 0 ? std::string() : std::string(heap.data() + c.offset, c.bytes - 1);
    }
};
Loaded load_text(const std::string& text, overlay_inventory* inv = nullptr, const std::string& name = "t");
// Loads a file given by path.
Loaded load_path(const std::string& path, overlay_inventory* inv = nullptr);

// An overlay directory of its own for the life of the object: ZARN_OVERLAY
// points at it.
class OverlayDir {
public:
    explicit OverlayDir(const std::string& name);
    ~OverlayDir();
    OverlayDir(const OverlayDir&) = delete;
    OverlayDir& operator=(const OverlayDir&) = delete;
    const std::string& dir() const { return dir_; }
    void put(const std::string& name, const std::string& content) const;

private:
    std::string dir_;
    std::string old_;
};

} // namespace mapstest
