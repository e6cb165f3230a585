// Whole tasks on the rig: the ray geometry and block sizes against the
// formulas, the ingest header a sector task and a full-circle task leave,
// the sweep buffers read back as ingest data blocks, the scan speed for a
// task without one, a second task, the warnings, and every exit.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binary_angles.h"
#include "detail/task_layout.hpp"
#include "misc_setup.h"
#ifdef ZARNSCAN_WITH_RAWSCAN
#include "rawscan.h"
#include "rawscan_io.h"
#include "rawscan_ray.h"
#include "rawscan_sweep.h"
#endif
#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::BlockView;
using scantest::rig;

// Where the task configuration starts in the ingest header. IngestBytes::set() adds this itself,
// while get() and put() take whole-header offsets, so reads of task fields add it by hand.
constexpr std::size_t kTask = 492;
// Start of the header block whose fields are read as kConfig plus an offset. kConfig + 184 is the
// same field as plain 196, the rays per sweep.
constexpr std::size_t kConfig = 12;

// Fixture for whole tasks. SetUp() leaves a sector task of three sweeps from 10 to 50 degrees with
// six 8-bit types; a test alters task_ or rig(), calls run(), then reads the header in task_ and
// the sweep buffers through block().
class Task : public scantest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        start_ = scantest::rig_start_time();
        start_.iLocalWest = 300;
        std::memcpy(start_.sLocalTZName, "EST\0\0\0\0\0", 8);
        // Index 1 rather than 0, so that a run which ignored the index would miss the PW[1]
        // calibration values the header test fills in.
        rig().dsp.pw_index = 1;
        task_ = scantest::ppi_task(1, 10, 50, {1, 2, 3, 4, 5, 7}, 3, 5);
    }
    // Without a setup the task goes through RunTask, with one through RunTask_ext. The result is
    // the engine's own, which the header test compares with the seconds stored in the task.
    int run(const zarn_setup* setup = nullptr) {
        site_identity site{};
        // Eight bytes take in the terminating NUL; the header test expects blanks in its place and
        // after it.
        std::memcpy(site.sSiteName, "KENWOOD", 8);
        std::memcpy(site.sHardwareName, "RIG-HARDWARE-001", 16); // fills the field: no NUL
        return setup == nullptr ? scan_->RunTask(task_.header(), &start_, &site)
                                : scan_->RunTask_ext(task_.header(), &start_, &site, setup);
    }
    // The sweep counts from 1, but type is an index into the state's Types, not a data type code.
    // The view points into the engine's buffers, so it must not be used after they are released or
    // another task has run.
    BlockView block(int sweep, int type) {
        const zarn_scan_state* s = scan_->GetStatePointer();
        return BlockView(s->pSweeps + static_cast<std::size_t>(sweep - 1) * s->iSweepBytes +
                         s->Types[type].iBlockOffset);
    }
    // Every filled slot of every block: a ray in its slot with the
    // processor's values of its type.
    void expect_blocks(int sweeps, const std::vector<int>& types, int first) {
        // The slot count is taken from the header as the engine filled it, so run() has to come
        // first.
        const int n = task_.get<int16_t>(kConfig + 184);
        for (int k = 1; k <= sweeps; ++k) {
            for (std::size_t i = 0; i < types.size(); ++i) {
                const BlockView b = block(k, static_cast<int>(i));
                // The caller lists the types in the order of the state's Types entries.
                ASSERT_EQ(b.get<uint16_t>(38), types[i]);
                const int bits = b.get<int16_t>(36);
                int placed = 0;
                for (int s = 0; s < n; ++s) {
                    if (b.entry(s) == 0) continue;
                    ++placed;
                    const scantest::RayView r = b.ray(s);
                    const double mid = fPDegFromBin2(iBin2NarrowMidPt(r.az_start, r.az_end));
                    // The remainder folds the difference into -180 to 180 degrees. In a full
                    // circle, slot 0 may hold a ray centred at 359.8: the plain difference is
                    // 359.8, the folded one -0.2.
                    ASSERT_NEAR(std::remainder(mid - (first + s), 360.0), 0, 0.5);
                    ASSERT_EQ(r.bins, 20);
                    uint16_t v0 = r.data[0];
                    if (bits == 16) std::memcpy(&v0, r.data, 2);
                    ASSERT_EQ(v0 & 0xFF, types[i]); // ray_word: the type in the low byte
                }
                EXPECT_EQ(placed, b.get<int16_t>(32));
                // The recorded size counts the rays placed, not the slots: 41 slots all filled
                // with 20 8-bit bins give 76 + 164 + 41 * 32 = 1552.
                EXPECT_EQ(b.get<int32_t>(4), 76 + 4 * n + placed * (12 + 20 * bits / 8));
            }
        }
    }

    full_time_spec start_{};
    scantest::IngestBytes task_;
};

