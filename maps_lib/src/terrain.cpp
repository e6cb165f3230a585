// The terrain height file: polar grids of ground heights by site, azimuth
// row and range bin, read into a chain of blocks in one buffer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capi_guard.hpp"
#include "detail/messages.hpp"
#include "detail/overlay_text.hpp"
#include "string_bytes.h"
#include "zaredir.h"

namespace {

namespace msg = zarn::maps::msg;
using namespace zarn::maps::detail;

// Reads the height file from the ZARN_CONFIG directory into one malloc buffer that holds a chain
// of blocks. load_terrain feeds numbered lines to TerrainReader, whose line method keeps the site
// and the two resolutions until an AZ line needs a block; begin_block then appends one with those
// settings, and the lines after it fill a row bin by bin. A setting line closes the block, so the
// next AZ starts another with the values then in force. On success the buffer passes to the caller
// of LoadTerrainFile.
constexpr int kTerrainLineRead = 79;
constexpr std::size_t kConfigMax = 159;

// Blocks are found by offset rather than pointer, because realloc may move the buffer; a pointer
// from current() is good just until the next begin_block.
class TerrainReader {
public:
    ~TerrainReader() { std::free(buffer_); }
    message_code line(char* text, int number);
    bool has_block() const { return has_block_; }
    // Gives up ownership: without the null, the destructor would free what the caller now holds
    // and must release with free.
    surface_height_block* release() {
        auto* b = reinterpret_cast<surface_height_block*>(buffer_);
        buffer_ = nullptr;
        return b;
    }
    // Must differ from MESSAGE_SUCCESS: it ends the loop in load_terrain, which then turns it into
    // success.
    static constexpr message_code kStop = 0;

private:
    surface_height_block* current() { return reinterpret_cast<surface_height_block*>(buffer_ + current_); }
    message_code begin_block(int number);
    static message_code at_line(message_code code, int number) {
        return iMessageMod_va(code, 1, "Line=%d", number);
    }

