// Raw product groups: the ingest header a group derives from its sweep and
// ray configuration, and the product header made from that ingest header.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "binary_angles.h"
#include "rawprod/raw_product.hpp"
#include "dsp_lib.h"
#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "ymds_time.h"

namespace {

namespace d = zarn::rawscan::detail;
using namespace rawscantest;
using Bytes = std::vector<unsigned char>;
// Sectors and ray angles are handed to the library in radians, so the tests write degrees as
// multiples of this: 10 * kDeg is 10 degrees.
constexpr double kDeg = std::numbers::pi / 180.0;

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment for T. The
// value is read in host byte order and nothing checks the range: offset + sizeof(T) must lie
// inside the buffer.
template <class T>
T at(const unsigned char* b, std::size_t offset) {
    T v;
    std::memcpy(&v, b + offset, sizeof v);
    return v;
}
// Callers name T explicitly because its size decides how many bytes change. A plain 23 would
// deduce int and overwrite the 16-bit field at offset 2 along with the one at offset 0.
template <class T>
void set(unsigned char* b, std::size_t offset, T v) {
    std::memcpy(b + offset, &v, sizeof v);
}

struct GroupDeleter {
    void operator()(d::data_scan* g) const noexcept { delete g; }
};
using GroupPtr = std::unique_ptr<d::data_scan, GroupDeleter>;

// The defaults describe a full PPI of 360 one-degree rays. The Nyquist velocity fits a single PRF:
// a wavelength of 0.0533 m times 1000 Hz over 4 is 13.325 m/s, so tests that leave it alone expect
// a multi-PRF code of 0.
struct Config {
    int type = 1;
    sweep_sector sector{0.0, kDeg, 360};
    double prf = 1000.0, rf = 5.6246e9, nyquist = 13.325, pulse_width = 1e-6;
    int tx = 1;
    std::vector<int> moments{4, 9};
    std::size_t rayext = 0;
    std::uint64_t bins = 10;
    // Borrowed: the bytes must stay alive until make_group has handed them to the sweep
    // configuration. Null means the group starts from the default header.
    const Bytes* stored = nullptr;
};

// A group for a sweep of the configuration; the sweep is the caller's.
struct Group {
    // Members are destroyed in reverse order, so the group goes first, then the sweep, then the
    // configuration. The group's sweep_conf is this very pointer, so keep the declaration order.
    SweepconfPtr sc;
    SweepPtr sweep;
    GroupPtr group;
    // Points into the group and is valid only as long as the group lives.
    const unsigned char* h() const { return group->ingest_hdr; }
};

// Builds everything in the order the library needs it: moments into the ray configuration, that
// into the sweep configuration, then the sweep and last the group. The ingest header is derived
// when the group is created, so whatever a test adds to the configuration afterwards is absent
// from it until ingest_header_set runs again.
Group make_group(const Config& c, int format = BITS_8) {
    RayconfPtr rc(rayconf_new(40, c.tx, c.prf, c.rf, c.nyquist, 150, c.pulse_width, 70.0, -40.0, 0.011));
    // First bin at 125 m and a step of 250 m, which the header holds in centimetres as 12500 and
    // 25000.
    const rmoment_range_mask mask = range_mask(c.bins, 125.0, 250.0);
    const rmoment_scale scale = scale8();
    for (int t : c.moments) {
        // A custom moment has a name and unit but no type code of its own, and it gets no scale
        // here.
        if (t == RD_CUSTOM)
            rayconf_add_custom_moment(rc.get(), "custom", "unit", &mask);
        else
            rayconf_add_moment(rc.get(), static_cast<unsigned>(t), &mask, &scale);
    }
    if (c.rayext != 0) raycon_set_rayext_size(rc.get(), c.rayext);
    Group g;
    // Types 1, 2 and 4 take the sector; every other value, 3 included, gives a manual sweep, which
    // ignores it. Type 4 is only requested by tests when the build has pointing sweeps.
    switch (c.type) {
    case 1:
        g.sc.reset(sweepconf_new_ppi(&c.sector));
        break;
    case 2:
        g.sc.reset(sweepconf_new_rhi(&c.sector));
        break;
    case 4:
        g.sc.reset(new_pointing(&c.sector, 4));
        break;
    default:
        g.sc.reset(sweepconf_new_manual());
    }
    // Must precede data_scan_new below, which looks for the stored header under this name while it
    // builds the group's own.
    if (c.stored != nullptr)
        sweepconf_add_buf(g.sc.get(), "ZARN Sweep Ingest Header", c.stored->data(), c.stored->size());
    sweepconf_add_rayconf(g.sc.get(), rc.get());
    g.sweep.reset(rsweep_new(g.sc.get()));
    g.group.reset(d::data_scan_new(g.sweep.get(), format));
    // The ASSERT macros need a function returning void, so this one can only record the failure.
    EXPECT_TRUE(g.group);
    return g;
}

TEST(GroupIngestHeader, DefaultsOrTheStoredHeader) {
    const Group fresh = make_group(Config{});
    const unsigned char* h = fresh.h();
    EXPECT_EQ(at<std::int16_t>(h, 0), 23);
    EXPECT_EQ(at<std::int16_t>(h, 2), 4);
    EXPECT_EQ(at<std::int32_t>(h, 4), 4884);
    EXPECT_EQ(at<std::int16_t>(h, 10), 1);
    EXPECT_EQ(at<std::int16_t>(h, 492), 22);
    EXPECT_EQ(at<std::int16_t>(h, 494), 5);
    EXPECT_EQ(at<std::int32_t>(h, 496), 2612);
    EXPECT_EQ(at<std::int16_t>(h, 502), 1);
    EXPECT_EQ(at<std::int32_t>(h, 1772), 2147483647);
    EXPECT_EQ(fresh.group->bin_format, BITS_8);
    EXPECT_EQ(fresh.group->sweep_conf, fresh.sc.get());

    // The stored values differ from the defaults checked above, 3 against 4 at offset 2 and 5
    // against 2147483647 at 1772, so a default written over them would show.
    Bytes stored(4884, 0);
    set<std::int16_t>(stored.data(), 0, 23);
    set<std::int16_t>(stored.data(), 2, 3);
    set<std::int16_t>(stored.data(), 492, 22);
    set<std::int32_t>(stored.data(), 1772, 5);
    set<std::uint32_t>(stored.data(), 632, 0xCAFE); // mask word 1
    // Word 0 is filled with ones to prove that it is rebuilt and not merged: with moments 4 and 9
    // in 8 bits only bits 2 and 3 may remain, which makes 12.
    set<std::uint32_t>(stored.data(), 628, 0xFFFFFFFF);
    std::memcpy(&stored[2068], "STORED      ", 12);
    Config c;
    c.stored = &stored;
    const Group kept = make_group(c);
    EXPECT_EQ(at<std::int16_t>(kept.h(), 2), 3);
    EXPECT_EQ(at<std::int32_t>(kept.h(), 1772), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.h() + 2068), 12), "STORED      ");
    EXPECT_EQ(at<std::uint32_t>(kept.h(), 632), 0xCAFEu) << "word 1 of the mask carries over";
    EXPECT_EQ(at<std::uint32_t>(kept.h(), 628), (1u << 2) | (1u << 3)) << "the moments' bits only";
}

