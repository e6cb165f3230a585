// Rays into sweep buffers: the slot arithmetic against a reference from
// the slot definition, the first placement and the overwrite-nearer rule,
// the ray copy of both widths, the seconds since the sweep start, the
// overflow checks, the one-second spacing of sweep starts and the count
// of unplaced rays.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "binary_angles.h"
#include "detail/sweep.hpp"
#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::BlockView;
using scantest::rig;

// Slot k of a full turn of N is centred on k * 360 / N degrees; the offset
// is the distance from that centre in 1/65536 of a slot, plus one.
int reference_slot(unsigned az, int n, int first) {
    // az counts 1/65536 of a turn, so this is the angle in slots. Adding a half and taking the
    // floor rounds to the nearest centre, and the remainder wraps the top half slot: 359.6 degrees
    // of 360 slots rounds to 360 and becomes 0. Adding n before the last remainder keeps slots
    // below first positive, so slot 5 with first 10 gives 355.
    const double slots = az * static_cast<double>(n) / 65536.0;
    const int i = static_cast<int>(std::floor(slots + 0.5)) % n;
    return (i - first + n) % n;
}
// Signed: a quarter slot past the centre gives 16384 + 1 = 16385, the centre itself 1. An angle
// exactly half way belongs to the next slot and gives -32767.
int reference_error(unsigned az, int n) {
    const double slots = az * static_cast<double>(n) / 65536.0;
    return static_cast<int>(std::lround((slots - std::floor(slots + 0.5)) * 65536.0)) + 1;
}

// Fixture with one 8-bit and one 16-bit block in a single buffer. begin() writes the headers and
// empties the slots, after which each read_at() takes one ray from the rig at a chosen azimuth and
// passes it through data_loop.
class Placement : public scantest::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        // 101 bins is odd on purpose: the 8-bit ray then needs a pad byte to reach an even length,
        // the 16-bit ray does not.
        ingest_.name("PLACE").set<int16_t>(782, 101).set<int32_t>(308, 1);
        geometry(360, 0, 360);
        rig().dsp.header_bytes = 8;
        rig().dsp.bins = 101;
        // The same types in the same order as the add_type calls below.
        rig().dsp.types = {1, 9};
        state_ = scan_->GetStatePointer();
        // An 8-bit and a 16-bit block, each room for the whole sweep.
        add_type(1, 8);
        add_type(9, 16);
        // Sized after both types are added, when offset_ has become the total. The 0xEE filling
        // makes a zero in the buffer proof that the code wrote it.
        buffer_.assign(static_cast<std::size_t>(offset_), 0xEE);
        state_->iSweepBytes = offset_;
    }

    void geometry(int full_turn, int first, int per_sweep) {
        // The configuration starts at byte 12 of the header, as in config(). The three values are
        // the slots of a full turn, the first slot of the sweep and the number of slots in it.
        ingest_.put<int16_t>(12 + 180, static_cast<int16_t>(full_turn))
            .put<int16_t>(12 + 182, static_cast<int16_t>(first))
            .put<int16_t>(12 + 184, static_cast<int16_t>(per_sweep));
    }
    void add_type(int code, int bits) {
        ingest_moment_info& t = state_->Types[state_->iTypeCount++];
        t.iType = static_cast<uint16_t>(code);
        t.iBits = bits;
        // Room for 360 rays of 102 bins and a 12-byte header: 41040 bytes at 8 bits, 77760 at 16.
        t.iCapacity = 360 * ((bits / 8) * 102 + 12);
        t.iBlockOffset = offset_;
        // A block is 76 bytes of headers, a table of 360 four-byte entries and the rays, rounded
        // up to a multiple of 512. For the 8-bit type 42556 becomes 43008.
        offset_ += ((t.iCapacity + 76 + 4 * 360) | 511) + 1;
    }
    const ingest_configuration* config() {
        return reinterpret_cast<const ingest_configuration*>(
            reinterpret_cast<unsigned char*>(ingest_.header()) + 12);
    }
    void begin(int sweep = 1) {
        zarnscan::detail::begin_sweep(ingest_.header(), buffer_.data(), state_, sweep, iBin2FromFDeg(0.5));
    }
    unsigned read_at(double az_deg) {
        rig().pedestal.az.deg = az_deg;
        unsigned status = 1;
        scan_->data_loop(buffer_.data(), ingest_.header(), state_, &rig().dsp.info, &status);
        return status;
    }
    BlockView block(int i) const { return BlockView(buffer_.data() + state_->Types[i].iBlockOffset); }

    std::unique_ptr<ZarnScan> scan_ = std::make_unique<ZarnScan>();
    // Obtained from scan_ and not freed here; scan_ has to outlive its use.
    zarn_scan_state* state_ = nullptr;
    scantest::IngestBytes ingest_;
    std::vector<unsigned char> buffer_;
    int offset_ = 0;
};

