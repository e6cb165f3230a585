// The processor's parameter words and the melting-layer table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp_params.h"
#include "mapped_files.h"
#include "radar_geometry.h"
#include "zarn/test/support.hpp"

namespace {

// Decodes eleven words into engineering units and encodes them back. The scale words are in
// 1/10000 (5000 gives 0.5), the offsets and dB words in 1/100 (250 gives 2.5), the unfolding range
// in 1/20 km (2000 gives 100 km), and the averaging count is stored as it is.
TEST(DspBatchWords, DecodeAndEncodeAgree) {
    const uint16_t words[11] = {1, 10000, 250, 5000, 1024, 2000, 15, 2500, 2500, 2500, 500};
    dspBatchSetup b{};
    dspDecodeBatchOpcode(&b, words, 11);
    EXPECT_EQ(b.lAvailable, 1u);
    EXPECT_FLOAT_EQ(b.fLoPrfScl, 1.0f);
    EXPECT_FLOAT_EQ(b.fLoPrfOff, 2.5f);
    EXPECT_FLOAT_EQ(b.fSampsScl, 0.5f);
    EXPECT_FLOAT_EQ(b.fSampsOff, 10.24f);
    EXPECT_FLOAT_EQ(b.fMaxUnfoldKM, 100.0f);
    EXPECT_EQ(b.iLoPrfAvgSide, 15);
    EXPECT_FLOAT_EQ(b.fdBOverRefl, 25.0f);
    EXPECT_FLOAT_EQ(b.fdBOverVel, 25.0f);
    EXPECT_FLOAT_EQ(b.fdBOverWid, 25.0f);
    EXPECT_FLOAT_EQ(b.fdBAddNseThr, 5.0f);
    uint16_t again[11] = {};
    EXPECT_EQ(dspEncodeBatchOpcode(&b, again), 11);
    // The whole array is compared, so a word encoded with a different factor than it was decoded
    // with fails here even if its field looked right above.
    EXPECT_EQ(std::memcmp(again, words, sizeof words), 0);
}

TEST(DspBatchWords, ShortDecodeAndRounding) {
    // Word 0 is 2 here, so bit 0 is clear although the word is not zero.
    const uint16_t words[11] = {2, 10000, 250, 5000, 1024, 2000, 15, 2500, 2500, 2500, 500};
    dspBatchSetup b{};
    // A value left over from before: decoding has to clear the fields whose words were not
    // supplied, not leave them alone.
    b.fdBAddNseThr = 9;
    // With a count of 3 just words 0 to 2 are used, so the 5000 in word 3 must not reach
    // fSampsScl.
    dspDecodeBatchOpcode(&b, words, 3);
    EXPECT_EQ(b.lAvailable, 0u) << "only bit 0 of word 0";
    EXPECT_FLOAT_EQ(b.fLoPrfScl, 1.0f);
    EXPECT_FLOAT_EQ(b.fLoPrfOff, 2.5f);
    EXPECT_EQ(b.fSampsScl, 0.0f);
    EXPECT_EQ(b.iLoPrfAvgSide, 0);
    EXPECT_EQ(b.fdBAddNseThr, 0.0f);

    dspBatchSetup e{};
    // 5 is binary 101, and the encoder keeps bit 0 alone, so word 0 comes out as 1.
    e.lAvailable = 5;
    e.fLoPrfOff = 0.125f;
    // Wider than a word on purpose: the encoder keeps the low 16 bits, and 0x12345 becomes 0x2345.
    e.iLoPrfAvgSide = 0x12345;
    e.fdBOverVel = -1.0f; // -100 in the low 16 bits
    uint16_t w[11] = {};
    dspEncodeBatchOpcode(&e, w);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[2], 13) << "R(12.5) rounds half up";
    EXPECT_EQ(w[6], 0x2345);
    EXPECT_EQ(w[8], 0xFF9C);
}