// Works the geometry out a second time with floating point and compares it with the engine's for
// each pairing of resolution and sector, in both scan modes. The lists include zero and negative
// resolutions, sectors across north and one of no width.
TEST_F(Task, RayGeometryFollowsTheResolutionAndTheSector) {
    const int resolutions[] = {1000, 0, -5, 1, 32767, 500, 350, 720, 2000};
    const double sectors[][2] = {{10, 50}, {350, 10}, {0, 359.9}, {90, 90}, {359.9, 0.2}, {45.3, 200.8}};
    for (int r : resolutions) {
        // Rays in a full turn: 360 degrees over the resolution in thousandths of a degree, rounded
        // and held between 3 and 1024. 720 gives 500 and 32767 gives 11; 350 would give 1029 and
        // is held at 1024, as are 0 and -5, which count as 1.
        const int n_full =
            std::min(1024, std::max(3, static_cast<int>(std::floor(360000.0 / std::max(1, r) + 0.5))));
        for (const auto& sec : sectors) {
            task_.set<int16_t>(934, static_cast<int16_t>(r))
                .set<uint16_t>(940, iBin2FromFDeg(sec[0]))
                .set<uint16_t>(942, iBin2FromFDeg(sec[1]));
            // The edge is converted to its 16-bit angle and back, because the engine sees only
            // that value and a slot boundary could fall between the two.
            const double left = fPDegFromBin2(iBin2FromFDeg(sec[0]));
            // The 16-bit subtraction wraps, so a sector from 350 to 10 is 20 degrees wide and not
            // -340.
            const double width =
                fPDegFromBin2(static_cast<uint16_t>(iBin2FromFDeg(sec[1]) - iBin2FromFDeg(sec[0])));
            // Rounding can reach the slot count itself: 359.9 degrees at 360 rays rounds to 360,
            // which the modulo brings back to slot 0.
            const int first = static_cast<int>(std::floor(left * n_full / 360 + 0.5)) % n_full;
            const int c = static_cast<int>(std::floor(width * n_full / 360 + 0.5));
            zarnscan::detail::RayGeometry g;
            task_.set<uint16_t>(932, 1);
            ASSERT_TRUE(
                zarnscan::detail::ray_geometry(reinterpret_cast<const unsigned char*>(task_.task()), &g));
            EXPECT_EQ(g.full_turn, n_full) << r;
            EXPECT_EQ(g.first, first) << r << " " << sec[0];
            // Both edge slots belong to the sector, hence one more than the width: 40 degrees give
            // 41 rays. A width that rounds to the whole turn, such as 0 to 359.9, stays at 360
            // instead of becoming 361.
            EXPECT_EQ(g.per_sweep, n_full <= c ? n_full : c + 1) << r << " " << sec[0] << " " << sec[1];
            // The edges set for mode 1 are still in the task; mode 4 must ignore them.
            task_.set<uint16_t>(932, 4);
            ASSERT_TRUE(
                zarnscan::detail::ray_geometry(reinterpret_cast<const unsigned char*>(task_.task()), &g));
            EXPECT_EQ(g.first, 0);
            EXPECT_EQ(g.per_sweep, n_full);
        }
    }
    // The cases by hand.
    const struct {
        // r is the resolution, n_full the rays of a whole turn, first the starting slot and n the
        // rays of a sweep.
        int r;
        double left, right;
        int mode, n_full, first, n;
    } cases[] = {{1000, 10, 50, 1, 360, 10, 41}, {1000, 350, 10, 1, 360, 350, 21},
                 {1000, 0, 0, 4, 360, 0, 360},   {0, 0, 0, 4, 1024, 0, 1024},
                 {-1, 0, 0, 4, 1024, 0, 1024},   {32767, 0, 0, 4, 11, 0, 11}};
    for (const auto& c : cases) {
        task_.set<int16_t>(934, static_cast<int16_t>(c.r))
            .set<uint16_t>(932, static_cast<uint16_t>(c.mode))
            .set<uint16_t>(940, iBin2FromFDeg(c.left))
            .set<uint16_t>(942, iBin2FromFDeg(c.right));
        zarnscan::detail::RayGeometry g;
        ASSERT_TRUE(zarnscan::detail::ray_geometry(reinterpret_cast<const unsigned char*>(task_.task()), &g));
        EXPECT_EQ(g.full_turn, c.n_full);
        EXPECT_EQ(g.first, c.first);
        EXPECT_EQ(g.per_sweep, c.n);
    }
    // Mode 2 gets no geometry at all; the same mode is the first case of the death test below.
    task_.set<uint16_t>(932, 2);
    zarnscan::detail::RayGeometry g;
    EXPECT_FALSE(zarnscan::detail::ray_geometry(reinterpret_cast<const unsigned char*>(task_.task()), &g));
}