TEST(GroupList, ReleasedWithTheirConfigurationReferencesAndBlocks) {
    Group a = make_group(Config{});
    // release() hands the first group to the list, because data_scan_group_free deletes the groups
    // it is given; leaving it in the GroupPtr would delete it twice. Both groups share one sweep.
    std::vector<d::data_scan*> list{a.group.release(), d::data_scan_new(a.sweep.get(), BITS_16)};
    ASSERT_NE(list[1], nullptr);
    // A minimal data header for one block: 2 rays at offset 30, 8 bits per value at 36 and type
    // code 2 at 38.
    Bytes header(76, 0);
    const std::int16_t rays = 2, bits = 8, code = 2;
    std::memcpy(&header[30], &rays, 2);
    std::memcpy(&header[36], &bits, 2);
    std::memcpy(&header[38], &code, 2);
    // The outer vector has one entry per sweep, the inner one holds that sweep's blocks. Giving
    // the group a block makes the release below cover blocks as well.
    list[0]->blocks.push_back({d::dblock_new_from_ihdr(header.data(), nullptr, 0)});
    d::data_scan_group_free(list);
    EXPECT_TRUE(list.empty());
    // The sweep still holds its configuration: the groups' references are gone.
    a.sweep.reset();
    a.sc.reset();
}

