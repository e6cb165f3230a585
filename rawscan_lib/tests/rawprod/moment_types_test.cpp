// The moment type table against the base library's data-type table, moment
// scales, the widening of 8-bit ingest data, data blocks and the sort
// orders of the writer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data_convert.h"
#include "data_types.h"
#include "rawprod/raw_product.hpp"
#include "dsp_lib.h"
#include "rawscan_io.h"
#include "scan_test_support.hpp"

namespace {

namespace d = zarn::rawscan::detail;
using Bytes = std::vector<unsigned char>;

using rawscantest::kVesk;

// Copies as many bytes as T has, at any alignment and without a bounds check. Callers name T,
// because the type of a literal would otherwise set the width.
template <class T>
void set(Bytes& b, std::size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}
// Takes a pointer and not a vector, since the results read here also live in malloc'd memory and
// in the data of a dblock. The caller vouches for the range.
template <class T>
T at(const unsigned char* b, std::size_t offset) {
    T v;
    std::memcpy(&v, b + offset, sizeof v);
    return v;
}

// An ingest header with a task of PRF 1000 Hz and wavelength 5.3 cm.
Bytes task_header() {
    Bytes h(4884, 0);
    set<std::int16_t>(h, 0, 23);
    set<std::int32_t>(h, 760, 1000);
    set<std::int32_t>(h, 1744, 530);
    return h;
}

// Returns a copy of the mask at offset 628, so that it can be tested without an aligned view into
// the byte vector.
dsp_data_mask task_mask(const Bytes& h) {
    dsp_data_mask m;
    std::memcpy(&m, &h[628], sizeof m);
    return m;
}

// Ingest data of one moment: rays of the given bins (empty: a missing
// ray), 8 or 16 bits a bin, the bins of each ray counting up from first.
Bytes ingest_data(int code, int bits, const std::vector<std::vector<int>>& rays) {
    // The ray data start behind a header of 76 bytes and one 4-byte pointer per ray, missing rays
    // included.
    const std::size_t table = 76 + 4 * rays.size();
    Bytes b(table, 0);
    set<std::int16_t>(b, 0, 24);
    set<std::int16_t>(b, 24, 1);
    set<std::int16_t>(b, 30, static_cast<std::int16_t>(rays.size()));
    set<std::int16_t>(b, 36, static_cast<std::int16_t>(bits));
    set<std::uint16_t>(b, 38, static_cast<std::uint16_t>(code));
    int written = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        if (rays[r].empty()) continue;
        // Pointers count bytes from the end of the table, starting at 1, because 0 means a missing
        // ray. The size is taken before the ray is appended: the first ray gets 1, and after an
        // 8-bit ray of three bins, 12 + 3 padded to 16 bytes, the next gets 17.
        set<std::int32_t>(b, 76 + 4 * r, static_cast<std::int32_t>(b.size() - table + 1));
        Bytes ray(12, 0);
        const auto bins = static_cast<std::int16_t>(rays[r].size());
        std::memcpy(&ray[8], &bins, 2);
        for (int v : rays[r]) {
            if (bits == 8) {
                ray.push_back(static_cast<unsigned char>(v));
            } else {
                const auto w = static_cast<std::uint16_t>(v);
                ray.push_back(static_cast<unsigned char>(w & 0xFF));
                ray.push_back(static_cast<unsigned char>(w >> 8));
            }
        }
        // An odd number of 8-bit bins gets a filler byte, so that the next ray starts at an even
        // offset. The bin count at byte 8 of the ray header does not include it.
        if (ray.size() % 2 != 0) ray.push_back(0);
        b.insert(b.end(), ray.begin(), ray.end());
        ++written;
    }
    // The total size is known only after the last ray. The count at 32 covers the rays present,
    // while the one at 30 is the length of the table.
    set<std::int32_t>(b, 4, static_cast<std::int32_t>(b.size()));
    set<std::int16_t>(b, 32, static_cast<std::int16_t>(written));
    return b;
}

// Frees a widened block even when an assertion leaves the test early. It must hold a fresh block
// only: ingest_to_16bit can also return its input, which belongs to a vector here.
struct Freed {
    void* p;
    ~Freed() { std::free(p); }
};