TEST_F(Task, BlocksAreTheirNeedRoundedUpPastTheNext512) {
    // One 16-bit type, 9 bins (10 stored), 10 rays: 320 bytes of rays.
    EXPECT_EQ(zarnscan::detail::block_bytes(10 * (2 * 10 + 12), 10), 512);
    // 116 is the 76-byte header plus 4 bytes for each of 10 slots. The need is then exactly 512
    // and still moves up to 1024, while 511 stays at 512, so a block is at least one byte longer
    // than its need.
    EXPECT_EQ(zarnscan::detail::block_bytes(512 - 116, 10), 1024);
    EXPECT_EQ(zarnscan::detail::block_bytes(511 - 116, 10), 512);
    // The same from a task: a sector of 10 rays, 9 output bins.
    task_ = scantest::ppi_task(1, 10, 19, {9}, 1, 5);
    // The task, the rig's bin count and its block word have to agree on 9; ppi_task set all three
    // to 20.
    task_.set<int16_t>(782, 9);
    rig().dsp.bins = 9;
    rig().dsp.block.word[1] = 9;
    run();
    const zarn_scan_state* s = scan_->GetStatePointer();
    EXPECT_EQ(task_.get<int16_t>(kConfig + 184), 10);
    // Room is reserved for an even number of bins: 10 rays of 12 + 2 * 10 bytes.
    EXPECT_EQ(s->Types[0].iCapacity, 320);
    EXPECT_EQ(s->iSweepBytes, 512);
    EXPECT_EQ(block(1, 0).get<int16_t>(32), 10);
    // The recorded size uses the 9 real bins, 18 bytes a ray, and comes to 416 where 436 were
    // reserved for.
    EXPECT_EQ(block(1, 0).get<int32_t>(4), 116 + 10 * (12 + 18));
}

