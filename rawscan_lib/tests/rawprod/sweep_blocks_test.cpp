// Sweeps as RAW product blocks: sweeps read from the independent writer's
// files become blocks again, and those blocks, read back, give the same
// rays, slots and values (codes, or physical values within a code step
// where a moment is converted to another width).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binary_angles.h"
#include "data_convert.h"
#include "rawprod/raw_product.hpp"
#include "ymds_time.h"
#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

namespace d = zarn::rawscan::detail;
using namespace rawscantest;

// Writes scans to a sandbox folder with the Python fixture, reads them back as ingest files and
// turns their sweeps into product blocks. Control runs from the fixture to a scan, then to a list
// of sweeps, then to a group made from the first sweep and filled in index order. The tests judge
// the group either by rebuilding sweeps from its blocks or by picking fields out of the block
// bytes at fixed offsets. The sweep lists hold plain pointers that are not released here, so the
// scan they came from stays in scope while they are used.
class SweepBlocksTest : public zarn::test::SandboxTest {
protected:
    // The scan of the fixture's task(args), read from its ingest files.
    ScanPtr fixture_scan(const std::string& args) {
        // The same path goes to the Python writer and to the C++ reader; if the two differed, the
        // reader would look for files that were not written there.
        const std::string base = box_.path("vol");
        // The arguments are pasted as Python source, so they must be valid keyword arguments:
        // "mode=2, types=[(9,16)]" becomes task(mode=2, types=[(9,16)]). The last line is "ok"
        // when the script got past write_ingest without an exception.
        const auto lines = zarn::test::python_lines("exec(open('" RAWSCAN_TEST_DIR
                                                    "/rawprod/rawscan_fixture.py').read())\nt = task(" +
                                                    args + ")\nwrite_ingest('" + base + "', t)\nprint('ok')");
        // An ASSERT macro returns without a value and so cannot stand in a function that returns a
        // scan. A failure here is recorded and the run goes on, which is why callers still check
        // the result for null.
        EXPECT_EQ(lines.back(), "ok");
        default_ingest_io* io = default_ingest_io_new(base.c_str());
        ScanPtr scan(rawscan_new_from_ingest(io, default_ingest_input, nullptr));
        default_ingest_io_delete(io);
        return scan;
    }
    // Null asks for the first sweep and the previous sweep asks for the next, until null ends the
    // walk. Positions in the vector later serve as the sweep indexes given to the group.
    static std::vector<const rsweep*> sweeps_of(const rawscan* scan) {
        std::vector<const rsweep*> sweeps;
        for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s; s = rawscan_get_next_sweep(scan, s))
            sweeps.push_back(s);
        return sweeps;
    }
};

