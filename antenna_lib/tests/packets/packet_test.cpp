// Pedestal packets built by an encoder of the 7-bit value forms, decoded
// into the real segment; the angle and INU jump checks.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <vector>

#include "ant_packet.h"
#include "ant_query.h"
#include "../support/ant_sandbox.hpp"
#include "binary_angles.h"
#include "qor_ipc.h"

namespace zarn::antenna::test {
namespace {

// Feeds hand-built pedestal packets to AntInsertPacket and reads the result back from the segment
// and its two history rings. The put_ helpers spread values over 7-bit bytes, and expected angles
// pass through the same 14-bit cut before they are compared. The jump checks skip the packets and
// call the insert functions directly with rising times. Message codes raised on the way are
// gathered in one list by a hook that the fixture installs and removes.
std::vector<uint32_t>& raised() {
    static std::vector<uint32_t> codes;
    return codes;
}
// The slot bits are masked off so that a raised code compares equal to ANTENNA_FACILITY | number.
int record_code(uint32_t code, uint32_t, va_list*) {
    raised().push_back(code & ~MESSAGE_SLOT_MASK);
    return 1;
}

// The encoder: what the pedestal puts on the line.
void put_word(std::vector<uint8_t>& p, int at, uint16_t w) {
    // Bits 2-8 go into the first byte and bits 9-15 into the second; bits 0 and 1 are lost, and
    // the top bit of both bytes stays clear. For 455 * 4 = 1820 the bytes are 0x47 and 3, since 3
    // * 128 + 71 = 455.
    p[at] = (w >> 2) & 0x7f;
    p[at + 1] = (w >> 9) & 0x7f;
}
void put_angle(std::vector<uint8_t>& p, int at, double deg) {
    put_word(p, at, static_cast<uint16_t>(iBin2FromFDeg(deg) & 0xfffc));
}
void put_rate(std::vector<uint8_t>& p, int at, int count) {
    // Times four lifts the count above the two bits that put_word drops. A negative count wraps
    // into two's complement: -910 * 4 = -3640 is sent as 0xF1C8.
    put_word(p, at, static_cast<uint16_t>(count * 4));
}
void put_position(std::vector<uint8_t>& p, int at, uint32_t v) {
    // Keeps the upper 21 bits of a 32-bit angle, lowest group first. One step is 360 / 2^21, about
    // 0.00017 degrees, which is why positions are compared to 1e-3.
    p[at] = (v >> 11) & 0x7f;
    p[at + 1] = (v >> 18) & 0x7f;
    p[at + 2] = (v >> 25) & 0x7f;
}
double deg_of(double deg) { // what the 14 bits keep of an angle
    return fPDegFromBin2(static_cast<uint16_t>(iBin2FromFDeg(deg) & 0xfffc));
}

class Packets : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
        g_ = antGlobal_c;
        reset_rings();
        // The receive daemon's view: it inserts the angles.
        saved_type_ = antClient_c.itype;
        antClient_c.itype = ANT_RCV0;
        // Both counts live in the client record, not in the rings, so reset_rings() does not clear
        // them. A count left from before would shift the sample at which a jump is reported.
        antClient_c.iangle_check_count = 0;
        antClient_c.iinu_check_count = 0;
        ant_manual_setup& s = g_->setup;
        s.iAngleSource = 0;
        s.fazvelmax = 10.0f;
        s.felvelmax = 10.0f;
        // The decoded siggen value is this maximum minus the packet's byte: 30 gives 70 and 1
        // gives 99.
        s.isiggen_max = 100;
        s.status_radiate.lhigh = 1;
        // With lhigh 0 a clear bit means active, so a status byte of zero reads as local on and
        // radiate off.
        s.status_local.lhigh = 0;
        getbtime(&t_);
        raised().clear();
        qor_establish_opt(record_code, "packet-test", 0);
    }
    void TearDown() override {
        // The hook comes out first, so messages from the rest of the teardown no longer land in
        // the list.
        qor_establish_opt(nullptr, "packet-test", 0);
        antClient_c.itype = saved_type_;
        AntSandboxTest::TearDown();
    }
    // The rings as the first power-up leaves them, empty.
    void reset_rings() {
        auto* position = reinterpret_cast<rtvec_ring*>(g_->rt_position);
        // Six values a point: azimuth, elevation, their two velocities, then a second pair of
        // angles. The ship ring below holds twelve, and both type tables need one entry per value.
        rtvecInitFirst(position, 200, 6);
        position->bucket = 20;
        const uint8_t position_types[6] = {1, 3, 0, 0, 1, 3};
        std::memcpy(position->types, position_types, sizeof position_types);
        auto* ship = reinterpret_cast<rtvec_ring*>(g_->rt_ship);
        rtvecInitFirst(ship, 200, 12);
        ship->bucket = 20;
        const uint8_t ship_types[12] = {2, 0, 2, 0, 1, 0, 2, 2, 0, 0, 0, 0};
        std::memcpy(ship->types, ship_types, sizeof ship_types);
    }
    // v has to hold as many values as a point of the position ring.
    std::vector<double> position(uint32_t t) {
        std::vector<double> v(6);
        ant_get_rtpedx(v.data(), t);
        return v;
    }
    ant_global* g_ = nullptr;
    uint32_t saved_type_ = 0;
    uint32_t t_ = 0;
};