// Plants distinct values in the rig and the setup, runs once, and reads the header back by offset,
// so a field that was swapped, scaled wrongly or rounded the other way shows up.
TEST_F(Task, ASectorTaskFillsTheHeaderAndItsSweeps) {
    scantest::AntennaWords& a = rig().antenna;
    a.ground_height = 100.4f;
    a.platform[6] = 45.5;
    a.platform[7] = -73.25;
    a.platform[8] = 150.6;
    a.platform[9] = 1.234;
    a.platform[10] = -2.3456;
    a.platform[11] = 0.005;
    a.pedestal_offsets[0] = 0.1f;
    a.pedestal_offsets[1] = -0.2f;
    a.pedestal_offsets[2] = 0.35f;
    a.bite_level = 2;
    a.stat = 0x4;
    a.stat_critical = 0x4;
    a.cmd = 0x200000;
    dsp_cal_pw& h = rig().cal.Stored.Horiz.PW[1];
    dsp_cal_pw& v = rig().cal.Stored.Vert.PW[1];
    h.fi0 = -1.234f;
    v.fi0 = 2.345f;
    h.fNoiseLevel = -80.125f;
    v.fNoiseLevel = -79.5f;
    rig().dsp.radar_constant[1] = 1e7f;
    rig().dsp.radar_constant[0] = 2e6f;
    rig().dsp.block.word[31] = 0x1234; // offset 62
    rig().dsp.block.word[36] = 0x0567; // offset 72
    auto* ex = reinterpret_cast<unsigned char*>(&rig().dsp.ex);
    // Times 1000 this is the 12.5 that is checked at kTask + 512.
    const float c = 0.0125f;
    std::memcpy(ex + 28, &c, 4);
    ex[53] = 1;
    const uint32_t w = 0x9;
    std::memcpy(ex + 104, &w, 4);
    zarn_setup setup{};
    setup.misc.lMeltHeightValid = 1;
    setup.misc.ifallspd_melts[0] = 30; // January
    setup.misc.lIngestAnglesEdged = 1;
    setup.misc.lRecordGmt = 1;
    // Comes back as 2000 in the radiate commands traced near the end.
    setup.misc.irad_warm_time = 2;

    const int seconds = run(&setup);
    // The first message is only looked at when the check fails, and then the list has one.
    EXPECT_TRUE(messages_.raised().empty()) << messages_.raised()[0].text;

    EXPECT_EQ(task_.get<int16_t>(0), 23);
    EXPECT_EQ(task_.get<int16_t>(2), 4);
    EXPECT_EQ(task_.get<int32_t>(4), 4884);
    EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(task_.header()) + 100, &start_.Ymds, 12), 0);
    EXPECT_EQ(task_.get<int16_t>(124), 12);
    EXPECT_EQ(task_.get<int16_t>(128), 2612);
    EXPECT_EQ(task_.get<int16_t>(198), 128);
    // Takes exactly n bytes, so blanks and NULs inside a field count in the comparison.
    auto text = [&](std::size_t at, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(task_.header()) + at, n);
    };
    EXPECT_EQ(text(162, 16), "KENWOOD         ");
    EXPECT_EQ(text(144, 16), "RIG-HARDWARE-001");
    EXPECT_EQ(text(136, 8), std::string("10.1\0\0\0\0", 8));
    EXPECT_EQ(task_.get<int16_t>(178), 0);
    EXPECT_EQ(task_.get<int16_t>(160), 300);
    EXPECT_EQ(text(236, 8), std::string("EST\0\0\0\0\0", 8));
    EXPECT_EQ(task_.get<int16_t>(188), 100);
    EXPECT_EQ(task_.get<int16_t>(190), 50); // 150.6 - 100.4
    EXPECT_EQ(task_.get<uint32_t>(180), iBin4FromFDeg(45.5));
    EXPECT_EQ(task_.get<uint32_t>(184), iBin4FromFDeg(-73.25));
    // The platform values from here on are stored times 100 and rounded: 150.6 gives 15060,
    // -2.3456 gives -235, and 0.005 gives 1. The three pedestal offsets after them are scaled
    // alike.
    EXPECT_EQ(task_.get<int32_t>(200), 15060);
    EXPECT_EQ(task_.get<int32_t>(204), 123);
    EXPECT_EQ(task_.get<int32_t>(208), -235);
    EXPECT_EQ(task_.get<int32_t>(212), 1);
    EXPECT_EQ(task_.get<int32_t>(216), 10);
    EXPECT_EQ(task_.get<int32_t>(220), -20);
    EXPECT_EQ(task_.get<int32_t>(224), 35);
    EXPECT_EQ(task_.get<int32_t>(228), 0x2 | 0x4 | 0x8);
    // The January entry of 30 becomes 3000 with 32768 taken off, which reads as 35768 unsigned.
    // The tests without a usable level expect 0 in this word.
    EXPECT_EQ(task_.get<uint16_t>(232), static_cast<uint16_t>(3000 - 32768));
    EXPECT_EQ(task_.get<int32_t>(244) & 1, 1);
    EXPECT_EQ(task_.get<int16_t>(192), 360);
    EXPECT_EQ(task_.get<int16_t>(194), 10);
    EXPECT_EQ(task_.get<int16_t>(196), 41);

    EXPECT_EQ(task_.get<int32_t>(kTask + 308), 1);
    // The 24 mask bytes at 136 must be repeated at 160.
    EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(task_.header()) + kTask + 160,
                          reinterpret_cast<unsigned char*>(task_.header()) + kTask + 136, 24),
              0);
    EXPECT_EQ(task_.get<uint16_t>(kTask + 452), 0x1234);
    EXPECT_EQ(task_.get<uint16_t>(kTask + 470), 0x0567);
    EXPECT_EQ(task_.get<int16_t>(kTask + 500), -123);
    EXPECT_EQ(task_.get<int16_t>(kTask + 502), 235); // 234.5 rounds half up
    // -80.125 times 100 is -8012.5, and half up goes toward the larger number, so -8012 and not
    // -8013.
    EXPECT_EQ(task_.get<int16_t>(kTask + 504), -8012);
    EXPECT_EQ(task_.get<int16_t>(kTask + 506), -7950);
    // A thousand times the base-10 logarithm: 1e7 gives 7000 and 2e6 gives 6301. Constant 1 is
    // stored first and constant 0 after it.
    EXPECT_EQ(task_.get<int16_t>(kTask + 508), 7000);
    EXPECT_EQ(task_.get<int16_t>(kTask + 510), 6301);
    EXPECT_EQ(task_.get<int16_t>(kTask + 512), 13); // 12.5 rounds half up
    EXPECT_EQ(task_.get<uint16_t>(kTask + 514), 0x08 | 0x20 | 0x40);
    EXPECT_EQ(task_.get<int32_t>(kTask + 28), seconds);
    EXPECT_GT(seconds, 10);
    EXPECT_EQ(task_.get<uint16_t>(kTask + 36) & 0x8, 0x8);

    EXPECT_EQ(rig().trace({"ant_set_radiate", "ant_toggle_radiate", "ant_set_servo", "ant_wait_for_radiate"}),
              (std::vector<std::string>{"ant_set_radiate(1)", "ant_toggle_radiate(2000)", "ant_set_servo(1)",
                                        "ant_wait_for_radiate(2000)"}));
    // 32 bytes of 20 bins each ray, 41 rays: 76 + 164 + 1312 = 1552 -> 2048.
    EXPECT_EQ(scan_->GetStatePointer()->iSweepBytes, 6 * 2048);
    expect_blocks(3, {1, 2, 3, 4, 5, 7}, 10);
    EXPECT_EQ(block(3, 5).get<int16_t>(32), 41);
}