// The same bits read differently by field: 0xFFFF is -1 in iType but 65535 in iWinType, and 0x8000
// is -32768 in iSlopePts. The width is in thousandths, so 250 gives 0.25.
TEST(DspSpecFiltWords, SignedAndUnsignedWords) {
    const uint16_t words[6] = {0xFFFF, 3, 0x8000, 7, 250, 0xFFFF};
    dspSpecFilt f{};
    dspDecodeSpecFilt(&f, words);
    EXPECT_EQ(f.iType, -1);
    EXPECT_EQ(f.iMinWidth, 3);
    EXPECT_EQ(f.iSlopePts, -32768);
    EXPECT_EQ(f.iEdgePts, 7);
    EXPECT_FLOAT_EQ(f.fClutWidthMS, 0.25f);
    EXPECT_EQ(f.iWinType, 65535u);
    uint16_t again[6] = {};
    // The destination comes first here, whereas dspEncodeBatchOpcode takes the structure first.
    dspEncodeSpecFilt(again, &f);
    EXPECT_EQ(std::memcmp(again, words, sizeof words), 0);
}

// A melting-layer image of 100 x 100 pixels of 1 km, the radar in the
// middle, each pixel worth twice its column.
std::string column_ramp_image(int nx = 100, int ny = 100) {
    // The pixels follow a 640-byte header, one byte each, row by row. Widening nx first makes the
    // product a size_t instead of an int.
    std::string image(640 + static_cast<std::size_t>(nx) * ny, '\0');
    // Copies the integer in the machine's own byte order, with no demand on the alignment of the
    // offset.
    auto put = [&](std::size_t at, int32_t v) { std::memcpy(&image[at], &v, 4); };
    put(100, 100000);
    put(104, 100000);
    put(112, nx);
    put(116, ny);
    // The radar's position is in thousandths of a pixel: 100 columns give 50000, which is pixel
    // 50.
    put(124, nx * 500);
    put(128, ny * 500);
    // The ramp has to fit a byte. The last of 100 columns holds 198, but a width above 128 would
    // wrap round and break the expected values.
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c)
            image[640 + static_cast<std::size_t>(r) * nx + c] = static_cast<char>(2 * c);
    return image;
}

dsp_ml_geometry geometry(int16_t type, int16_t outer, int16_t inner, int16_t bins) {
    dsp_ml_geometry g{};
    g.iScanType = type;
    g.iOuterCount = outer;
    g.iInnerCount = inner;
    g.iBinCount = bins;
    // Together with the step this puts the middle of bin i at 0.25 + 0.5 * i km, the slant range
    // the resampling test computes for itself.
    g.iFirstBinM = 250;
    g.iBinStepCM = 50000; // 0.5 km
    return g;
}

// Angles are 16-bit fractions of a circle: 0x4000 of 0x10000 is a quarter turn, 90 degrees.
constexpr uint16_t kEast = 0x4000;
constexpr uint16_t kNorth = 0;
constexpr uint16_t kLevel = 0;

