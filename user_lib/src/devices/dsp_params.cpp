// The signal processor's parameter words: the batch-mode and spectral
// clutter filter records to and from unsigned 16-bit words, and the
// melting-layer table of a scan, one byte a range bin and ray, resampled
// bilinearly from a melting-layer image.
//
// Image layout (a product file, host byte order), the product_hdr's
// configuration fields by name:
//   x_scale, y_scale  int32  pixel width and height, cm
//   x_size, y_size    int32  columns and rows
//   x_radar, y_radar  int32  radar column and row, 1/1000 pixel
// then, after the header, uint8 pixels row by row: (column, row) at
// header + row * columns + column
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dsp_params.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "binary_angles.h"
#include "detail/mapped_registry.hpp"
#include "mapped_files.h"
#include "radar_geometry.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
// Converts parameter records to 16-bit words and back, and samples a polar table out of a raster
// image. The encoders scale a field and round it through word_of, the decoders divide by the same
// factor, so the factors on both sides have to change together. For the table, dspEncodeML takes
// an image from memory or opens one by path, read_image checks its header and returns an Image
// pointing into those bytes, and fill_table calls sample for each ray and bin. The bytes must stay
// mapped until fill_table has returned.
constexpr auto& kPcf = L::product_hdr.product_configuration;
constexpr std::size_t kHeaderBytes = L::product_hdr.kSize;

// R(v) = floor(v + 0.5) cut to its low 16 bits; a value with no integer
// (NaN, far out of range) gives 0.
std::uint16_t word_of(double v) {
    const double r = std::floor(v + 0.5);
    // The negated comparison also catches NaN, which fails every ordering test. The limit lies
    // well inside the int64 range, so the cast below is defined.
    if (!(std::fabs(r) < 9.0e15)) return 0;
    // Out-of-range values wrap rather than saturate: -1 becomes 65535 and 65536 becomes 0.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(r) & 0xFFFF);
}

float scaled(std::uint16_t w, float divisor) {
    return static_cast<float>(w) / divisor;
}

// A view that owns nothing: pixels points into the caller's or the mapped data. at() checks no
// bounds, so its indices have to come out of clamp_index or a step that stays inside nx and ny.
struct Image {
    const unsigned char* pixels = nullptr;
    int nx = 0;
    int ny = 0;
    double xs = 0; // pixel width, km
    double ys = 0;
    double xc = 0; // radar position, pixels
    double yc = 0;
    float at(int c, int r) const { return static_cast<float>(pixels[static_cast<std::size_t>(r) * nx + c]); }
};

// The header read and checked against the bytes the image has (when known).
std::optional<Image> read_image(const void* data, std::optional<std::int32_t> size) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Without a size, this test and the one on the pixel count are skipped, so the caller must
    // then supply a whole header and all its pixels.
    if (size && *size < static_cast<std::int32_t>(kHeaderBytes)) return std::nullopt;
    Image im;
    im.nx = L::get<std::int32_t>(p, kPcf.x_size);
    im.ny = L::get<std::int32_t>(p, kPcf.y_size);
    // Centimetres to kilometres: a stored 100000 gives 1 km, the unit fill_table uses for its
    // distances.
    im.xs = L::get<std::int32_t>(p, kPcf.x_scale) / 100000.0;
    im.ys = L::get<std::int32_t>(p, kPcf.y_scale) / 100000.0;
    im.xc = L::get<std::int32_t>(p, kPcf.x_radar) / 1000.0;
    im.yc = L::get<std::int32_t>(p, kPcf.y_radar) / 1000.0;
    if (im.nx <= 0 || im.ny <= 0 || !(im.xs > 0) || !(im.ys > 0)) return std::nullopt;
    // Computed in 64 bits because nx * ny can exceed a 32-bit int, for instance with 50000 by
    // 50000 pixels.
    const std::int64_t need =
        static_cast<std::int64_t>(kHeaderBytes) + static_cast<std::int64_t>(im.nx) * im.ny;
    if (size && need > *size) return std::nullopt;
    im.pixels = p + kHeaderBytes;
    return im;
}

int clamp_index(double v, int n) {
    // The comparisons are made on the double, before the cast, since converting a value outside
    // the int range would be undefined.
    const double f = std::floor(v);
    if (!(f >= 0)) return 0; // NaN too
    if (f > n - 1) return n - 1;
    return static_cast<int>(f);
}