TEST_F(Task, AFullCircleTaskWithoutSetupKeepsUtcAndNoRadiateCommands) {
    const std::vector<int> types = {8, 9, 10, 11, 12, 15};
    task_ = scantest::ppi_task(4, 0, 0, types, 2, 5);
    // The same command word as in the sector test, which did send radiate commands; without a
    // setup none may follow.
    rig().antenna.cmd = 0x200000;
    // A leftover value, so that the 0 expected after the run proves the engine wrote the word.
    task_.put<uint16_t>(kConfig + 220, 0x7777);
    run();
    EXPECT_EQ(rig().count("ant_set_radiate") + rig().count("ant_toggle_radiate") +
                  rig().count("ant_wait_for_radiate"),
              0);
    EXPECT_EQ(task_.get<uint16_t>(kConfig + 220), 0);
    EXPECT_EQ(task_.get<int16_t>(kConfig + 184), 360);
    EXPECT_EQ(scan_->GetStatePointer()->lClockwise, 1);
    expect_blocks(2, types, 0);
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(block(k, 0).get<int16_t>(32), 360);
}

#ifdef ZARNSCAN_WITH_RAWSCAN
// The task's ingest files, in memory, for the raw-scan library's reader.
struct IngestFiles {
    // A copy the test may alter. The streams read it in place, so it must not be resized while one
    // is open.
    std::vector<unsigned char> header;
    // Borrowed from the engine: the blocks are served straight out of its sweep buffers.
    const zarn_scan_state* state;
    std::vector<std::string> asked;