TEST_F(Packets, StandardLayoutAnglesRatesAndStatus) {
    std::vector<uint8_t> p(13, 0);
    p[0] = 0x82;
    put_angle(p, 1, 90.0);
    put_angle(p, 3, 10.0);
    put_rate(p, 5, 455);  // 10 deg/s
    put_rate(p, 7, -910); // -20 deg/s
    p[9] = 0x01;          // radiate (active high), local bit clear (active low)
    p[10] = 0x22;         // pulse-width code 3
    // 0x52 >> 4 is 5, the run mode, and the remaining 0x02 is the siggen bit.
    p[11] = 0x52;         // run mode 5, siggen bit
    p[12] = 30;
    AntInsertPacket(p.data(), t_, 2, 13);
    EXPECT_EQ(g_->ipacket_time, t_);
    EXPECT_EQ(g_->ipos_time, t_);
    const auto v = position(t_);
    EXPECT_NEAR(v[0], deg_of(90.0), 1e-9);
    EXPECT_NEAR(v[1], deg_of(10.0), 1e-9);
    // One count is 360 / 16384 deg/s, so 455 reads 9.998 and -910 reads -19.995.
    EXPECT_NEAR(v[2], 455 * 360.0 / 16384, 1e-9);
    EXPECT_NEAR(v[3], -910 * 360.0 / 16384, 1e-9);
    // This packet carries one azimuth, and without a ship reference the second one equals it.
    EXPECT_EQ(v[4], v[0]);
    EXPECT_EQ(g_->istat_word & 0x20001u, 0x20001u);
    EXPECT_EQ(g_->ipwbw, 3);
    EXPECT_EQ(g_->irstmode, 5);
    EXPECT_EQ(g_->isiggen, 70);
    EXPECT_EQ(g_->packet_slot.ivalue, ANT_RECEIVED_PACKET);
    EXPECT_EQ(g_->packet_slot.ilength, 13);

    // Format 3 always leaves 0x400; without the right to insert angles only the status moves.
    antClient_c.itype = ANT_CLI;
    std::vector<uint8_t> s(7, 0);
    AntInsertPacket(s.data(), t_ + 100, 3, 7);
    EXPECT_NE(g_->istat_word & 0x400u, 0u);
    EXPECT_EQ(g_->istat_word & 0x20001u, 0x1u);
    // Still the time of the first packet, although the second came 100 ms later.
    EXPECT_EQ(g_->ipos_time, t_);
}

TEST_F(Packets, ShortAndSharedLayouts) {
    // Format 3: angles only, velocities from the history 500 ms back.
    std::vector<uint8_t> p(7, 0);
    put_angle(p, 1, 100.0);
    put_angle(p, 3, 2.0);
    AntInsertPacket(p.data(), t_, 3, 7);
    put_angle(p, 1, 101.0);
    AntInsertPacket(p.data(), t_ + 500, 3, 7);
    auto v = position(t_ + 500);
    EXPECT_NEAR(v[0], deg_of(101.0), 1e-9);
    // One degree in 500 ms makes 2 deg/s. The elevation did not move, so its velocity is exactly
    // zero.
    EXPECT_NEAR(v[2], 2.0 * (deg_of(101.0) - deg_of(100.0)), 0.02);
    EXPECT_EQ(v[3], 0.0);
    // Formats 4 and 5 read the standard layout.
    for (int format : {4, 5}) {
        std::vector<uint8_t> q(13, 0);
        put_angle(q, 1, 200.0 + format);
        put_rate(q, 5, 91);
        q[12] = 1;
        // Starting from an empty ring, the position read back can come from this format's packet
        // alone.
        reset_rings();
        const uint32_t t = t_ + 1000 * static_cast<uint32_t>(format);
        AntInsertPacket(q.data(), t, format, 13);
        v = position(t);
        EXPECT_NEAR(v[0], deg_of(200.0 + format), 1e-9) << format;
        EXPECT_NEAR(v[2], 91 * 360.0 / 16384, 1e-9) << format;
        EXPECT_EQ(g_->isiggen, 99) << format;
    }
}