TEST_F(Placement, SlotAndOffsetOfEveryAzimuthMatchTheSlotDefinition) {
    // 1024 slots divide the 65536 angle steps evenly and the other counts do not, so rounding is
    // exercised both ways. The non-zero first slots exercise the wrap.
    const struct { int n, first; } cases[] = {{360, 0}, {360, 10}, {1024, 0}, {720, 350}, {3, 1}, {500, 0}};
    for (const auto& c : cases) {
        geometry(c.n, c.first, c.n);
        for (unsigned az = 0; az < 65536; ++az) {
            const auto a = static_cast<unsigned short>(az);
            ASSERT_EQ(scan_->iIngestPointerFromAngle(a, state_, config()), reference_slot(az, c.n, c.first))
                << "N " << c.n << " F " << c.first << " az " << az;
            ASSERT_EQ(scan_->iIngestErrorFromAngle(a, state_, config()), reference_error(az, c.n))
                << "N " << c.n << " az " << az;
        }
    }
    geometry(360, 0, 360);
    EXPECT_EQ(scan_->iIngestPointerFromAngle(iBin2FromFDeg(359.6), state_, config()), 0);
    EXPECT_EQ(scan_->iIngestPointerFromAngle(iBin2FromFDeg(0.49), state_, config()), 0);
    EXPECT_EQ(scan_->iIngestPointerFromAngle(iBin2FromFDeg(0.51), state_, config()), 1);
    geometry(360, 10, 21);
    // Slot 355 lies beyond the 21 slots of this sweep; the function reports it as it is and leaves
    // the range check to its caller.
    EXPECT_EQ(scan_->iIngestPointerFromAngle(iBin2FromFDeg(5), state_, config()), 355);
}

TEST_F(Placement, TheAzimuthOverrideMovesTheSlot) {
    // The callback changes the azimuth in place before the slot is computed: 1 degree becomes 91.
    scan_->SetOverrideAzimuthProc([](uint16_t* az) { *az = static_cast<uint16_t>(*az + iBin2FromFDeg(90)); });
    EXPECT_EQ(scan_->iIngestPointerFromAngle(iBin2FromFDeg(1), state_, config()), 91);
}

TEST_F(Placement, ARayGoesIntoItsSlotInEveryBlockWithItsBins) {
    begin();
    for (int i = 0; i < 2; ++i) {
        const BlockView b = block(i);
        EXPECT_EQ(b.get<int16_t>(0), 24);
        EXPECT_EQ(b.get<int16_t>(2), 3);
        EXPECT_EQ(b.get<int16_t>(24), 1);
        EXPECT_EQ(b.get<int16_t>(26), 360);
        EXPECT_EQ(b.rays_per_sweep(), 360);
        EXPECT_EQ(b.get<uint16_t>(34), iBin2FromFDeg(0.5));
        EXPECT_EQ(b.get<int16_t>(36), i == 0 ? 8 : 16);
        EXPECT_EQ(b.get<uint16_t>(38), i == 0 ? 1 : 9);
        // An entry of 0 means that the slot has no ray yet.
        for (int s = 0; s < 360; ++s) ASSERT_EQ(b.entry(s), 0);
    }
    rig().elapse_us(2500000);
    ASSERT_EQ(read_at(10.0), 1u);
    ASSERT_EQ(read_at(11.0), 1u);
    EXPECT_EQ(state_->iRaysWritten, 2u);
    EXPECT_EQ(state_->iBadRays, 0);
    // 12 + 101 + a pad byte, and 12 + 202.
    EXPECT_EQ(state_->Types[0].iUsed, 2 * 114);
    EXPECT_EQ(state_->Types[1].iUsed, 2 * 214);
    for (int i = 0; i < 2; ++i) {
        const BlockView b = block(i);
        const int ray_bytes = i == 0 ? 114 : 214;
        // Entries hold the ray's position in the block's ray area counted from 1, which keeps 0
        // free for an empty slot. The second 8-bit ray therefore stands at 1 + 114 = 115.
        EXPECT_EQ(b.entry(10), 1);
        EXPECT_EQ(b.entry(11), 1 + ray_bytes);
        const scantest::RayView r = b.ray(11);
        EXPECT_EQ(r.az_start, iBin2FromFDeg(11.0));
        EXPECT_EQ(r.az_end, iBin2FromFDeg(11.0));
        EXPECT_EQ(r.bins, 101);
        EXPECT_EQ(r.seconds, 2); // 2.5 s and two reads of 100 ms
        // The azimuth of 11 degrees was the second ray read, hence the 2. The 8-bit block keeps
        // the low byte of the word.
        const uint16_t word = scantest::ray_word(2, i == 0 ? 1 : 9);
        if (i == 0) {
            for (int k = 0; k < 101; ++k) ASSERT_EQ(r.data[k], word & 0xFF);
            EXPECT_EQ(r.data[101], 0); // the pad
        } else {
            for (int k = 0; k < 101; ++k) {
                uint16_t v;
                // Copied rather than read through a cast, as data is a byte pointer without a
                // promised alignment.
                std::memcpy(&v, r.data + 2 * k, 2);
                ASSERT_EQ(v, word);
            }
        }
    }
}