std::uint8_t sample(const Image& im, double x, double y) {
    const int c = clamp_index(x, im.nx);
    const int r = clamp_index(y, im.ny);
    // Offset from the pixel's centre, which lies at c + 0.5. Its sign picks the neighbour to blend
    // with: x = 2.75 gives c = 2, fx = 0.25, so column 3 gets weight 0.25 and column 2 gets 0.75.
    const double fx = x - c - 0.5;
    const double fy = y - r - 0.5;
    // At an image border c2 stays c. Both weights then fall on the same pixel and still add up to
    // 1, so positions outside the image take the value of the nearest edge pixel.
    int c2 = c;
    if (fx > 0 && c < im.nx - 1)
        c2 = c + 1;
    else if (fx <= 0 && c >= 1)
        c2 = c - 1;
    int r2 = r;
    if (fy > 0 && r < im.ny - 1)
        r2 = r + 1;
    else if (fy <= 0 && r >= 1)
        r2 = r - 1;
    const float wx = static_cast<float>(std::fabs(fx));
    const float wy = static_cast<float>(std::fabs(fy));
    const float d = im.at(c, r), t = im.at(c2, r), a = im.at(c, r2), s = im.at(c2, r2);
    // Single precision at every step, as the processor's tables were made.
    const float ux = 1.0f - wx, uy = 1.0f - wy;
    // The same bilinear value in two orders, rows first and then columns first. They differ only
    // by float rounding, so merging them can change a result that is close to a whole number.
    const float v1 = (a * wy + d * uy) * ux + (s * wy + t * uy) * wx;
    const float v2 = (d * ux + t * wx) * uy + (a * ux + s * wx) * wy;
    const float v = (v1 + v2) / 2.0f;
    if (v < 0) return 0;
    // Results stop at 253, so 254 and 255 do not appear in the table. The cast below drops the
    // fraction: 17.9 gives 17.
    if (v > 253) return 253;
    return static_cast<std::uint8_t>(v);
}

void fill_table(const Image& im, const dsp_ml_geometry& g, const uint16_t* outer, const uint16_t* inner,
                uint8_t* out) {
    // Metres and centimetres both become kilometres. With iFirstBinM = 1000 and iBinStepCM =
    // 12500, bin 8 lies at 1 + 8 * 0.125 = 2 km.
    const double r0 = g.iFirstBinM / 1000.0;
    const double dr = g.iBinStepCM / 100000.0;
    // For scan type 4 the outer angles are elevations and the inner ones azimuths; for the other
    // accepted types it is the reverse.
    const bool outer_is_azimuth = g.iScanType != 4;
    for (int k = 0; k < g.iOuterCount; ++k) {
        for (int j = 0; j < g.iInnerCount; ++j) {
            const double az = fRadianFromBin2(outer_is_azimuth ? outer[k] : inner[j]);
            const double el = fRadianFromBin2(outer_is_azimuth ? inner[j] : outer[k]);
            const double sa = std::sin(az), ca = std::cos(az);
            // Rays follow each other with the inner angle running fastest. With 10 inner angles
            // and 200 bins, k = 2 and j = 3 start at (20 + 3) * 200 = 4600. The buffer must hold
            // outer * inner * bins bytes.
            uint8_t* row = out + (static_cast<std::size_t>(k) * g.iInnerCount + j) * g.iBinCount;
            for (int i = 0; i < g.iBinCount; ++i) {
                const double e = fear_from_slr_elv(i * dr + r0, el);
                // Azimuth 0 runs towards higher rows and a quarter turn towards higher columns,
                // hence sine for x and cosine for y.
                row[i] = sample(im, sa * e / im.xs + im.xc, ca * e / im.ys + im.yc);
            }
        }
    }
}

} // namespace

extern "C" void dspDecodeBatchOpcode(dspBatchSetup* out, const uint16_t* w, int count) noexcept {
    if (out == nullptr) return;
    *out = dspBatchSetup{};
    if (w == nullptr) return;
    // Extra words are ignored. With fewer, the remaining fields keep the values set by the reset
    // above, and a count of zero or less decodes nothing.
    const int n = count < DSP_BATCH_WORDS ? count : DSP_BATCH_WORDS;
    // Indexed by word number, in step with kDivisor. Entries 0 and 6 are null because those words
    // are integers, which the loop handles before it would use the pointer.
    float* const floats[] = {nullptr,          &out->fLoPrfScl,    &out->fLoPrfOff,   &out->fSampsScl,
                             &out->fSampsOff,  &out->fMaxUnfoldKM, nullptr,           &out->fdBOverRefl,
                             &out->fdBOverVel, &out->fdBOverWid,   &out->fdBAddNseThr};
    constexpr float kDivisor[] = {1, 10000, 100, 10000, 100, 20, 1, 100, 100, 100, 100};
    for (int i = 0; i < n; ++i) {
        if (i == 0)
            out->lAvailable = w[0] & 1;
        else if (i == 6)
            out->iLoPrfAvgSide = w[6];
        else
            *floats[i] = scaled(w[i], kDivisor[i]);
    }
}