TEST_F(Packets, InuAndDdqzFormats) {
    std::vector<uint8_t> p(46, 0);
    put_angle(p, 2, 45.0);
    put_angle(p, 4, 5.0);
    put_angle(p, 6, 46.0);
    put_angle(p, 8, 6.0);
    put_angle(p, 10, -2.0); // pitch
    put_angle(p, 12, 3.0);  // roll
    put_angle(p, 14, 270.0);
    put_position(p, 32, iBin4FromFDeg(40.5));
    put_position(p, 35, iBin4FromFDeg(-105.25));
    put_rate(p, 38, 123);                            // metres
    put_word(p, 40, static_cast<uint16_t>(400 * 4)); // 400 counts of 0.01 m/s
    p[22] |= 1;
    p[44] |= 1;
    // In centimetres, while the packet sends metres: 123 + 2.50 gives the 125.5 expected below.
    g_->setup.inu_height_offset = 250;
    AntInsertPacket(p.data(), t_, 1, 46);
    double ship[12];
    ant_get_rtship(ship, t_);
    EXPECT_NEAR(ship[0], fDegFromBin2(static_cast<uint16_t>(iBin2FromFDeg(-2.0) & 0xfffc)), 1e-9);
    EXPECT_NEAR(ship[2], fDegFromBin2(static_cast<uint16_t>(iBin2FromFDeg(3.0) & 0xfffc)), 1e-9);
    EXPECT_NEAR(ship[4], deg_of(270.0), 1e-9);
    EXPECT_NEAR(ship[6], 40.5, 1e-3);
    EXPECT_NEAR(ship[7], -105.25, 1e-3);
    EXPECT_NEAR(ship[8], 125.5, 1e-9);
    EXPECT_NEAR(ship[9], 4.0, 1e-9);
    // The two bits set in p[22] and p[44] come out together as bits 3 and 5 of the fault word.
    EXPECT_EQ(g_->iinu_faults, 0x28);
    EXPECT_EQ(g_->iship_time, t_);
    // The INU layout sends its own second azimuth at byte 6, so here slot 4 differs from slot 0.
    EXPECT_NEAR(position(t_)[4], deg_of(46.0), 1e-9);

    std::vector<uint8_t> d(23, 0);
    d[15] = 0x4c; // q: bits 6, 3, 2
    d[16] = 0x31; // r: bits 4-5 = 3, bit 0
    d[18] = 0x0d; // polar 5 and bit 3
    d[19] = 1;
    d[22] = 2;
    AntInsertPacket(d.data(), t_ + 100, 6, 23);
    EXPECT_EQ(g_->ddqz_state[1], 1u);
    EXPECT_EQ(g_->ddqz_state[2], 1u);
    EXPECT_EQ(g_->ddqz_state[6], 1u);
    EXPECT_EQ(g_->ddqz_state[11], 1u);
    EXPECT_EQ(g_->ddqz_state[12], 1u);
    EXPECT_EQ(g_->ddqz_state[17], 3u);
    EXPECT_EQ(g_->ipolar, 5);
    EXPECT_NE(g_->istat_word & 0x8000000u, 0u);
    // The frequency runs over bytes 19 to 22, seven bits each with the lowest first, so d[22] is
    // shifted by 3 * 7 = 21.
    EXPECT_EQ(g_->isiggen_freq, 1 + (2 << 21));
}

TEST_F(Packets, ShortPacketsAreDropped) {
    // Each length is one byte short of what its format needs: 46, 23, 13 or 7.
    const struct { int format, length; } cases[] = {{1, 45}, {6, 22}, {2, 12}, {4, 12}, {5, 12}, {3, 6}};
    for (const auto& c : cases) {
        // Filled with ones, so that a packet decoded in spite of its length would leave traces in
        // the status word; the packet time is preset to 7 for the same purpose.
        std::vector<uint8_t> p(static_cast<std::size_t>(c.length), 0x7f);
        g_->ipacket_time = 7;
        g_->istat_word = 0;
        AntInsertPacket(p.data(), t_, c.format, c.length);
        EXPECT_EQ(g_->ipacket_time, 7u) << c.format;
        EXPECT_EQ(g_->istat_word, 0u) << c.format;
    }
}