TEST_F(SweepBlocksTest, BlocksReadBackToTheSameSweeps) {
    struct Case {
        const char* what;
        int mode;
        // Python list text handed to the fixture, with the moment's type first and its width in
        // bits second.
        const char* types;
        int format;
        bool exact; // codes equal, else physical values within a step
    };
    // In the last case 8-bit codes are rewritten as 16-bit ones, so the bytes cannot match and
    // physical values are compared instead.
    const Case cases[] = {
        {"PPI, 8-bit moments into 8 bits", 1, "[(4,8),(11,8)]", BITS_8, true},
        {"RHI, 16-bit moment into 16 bits", 2, "[(9,16)]", BITS_16, true},
        {"manual sweep keeps every ray", 5, "[(4,8)]", BITS_8, true},
        {"8-bit moments converted to 16 bits", 4, "[(4,8),(9,8)]", BITS_16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanPtr scan =
            fixture_scan("mode=" + std::to_string(c.mode) + ", types=" + c.types + ", missing=[5]");
        ASSERT_NE(scan, nullptr);
        const std::vector<const rsweep*> sweeps = sweeps_of(scan.get());
        std::unique_ptr<d::data_scan> group(d::data_scan_new(sweeps[0], c.format));
        ASSERT_NE(group, nullptr);
        // The index given here is what the sweep read back must report as its schedule index. A
        // result of 0 means the sweep was added.
        for (std::size_t i = 0; i < sweeps.size(); ++i)
            EXPECT_EQ(d::data_scan_add_sweep(group.get(), sweeps[i], static_cast<int>(i)), 0);
        // This stops the test before the loop below indexes the group's blocks by sweep.
        ASSERT_EQ(group->sweep_count, sweeps.size());

        // Both start null and are passed by address for one sweep after another, so what one call
        // leaves in them is handed to the next.
        sweepconf* sc = nullptr; // held by the sweeps read back
        rayconf* rc = nullptr;
        // Keeps the rebuilt sweeps alive to the end of the case. If one were deleted after its own
        // iteration, the configurations it holds could go with it while the two pointers above are
        // still passed on.
        std::vector<SweepPtr> kept;
        for (std::size_t i = 0; i < sweeps.size(); ++i) {
            const char* problem = nullptr;
            auto& blocks = group->blocks[i];
            SweepPtr back(d::rsweep_new_from_blocks(
                group->ingest_hdr, &sc, &rc, static_cast<int>(blocks.size()), blocks.data(), &problem));
            // Checked ahead of the null test so that a refusal shows its message in the failure
            // output.
            ASSERT_EQ(problem, nullptr);
            ASSERT_NE(back, nullptr);
            const rsweep* orig = sweeps[i];
            kept.push_back(std::move(back));
            // The move above has emptied the local owner, so the pointer is taken from the vector.
            // Later growth of the vector moves the owners, not the sweeps.
            const rsweep* b_sweep = kept.back().get();
            ASSERT_EQ(rsweep_get_ray_count(b_sweep), rsweep_get_ray_count(orig));
            EXPECT_EQ(rsweep_get_schedule_index(b_sweep), static_cast<int>(i));
            for (int j = 0; j < static_cast<int>(rsweep_get_ray_count(orig)); ++j) {
                const rray* a = rsweep_get_ray(orig, j);
                const rray* b = rsweep_get_ray(b_sweep, j);
                // An empty slot must stay empty and a filled one filled; otherwise rays after a
                // gap could shift by one slot unnoticed.
                ASSERT_EQ(a == nullptr, b == nullptr) << j;
                if (a == nullptr) continue;
                EXPECT_NEAR(rray_get_azimuth(a).start, rray_get_azimuth(b).start, 1e-4);
                timeval ta{}, tb{};
                rray_get_time(a, &ta), rray_get_time(b, &tb);
                // Microseconds are left out because the ray header in a block stores its time in
                // whole seconds.
                EXPECT_EQ(ta.tv_sec, tb.tv_sec);
                for (int k = 0; k < static_cast<int>(rayconf_get_moments_count(rray_get_config(a))); ++k) {
                    // Declared inside the loop so that the buffers of one moment are freed before
                    // the next is fetched.
                    RayData x, y;
                    if (c.exact) {
                        ASSERT_NE(rray_get_native(a, k, &x.d), nullptr);
                        ASSERT_NE(rray_get_native(b, k, &y.d), nullptr);
                        ASSERT_EQ(x.d.bins, y.d.bins);
                        // The bin count is turned into bytes for memcmp: 100 bins of 16-bit codes
                        // are 200 bytes.
                        const std::size_t w = x.d.type == BITS_16 ? 2 : 1;
                        EXPECT_EQ(std::memcmp(x.d.data, y.d.data, x.d.bins * w), 0)
                            << "ray " << j << " moment " << k;
                    } else {
                        ASSERT_NE(rray_get_dat(a, k, &x.d), nullptr);
                        ASSERT_NE(rray_get_dat(b, k, &y.d), nullptr);
                        rmoment_scale s{};
                        // The tolerance is the original moment's gain, the physical size of one
                        // code step. With a gain of 0.5, 10.0 may come back as anything from 9.5
                        // to 10.5.
                        rmoment_get_scale(rayconf_get_moment(rray_get_config(a), k), &s);
                        for (std::uint64_t n = 0; n < x.d.bins; ++n) {
                            const double u = x.values()[n], v = y.values()[n];
                            // NaN marks a bin without a value and needs its own branch, since a
                            // NaN difference is never within a tolerance.
                            if (std::isnan(u))
                                EXPECT_TRUE(std::isnan(v)) << n;
                            else
                                EXPECT_NEAR(u, v, s.gain) << "ray " << j << " moment " << k << " bin " << n;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// Checks header fields at their byte offsets, without the library's own block reader, so an error
// made alike in writing and reading cannot cancel out.
TEST_F(SweepBlocksTest, GroupHeaderAndRayHeaders) {
    const std::string base = box_.path("vol");
    // Rays 0 to 39, ray j 2 j seconds after its sweep's start.
    const auto lines = zarn::test::python_lines(
        "exec(open('" RAWSCAN_TEST_DIR "/rawprod/rawscan_fixture.py').read())\nt = task(sweeps=3, rays=40)\n"
        "write_ingest('" +
        base + "', t)\nprint('ok')");
    ASSERT_EQ(lines.back(), "ok");
    default_ingest_io* io = default_ingest_io_new(base.c_str());
    ScanPtr scan(rawscan_new_from_ingest(io, default_ingest_input, nullptr));
    default_ingest_io_delete(io);
    ASSERT_NE(scan, nullptr);
    std::vector<const rsweep*> sweeps;
    for (rsweep* s = rawscan_get_next_sweep(scan.get(), nullptr); s;
         s = rawscan_get_next_sweep(scan.get(), s))
        sweeps.push_back(s);
    std::unique_ptr<d::data_scan> group(d::data_scan_new(sweeps[0], BITS_8));
    for (std::size_t i = 0; i < sweeps.size(); ++i)
        d::data_scan_add_sweep(group.get(), sweeps[i], static_cast<int>(i));
    // The volume time is the first sweep's; the angle list holds the sweeps' fixed angles in order.
    ymds_time first{};
    timeval t0{};
    rsweep_get_time(sweeps[0], &t0);
    // The expected time goes through the same conversion into the header's structure, so the two
    // can be compared byte for byte.
    timeval_to_ymds(&first, t0.tv_sec, t0.tv_usec);
    EXPECT_EQ(std::memcmp(group->ingest_hdr + 100, &first, sizeof first), 0);
    for (std::size_t i = 0; i < sweeps.size(); ++i) {
        std::uint16_t angle = 0;
        // The angles are 2-byte codes packed from offset 1436, so sweep 2 is at 1440. Copying
        // avoids an unaligned read.
        std::memcpy(&angle, group->ingest_hdr + 1436 + 2 * i, 2);
        EXPECT_EQ(angle, iBin2FromRadian(rsweep_get_fixed_angle(sweeps[i]))) << i;
    }
    // Ray headers: the time word counts whole seconds from the sweep's time.
    const d::dblock* b = group->blocks[1][0];
    std::int16_t irtotl = 0, isweep = 0;
    std::memcpy(&irtotl, b->data + 30, 2);
    std::memcpy(&isweep, b->data + 24, 2);
    EXPECT_EQ(irtotl, 40);
    // The block belongs to index 1, and sweep numbers in the block count from one, hence 2.
    EXPECT_EQ(isweep, 2);
    for (int j : {0, 1, 35}) {
        std::int32_t p = 0;
        // The table at offset 76 has a 4-byte entry per ray, so ray 35 is at 76 + 140 = 216.
        // Entries are offsets that count from one, which leaves zero free to mean no ray.
        std::memcpy(&p, b->data + 76 + 4 * j, 4);
        ASSERT_GT(p, 0);
        std::uint16_t word5 = 0;
        // Ray data begins after the 40 table entries, at 76 + 160 = 236. An entry of 1 puts the
        // ray header at 236 and its time word at 246.
        std::memcpy(&word5, b->data + 76 + 4 * 40 + (p - 1) + 10, 2);
        EXPECT_EQ(word5, 2 * j);
    }
}

} // namespace

namespace {

// Every written code against the rule applied bin by bin: the stored code
// where the moment's scale is the RAW one, else its physical value coded
// anew (no data and below threshold 0, +infinity the top code); over
// several sweeps of one group, so that codes worked out once serve later
// sweeps too.
TEST_F(SweepBlocksTest, WrittenCodesFollowTheRuleBinByBin) {
    struct Case {
        const char* types;
        int format;
    };
    // Both stored widths are written to both output widths, so kept and converted codes are
    // covered.
    const Case cases[] = {{"[(4,8),(9,8)]", BITS_8},
                          {"[(4,8),(9,8)]", BITS_16},
                          {"[(4,16),(9,16)]", BITS_16},
                          {"[(4,16),(9,16)]", BITS_8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.types) + " into " + std::to_string(8 * c.format));
        ScanPtr scan = fixture_scan("sweeps=3, bins=300, types=" + std::string(c.types));
        ASSERT_NE(scan, nullptr);
        const std::vector<const rsweep*> sweeps = sweeps_of(scan.get());
        ASSERT_EQ(sweeps.size(), 3u);
        std::unique_ptr<d::data_scan> group(d::data_scan_new(sweeps[0], c.format));
        ASSERT_NE(group, nullptr);
        for (std::size_t i = 0; i < sweeps.size(); ++i)
            d::data_scan_add_sweep(group.get(), sweeps[i], static_cast<int>(i));
        ASSERT_EQ(group->sweep_count, sweeps.size());
        const unsigned char* h = group->ingest_hdr;
        // The conversion settings are read from the group's own header, so the expected codes rest
        // on the values stored with the blocks.
        std::int32_t prf = 0, wavelength = 0;
        std::uint16_t multi = 0, polarization = 0;
        std::memcpy(&prf, h + 760, 4);
        std::memcpy(&multi, h + 768, 2);
        std::memcpy(&wavelength, h + 1744, 4);
        std::memcpy(&polarization, h + 1770, 2);
        data_convert convert;
        FillDataConvert(&convert, prf, multi, wavelength, polarization, 0);
        const std::size_t bytes = c.format == BITS_16 ? 2 : 1;
        for (std::size_t i = 0; i < sweeps.size(); ++i) {
            const rayconf* rc = sweepconf_get_next_rayconf(rsweep_get_config(sweeps[i]), nullptr);
            for (int k = 0; k < static_cast<int>(rayconf_get_moments_count(rc)); ++k) {
                const d::dblock* b = group->blocks[i][static_cast<std::size_t>(k)];
                // Both are zeroed first because the whole structures are compared as bytes below.
                rmoment_scale raw{}, own{};
                d::dblock_get_scale(b, h + 492, &raw);
                rmoment_get_scale(rayconf_get_moment(rc, k), &own);
                // Equal scales mean equal widths too, so native codes can then be read at the
                // output width.
                const bool stored = std::memcmp(&raw, &own, sizeof raw) == 0;
                std::uint16_t code = 0;
                std::memcpy(&code, b->data + 38, 2);
                std::int16_t irtotl = 0;
                std::memcpy(&irtotl, b->data + 30, 2);
                for (int j = 0; j < b->ray_count; ++j) {
                    std::int32_t p = 0;
                    std::memcpy(&p, b->data + 76 + 4 * j, 4);
                    const rray* r = rsweep_get_ray(sweeps[i], j);
                    ASSERT_EQ(p == 0, r == nullptr) << j;
                    if (r == nullptr) continue;
                    // The bins follow the 12-byte ray header. With 40 table entries and an offset
                    // of 1, they start at 76 + 160 + 0 + 12 = 248.
                    const unsigned char* at = b->data + 76 + 4 * irtotl + (p - 1) + 12;
                    RayData native, values;
                    ASSERT_NE(rray_get_native(r, k, &native.d), nullptr);
                    ASSERT_NE(rray_get_dat(r, k, &values.d), nullptr);
                    for (std::uint64_t n = 0; n < values.d.bins; ++n) {
                        std::uint16_t want;
                        if (stored) {
                            want = bytes == 2 ? static_cast<const std::uint16_t*>(native.d.data)[n]
                                              : static_cast<const std::uint8_t*>(native.d.data)[n];
                        } else {
                            const double x = values.values()[n];
                            // NaN fails the comparison with zero just as minus infinity does, so
                            // both give 0, while plus infinity gives the top code.
                            want = std::isfinite(x) ? iuser_to_data(code, &convert, x)
                                   : x > 0          ? static_cast<std::uint16_t>(raw.max_code)
                                                    : 0;
                        }
                        std::uint16_t got = at[n];
                        // For 16-bit output the byte read above is replaced by the pair at twice
                        // the index: bin 10 takes bytes 20 and 21.
                        if (bytes == 2) std::memcpy(&got, at + 2 * n, 2);
                        if (bytes == 1) want &= 0xFF;
                        ASSERT_EQ(got, want)
                            << "sweep " << i << " moment " << k << " ray " << j << " bin " << n;
                    }
                }
            }
        }
    }
}

} // namespace