    char site_[20] = {};
    std::int32_t azimuths_ = 0;
    std::int32_t bins_ = 0;
    float resolution_ = 0;
    bool in_section_ = false;
    bool has_block_ = false;
    std::int64_t current_ = 0;
    std::int64_t total_ = 0;
    unsigned char* buffer_ = nullptr;
    std::int32_t row_ = 0;
    std::int32_t bin_ = 0;
};

message_code TerrainReader::begin_block(int number) {
    if (site_[0] == '\0') return at_line(msg::kHeightNoSite, number);
    if (azimuths_ == 0) return at_line(msg::kHeightNoAzRes, number);
    if (bins_ == 0) return at_line(msg::kHeightNoRangeRes, number);
    // 36 bytes precede the heights of 2 bytes each, and adding 3 more before the mask rounds up to
    // a multiple of 4: 3 rows of 3 bins need 54 bytes and get 56.
    const std::int64_t size = (2 * std::int64_t{azimuths_} * bins_ + 39) & ~std::int64_t{3};
    // Offsets of the chain are 32-bit.
    if (total_ + size > INT32_MAX) return errno_to_message_va(EFBIG, 1, "%s", " realloc()");
    // If this fails, buffer_ still holds the old memory and the destructor frees it.
    void* grown = std::realloc(buffer_, static_cast<std::size_t>(total_ + size));
    if (grown == nullptr) return errno_to_message_va(ENOMEM, 1, "%s", " realloc()");
    buffer_ = static_cast<unsigned char*>(grown);
    // Linked while current() is still the previous block. The offset counts from the start of the
    // buffer.
    if (has_block_) current()->next_offset = static_cast<std::int32_t>(total_);
    current_ = total_;
    total_ += size;
    has_block_ = true;
    // Zeros make next_offset 0, the end of the chain, and give bins without a height line the
    // value 0.
    std::memset(buffer_ + current_, 0, static_cast<std::size_t>(size));
    surface_height_block* b = current();
    std::memcpy(b->site, site_, sizeof b->site);
    b->azimuth_count = azimuths_;
    b->bin_count = bins_;
    b->range_resolution = resolution_;
    return MESSAGE_SUCCESS;
}

message_code TerrainReader::line(char* text, int number) {
    char* tokens[kMaxWords] = {};
    const int count = split_words(text, tokens);
    if (count == 0 || tokens[0][0] == '#') return MESSAGE_SUCCESS;
    auto tok = [&](int i) -> const char* { return i < count ? tokens[i] : nullptr; };
    const std::string kw = tokens[0];
    if (kw == "END") {
        in_section_ = false;
        return kStop;
    }
    if (kw == "SITE") {
        in_section_ = false;
        if (tok(1) == nullptr) return at_line(msg::kHeightSiteError, number);
        std::memset(site_, 0, sizeof site_);
        // One byte stays free, so a long name is cut to 19 characters and ends in NUL.
        std::strncpy(site_, tok(1), sizeof site_ - 1);
        return MESSAGE_SUCCESS;
    }
    if (kw == "AZ_RESOLUTION") {
        in_section_ = false;
        const auto v = leading_double(tok(1));
        // The lower bound, 0.3515625 degrees, limits a block to 1024 rows.
        if (!v || !(*v >= 360.0 / 1024)) return at_line(msg::kHeightSyntax, number);
        azimuths_ = static_cast<std::int32_t>(std::floor(360.0 / *v + 0.5));
        return MESSAGE_SUCCESS;
    }
    if (kw == "RANGE_RESOLUTION") {
        in_section_ = false;
        const auto r = leading_double(tok(1));
        const auto n = leading_double(tok(2));
        if (!r || !n || !(*r >= 0.01 && *r <= 20)) return at_line(msg::kHeightSyntax, number);
        const double bins = std::floor(*n + 0.5);
        if (!(bins >= 2 && bins <= 2048)) return at_line(msg::kHeightSyntax, number);
        resolution_ = static_cast<float>(*r);
        bins_ = static_cast<std::int32_t>(bins);
        return MESSAGE_SUCCESS;
    }
    if (kw == "AZ") {
        const auto az = leading_double(tok(1));
        if (!az || !(*az >= 0 && *az <= 360)) return at_line(msg::kHeightSyntax, number);
        if (!in_section_) {
            if (const message_code code = begin_block(number); code != MESSAGE_SUCCESS) return code;
            in_section_ = true;
        }
        const std::int32_t rows = current()->azimuth_count;
        // Nearest row: with 360 rows, 0.4 degrees is row 0, and 359.6 gives 360, which wraps to 0
        // below.
        auto row = static_cast<std::int32_t>(std::floor(rows * *az / 360 + 0.5));
        // Within half a row below 360 (and 360 itself) is the row of 0.
        if (row >= rows) row = 0;
        row_ = row;
        bin_ = 0;
        return MESSAGE_SUCCESS;
    }
    const auto h = leading_double(tokens[0]);
    if (!h || !in_section_) return at_line(msg::kHeightSyntax, number);
    surface_height_block* b = current();
    if (bin_ >= b->bin_count) return at_line(msg::kHeightTooManyBins, number);
    // The whole number keeps its low 16 bits.
    double whole = std::fmod(std::floor(*h + 0.5), 65536.0);
    // fmod keeps the sign: -5 becomes 65531, whose 16 bits read as a signed number are -5 again.
    if (whole < 0) whole += 65536.0;
    const auto bits = static_cast<std::uint16_t>(whole);
    std::int16_t value;
    std::memcpy(&value, &bits, sizeof value);
    b->heights[std::int64_t{row_} * b->bin_count + bin_] = value;
    ++bin_;
    return MESSAGE_SUCCESS;
}

message_code load_terrain(surface_height_block** table_out) {
    const char* dir = std::getenv("ZARN_CONFIG");
    if (dir == nullptr) {
        qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_CONFIG");
        return msg::kDetailsSignalled;
    }
    // Nothing is put between directory and file name, so the variable must end with its separator;
    // more than 159 characters are cut.
    const std::string path = std::string(dir, strnlen(dir, kConfigMax)) + "surface_height.conf";
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return iMessageMod_va(msg::kFileNotFound, 1, "%s", path.c_str());
    TerrainReader reader;
    message_code result = MESSAGE_SUCCESS;
    char buf[kLineBytes];
    int number = 0;
    LineReader lines(in);
    // Of a line, 79 characters count; LineReader drops the rest.
    while (lines.next(buf, kTerrainLineRead) >= 0) {
        result = reader.line(buf, ++number);
        if (result != MESSAGE_SUCCESS) break;
    }
    if (result == TerrainReader::kStop) result = MESSAGE_SUCCESS;
    // Asked before fclose, after which the stream may not be used.
    const bool read_failed = std::ferror(in) != 0;
    if (std::fclose(in) != 0 && result == MESSAGE_SUCCESS)
        result = errno_to_message_va(errno, 1, "%s", " fclose");
    if (read_failed && result == MESSAGE_SUCCESS) result = errno_to_message_va(EIO, 1, "%s", path.c_str());
    if (result != MESSAGE_SUCCESS) return result;
    if (!reader.has_block()) return msg::kHeightEmpty;
    *table_out = reader.release();
    return MESSAGE_SUCCESS;
}

} // namespace

// The caller's pointer is cleared before the work, so after a failure it is null.
extern "C" message_code LoadTerrainFile(surface_height_block** table_out) noexcept {
    if (table_out == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "LoadTerrainFile()");
    *table_out = nullptr;
    return zarn::capi::guarded(msg::kInternalError, "LoadTerrainFile()",
                               [&] { return load_terrain(table_out); });
}