// Samples 60 ms apart: the check looks 100 ms back, between two points.
TEST_F(Packets, AngleJumpReportsOncePerRun) {
    const uint16_t ten = iBin2FromFDeg(10.0), twenty = iBin2FromFDeg(20.0), wrap = iBin2FromFDeg(359.9);
    uint32_t t = t_;
    for (int i = 0; i < 16; ++i) ASSERT_EQ(AntInsertPosition(ten, 0, ten, 0, 0, 0, t += 60), 1);
    // Steady samples raise the count to 10, where it stays. Below that a jump raises nothing.
    EXPECT_EQ(antClient_c.iangle_check_count, 10);
    AntInsertPosition(twenty, 0, twenty, 0, 0, 0, t += 60);
    EXPECT_EQ(antClient_c.iangle_check_count, 11);
    EXPECT_EQ(raised(), std::vector<uint32_t>{ANTENNA_FACILITY | 0x26});
    // 100 ms back still lies before the step for a sample or so, which holds the count at 11
    // without a second report. Once the history agrees again the count drops to 0 and 0x29
    // follows.
    for (int i = 0; i < 6 && antClient_c.iangle_check_count != 0; ++i) {
        AntInsertPosition(twenty, 0, twenty, 0, 0, 0, t += 60);
        EXPECT_TRUE(antClient_c.iangle_check_count == 11 || antClient_c.iangle_check_count == 0);
    }
    EXPECT_EQ(raised(), (std::vector<uint32_t>{ANTENNA_FACILITY | 0x26, ANTENNA_FACILITY | 0x29}));
    // Through north is a small step, not a jump; a jump of reference moves the history.
    for (int i = 0; i < 6; ++i) AntInsertPosition(wrap, 0, wrap, 0, 0, 0, t += 60);
    const int before = antClient_c.iangle_check_count;
    // The two steps below must keep the count under 10, where it would stop growing and the + 1
    // and + 2 would fail.
    ASSERT_LT(before, 8);
    AntInsertPosition(iBin2FromFDeg(0.1), 0, iBin2FromFDeg(0.1), 0, 0, 0, t += 60);
    EXPECT_EQ(antClient_c.iangle_check_count, before + 1);
    // The angles and the reference both turn by 30 degrees, so the step is accounted for and the
    // count goes on rising.
    AntInsertPosition(iBin2FromFDeg(30.1), 0, iBin2FromFDeg(30.1), 0, iBin2FromFDeg(30.0), 0, t += 60);
    EXPECT_EQ(antClient_c.iangle_check_count, before + 2);
    EXPECT_EQ(raised().size(), 2u);

    // A plain client may not insert angles: the call returns 0.
    antClient_c.itype = ANT_CLI;
    EXPECT_EQ(AntInsertPosition(ten, 0, ten, 0, 0, 0, t += 60), 0);
}

TEST_F(Packets, InuJumpCheck) {
    uint32_t t = t_;
    double p[12] = {1, 0, 2, 0, 0.2, 0, 40, -105, 100, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        // 0.2 and 359.8 lie 0.4 degrees apart through north; taken as plain numbers they would be
        // a jump on each sample.
        p[4] = i % 2 == 0 ? 0.2 : 359.8; // heading through north
        ASSERT_EQ(AntInsertRtship(p, t += 60), 1);
    }
    EXPECT_EQ(antClient_c.iinu_check_count, 10);
    p[0] = 5; // pitch jumps
    AntInsertRtship(p, t += 60);
    EXPECT_EQ(raised(), std::vector<uint32_t>{ANTENNA_FACILITY | 0x1f});
    // The same course as with the angles: one report at the jump, then 0x20 when the count returns
    // to 0.
    for (int i = 0; i < 6 && antClient_c.iinu_check_count != 0; ++i) AntInsertRtship(p, t += 60);
    EXPECT_EQ(raised(), (std::vector<uint32_t>{ANTENNA_FACILITY | 0x1f, ANTENNA_FACILITY | 0x20}));
    EXPECT_EQ(g_->iship_time, t);
}

} // namespace
} // namespace zarn::antenna::test