// Each row is checked in both directions: the two codes must have the right widths and be each
// other's partner in the base library, and each code must lead back to its row when asked with its
// own width.
TEST(MomentTypes, CodesPairAsTheDataTypeTableSays) {
    for (int type = 1; type <= 31; ++type) {
        SCOPED_TRACE(type);
        const d::TypeRow& row = d::type_row(type);
        EXPECT_EQ(row.type, type);
        EXPECT_EQ(idata_resolution(row.code8), 8);
        EXPECT_EQ(idata_resolution(row.code16), 16);
        EXPECT_EQ(idata_alt_type(row.code8), row.code16);
        EXPECT_EQ(d::type_from_code(row.code8, 8), type);
        EXPECT_EQ(d::type_from_code(row.code16, 16), type);
    }
    // Code 34 is known but carries no moment, so it gives 0. The calls below give -1, for codes
    // that have no row in the column of the requested width.
    EXPECT_EQ(d::type_from_code(34, 8), 0);
    EXPECT_EQ(d::type_from_code(0, 8), -1) << "the extended header is no moment";
    EXPECT_EQ(d::type_from_code(9, 8), -1) << "a 16-bit code in the 8-bit column";
    EXPECT_EQ(d::type_from_code(200, 16), -1);
}

// The builds number the types differently and not by one common shift: Plv2 moves from 23 to 24,
// but SQI from 24 to 12. The expected texts are exact, down to a trailing blank.
TEST(MomentTypes, TextsOfTheRowsThatDifferBetweenBuilds) {
    EXPECT_STREQ(d::type_row(8).description, "Clutter Corrected Reflectivity");
    EXPECT_STREQ(d::type_row(23 + (kVesk ? 1 : 0)).name16, "Plv2");
    EXPECT_STREQ(d::type_row(-1).name, "Xhdr");
    EXPECT_STREQ(d::type_row(kVesk ? 12 : 24).name, "SQI");
    EXPECT_STREQ(d::type_row(kVesk ? 16 : 15).name, "PhiDP");
    EXPECT_STREQ(d::type_row(kVesk ? 13 : 12).name16, "ZDR2");
    EXPECT_STREQ(d::type_row(31).description, kVesk ? "Attenuation of ZDR " : "Attenuation of Zdr");
    EXPECT_STREQ(d::type_row(25).description,
                 kVesk ? "Polarimetric Meterological Index" : "Polarimetric meteo index");
    EXPECT_STREQ(d::type_row(27).description, kVesk ? "Doppler channel clutter signal power (-CSR)"
                                                    : "Doppler channel clutter-to-signal ratio");
}

// Gain and offset are compared exactly, not within a tolerance, so get_descriptor has to give the
// same values as the base library. The loop starts at -1 to include the extended header and type
// 0.
TEST(MomentScales, GainAndOffsetOfTheBaseLibraryForEveryTypeAndWidth) {
    data_convert convert;
    FillDataConvert(&convert, 1000, 1, 530, 0, 0);
    for (int type = -1; type <= 31; ++type) {
        for (int format : {BITS_8, BITS_16}) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(format));
            const d::TypeRow& row = d::type_row(type);
            const int code = format == BITS_16 ? row.code16 : row.code8;
            rmoment_scale s;
            ASSERT_EQ(get_descriptor(&s, type, format, &convert), &s);
            EXPECT_EQ(s.bin_format, format);
            EXPECT_EQ(s.max_code, format == BITS_16 ? 65535 : 255);
            // Code 0 is reserved for both threshold and no data, so measured values start at 1.
            EXPECT_EQ(s.min_code, 1);
            EXPECT_EQ(s.gain, fDataScalePerBit(code, &convert));
            EXPECT_EQ(s.offset, fDataStartValue(code, &convert));
            EXPECT_EQ(s.threshold_code, 0);
            EXPECT_EQ(s.nodata_code, 0);
            // Only type 9 and differential phase wrap around, so only these are marked cyclic.
            EXPECT_EQ(s.cyclic, type == 9 || type == d::kTypePhiDp ? 1 : 0);
            rawscantest::expect_no_thresholds(s);
        }
    }
    EXPECT_EQ(get_descriptor(nullptr, 4, BITS_8, nullptr), nullptr);
}