TEST(GroupIngestHeader, ScanModesAndSectorLimits) {
    // left and right are the lower and upper edge whatever the sense of rotation: 30 steps of -1
    // degree from 90 give 60 and 90. A full PPI needs both 360 degrees and a start at 0; the same
    // turn from 10 degrees counts as a sector, with 370 wrapping to 10.
    struct Case {
        const char* what;
        int type;
        sweep_sector sector;
        int mode;
        double left, right; // degrees; NaN: not written
    };
    const double no = kNaN;
    std::vector<Case> cases = {
        {"full PPI", 1, {0.0, kDeg, 360}, 4, 0, 0},
        {"PPI sector from 0", 1, {0.0, kDeg, 300}, 1, 0, 300},
        {"PPI not from 0", 1, {10 * kDeg, kDeg, 360}, 1, 10, 10},
        {"PPI, negative step", 1, {90 * kDeg, -kDeg, 30}, 1, 60, 90},
        {"full RHI", 2, {0.0, kDeg, 90}, 7, 0, 90},
        {"RHI sector", 2, {0.0, kDeg, 45}, 2, 0, 45},
        {"RHI, negative step", 2, {80 * kDeg, -2 * kDeg, 10}, 2, 60, 80},
        {"manual", 3, {kNaN, kNaN, 0}, 3, no, no},
    };
    if (kBuild.pointing_sweeps) cases.push_back({"pointing", 4, {30 * kDeg, kDeg, 5}, 8, 30, 35});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The marker 0x1234 in both limit fields tells a limit that was left alone from one
        // written as zero.
        Bytes stored(4884, 0);
        set<std::uint16_t>(stored.data(), 1432, 0x1234);
        set<std::uint16_t>(stored.data(), 1434, 0x1234);
        Config config;
        config.type = c.type;
        config.sector = c.sector;
        config.stored = &stored;
        const Group g = make_group(config);
        const unsigned char* h = g.h();
        EXPECT_EQ(at<std::uint16_t>(h, 1424), c.mode);
        std::uint16_t left = 0x1234, right = 0x1234;
        if (!std::isnan(c.left)) {
            // With kVesk set, only sector modes 1 and 2 write a limit, and only the left one. It
            // is the sector's start as given, so the PPI with a negative step expects 90 degrees
            // there, not 60. The right field keeps the marker.
            if (!kVesk) {
                left = iBin2FromFDeg(c.left);
                right = iBin2FromFDeg(c.right);
            } else if (c.mode == 1 || c.mode == 2) {
                left = iBin2FromRadian(c.sector.start);
            }
        }
        EXPECT_EQ(at<std::uint16_t>(h, 1432), left);
        EXPECT_EQ(at<std::uint16_t>(h, 1434), right);
        EXPECT_EQ(at<std::uint16_t>(h, 196), static_cast<std::uint16_t>(c.sector.count));
        if (std::isnan(c.sector.step)) {
            EXPECT_EQ(at<std::uint16_t>(h, 1426), 0) << "no step: no resolution";
            EXPECT_EQ(at<std::uint16_t>(h, 192), 0);
            EXPECT_EQ(at<std::uint16_t>(h, 194), 0);
        } else {
            // The fields are signed and follow the sense of the step. For the RHI from 80 degrees
            // with a step of -2 they hold -2000 thousandths of a degree, -180 rays per turn and a
            // first ray of -40. The tolerance of 1 leaves room for rounding.
            const double step_deg = std::fabs(c.sector.step / kDeg);
            EXPECT_NEAR(static_cast<std::int16_t>(at<std::uint16_t>(h, 1426)),
                        std::copysign(1000 * step_deg, c.sector.step), 1);
            EXPECT_NEAR(static_cast<std::int16_t>(at<std::uint16_t>(h, 192)),
                        std::copysign(360 / step_deg, c.sector.step), 1);
            EXPECT_NEAR(static_cast<std::int16_t>(at<std::uint16_t>(h, 194)), c.sector.start / c.sector.step,
                        1);
        }
    }
}