TEST_F(Placement, AFilledSlotTakesOnlyANearerRay) {
    begin();
    ASSERT_EQ(read_at(10.4), 1u);
    const int used = state_->Types[0].iUsed;
    ASSERT_EQ(read_at(10.1), 1u); // nearer the centre of slot 10: replaces
    EXPECT_EQ(block(0).ray(10).az_start, iBin2FromFDeg(10.1));
    EXPECT_EQ(block(1).ray(10).az_start, iBin2FromFDeg(10.1));
    // Its distance of 0.3 slot lies on the other side of the centre, so the signed offset is
    // smaller than that of 10.1 degrees. The ray stays out because magnitudes are compared.
    ASSERT_EQ(read_at(9.7), 1u); // farther: stays
    for (int i = 0; i < 2; ++i) {
        const scantest::RayView r = block(i).ray(10);
        EXPECT_EQ(r.az_start, iBin2FromFDeg(10.1));
        uint16_t v = r.data[0];
        if (i == 1) std::memcpy(&v, r.data, 2);
        // The data must also still be that of the second ray read, not just the angles.
        EXPECT_EQ(v, i == 0 ? (scantest::ray_word(2, 1) & 0xFF) : scantest::ray_word(2, 9));
        EXPECT_EQ(block(i).entry(10), 1);
    }
    // A replacement reuses the place of the ray before it, so neither the number of rays nor the
    // bytes used grow.
    EXPECT_EQ(state_->iRaysWritten, 1u);
    EXPECT_EQ(state_->Types[0].iUsed, used);
    // The replacing ray and the refused one both count here; only filling an empty slot restarts
    // the count.
    EXPECT_EQ(state_->iBadRays, 2);
}