// The widened bins are held against two references: the conversion through user units and back,
// done bin by bin, and the base library's own ConvertDataFrom8. All three must agree.
TEST(Widening, EveryEightBitCodeOfEveryTypeAgainstThePairConversion) {
    std::vector<int> all(256);
    for (int v = 0; v < 256; ++v) all[v] = v;
    for (int type = 1; type <= 31; ++type) {
        SCOPED_TRACE(type);
        const d::TypeRow& row = d::type_row(type);
        Bytes h = task_header();
        // Three shapes in one block: a ray with all 256 codes, a missing ray, and one with an odd
        // number of bins that was padded in the 8-bit input.
        const Bytes in = ingest_data(row.code8, 8, {all, {}, {5, 6, 7}});
        const Bytes before = in;
        // The 8-bit code is entered in the task's mask beforehand, so that its replacement by the
        // 16-bit code can be checked at the end.
        DspMaskSet(reinterpret_cast<dsp_data_mask*>(&h[628]), row.code8);
        Freed out{ingest_to_16bit(in.data(), h.data())};
        ASSERT_NE(out.p, nullptr);
        ASSERT_NE(out.p, in.data());
        EXPECT_EQ(in, before) << "the input stays as it was";
        const auto* o = static_cast<const unsigned char*>(out.p);
        EXPECT_EQ(at<std::int16_t>(o, 36), 16);
        EXPECT_EQ(at<std::uint16_t>(o, 38), row.code16);
        EXPECT_EQ(at<std::int16_t>(o, 32), 2);
        const std::size_t table = 76 + 4 * 3;
        // The size is counted anew: 88 bytes of header and table, then 12 + 512 for the first ray
        // and 12 + 6 for the third, 630 in all. The pointer of the third ray moves to 525 to
        // match.
        EXPECT_EQ(at<std::int32_t>(o, 4), static_cast<std::int32_t>(table + 12 + 512 + 12 + 6));
        EXPECT_EQ(at<std::int32_t>(o, 76), 1);
        EXPECT_EQ(at<std::int32_t>(o, 80), 0);
        EXPECT_EQ(at<std::int32_t>(o, 84), 12 + 512 + 1) << "no rounding to even";

        data_convert convert;
        // PRF 1000 and wavelength 530 are the values task_header writes. The widening reads them
        // from the header, so the references agree only while both places match.
        FillDataConvert(&convert, 1000, 0, 530, 0, 0);
        std::vector<std::uint8_t> codes(256);
        for (int v = 0; v < 256; ++v) codes[v] = static_cast<std::uint8_t>(v);
        std::vector<std::uint16_t> expected(256);
        ConvertDataFrom8(row.code8, 256, codes.data(), expected.data(), &convert);
        for (int v = 0; v < 256; ++v) {
            // Code 0 stands for no data and bypasses the conversion, which would otherwise turn it
            // into a measured value.
            const std::uint16_t own =
                v == 0 ? 0
                       : iuser_to_data(row.code16, &convert,
                                       fdata_to_user(static_cast<std::uint16_t>(v), row.code8, &convert));
            ASSERT_EQ(at<std::uint16_t>(o, table + 12 + 2 * v), own) << "code " << v;
            EXPECT_EQ(own, expected[v]) << "code " << v;
        }
        const dsp_data_mask m = task_mask(h);
        // The header has to describe the data it now belongs to, so the 8-bit code leaves the mask
        // and the 16-bit code enters it.
        EXPECT_FALSE(lDspMaskTest(&m, row.code8));
        EXPECT_TRUE(lDspMaskTest(&m, row.code16));
    }
}

TEST(Widening, LargeBlocksConvertAsSmallOnes) {
    // Many rays of odd lengths, through the table of codes (velocity) and
    // along the straight line (reflectivity), against the pair conversion.
    std::vector<std::vector<int>> rays(140, std::vector<int>(1001));
    // Since 13 is odd, 256 consecutive bins run through all 256 codes; each ray of 1001 bins
    // therefore holds every code, and the 7 per ray shifts where they fall.
    for (std::size_t r = 0; r < rays.size(); ++r)
        for (std::size_t b = 0; b < rays[r].size(); ++b)
            rays[r][b] = static_cast<int>((r * 7 + b * 13) & 0xFF);
    // One missing ray and one short ray make the pointers irregular, so the place of a ray cannot
    // be worked out from its index.
    rays[3].clear();
    rays[4].resize(15);
    for (const auto& [code8, code16] : {std::pair{3, 10}, std::pair{2, 9}}) {
        SCOPED_TRACE(code8);
        Bytes h = task_header();
        const Bytes in = ingest_data(code8, 8, rays);
        Freed out{ingest_to_16bit(in.data(), h.data())};
        ASSERT_NE(out.p, nullptr);
        const auto* o = static_cast<const unsigned char*>(out.p);
        data_convert convert;
        FillDataConvert(&convert, 1000, 0, 530, 0, 0);
        const std::size_t table = 76 + 4 * rays.size();
        for (std::size_t r = 0; r < rays.size(); ++r) {
            const auto p = at<std::int32_t>(o, 76 + 4 * r);
            // The pointer must be 0 exactly for the missing ray. Its inner loop has no bins to
            // visit, so p - 1 is not used as an offset there.
            ASSERT_EQ(p == 0, rays[r].empty()) << r;
            for (std::size_t b = 0; b < rays[r].size(); ++b) {
                const int v = rays[r][b];
                const std::uint16_t own =
                    v == 0 ? 0
                           : iuser_to_data(code16, &convert,
                                           fdata_to_user(static_cast<std::uint16_t>(v), code8, &convert));
                ASSERT_EQ(at<std::uint16_t>(o, table + static_cast<std::size_t>(p - 1) + 12 + 2 * b), own)
                    << r << " " << b;
            }
        }
    }
}