    // The reader's callback for opening a file. Type 0 asks for the header, which exists for task
    // 0 only; any other type is mapped to a block of the state. Sweeps count from 0 here, unlike
    // in block().
    static FILE* open(void* context, int type, int bytes, int sweep, int task) {
        auto* self = static_cast<IngestFiles*>(context);
        if (type == 0) return task == 0 ? fmemopen(self->header.data(), self->header.size(), "rb") : nullptr;
        // The raw moment types of the test's data types: 8-bit and 16-bit codes.
        const struct {
            // Pairs a raw type with the data type code for one-byte and for two-byte bins: type 4
            // asked for with 2 bytes leads to code 9.
            int type, code8, code16;
        } kTypes[] = {{1, 1, 8}, {4, 2, 9}, {9, 3, 10}, {11, 4, 11}, {12, 5, 12}, {16, 14, 15}};
        self->asked.push_back(std::to_string(type) + "/" + std::to_string(bytes) + "/" +
                              std::to_string(sweep));
        for (const auto& t : kTypes) {
            if (t.type != type) continue;
            const int code = bytes == 1 ? t.code8 : t.code16;
            for (int i = 0; i < self->state->iTypeCount; ++i) {
                if (self->state->Types[i].iType != code) continue;
                unsigned char* block = self->state->pSweeps +
                                       static_cast<std::size_t>(sweep) * self->state->iSweepBytes +
                                       self->state->Types[i].iBlockOffset;
                // The stream ends at the block's recorded size, so the reader does not see the
                // padding that rounds a block up to 512.
                int32_t size;
                std::memcpy(&size, block + 4, 4);
                return fmemopen(block, static_cast<std::size_t>(size), "rb");
            }
        }
        // A type or width the task does not have is answered with no file.
        return nullptr;
    }
};

TEST_F(Task, TheSweepsReadBackThroughTheRawScanReader) {
    const std::vector<int> types = {8, 9, 10, 11, 12, 15};
    task_ = scantest::ppi_task(4, 0, 0, types, 2, 5);
    run();
    IngestFiles files;
    files.state = scan_->GetStatePointer();
    files.header.assign(reinterpret_cast<unsigned char*>(task_.header()),
                        reinterpret_cast<unsigned char*>(task_.header()) + scantest::IngestBytes::kSize);
    const int16_t completed = 2; // as the program that writes the files sets it
    std::memcpy(files.header.data() + kConfig + 82, &completed, 2);
    // Static because the reporting function is a lambda without captures and can reach nothing
    // local; cleared because it outlives the test.
    static std::vector<std::string> reports;
    reports.clear();
    rawscan* scan =
        rawscan_new_from_ingest(&files, IngestFiles::open, [](const char* text) { reports.push_back(text); });
    ASSERT_NE(scan, nullptr) << (reports.empty() ? "" : reports[0]);
    EXPECT_TRUE(reports.empty());
    // Six types for each of two sweeps come to 12, which leaves no request for a second width.
    EXPECT_EQ(files.asked.size(), 12u);
    ASSERT_EQ(rawscan_get_sweeps_count(scan), 2u);
    int k = 1;
    for (rsweep* sweep = rawscan_get_next_sweep(scan, nullptr); sweep != nullptr;
         sweep = rawscan_get_next_sweep(scan, sweep), ++k) {
        const BlockView b = block(k, 0);
        ASSERT_EQ(rsweep_get_ray_count(sweep), static_cast<uint64_t>(b.get<int16_t>(32)));
        for (int r = 0; r < static_cast<int>(rsweep_get_ray_count(sweep)); ++r) {
            const rray* ray = rsweep_get_ray(sweep, r);
            ASSERT_NE(ray, nullptr);
            // The reader's ray r is the block's slot r (every slot is filled).
            const scantest::RayView v = b.ray(r);
            const rray_angle az = rray_get_azimuth(ray);
            const double pi = std::acos(-1.0);
            // The reader gives radians, the block 65536 units to the turn: 16384 units are about
            // 1.5708. The remainder keeps a ray at north from differing by a whole turn.
            EXPECT_NEAR(std::remainder(az.start - v.az_start * 2 * pi / 65536, 2 * pi), 0, 1e-3)
                << k << " " << r;
            EXPECT_NEAR(std::remainder(az.end - v.az_end * 2 * pi / 65536, 2 * pi), 0, 1e-3) << k << " " << r;
        }
    }
    rawscan_delete(scan);
}
#endif