TEST_F(Placement, SecondsSinceTheSweepStart) {
    begin();
    const struct {
        int offset_ms;
        uint16_t seconds;
    } cases[] = {{70900, 70}, {-500, 0}, {-1000, 65535}, {65535999, 65535}, {65536000, 65535}};
    // Overwritten below
    ymds_time start{};
    std::memcpy(&start, buffer_.data() + 12, sizeof start);
    for (const auto& c : cases) {
        full_time_spec when{};
        struct timeval tv {};
        // The clock has not moved since the sweep began, so the offset counts from the sweep
        // start.
        const std::int64_t us = rig().usec + std::int64_t{c.offset_ms} * 1000;
        tv.tv_sec = static_cast<time_t>(us / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
        TimeFullFromTimeval(&when, &tv, 1);
        state_->RayHeader.RayTime = when.Ymds;
        ingest_moment_info& t = state_->Types[0];
        // iRayOffset counts from 1, hence the -1 wherever it becomes a pointer. Setting it anew
        // makes each case write over the same place.
        t.iRayOffset = t.iBlockOffset + 76 + 4 * 360 + 1;
        int length = 0;
        scan_->data_loop_param(reinterpret_cast<data_ray*>(buffer_.data() + t.iRayOffset - 1), ingest_.task(),
                               reinterpret_cast<const ingest_data_header*>(buffer_.data()), state_, &t,
                               &length);
        EXPECT_EQ(length, 114);
        uint16_t seconds;
        std::memcpy(&seconds, buffer_.data() + t.iRayOffset - 1 + 10, 2);
        EXPECT_EQ(seconds, c.seconds) << c.offset_ms;
    }
}

TEST_F(Placement, ARayThatWouldPassTheCapacityIsNotWritten) {
    begin();
    ingest_moment_info& t = state_->Types[0];
    // Room for one ray less a byte at the end of the block's capacity.
    t.iUsed = t.iCapacity - 113;
    t.iRayOffset = t.iBlockOffset + 76 + 4 * 360 + t.iUsed + 1;
    // A copy of the whole buffer, so that even a partly written ray or a changed header would be
    // noticed.
    const std::vector<unsigned char> before = buffer_;
    // Neither possible result, so the 0 below must have been stored by the call.
    int length = -1;
    scan_->data_loop_param(reinterpret_cast<data_ray*>(buffer_.data() + t.iRayOffset - 1), ingest_.task(),
                           reinterpret_cast<const ingest_data_header*>(buffer_.data()), state_, &t, &length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer_, before);
    ASSERT_EQ(messages_.raised().size(), 1u);
    EXPECT_EQ(messages_.raised()[0].text, "Data_loop_param overflow");
    // One byte more room: written.
    t.iUsed -= 1;
    // Moves together with iUsed so that the two stay consistent. The 114 bytes now end exactly at
    // the capacity, which is still allowed.
    t.iRayOffset -= 1;
    scan_->data_loop_param(reinterpret_cast<data_ray*>(buffer_.data() + t.iRayOffset - 1), ingest_.task(),
                           reinterpret_cast<const ingest_data_header*>(buffer_.data()), state_, &t, &length);
    EXPECT_EQ(length, 114);
}

TEST_F(Placement, MoreRaysThanTheSweepHoldsAreNotPlaced) {
    begin();
    // Pretends that the sweep is full while slot 20 is empty: the ray is refused for the number of
    // rays, not for its slot. The read itself still reports success.
    state_->iRaysWritten = 360;
    ASSERT_EQ(read_at(20.0), 1u);
    EXPECT_EQ(block(0).entry(20), 0);
    EXPECT_EQ(state_->iBadRays, 1);
    ASSERT_EQ(messages_.raised().size(), 1u);
    EXPECT_EQ(messages_.raised()[0].text, "Number of rays overflow");
}

TEST_F(Placement, UnplacedRaysAreCountedAndTimed) {
    geometry(360, 10, 21); // 10 to 30 degrees
    begin();
    rig().dsp.ray_ms = 400.02;
    // Azimuth 0 is slot 350 counted from slot 10, outside the 21 slots. From the first to the last
    // of 51 rays there are 50 intervals, 50 * 400.02 = 20001 ms, which is the bound on iBadMs.
    for (int i = 0; i < 51; ++i) ASSERT_EQ(read_at(0.0), 1u);
    EXPECT_EQ(state_->iBadRays, 51);
    EXPECT_GE(state_->iBadMs, 20001u);
    ASSERT_EQ(read_at(15.0), 1u); // a placement restarts the count
    EXPECT_EQ(state_->iBadRays, 0);
}

TEST_F(Placement, SweepsStartInDifferentSeconds) {
    rig().usec += 300000; // 0.3 s into a second
    begin(1);
    rig().forget();
    begin(2);
    // 700 ms remain to the next full second, waited for in seven sleeps of 100 ms.
    EXPECT_EQ(rig().count("qor_microSleep"), 7);
    ymds_time first{};
    std::memcpy(&first, buffer_.data() + 12, sizeof first);
    // The second sweep has rewritten the header, so this is its start: the second after the one in
    // which the first sweep began.
    EXPECT_EQ(first.isec, 1u);
    rig().forget();
    // A full second has passed since the last start, so the next sweep may begin without waiting.
    rig().usec += 1000000;
    begin(3);
    EXPECT_EQ(rig().count("qor_microSleep"), 0);
}

} // namespace
