// Sweeps as RAW product blocks: sweeps read from the independent writer's
// files become blocks again, and those blocks, read back, give the same
// rays, slots and values (codes, or physical values within a code step
// where a moment is converted to another width).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binary_angles.h"
#include "detail/rawprod.hpp"
#include "ymds_time.h"
#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

namespace d = zarn::rawscan::detail;
using namespace rawscantest;

// Runs sweeps through the product block form and back, and checks the headers written on the way.
// Both tests have the Python fixture write ingest files in the sandbox, load them as a scan and
// add the scan's sweeps in order to a group whose code width is set at creation. One test rebuilds
// sweeps from the blocks and compares them ray by ray with the originals; the other reads header
// fields straight from the bytes. The scan must outlive the group's filling and the comparisons,
// because the sweep lists only point to its sweeps.
class SweepBlocksTest : public zarn::test::SandboxTest {};

TEST_F(SweepBlocksTest, BlocksReadBackToTheSameSweeps) {
    struct Case {
        const char* what;
        int mode;
        const char* types;
        // The code width asked of the group, which may differ from the width in the types text;
        // where it does, the codes are converted.
        int format;
        bool exact; // codes equal, else physical values within a step
    };
    const Case cases[] = {
        {"PPI, 8-bit moments into 8 bits", 1, "[(4,8),(11,8)]", BITS_8, true},
        {"RHI, 16-bit moment into 16 bits", 2, "[(9,16)]", BITS_16, true},
        {"manual sweep keeps every ray", 5, "[(4,8)]", BITS_8, true},
        {"8-bit moments converted to 16 bits", 4, "[(4,8),(9,8)]", BITS_16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = box_.path("vol");
        // The case's fields become Python source, so the first case runs task(mode=1,
        // types=[(4,8),(11,8)], missing=[5]). An exception before the final print leaves no
        // closing "ok".
        const auto lines = zarn::test::python_lines(
            "exec(open('" RAWSCAN_TEST_DIR "/rawscan_fixture.py').read())\nt = task(mode=" +
            std::to_string(c.mode) + ", types=" + c.types + ", missing=[5])\nwrite_ingest('" + base +
            "', t)\nprint('ok')");
        ASSERT_EQ(lines.back(), "ok");
        default_ingest_io* io = default_ingest_io_new(base.c_str());
        ScanPtr scan(rawscan_new_from_ingest(io, default_ingest_input, nullptr));
        // The reader object is deleted as soon as the scan is built; the scan is used from here on
        // without it.
        default_ingest_io_delete(io);
        ASSERT_NE(scan, nullptr);
        std::vector<const rsweep*> sweeps;
        for (rsweep* s = rawscan_get_next_sweep(scan.get(), nullptr); s;
             s = rawscan_get_next_sweep(scan.get(), s))
            sweeps.push_back(s);
        // The first sweep serves to create the group but is not thereby added: the loop below
        // starts again from index 0.
        std::unique_ptr<d::data_scan> group(d::data_scan_new(sweeps[0], c.format));
        ASSERT_NE(group, nullptr);
        for (std::size_t i = 0; i < sweeps.size(); ++i)
            EXPECT_EQ(d::data_scan_add_sweep(group.get(), sweeps[i], static_cast<int>(i)), 0);
        ASSERT_EQ(group->sweep_count, sweeps.size());

        // These carry over from one rebuilt sweep to the next, so they must be declared outside
        // the loop.
        sweepconf* sc = nullptr; // held by the sweeps read back
        rayconf* rc = nullptr;
        // Owning the rebuilt sweeps here keeps the shared configurations held until the case ends.
        std::vector<SweepPtr> kept;
        for (std::size_t i = 0; i < sweeps.size(); ++i) {
            const char* problem = nullptr;
            auto& blocks = group->blocks[i];
            SweepPtr back(d::rsweep_new_from_blocks(
                group->ingest_hdr, &sc, &rc, static_cast<int>(blocks.size()), blocks.data(), &problem));
            ASSERT_EQ(problem, nullptr);
            ASSERT_NE(back, nullptr);
            const rsweep* orig = sweeps[i];
            kept.push_back(std::move(back));
            const rsweep* b_sweep = kept.back().get();
            // The counts must agree before the loop, which uses the original's count to index both
            // sweeps.
            ASSERT_EQ(rsweep_get_ray_count(b_sweep), rsweep_get_ray_count(orig));
            EXPECT_EQ(rsweep_get_schedule_index(b_sweep), static_cast<int>(i));
            for (int j = 0; j < static_cast<int>(rsweep_get_ray_count(orig)); ++j) {
                const rray* a = rsweep_get_ray(orig, j);
                const rray* b = rsweep_get_ray(b_sweep, j);
                // Compares presence first, so that a gap in one sweep alone ends the test before a
                // null ray is used.
                ASSERT_EQ(a == nullptr, b == nullptr) << j;
                if (a == nullptr) continue;
                EXPECT_NEAR(rray_get_azimuth(a).start, rray_get_azimuth(b).start, 1e-4);
                timeval ta{}, tb{};
                rray_get_time(a, &ta), rray_get_time(b, &tb);
                EXPECT_EQ(ta.tv_sec, tb.tv_sec);
                for (int k = 0; k < static_cast<int>(rayconf_get_moments_count(rray_get_config(a))); ++k) {
                    RayData x, y;
                    if (c.exact) {
                        ASSERT_NE(rray_get_native(a, k, &x.d), nullptr);
                        ASSERT_NE(rray_get_native(b, k, &y.d), nullptr);
                        // Equal bin counts keep the byte comparison below within both buffers.
                        ASSERT_EQ(x.d.bins, y.d.bins);
                        const std::size_t w = x.d.type == BITS_16 ? 2 : 1;
                        EXPECT_EQ(std::memcmp(x.d.data, y.d.data, x.d.bins * w), 0)
                            << "ray " << j << " moment " << k;
                    } else {
                        // After a change of width the codes have different scales, so the
                        // comparison is made on the decoded doubles.
                        ASSERT_NE(rray_get_dat(a, k, &x.d), nullptr);
                        ASSERT_NE(rray_get_dat(b, k, &y.d), nullptr);
                        rmoment_scale s{};
                        rmoment_get_scale(rayconf_get_moment(rray_get_config(a), k), &s);
                        for (std::uint64_t n = 0; n < x.d.bins; ++n) {
                            const double u = x.values()[n], v = y.values()[n];
                            // A missing value must come back as missing; EXPECT_NEAR would fail
                            // even for two NaNs.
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

// Uses three sweeps so that the angle list and the sweep number can be checked beyond the first
// entry.
TEST_F(SweepBlocksTest, GroupHeaderAndRayHeaders) {
    const std::string base = box_.path("vol");
    // Rays 0 to 39, ray j 2 j seconds after its sweep's start.
    const auto lines = zarn::test::python_lines("exec(open('" RAWSCAN_TEST_DIR
                                                "/rawscan_fixture.py').read())\nt = task(sweeps=3, rays=40)\n"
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
    timeval_to_ymds(&first, t0.tv_sec, t0.tv_usec);
    EXPECT_EQ(std::memcmp(group->ingest_hdr + 100, &first, sizeof first), 0);
    for (std::size_t i = 0; i < sweeps.size(); ++i) {
        std::uint16_t angle = 0;
        // One 2-byte code per sweep: index 1 is read from offset 1438.
        std::memcpy(&angle, group->ingest_hdr + 1436 + 2 * i, 2);
        // Compared as binary codes, so rounding from radians happens in the expected value too and
        // an exact match is right.
        EXPECT_EQ(angle, iBin2FromRadian(rsweep_get_fixed_angle(sweeps[i]))) << i;
    }
    // Ray headers: the time word counts whole seconds from the sweep's time.
    const d::dblock* b = group->blocks[1][0];
    std::int16_t irtotl = 0, isweep = 0;
    std::memcpy(&irtotl, b->data + 30, 2);
    std::memcpy(&isweep, b->data + 24, 2);
    EXPECT_EQ(irtotl, 40);
    EXPECT_EQ(isweep, 2);
    for (int j : {0, 1, 35}) {
        std::int32_t p = 0;
        // Ray 1 has its entry at 76 + 4 = 80. The entry must be above zero, because one is
        // subtracted from it to get the ray's position.
        std::memcpy(&p, b->data + 76 + 4 * j, 4);
        ASSERT_GT(p, 0);
        std::uint16_t word5 = 0;
        // Skips the 76 bytes before the table and its 160 bytes, then goes 10 bytes into the ray
        // header.
        std::memcpy(&word5, b->data + 76 + 4 * 40 + (p - 1) + 10, 2);
        // Ray 35 was given a time 70 seconds after the start, so its word must be 70.
        EXPECT_EQ(word5, 2 * j);
    }
}

} // namespace