// Returns the number of words written, or 0 when a pointer is null. w must have room for
// DSP_BATCH_WORDS words.
extern "C" int dspEncodeBatchOpcode(const dspBatchSetup* in, uint16_t* w) noexcept {
    if (in == nullptr || w == nullptr) return 0;
    w[0] = in->lAvailable != 0 ? 1 : 0;
    w[1] = word_of(static_cast<double>(in->fLoPrfScl) * 10000);
    w[2] = word_of(static_cast<double>(in->fLoPrfOff) * 100);
    w[3] = word_of(static_cast<double>(in->fSampsScl) * 10000);
    w[4] = word_of(static_cast<double>(in->fSampsOff) * 100);
    w[5] = word_of(static_cast<double>(in->fMaxUnfoldKM) * 20);
    w[6] = static_cast<uint16_t>(in->iLoPrfAvgSide & 0xFFFF);
    w[7] = word_of(static_cast<double>(in->fdBOverRefl) * 100);
    w[8] = word_of(static_cast<double>(in->fdBOverVel) * 100);
    w[9] = word_of(static_cast<double>(in->fdBOverWid) * 100);
    w[10] = word_of(static_cast<double>(in->fdBAddNseThr) * 100);
    return DSP_BATCH_WORDS;
}

extern "C" void dspDecodeSpecFilt(dspSpecFilt* out, const uint16_t* w) noexcept {
    if (out == nullptr) return;
    *out = dspSpecFilt{};
    if (w == nullptr) return;
    // The cast through int16_t brings the sign back: 0xFFFF reads as -1. Word 5 is not cast and
    // stays unsigned.
    out->iType = static_cast<int16_t>(w[0]);
    out->iMinWidth = static_cast<int16_t>(w[1]);
    out->iSlopePts = static_cast<int16_t>(w[2]);
    out->iEdgePts = static_cast<int16_t>(w[3]);
    out->fClutWidthMS = static_cast<float>(w[4] * 0.001);
    out->iWinType = w[5];
}

extern "C" void dspEncodeSpecFilt(uint16_t* w, const dspSpecFilt* in) noexcept {
    if (in == nullptr || w == nullptr) return;
    w[0] = static_cast<uint16_t>(in->iType & 0xFFFF);
    w[1] = static_cast<uint16_t>(in->iMinWidth & 0xFFFF);
    w[2] = static_cast<uint16_t>(in->iSlopePts & 0xFFFF);
    w[3] = static_cast<uint16_t>(in->iEdgePts & 0xFFFF);
    w[4] = word_of(static_cast<double>(in->fClutWidthMS) * 1000);
    w[5] = static_cast<uint16_t>(in->iWinType & 0xFFFF);
}

// Returns 1 once the image header has been accepted, even if a count or pointer then leaves the
// table unfilled, and 0 otherwise. A given image takes precedence over path.
extern "C" int dspEncodeML(const char* path, const void* image, const dsp_ml_geometry* g, int /*unused*/,
                           const uint16_t* outer, const uint16_t* inner, uint8_t* out) noexcept {
    if (g == nullptr || (g->iScanType != 2 && g->iScanType != 4 && g->iScanType != 7)) return 0;
    void* opened = nullptr;
    int32_t opened_size = 0;
    int opened_fd = -1;
    std::optional<std::int32_t> size;
    if (image != nullptr) {
        size = zarn::user::detail::mapped_size(image);
    } else {
        if (path == nullptr || imapopen(path, 0, &opened, &opened_size, &opened_fd) != MESSAGE_SUCCESS)
            return 0;
        image = opened;
        size = opened_size;
    }
    int result = 0;
    if (const auto im = read_image(image, size)) {
        result = 1;
        if (g->iOuterCount > 0 && g->iInnerCount > 0 && g->iBinCount > 0 && outer && inner && out)
            fill_table(*im, *g, outer, inner, out);
    }
    // Closes only what was opened here, and only after the table is filled, since the Image points
    // into this mapping.
    if (opened != nullptr) imapclose(opened, opened_size, opened_fd);
    return result;
}