// A speed of 0 makes the engine choose one: 0.95 degrees in the time the samples of a ray take,
// stretched by the unfolding factor. 64 samples at 1000 a second take 0.064 s, which gives about
// 14.84 degrees a second.
TEST_F(Task, AMissingScanSpeedComesFromTheRayTime) {
    const struct {
        int samples, prf, unfold;
        double factor;
    } cases[] = {{64, 1000, 0, 1}, {40, 1200, 1, 1.5}, {50, 900, 2, 4.0 / 3}, {32, 600, 3, 1.25},
                 {0, 1000, 0, 1},  {-3, 1000, 0, 1},   {64, 0, 0, 1}};
    for (const auto& c : cases) {
        task_ = scantest::ppi_task(4, 0, 0, {2}, 1, 0);
        task_.set<int16_t>(282, static_cast<int16_t>(c.samples))
            .set<int32_t>(268, c.prf)
            .set<uint16_t>(276, static_cast<uint16_t>(c.unfold));
        rig().pedestal.max_rate = 0; // ends each sweep as unusable
        rig().dsp.ray_ms = 500;
        scan_->FreeAllResources();
        run();
        // Sample counts and pulse rates of zero or less count as 1, which keeps the division
        // finite: 64 samples at rate 0 give 0.95 / 64, about 0.0148.
        const double samples = c.samples > 0 ? c.samples : 1;
        const double prf = c.prf > 0 ? c.prf : 1;
        const auto v = static_cast<float>(0.95 / (samples * c.factor / prf));
        EXPECT_EQ(task_.get<uint16_t>(kTask + 936), iBin2FromFDeg(v)) << c.samples << " " << c.prf;
    }
}

TEST_F(Task, ASecondTaskGetsFreshBuffers) {
    run();
    const std::vector<int> types = {9};
    task_ = scantest::ppi_task(4, 0, 0, types, 1, 5);
    // Puts the pedestal back to its defaults, so the second task does not begin where the first
    // one left it.
    rig().pedestal = scantest::Pedestal{};
    run(); // the first task's buffers are released (the leak check sees it)
    EXPECT_EQ(scan_->GetStatePointer()->iTypeCount, 1);
    expect_blocks(1, types, 0);
}

// The warning must be the only message and must not stop the task: its single sweep still fills
// all 41 slots.
TEST_F(Task, ATransmitterOffWhileWatchedIsAWarning) {
    rig().antenna.stat_mask = 0x20000;
    task_.set<int16_t>(938, 1);
    zarn_setup setup{};
    run(&setup);
    EXPECT_EQ(messages_.codes(), std::vector<uint32_t>{0x760006});
    EXPECT_EQ(block(1, 0).get<int16_t>(32), 41);
}

TEST_F(Task, OutOfRangeValuesAreKeptInRange) {
    // A task time without a month has no melting level to take; a radar
    // constant of 0 has no logarithm: the words stay within 16 bits.
    task_.set<int16_t>(938, 1).set<uint16_t>(1676 + 8, 0);
    rig().dsp.radar_constant[0] = 0;
    rig().dsp.radar_constant[1] = -5;
    zarn_setup setup{};
    setup.misc.lMeltHeightValid = 1;
    // With each entry nonzero, taking a level from any of them would show in the check for 0
    // below.
    for (int8_t& m : setup.misc.ifallspd_melts) m = 50;
    run(&setup);
    EXPECT_EQ(task_.get<uint16_t>(kConfig + 220), 0);
    // Constant 0 is zero and ends at the lowest 16-bit value, while the negative constant 1 gives
    // 0.
    EXPECT_EQ(task_.get<int16_t>(kTask + 510), -32768);
    EXPECT_EQ(task_.get<int16_t>(kTask + 508), 0);
}

// What the task's mask holds when the process ends.
scantest::IngestBytes* g_dying_task = nullptr;
// Runs at exit in the dying process, where the test can no longer look at the task, and lists the
// mask's codes in ascending order. The closing full stop lets a pattern such as mask: 2\. rule out
// further codes.
void print_mask() {
    dsp_data_mask m;
    std::memcpy(&m, reinterpret_cast<unsigned char*>(g_dying_task->header()) + kTask + 136, sizeof m);
    std::fprintf(stderr, "mask:");
    for (int code = 0; code < 160; ++code)
        if (lDspMaskTest(&m, code)) std::fprintf(stderr, " %d", code);
    std::fprintf(stderr, ".\n");
}