// When there is nothing to widen, the result is the input pointer itself and the task header stays
// as it was. A caller must compare the pointers before freeing the result.
TEST(Widening, SixteenBitDataAndExtendedHeadersComeBackUnchanged) {
    for (const auto& [code, bits] : {std::pair{9, 16}, std::pair{0, 8}, std::pair{0, 16}}) {
        Bytes h = task_header();
        const Bytes in = ingest_data(code, bits, {{1, 2, 3}});
        EXPECT_EQ(ingest_to_16bit(in.data(), h.data()), in.data());
        EXPECT_EQ(h, task_header());
    }
}

// Each case spoils one field of a valid block. A refusal returns null and must leave the task
// header alone, so the checks have to come before the mask is changed.
TEST(Widening, DataThatDoNotFitOrHaveNoTypeAreRefused) {
    struct Case {
        const char* what;
        std::size_t at;
        std::int32_t value;
        int width;
    };
    // On 8-bit velocity with rays at table offsets 1 and 16 (3 bins each).
    const Case cases[] = {
        {"pointer past the ray area", 76, 1000, 4},
        {"negative pointer", 80, -5, 4},
        {"ray header past the end", 80, 25, 4},
        {"bins past the end", 84 + 16 + 8, 40, 2},
        {"negative bins", 84 + 8, -1, 2},
        {"ray total past ibytes", 30, 3000, 2},
        {"negative ray total", 30, -2, 2},
        {"ibytes below the header", 4, 40, 4},
        {"the null code", 38, 34, 2},
        {"a code of no row", 38, 6, 2},
        {"bits per bin", 36, 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The block has 116 bytes: table up to 84, rays at 84 and 100, their bin counts at 92 and
        // 108. Pointer 25 leads to 108, where a 12-byte ray header would end at 120; 40 bins in
        // the second ray would end at 152.
        Bytes in = ingest_data(3, 8, {{1, 2, 3}, {4, 5, 6}});
        // The width matters because two-byte fields lie side by side: four bytes written at 30
        // would also change the count at 32 and spoil two fields at once.
        if (c.width == 4)
            set<std::int32_t>(in, c.at, c.value);
        else
            set<std::int16_t>(in, c.at, static_cast<std::int16_t>(c.value));
        Bytes h = task_header();
        EXPECT_EQ(ingest_to_16bit(in.data(), h.data()), nullptr);
        EXPECT_EQ(h, task_header());
    }
    Bytes h = task_header();
    EXPECT_EQ(ingest_to_16bit(nullptr, h.data()), nullptr);
    const Bytes in = ingest_data(3, 8, {{1}});
    EXPECT_EQ(ingest_to_16bit(in.data(), nullptr), nullptr);
}

// Deletes the block at the end of the scope. A creation that failed is covered too, since
// dblock_delete accepts null. Copying an owner would delete the block twice.
struct BlockOwner {
    d::dblock* b;
    ~BlockOwner() { d::dblock_delete(b); }
};

// Gives a ray without padding, so 3 bins of 8 bits are 15 bytes; rounding up is left to
// dblock_append_ray. The 0x11 fill makes the copied bytes recognisable.
Bytes ray_of(int bins, int bits) {
    Bytes r(12 + static_cast<std::size_t>(bins) * static_cast<std::size_t>(bits / 8), 0x11);
    const auto n = static_cast<std::int16_t>(bins);
    std::memcpy(&r[8], &n, 2);
    return r;
}

// ray_count is the position after the last pointer that is not 0: {0, 5, 0, 9, 0} gives 4, and a
// table of zeros gives 0. dblock_get_ray_count reports the length of the table instead, 5 in the
// first case.
TEST(DataBlocks, FromAFileTheLastPresentRayCounts) {
    struct Case {
        std::vector<std::int32_t> table;
        int ray_count;
    };
    for (const Case& c : {Case{{0, 5, 0, 9, 0}, 4}, Case{{0, 0, 0}, 0}, Case{{1}, 1}}) {
        Bytes header = ingest_data(2, 8, {});
        set<std::int16_t>(header, 30, static_cast<std::int16_t>(c.table.size()));
        Bytes rest(4 * c.table.size() + 40, 0);
        for (std::size_t i = 0; i < c.table.size(); ++i) std::memcpy(&rest[4 * i], &c.table[i], 4);
        set<std::int32_t>(header, 4, static_cast<std::int32_t>(rest.size() + 76));
        // The 76-byte header and the rest, table and rays, come in separately, yet data_size
        // covers both.
        BlockOwner b{d::dblock_new_from_ihdr(header.data(), rest.data(), rest.size())};
        ASSERT_NE(b.b, nullptr);
        EXPECT_EQ(b.b->ray_count, c.ray_count);
        EXPECT_EQ(b.b->type, 4);
        EXPECT_EQ(b.b->sweep, 0);
        EXPECT_EQ(b.b->data_size, rest.size() + 76);
        EXPECT_EQ(d::dblock_get_ray_count(b.b), static_cast<int>(c.table.size()));
    }
    Bytes header = ingest_data(9, 8, {});
    EXPECT_EQ(d::dblock_new_from_ihdr(header.data(), nullptr, 0), nullptr) << "16-bit code, 8-bit data";
}

TEST(DataBlocks, AppendedRaysAndTheirSizes) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        Bytes header = ingest_data(bits == 8 ? 2 : 9, bits, {});
        // The header was built without rays; the 3 makes room for a table of three, which is also
        // the limit for appending.
        set<std::int16_t>(header, 30, 3);
        BlockOwner b{d::dblock_new_from_ihdr(header.data(), nullptr, 0)};
        ASSERT_NE(b.b, nullptr);
        EXPECT_EQ(b.b->append_offset, 1);

        // A null ray uses up a place in the table, though it adds no bytes and is not counted as
        // written. The first real ray therefore lands in the second entry, at 80.
        EXPECT_EQ(d::dblock_append_ray(b.b, nullptr), 0);
        EXPECT_EQ(at<std::int32_t>(b.b->data, 4), 76) << "a missing ray leaves the byte count";
        EXPECT_EQ(at<std::int16_t>(b.b->data, 32), 0);
        EXPECT_EQ(b.b->data_size, 76u + 12u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(at<std::int32_t>(b.b->data, 76 + 4 * i), 0);

        const Bytes ray = ray_of(3, bits);
        EXPECT_EQ(d::dblock_append_ray(b.b, ray.data()), 0);
        // Rays are stored with padding: 15 bytes take 16 at 8 bits, and 18 take 20 at 16 bits. The
        // next pointer starts after the padding, at 17 or 21.
        EXPECT_EQ(b.b->append_offset, 1 + (bits == 8 ? 16 : 20));
        EXPECT_EQ(at<std::int32_t>(b.b->data, 80), 1);
        EXPECT_EQ(d::dblock_append_ray(b.b, ray.data()), 0);
        EXPECT_EQ(at<std::int32_t>(b.b->data, 84), 1 + (bits == 8 ? 16 : 20));
        EXPECT_EQ(b.b->ray_count, 3);
        // append_offset counts from 1 behind the table, so the bytes in use are 88 + 32 = 120 at 8
        // bits and 88 + 40 = 128 at 16 bits. The byte count in the header has to follow.
        const std::size_t used = 76 + 12 + static_cast<std::size_t>(b.b->append_offset - 1);
        EXPECT_EQ(b.b->data_size, used);
        EXPECT_EQ(at<std::int32_t>(b.b->data, 4), static_cast<std::int32_t>(used));
        EXPECT_EQ(at<std::int16_t>(b.b->data, 32), 2);
        EXPECT_EQ(std::memcmp(b.b->data + 76 + 12 + (b.b->append_offset - 1) - (bits == 8 ? 16 : 20),
                              ray.data(), ray.size()),
                  0);

        const Bytes full = Bytes(b.b->data, b.b->data + b.b->data_size);
        // A fourth ray does not fit the table of three. The call returns 1 and must not have
        // changed a byte.
        EXPECT_EQ(d::dblock_append_ray(b.b, ray.data()), 1);
        EXPECT_EQ(Bytes(b.b->data, b.b->data + b.b->data_size), full);
    }
    EXPECT_EQ(d::dblock_delete(nullptr), 1);
}

