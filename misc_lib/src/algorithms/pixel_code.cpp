// The bit-plane code of a row of 4-bit pixels. Up to four basis values are
// chosen so that every pixel value is the exclusive-or of some of them;
// each basis value gets a plane, one bit a pixel, sent in the cheapest of
// four codings:
//   header byte: bits 0-3 basis value, bits 4-5 coding, 0x40 first plane,
//                0x80 later planes
//   0x00 / 0x10 sparse over a background of 0x00 / 0xFF: flag bytes (bit j
//               for each bitmap byte j unlike the background), then those
//               bytes
//   0x20        plain: the bitmap
//   0x30        every pixel set: no body
// A row of one value v is the single byte 0x70 + v.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstdint>
#include <cstring>

#include "data_maps.h"
#include "detail/messages.hpp"

namespace msg = zarn::misc::msg;

namespace {

constexpr std::uint8_t kConstantRow = 0x70;
constexpr std::uint8_t kSparseZero = 0x00;
constexpr std::uint8_t kSparseOnes = 0x10;
constexpr std::uint8_t kPlain = 0x20;
constexpr std::uint8_t kFull = 0x30;
constexpr std::uint8_t kFirstPlane = 0x40;
constexpr std::uint8_t kLaterPlane = 0x80;
constexpr int kMaxBasis = 4;
constexpr int kMaxBitmap = 32767 / 8 + 1;

struct Basis {
    int size = 0;
    std::array<std::uint8_t, kMaxBasis> value{};
    // For every pixel value, the mask of basis planes whose exclusive-or it
    // is, or -1 when it is none.
    std::array<int, 16> subset{};

    void span() {
        subset.fill(-1);
        for (int mask = 0; mask < (1 << size); ++mask) {
            int v = 0;
            for (int i = 0; i < size; ++i) {
                if ((mask >> i) & 1) v ^= value[static_cast<std::size_t>(i)];
            }
            subset[static_cast<std::size_t>(v)] = mask;
        }
    }
};

Basis choose_basis(std::array<int, 16> counts) {
    Basis b;
    b.span();
    while (b.size < kMaxBasis) {
        int best = 0;
        int best_count = 0;
        for (int v = 1; v < 16; ++v) {
            if (counts[static_cast<std::size_t>(v)] > best_count) {
                best = v;
                best_count = counts[static_cast<std::size_t>(v)];
            }
        }
        if (best == 0) break;
        counts[static_cast<std::size_t>(best)] = 0;
        if (b.subset[static_cast<std::size_t>(best)] >= 0) continue;
        b.value[static_cast<std::size_t>(b.size++)] = static_cast<std::uint8_t>(best);
        b.span();
    }
    return b;
}

// Appends one plane record; returns the bytes written.
int plane_record(const std::uint8_t* bitmap, int bm, std::uint8_t last_mask, std::uint8_t header,
                 std::uint8_t* out) {
    if (bm < 1) return 0; // a row has at least two pixels here
    const int fm = (bm - 1) / 8 + 1;
    int zeros = 0;
    int ones = 0;
    for (int j = 0; j < bm; ++j) {
        const std::uint8_t full = j == bm - 1 ? last_mask : 0xFF;
        if (bitmap[j] == 0) ++zeros;
        if (bitmap[j] == full) ++ones;
    }
    if (zeros == bm) {
        out[0] = kConstantRow;
        return 1;
    }
    if (ones == bm) {
        out[0] = header | kFull;
        return 1;
    }
    if (zeros > fm || ones > fm) {
        const bool on_ones = ones > zeros;
        out[0] = header | (on_ones ? kSparseOnes : kSparseZero);
        std::uint8_t* flags = out + 1;
        std::memset(flags, 0, static_cast<std::size_t>(fm));
        int n = 1 + fm;
        for (int j = 0; j < bm; ++j) {
            const std::uint8_t background = on_ones ? (j == bm - 1 ? last_mask : 0xFF) : 0;
            if (bitmap[j] == background) continue;
            flags[j / 8] = static_cast<std::uint8_t>(flags[j / 8] | (1u << (j % 8)));
            out[n++] = bitmap[j];
        }
        return n;
    }
    out[0] = header | kPlain;
    std::memcpy(out + 1, bitmap, static_cast<std::size_t>(bm));
    return 1 + bm;
}

} // namespace

extern "C" void compress_pixels(const uint8_t* row, int16_t npix, uint8_t* out, int16_t* out_len) noexcept {
    if (out == nullptr || out_len == nullptr) return;
    const int bytes = npix < 2 || row == nullptr ? 0 : npix / 2;
    std::array<int, 16> counts{};
    for (int i = 0; i < bytes; ++i) {
        ++counts[row[i] & 0xF];
        ++counts[row[i] >> 4];
    }
    const Basis basis = choose_basis(counts);
    if (basis.size == 0 || (basis.size == 1 && counts[0] == 0)) {
        out[0] = static_cast<std::uint8_t>(kConstantRow + (basis.size == 0 ? 0 : basis.value[0]));
        *out_len = 1;
        return;
    }
    const int bm = (npix - 1) / 8 + 1;
    const int rem = npix % 8;
    const auto last_mask = static_cast<std::uint8_t>(rem == 0 ? 0xFF : (1u << rem) - 1);
    bool lost = false;
    int written = 0;
    for (int p = 0; p < basis.size; ++p) {
        std::array<std::uint8_t, kMaxBitmap> bitmap{};
        for (int k = 0; k < 2 * bytes; ++k) {
            const int v = k % 2 == 0 ? row[k / 2] & 0xF : row[k / 2] >> 4;
            const int mask = basis.subset[static_cast<std::size_t>(v)];
            if (mask < 0) {
                lost = true;
                continue;
            }
            if ((mask >> p) & 1)
                bitmap[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(1u << (k % 8));
        }
        const auto header = static_cast<std::uint8_t>(basis.value[static_cast<std::size_t>(p)] |
                                                      (p == 0 ? kFirstPlane : kLaterPlane));
        written += plane_record(bitmap.data(), bm, last_mask, header, out + written);
    }
    if (lost) qor_signal(msg::kNoVectorBasis);
    *out_len = static_cast<std::int16_t>(written);
}