using TaskDeathTest = Task;

// Each case is changed and run in a child process that must exit with status 1, so the next case
// starts again from the fixture's good task and rig.
TEST_F(TaskDeathTest, EveryTaskItCannotRunEndsTheProcess) {
    const struct {
        const char* what;
        std::function<void(scantest::IngestBytes&)> change;
        // A regular expression searched for in what the child writes to stderr.
        const char* output;
    } cases[] = {
        {"RHI", [](auto& t) { t.template set<uint16_t>(932, 2); },
         "Unable to carry out the requested scan pattern"},
        {"no sweep", [](auto& t) { t.template set<int16_t>(938, 0); }, "Unable to carry out"},
        {"41 sweeps", [](auto& t) { t.template set<int16_t>(938, 41); }, "Unable to carry out"},
        {"beyond the processor",
         [](auto&) {
             // The task still asks for 1, 2, 3, 4, 5 and 7; the mask left at exit holds just the
             // two types that the processor offers.
             dsp_data_mask& m = rig().dsp.available;
             DspMaskClearAll(&m);
             DspMaskSet(&m, 1);
             DspMaskSet(&m, 3);
         },
         "Parameters have been requested that DSP can not compute, task='PPI_TEST'.*mask: 1 3\\."},
        {"beyond the mode",
         [](auto&) {
             // available keeps all the task's types, so the check against the processor passes and
             // the one against the mode is reached.
             DspMaskClearAll(&rig().dsp.mode_mask);
             DspMaskSet(&rig().dsp.mode_mask, 2);
         },
         "this MODE can not compute, task='PPI_TEST'.*mask: 2\\."},
        {"mixed widths",
         [](auto& t) {
             // Type 1 has 8-bit bins and type 8 has 16-bit ones; only type 1 is left in the mask
             // at exit.
             dsp_data_mask m{};
             DspMaskSet(&m, 1);
             DspMaskSet(&m, 8);
             t.set(136, m);
             rig().dsp.available = rig().dsp.mode_mask = m;
         },
         "mix of 8-bit and 16-bit data, task='PPI_TEST'.*mask: 1\\."},
        {"seven types",
         [](auto& t) {
             dsp_data_mask m{};
             // One type more than the six allowed. The six lowest codes stay in the mask and 14 is
             // gone.
             for (int code : {1, 2, 3, 4, 5, 7, 14}) DspMaskSet(&m, code);
             t.set(136, m);
             rig().dsp.available = rig().dsp.mode_mask = m;
         },
         "Greater than 6 data parameters.*mask: 1 2 3 4 5 7\\."},
        {"code 89",
         [](auto& t) {
             // The rig offers 89 too, so the processor checks do not end the run first. At exit 89
             // has been taken out and 2 remains.
             dsp_data_mask m{};
             DspMaskSet(&m, 2);
             DspMaskSet(&m, 89);
             t.set(136, m);
             rig().dsp.available = rig().dsp.mode_mask = m;
         },
         "Task has been altered to correct a detected inconsistency, task='PPI_TEST'.*mask: 2\\."},
        {"no type",
         [](auto& t) {
             dsp_data_mask m{};
             t.set(136, m);
         },
         "No data selected in task named 'PPI_TEST'"},
        {"antenna local", [](auto&) { rig().antenna.stat = 0x1; }, "antenna is in Local Mode"},
        {"T/R local", [](auto&) { rig().antenna.stat = 0x2; }, "T/R is in Local Mode"},
        {"programming", [](auto&) { rig().script("DspWritePwInfo", 0x6a0005); }, "Input/output error"},
    };
    for (const auto& c : cases) {
        // The child takes the recorder off first, since record() would keep the text in memory and
        // the pattern is matched against stderr. print_mask is registered in the child only,
        // before the run that has to end it.
        EXPECT_EXIT(
            {
                qor_establish_opt(nullptr, "zarnscan_test", 0);
                c.change(task_);
                g_dying_task = &task_;
                std::atexit(print_mask);
                run();
            },
            ::testing::ExitedWithCode(1), c.output)
            << c.what;
    }
}

} // namespace