// The highest code depends on how the phase was recorded. Widened data end at 32768. 8-bit data
// reach 255 only with the 0x2000 bit in the processor word and without the entry in the second
// mask; otherwise they end at 128.
TEST(DataBlocks, PreparedScaleOfDifferentialPhase) {
    const int phidp8 = d::type_row(d::kTypePhiDp).code8;
    struct Case {
        const char* what;
        bool widen;
        bool recorded_mask;
        std::uint16_t gparm_word;
        int max_code;
    };
    const Case cases[] = {
        {"widened", true, false, 0x3000, 32768},
        {"8-bit, recorded in the second mask", false, true, 0x3000, 128},
        {"8-bit, processor without the full range", false, false, 0x1000, 128},
        {"8-bit, full range", false, false, 0x3000, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes h = task_header();
        if (c.recorded_mask) DspMaskSet(reinterpret_cast<dsp_data_mask*>(&h[652]), 16);
        set<std::uint16_t>(h, 3896, c.gparm_word);
        const Bytes in = ingest_data(phidp8, 8, {{1, 2, 3}});
        BlockOwner b{d::dblock_new_from_ihdr(in.data(), in.data() + 76, in.size() - 76)};
        ASSERT_NE(b.b, nullptr);
        // The flag is set after the block is made and before dblock_prepare, which does the
        // widening; the bits per bin at offset 36 then show 16 in place of 8.
        b.b->to_16bit = c.widen ? 1 : 0;
        EXPECT_EQ(d::dblock_prepare(b.b, h.data()), 0);
        EXPECT_EQ(at<std::int16_t>(b.b->data, 10), 1);
        EXPECT_EQ(at<std::int16_t>(b.b->data, 36), c.widen ? 16 : 8);
        rmoment_scale s;
        // The scale is asked for after preparing, so it describes the data as they are then. It
        // takes the address 492 bytes into the ingest header, not its start.
        ASSERT_EQ(d::dblock_get_scale(b.b, h.data() + 492, &s), &s);
        EXPECT_EQ(s.max_code, c.max_code);
        EXPECT_EQ(s.cyclic, 1);
    }
}

TEST(SortOrders, ThreeWayOnTheWholeValues) {
    // The first member is the position and the second the sort key: keys 9, 2, 3 sort to 2, 3, 9,
    // which leaves the positions 1, 2, 0.
    std::vector<d::BlockCode> blocks = {{0, 9}, {1, 2}, {2, 3}};
    std::qsort(blocks.data(), blocks.size(), sizeof blocks[0], d::block_code_compare);
    EXPECT_EQ(blocks[0].position, 1);
    EXPECT_EQ(blocks[1].position, 2);
    EXPECT_EQ(blocks[2].position, 0);
    const d::BlockCode low{0, std::numeric_limits<std::int32_t>::min()}, high{1, 1};
    // The smallest 32-bit value less 1 does not fit an int, and wrapped around it would come out
    // positive and reverse the order. The comparison has to test for less and greater.
    EXPECT_LT(d::block_code_compare(&low, &high), 0) << "a difference would overflow";

    const d::SweepTime a{nullptr, 1, 999999}, b{nullptr, 1 + (std::int64_t{1} << 32), 0}, c{nullptr, 1, 5};
    // With the seconds cut to 32 bits, a and b would tie at 1, and the microseconds, 999999
    // against 0, would put a last. Microseconds may decide only when the full seconds are equal,
    // as for a and c.
    EXPECT_LT(d::sweep_time_compare(&a, &b), 0) << "equal low 32 bits of the seconds";
    EXPECT_GT(d::sweep_time_compare(&a, &c), 0);
    EXPECT_EQ(d::sweep_time_compare(&c, &c), 0);
}

} // namespace