// Runs the same two rays through three scan types. What the outer and inner angles mean changes
// with the type, but the order of the rays in the output does not, so one set of expectations
// serves the three cases.
TEST(DspMeltingLayer, ResamplesTheImageAlongEachRay) {
    const std::string image = column_ramp_image();
    // The last bin is centred at 119 * 0.5 + 0.25 = 59.75 km, so the eastward ray runs well into
    // the part held at the edge value.
    constexpr int kBins = 120; // out to 60 km, past the image's edge at 50 km
    struct Case {
        const char* what;
        int16_t type;
        std::vector<uint16_t> outer, inner;
    };
    // Either way the rays come out east first, then north.
    const Case cases[] = {
        {"PPI: elevation outer, azimuth inner", 4, {kLevel}, {kEast, kNorth}},
        {"RHI sector: azimuth outer, elevation inner", 2, {kEast, kNorth}, {kLevel}},
        {"RHI full", 7, {kEast, kNorth}, {kLevel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dsp_ml_geometry g = geometry(c.type, static_cast<int16_t>(c.outer.size()),
                                           static_cast<int16_t>(c.inner.size()), kBins);
        // The filler is 238, above any value the ramp can give, so a bin that was not written
        // fails its comparison.
        std::vector<uint8_t> out(2 * kBins, 0xEE);
        ASSERT_EQ(dspEncodeML(nullptr, image.data(), &g, 0, c.outer.data(), c.inner.data(), out.data()), 1);
        for (int i = 0; i < kBins; ++i) {
            // Bilinear between pixel centres: 2 * (X - 0.5) eastward, held
            // at the last column's 198 beyond the edge; the middle column
            // and its western neighbour (100 and 98) northward.
            const double x = 50.0 + fear_from_slr_elv(i * 0.5 + 0.25, 0.0);
            EXPECT_NEAR(out[i], std::floor(std::min(2.0 * (x - 0.5), 198.0)), 1.0) << "east, bin " << i;
            EXPECT_NEAR(out[kBins + i], 99, 1) << "north, bin " << i;
        }
    }
}

// With every pixel at 255, neither the angles nor the interpolation can change the result, so the
// 253 comes from the upper limit on the output codes alone.
TEST(DspMeltingLayer, SaturatedImageGivesTheLargestCode) {
    std::string image = column_ramp_image(4, 3);
    // 12 is the full 4 x 3 image; a pixel left at its ramp value would pull the neighbouring bins
    // below the limit.
    std::memset(&image[640], 255, 12);
    const dsp_ml_geometry g = geometry(4, 2, 3, 5);
    // Two elevations, 0 and 5.625 degrees, with three azimuths and five bins, make the 30 output
    // bytes.
    const uint16_t outer[2] = {0, 0x0400};
    const uint16_t inner[3] = {0, 0x4000, 0x8000};
    std::vector<uint8_t> out(2 * 3 * 5, 0);
    ASSERT_EQ(dspEncodeML(nullptr, image.data(), &g, 0, outer, inner, out.data()), 1);
    for (uint8_t v : out) EXPECT_EQ(v, 253);
}

// Separates a refusal, which returns 0, from an empty request, which returns 1. The output is
// compared once at the end, so it covers the four calls together.
TEST(DspMeltingLayer, RefusalsWriteNothing) {
    const std::string image = column_ramp_image();
    const uint16_t angle = 0;
    uint8_t out[4] = {7, 7, 7, 7};
    const dsp_ml_geometry rhi_other = geometry(1, 1, 1, 4);
    EXPECT_EQ(dspEncodeML(nullptr, image.data(), &rhi_other, 0, &angle, &angle, out), 0);
    // No outer angles means no rays: this succeeds with nothing to write.
    const dsp_ml_geometry none = geometry(4, 0, 1, 4);
    EXPECT_EQ(dspEncodeML(nullptr, image.data(), &none, 0, &angle, &angle, out), 1);
    const dsp_ml_geometry ppi = geometry(4, 1, 1, 4);
    // Neither a path nor an image in memory, so there is nothing to resample.
    EXPECT_EQ(dspEncodeML(nullptr, nullptr, &ppi, 0, &angle, &angle, out), 0);
    EXPECT_EQ(dspEncodeML("/nonexistent/ml.img", nullptr, &ppi, 0, &angle, &angle, out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "\7\7\7\7");
}

class DspMeltingLayerFile : public zarn::test::SandboxTest {};

TEST_F(DspMeltingLayerFile, ReadsTheFileAndGivesItBack) {
    const std::string path = box_.path("ml.img");
    zarn::test::write_file(path, column_ramp_image());
    const dsp_ml_geometry g = geometry(4, 1, 1, 3);
    const uint16_t el = kLevel, az = kNorth;
    uint8_t out[3] = {};
    // More calls than the registry has entries: each gives its file back.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(dspEncodeML(path.c_str(), nullptr, &g, 0, &el, &az, out), 1) << i;
    EXPECT_NEAR(out[0], 99, 1);
}

TEST_F(DspMeltingLayerFile, ImageShorterThanItsHeaderSaysIsRefused) {
    const std::string path = box_.path("short.img");
    // The header still announces 100 x 100 pixels, but just 50 of the 10000 bytes follow it.
    zarn::test::write_file(path, column_ramp_image().substr(0, 640 + 50));
    const dsp_ml_geometry g = geometry(4, 1, 1, 3);
    const uint16_t a = 0;
    uint8_t out[3] = {1, 1, 1};
    EXPECT_EQ(dspEncodeML(path.c_str(), nullptr, &g, 0, &a, &a, out), 0);
    // The same image handed over mapped by the registry is checked as well.
    void* data = nullptr;
    int32_t size = 0;
    int fd = -1;
    // A bare pointer carries no length, so the check depends on the size that was recorded when
    // the file was mapped here.
    ASSERT_EQ(imapopen(path.c_str(), 0, &data, &size, &fd), 1u);
    EXPECT_EQ(dspEncodeML(nullptr, data, &g, 0, &a, &a, out), 0);
    // The caller's own mapping has to survive the refusal, and it is still the caller who closes
    // it.
    EXPECT_EQ(imapclose(data, size, fd), 1u);
    EXPECT_EQ(out[0], 1);
}

} // namespace