// The sector fields of a sweep's data headers: rays in a full turn, first
// ray and ray total from any sector that has rays, whatever its sense, the
// same total as the group's ingest header; only a sweep without a sector
// counts its own rays.
TEST(SweepDataHeaders, SectorFields) {
    struct Case {
        const char* what;
        int type;
        sweep_sector sector;
        int rays;                    // rays added to the sweep
        int full_turn, first, total; // data header offsets 26, 28, 30
    };
    // full_turn is 360 over the step and first is start over step, so 90 degrees at -1 gives -360
    // and -90. Without a step both are 0, yet the total still comes from the sector: 5, although
    // only 3 rays are added.
    const Case cases[] = {
        {"PPI clockwise", 1, {90 * kDeg, kDeg, 30}, 28, 360, 90, 30},
        {"PPI counter-clockwise", 1, {90 * kDeg, -kDeg, 30}, 28, -360, -90, 30},
        {"RHI counter-clockwise", 2, {80 * kDeg, -2 * kDeg, 10}, 10, -180, -40, 10},
        {"more rays than the sector", 1, {0.0, 30 * kDeg, 12}, 14, 12, 0, 12},
        {"a sector without a step", 1, {0.0, kNaN, 5}, 3, 0, 0, 5},
        {"manual", 3, {kNaN, kNaN, 0}, 7, 0, 0, 7},
        {"PPI without a sector", 1, {kNaN, kNaN, 0}, 7, 0, 0, 7},
        // A sector of no rays would write none and a file the reader refuses.
        {"sector of no rays", 1, {0.0, kDeg, 0}, 7, 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config config;
        config.type = c.type;
        config.sector = c.sector;
        Group g = make_group(config);
        // make_group's own pointer to the ray configuration is gone by now, so the rays are built
        // on the one the sweep configuration returns.
        rayconf* rc = sweepconf_get_next_rayconf(g.sc.get(), nullptr);
        for (int j = 0; j < c.rays; ++j) {
            const rray_angle az{j * kDeg, j * kDeg, j * kDeg}, el{kDeg, kDeg, kDeg};
            const timeval t = tv(1700000000 + j);
            // The return value is the index of the new ray, so comparing with j also proves that
            // no ray was refused.
            ASSERT_EQ(rsweep_add_ray(g.sweep.get(), rray_new(rc, &az, &el, &t, nullptr, -1)), j);
        }
        // Comes after all rays are added, because a sweep without a usable sector takes its total
        // from the rays present at this moment.
        ASSERT_EQ(d::data_scan_add_sweep(g.group.get(), g.sweep.get(), 0), 0);
        ASSERT_EQ(g.group->sweep_count, 1u);
        for (const d::dblock* b : g.group->blocks[0]) {
            EXPECT_EQ(at<std::int16_t>(b->data, 26), c.full_turn);
            EXPECT_EQ(at<std::int16_t>(b->data, 28), c.first);
            EXPECT_EQ(at<std::int16_t>(b->data, 30), c.total);
            // The header's total and the rays actually held can differ either way: 28 rays in a
            // sector of 30 leave 28, while 14 rays in a sector of 12 are cut to 12.
            EXPECT_EQ(b->ray_count, std::min(c.rays, c.total));
        }
        // Without sector rays there is nothing to compare: the ingest header was made in
        // make_group, before the sweep had a ray.
        if (c.sector.count > 0) {
            EXPECT_EQ(at<std::uint16_t>(g.h(), 196), c.total);
        }
    }
}

TEST(GroupIngestHeader, MultiPrfCodes) {
    // Stored wavelength 533 (5.6246 GHz) and PRF 1000: one Nyquist 13.325 m/s.
    struct Case {
        double factor;
        int tx;
        double prf, rf;
        int code;
    };
    // The code is the rounded ratio of the configured Nyquist velocity to that of one PRF, less
    // one, for ratios 1 to 4: 2.4 rounds to 2 and gives 1, while 5 is out of range and gives 0.
    // With tx 4 the single-PRF velocity is halved, so a factor of 1.5 counts as 3 and gives 2. A
    // zero or NaN input gives 0.
    const Case cases[] = {
        {1, 1, 1000, 5.6246e9, 0}, {2, 1, 1000, 5.6246e9, 1},   {3, 1, 1000, 5.6246e9, 2},
        {4, 1, 1000, 5.6246e9, 3}, {2.4, 1, 1000, 5.6246e9, 1}, {5, 1, 1000, 5.6246e9, 0},
        {2, 4, 1000, 5.6246e9, 3}, {1.5, 4, 1000, 5.6246e9, 2}, {2, 1, 0, 5.6246e9, 0},
        {2, 1, 1000, 0, 0},        {2, 1, kNaN, 5.6246e9, 0},   {kNaN, 1, 1000, 5.6246e9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + " tx " + std::to_string(c.tx) + " prf " +
                     std::to_string(c.prf));
        Config config;
        config.nyquist = c.factor * 13.325;
        config.tx = c.tx;
        config.prf = c.prf;
        config.rf = c.rf;
        const Group g = make_group(config);
        EXPECT_EQ(at<std::uint16_t>(g.h(), 768), c.code);
    }
}

TEST(GroupIngestHeader, ProcessorRangeAndMaskFields) {
    for (int format : {BITS_8, BITS_16}) {
        SCOPED_TRACE(format);
        Config c;
        c.prf = 1000.5;
        c.tx = 4;
        // Four moments of which two survive: the custom one has no place in the raw types and the
        // repeated 4 is dropped, leaving 4 and 9 in order.
        c.moments = {4, RD_CUSTOM, 9, 4};
        // A ray extension adds bit 0 to the data mask checked below; without one, as in the
        // default configuration, that bit stays clear.
        c.rayext = 16;
        const Group g = make_group(c, format);
        sweepconf_add_double(g.sc.get(), "ZARN Sweep Scan Speed", 12.0);
        const unsigned char* h = g.h();
        EXPECT_EQ(at<std::uint32_t>(h, 760), 1001u) << "halves away from zero";
        EXPECT_EQ(at<std::uint32_t>(h, 1744), 533u);
        EXPECT_EQ(at<std::uint16_t>(h, 1770), 2);
        EXPECT_EQ(at<std::uint16_t>(h, 794), static_cast<std::uint16_t>(iCode16FromFGasAtten(0.011f)));
        // Sixteenths of a dB: -40.0 * 16 is -640. The value at 1000 is in hundredths instead, 70.0
        // * 100 being 7000, and the pulse width at 764 in hundredths of a microsecond.
        EXPECT_EQ(at<std::int16_t>(h, 962), -640);
        EXPECT_EQ(at<std::int16_t>(h, 3908), -640);
        EXPECT_EQ(at<std::uint16_t>(h, 1000), 7000);
        EXPECT_EQ(at<std::uint32_t>(h, 764), 100u);
        EXPECT_EQ(at<std::uint16_t>(h, 774), 40);
        EXPECT_EQ(at<std::uint32_t>(h, 1264), 12500u);
        EXPECT_EQ(at<std::uint32_t>(h, 1276), 25000u);
        EXPECT_EQ(at<std::uint32_t>(h, 1280), 25000u);
        EXPECT_EQ(at<std::uint16_t>(h, 1272), 10);
        EXPECT_EQ(at<std::uint16_t>(h, 1274), 10);
        // Range of the last bin, nine steps after the first: 237500 cm for 10 bins.
        EXPECT_EQ(at<std::uint32_t>(h, 1268), 12500u + 25000u * 9);

        // The custom moment and the second one of type 4 stay out.
        EXPECT_EQ(g.group->moment_count, 2);
        EXPECT_EQ(g.group->raw_types[0], 4);
        EXPECT_EQ(g.group->raw_types[1], 9);
        // The entry after the last moment is zero.
        EXPECT_EQ(g.group->raw_types[2], 0);
        dsp_data_mask mask;
        std::memcpy(&mask, h + 628, sizeof mask);
        dsp_data_mask expected{};
        DspMaskSet(&expected, 0);
        // The same two moments have separate mask bits for each format: 2 and 3 in 8 bits, 9 and
        // 10 in 16 bits.
        DspMaskSet(&expected, format == BITS_16 ? 9 : 2);
        DspMaskSet(&expected, format == BITS_16 ? 10 : 3);
        EXPECT_TRUE(lDspMaskEqual(&mask, &expected));
        EXPECT_EQ(at<std::uint16_t>(h, 1428), 0) << "the attribute came after the group";
        EXPECT_EQ(at<std::uint16_t>(h, 946), 0);
    }

    Config c;
    const Group g = make_group(c);
    sweepconf_add_double(g.sc.get(), "ZARN Sweep Scan Speed", 12.0);
    rayconf* rc = sweepconf_get_next_rayconf(g.sc.get(), nullptr);
    rayconf_add_double(rc, "ZARN Ray Log Threshold", 2.5);
    rayconf_add_double(rc, "ZARN Ray SQI Threshold", 0.45);
    // Derives the header again in place, now that the attributes exist. The scan speed becomes a
    // binary angle, and the log threshold of 2.5 is stored in sixteenths as 40.
    d::ingest_header_set(g.group.get(), g.sc.get(), rc, BITS_8);
    EXPECT_EQ(at<std::uint16_t>(g.h(), 1428), iBin2FromFDeg(12.0));
    EXPECT_EQ(at<std::uint16_t>(g.h(), 946), 40);
    EXPECT_EQ(at<std::uint16_t>(g.h(), 950), 115);
}

// Converting NaN or infinity to an integer is undefined in C++, so zero has to be chosen
// explicitly. The code at 768 is 0 as well, since no ratio can be formed from these inputs.
TEST(GroupIngestHeader, ValuesThatAreNoNumbersWriteZero) {
    Config c;
    c.prf = kNaN;
    c.rf = kNaN;
    c.pulse_width = kInf;
    c.nyquist = kNaN;
    const Group g = make_group(c);
    EXPECT_EQ(at<std::uint32_t>(g.h(), 760), 0u);
    EXPECT_EQ(at<std::uint32_t>(g.h(), 1744), 0u);
    EXPECT_EQ(at<std::uint32_t>(g.h(), 764), 0u);
    EXPECT_EQ(at<std::uint16_t>(g.h(), 768), 0);
}

// The product header fields that are copies of ingest header fields:
// product offset, ingest offset, bytes.
struct Copy {
    std::size_t product, ingest, size;
};
// One source may feed several product fields, as ingest offset 100 does for 44, 56 and 364. A
// newly copied field needs a row here, otherwise the closing loop of the next test reports its
// bytes as no field.
constexpr Copy kCopies[] = {
    {44, 100, 12},  {56, 100, 12},  {86, 2068, 12}, {176, 628, 4},  {180, 1268, 4}, {196, 632, 4},
    {200, 636, 16}, {364, 100, 12}, {404, 160, 2},  {438, 178, 2},  {440, 180, 4},  {444, 184, 4},
    {448, 188, 2},  {450, 190, 2},  {452, 760, 4},  {456, 764, 4},  {460, 626, 2},  {462, 768, 2},
    {464, 774, 2},  {466, 778, 12}, {480, 1744, 4}, {484, 1772, 4}, {488, 1264, 4}, {492, 1268, 4},
    {504, 1770, 2}, {506, 992, 2},  {508, 996, 2},  {510, 1000, 2}, {512, 1004, 2}, {518, 984, 2},
    {522, 980, 2},  {524, 1006, 2}, {560, 228, 4},  {570, 796, 2},  {614, 232, 2},  {624, 236, 8},
};

TEST(GroupProductHeader, EveryFieldFromTheIngestHeader) {
    // A stored header of patterned bytes, with texts and values of its own.
    Bytes stored(4884);
    // 7 is odd, so the pattern repeats only after 256 bytes and a field copied from a nearby wrong
    // offset does not match.
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<unsigned char>(i * 7 + 1);
    set<std::int16_t>(stored.data(), 0, 23);
    std::memcpy(&stored[2068], "VOLSCAN     ", 12);
    // Fills all eight bytes, leaving no terminator. The product keeps seven characters and a zero,
    // hence the "8.12.3-" expected below.
    std::memcpy(&stored[136], "8.12.3-rc", 8);
    std::memcpy(&stored[144], "Hardware-16bytes", 16);
    std::memcpy(&stored[162], "Kumpula\0\0\0\0\0\0\0\0\0", 16);
    set<std::uint16_t>(stored.data(), 626, 5); // QSM6: noise from the block's word at 10
    set<std::uint16_t>(stored.data(), 3836 + 10, 64 * 40 + 32);
    set<std::int16_t>(stored.data(), 986, -7);
    // Replaced when the group is made: the ray configuration's 10 bins win over the stored -3, as
    // the check at product offset 496 shows.
    set<std::int16_t>(stored.data(), 1274, -3);
    set<std::uint16_t>(stored.data(), 188, 65000);
    set<std::uint16_t>(stored.data(), 190, 1000);
    Config c;
    c.stored = &stored;
    const Group g = make_group(c);
    const unsigned char* h = g.h();

    // Filled with 0xEE so that a byte the function skips cannot pass for a zero it wrote.
    Bytes p(640, 0xEE);
    const timeval now{1714564800, 250000};
    d::group_product_header(g.group.get(), "Site text", now, p.data());

    // Marks each product byte that belongs to a known field; the bytes left unmarked must be zero
    // at the end.
    std::vector<bool> listed(640, false);
    auto mark = [&](std::size_t off, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) listed[off + k] = true;
    };
    for (const Copy& f : kCopies) {
        SCOPED_TRACE(f.product);
        EXPECT_EQ(std::memcmp(&p[f.product], h + f.ingest, f.size), 0);
        mark(f.product, f.size);
    }
    EXPECT_EQ(at<std::int16_t>(p.data(), 0), 27);
    EXPECT_EQ(at<std::int16_t>(p.data(), 2), 8);
    EXPECT_EQ(at<std::int32_t>(p.data(), 4), 0);
    EXPECT_EQ(at<std::int16_t>(p.data(), 12), 26);
    EXPECT_EQ(at<std::int16_t>(p.data(), 14), 6);
    EXPECT_EQ(at<std::int32_t>(p.data(), 16), 320);
    EXPECT_EQ(at<std::int16_t>(p.data(), 22), 1);
    EXPECT_EQ(at<std::int16_t>(p.data(), 24), 15);
    mark(0, 4);
    mark(12, 14);
    // The given time is noon UTC on 1 May 2024, so the seconds of the day are 12 * 3600 = 43200.
    // The 250000 microseconds become 250 milliseconds, with bit 0x800 set beside them.
    const auto made = at<ymds_time>(p.data(), 32);
    EXPECT_EQ(made.iyear, 2024);
    EXPECT_EQ(made.isec, 43200u);
    EXPECT_EQ(made.imills, 0x800 | 250);
    mark(32, 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[74]), 12), "VOLSCAN_RAW ");
    mark(74, 12);
    EXPECT_EQ(at<std::uint32_t>(p.data(), 216), at<std::uint16_t>(h, 130));
    mark(216, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[332]), 16), "Site text       ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[348]), 8), std::string("10.1\0\0\0\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[356]), 8), std::string("8.12.3-\0", 8));
    mark(332, 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[406]), 16), "Hardware-16bytes");
    // The zero padding of the stored site name is turned into blanks, unlike the version texts
    // above, which are padded with zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[422]), 16), "Kumpula         ");
    mark(406, 32);
    // Two neighbouring ingest bytes, each widened to a 16-bit field of its own.
    EXPECT_EQ(at<std::uint16_t>(p.data(), 478), h[790]);
    EXPECT_EQ(at<std::uint16_t>(p.data(), 568), h[791]);
    mark(478, 2);
    mark(568, 2);
    EXPECT_EQ(at<std::int32_t>(p.data(), 496), 10);
    EXPECT_EQ(at<std::uint16_t>(p.data(), 502), 1);
    mark(496, 4);
    mark(502, 2);
    // The stored noise word is 64 * 40 + 32 = 2592; divided by 64 that is 40.5 dB, or 4050
    // hundredths.
    EXPECT_EQ(at<std::uint16_t>(p.data(), 514), 4050) << "40.5 dB";
    EXPECT_EQ(at<std::uint16_t>(p.data(), 516), 4050);
    // The stored -7 sixteenths are -43.75 hundredths; adding 0.5 and taking the floor gives -44.
    EXPECT_EQ(at<std::uint16_t>(p.data(), 520), static_cast<std::uint16_t>(-44)) << "floor(-43.75 + 0.5)";
    mark(514, 4);
    mark(520, 2);
    // The sum wraps at 16 bits: 66000 - 65536 leaves 464.
    EXPECT_EQ(at<std::uint16_t>(p.data(), 616), static_cast<std::uint16_t>(65000 + 1000));
    mark(616, 2);
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (!listed[i]) {
            EXPECT_EQ(p[i], 0) << "byte " << i << " is no field";
        }

    Config wide;
    wide.bins = 40000;
    const Group w = make_group(wide);
    d::group_product_header(w.group.get(), "site", now, p.data());
    // The ingest field is 16 bits wide and read as signed, so 40000 arrives in the 32-bit product
    // field as -25536.
    EXPECT_EQ(at<std::int32_t>(p.data(), 496), 40000 - 65536) << "bins sign-extended from 16 bits";
}

TEST(GroupProductHeader, ProductNamesOfShortAndLongTasks) {
    struct Case {
        const char* task;
        const char* product;
    };
    // Trailing blanks are dropped and _RAW is appended only if the result fits in 12 characters.
    // Eight letters plus four just fit; nine would need 13, so that name stays as it is. A blank
    // task leaves _RAW alone.
    for (const Case& c : {Case{"ABCDEFGH    ", "ABCDEFGH_RAW"}, Case{"ABCDEFGHI   ", "ABCDEFGHI   "},
                          Case{"            ", "_RAW        "}, Case{"PPI_A       ", "PPI_A_RAW   "}}) {
        SCOPED_TRACE(c.task);
        Bytes stored(4884, 0);
        std::memcpy(&stored[2068], c.task, 12);
        Config config;
        config.stored = &stored;
        const Group g = make_group(config);
        Bytes p(640);
        d::group_product_header(g.group.get(), "site", timeval{0, 0}, p.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[74]), 12), c.product);
        // The task name field itself is copied unchanged, whatever happened to the product name.
        EXPECT_EQ(std::memcmp(&p[86], c.task, 12), 0);
    }
}

} // namespace
