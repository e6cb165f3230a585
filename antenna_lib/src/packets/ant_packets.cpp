// The pedestal's status packets and the points of other angle sources.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <libintl.h>

#include "ant_cmd.h"
#include "ant_log.h"
#include "ant_packet.h"
#include "ant_query.h"
#include "binary_angles.h"
#include "detail/messages.hpp"

namespace {

namespace msg = zarn::antenna::msg;

// Decodes pedestal packets and angles from other sources into the shared antenna state and the
// time-stamped position and ship histories. A packet is checked for length and recorded; its
// angles are stored only if this client is the configured angle source, while its status bits are
// decoded either way. Angles from other callers go through insert_angles under the same source
// test. New samples are compared with older history before they are stored, and a jump is reported
// but does not stop the insertion. The run counters for those reports live in the client state.
const char* tr(const char* text) {
    return dgettext("ostrane-wr-common-", text);
}

// One more than the highest index read for the format: format 1 reads up to p[45], 6 up to p[22],
// 3 up to p[6] and the rest up to p[12]. Raise the value when a decoder reads further.
int min_length(int format) {
    switch (format) {
    case 1:
        return 46;
    case 6:
        return 23;
    case 3:
        return 7;
    default:
        return 13;
    }
}

// Joins two 7-bit bytes, low one first, into 14 bits at the top of a 16-bit word. Bytes 0x00, 0x40
// give 0x8000, and the smallest step is 4. The top bit of each byte must be clear: in p[0] it
// would run into the bits of p[1].
uint16_t word(const uint8_t* p) {
    return static_cast<uint16_t>((p[1] << 9) | (p[0] << 2));
}
uint16_t angle(const uint8_t* p) {
    return word(p);
}
double rate(const uint8_t* p) {
    // The cast makes the top bit the sign, and the division by 4 is exact because the two low bits
    // are zero. Bytes 0x00, 0x01 give 512 / 4 = 128 counts, or 2.8125 degrees.
    const int c = static_cast<int16_t>(word(p)) / 4;
    return c * 360.0 / 16384.0;
}
int16_t masked(const uint8_t* p) {
    // Like word, but without the lowest bit of p[0], which in some of these fields carries a fault
    // flag that AntInsertPacket reads separately.
    return static_cast<int16_t>((p[1] << 9) | ((p[0] << 2) & 0x1F8));
}
double masked_rate(const uint8_t* p) {
    return (masked(p) / 4) * 360.0 / 16384.0;
}
double velocity(const uint8_t* p) {
    // The smallest step of masked is 8, so the result moves in steps of 0.02.
    return masked(p) * 0.0025;
}
double height(const uint8_t* p) {
    // Integer division: a signed whole number from -8192 to 8191.
    return static_cast<int16_t>(word(p)) / 4;
}
double position(const uint8_t* p) {
    // Three 7-bit bytes, low one first, fill the top 21 bits of a 32-bit binary angle; p[2] = 0x40
    // gives 0x80000000.
    const uint32_t v = (uint32_t{p[0]} << 11) | (uint32_t{p[1]} << 18) | (uint32_t{p[2]} << 25);
    return fDegFromBin4(v);
}

double fold(double x) {
    return fDegFromBin2(iBin2FromFDeg(x));
}
// One turn is enough for the difference of two angles that lie within the same turn: 359 - 1 = 358
// becomes -2.
double fold_once(double d) {
    if (d > 180.0) return d - 360.0;
    if (d < -180.0) return d + 360.0;
    return d;
}

// lhigh gives the sense of the input: when it is zero, a cleared packet bit sets the flag.
// packet_bit may be any nonzero mask result, and an inactive input clears the flag.
void set_bit(uint32_t& w, uint32_t bit, int packet_bit, const dqz_status_def& def) {
    const bool active = (packet_bit != 0) == (def.lhigh != 0);
    if (active)
        w |= bit;
    else
        w &= ~bit;
}

void ant_decode_status_pair(ant_global* g, uint8_t s0, uint8_t s1) {
    const ant_manual_setup& s = g->setup;
    // Starts from the current word so that flags these two bytes don't carry keep their state.
    uint32_t w = g->istat_word;
    set_bit(w, 0x4, s0 & 0x40, s.status_low_airflow);
    set_bit(w, 0x8, s0 & 0x20, s.status_low_wgp);
    set_bit(w, 0x10000, s0 & 0x10, s.status_servo_power);
    set_bit(w, 0x1, s0 & 0x08, s.status_local);
    set_bit(w, 0x10, s0 & 0x04, s.status_interlock_open);
    set_bit(w, 0x20, s0 & 0x02, s.status_standby);
    set_bit(w, 0x20000, s0 & 0x01, s.status_radiate);
    set_bit(w, 0x80, s1 & 0x40, s.status_shutdown);
    set_bit(w, 0x40000, s1 & 0x10, s.status_tr_power);
    set_bit(w, 0x2, s1 & 0x08, s.status_trlocal);
    set_bit(w, 0x200, s1 & 0x04, s.status_calib_az);
    set_bit(w, 0x40, s1 & 0x01, s.status_mag_current);
    g->istat_word = w;
    // Bit 5 of s1 becomes bit 0 and bit 1 stays in place, giving 0 to 3: s1 = 0x22 gives 3.
    g->ipwbw = static_cast<int16_t>(((s1 >> 5) & 1) | (s1 & 0x02));
}

void ant_decode_siggen_pair(ant_global* g, uint8_t g0, uint8_t g1) {
    const ant_manual_setup& s = g->setup;
    uint32_t w = g->istat_word;
    set_bit(w, 0x400, g0 & 0x08, s.status_calib_el);
    set_bit(w, 0x100, g0 & 0x04, s.status_sigfault);
    set_bit(w, 0x800000, g0 & 0x02, s.status_siggen);
    set_bit(w, 0x1000000, g0 & 0x01, s.status_sigcw);
    g->istat_word = w;
    g->irstmode = g0 >> 4;
    // The byte counts down from the maximum: 0 gives isiggen_max itself.
    g->isiggen = s.isiggen_max - g1;
}

void decode_ddqz(ant_global* g, const uint8_t* p) {
    const uint8_t q = p[15], r = p[16], pp = p[17];
    // Entry 0 is left as it was; the code below fills 1 to 17.
    uint32_t* d = g->ddqz_state;
    auto b = [](uint8_t v, int n) { return static_cast<uint32_t>((v >> n) & 1); };
    d[1] = b(q, 6);
    d[2] = b(q, 3);
    d[3] = b(pp, 6);
    d[4] = b(q, 1);
    d[5] = (q >> 4) & 3;
    // Entries 2, 6 and 12 share bits 2 and 3 of q. Bit 3 alone gives 1, 1, 0; bit 2 alone gives 0,
    // 1, 1; neither gives 0, 0, 1.
    d[6] = (b(q, 2) | b(q, 3)) != 0 ? 1 : 0;
    d[7] = b(r, 3);
    d[8] = b(r, 2);
    d[9] = b(pp, 4);
    d[10] = b(pp, 2);
    d[11] = r & 3;
    d[12] = (b(q, 3) != 0 && b(q, 2) == 0) ? 0 : 1;
    d[13] = b(q, 0);
    d[14] = b(r, 6);
    d[15] = b(pp, 5);
    d[16] = b(pp, 3);
    d[17] = (r >> 4) & 3;
    const uint8_t polar = p[18];
    g->ipolar = static_cast<int16_t>(polar & 7);
    // This flag is taken as sent, with no configured sense as in set_bit.
    if ((polar & 8) != 0)
        g->istat_word |= 0x8000000;
    else
        g->istat_word &= ~0x8000000u;
    // Four 7-bit bytes, low one first: 0, 1, 0, 0 gives 128.
    g->isiggen_freq = static_cast<int32_t>(uint32_t{p[19]} | (uint32_t{p[20]} << 7) |
                                           (uint32_t{p[21]} << 14) | (uint32_t{p[22]} << 21));
}

// Needs point[0] and point[1] already set and fills the rates in point[2] and point[3]. The change
// over 500 time units is doubled to give the change over 1000: 10 now and 9 before gives about 2.
// Folding keeps a crossing of north from looking like a full turn.
void ant_history_velocity(double point[6], uint32_t btime) {
    double old[6] = {};
    rtvecLookupPoint(&antClient_c.position, btime - 500, old);
    point[2] = 2.0 * fold(point[0] - old[0]);
    point[3] = 2.0 * fold(point[1] - old[1]);
}

// The run counter: one report when a bad run begins after ten good samples,
// one when it ends.
void count_run(int32_t& counter, bool bad, message_code bad_code, message_code ok_code, const char* text) {
    // Values 0 to 9 count good samples in a row, 10 means armed and 11 means inside a reported bad
    // run. A bad sample before 10 starts the count again without a report. With a null text the
    // state still moves, but nothing is signalled.
    if (bad) {
        if (counter == 10) {
            if (text != nullptr) qor_signal_va(bad_code, 1, text);
            counter = 11;
        } else if (counter < 10) {
            counter = 0;
        }
    } else {
        if (counter >= 11) {
            if (text != nullptr) qor_signal_va(ok_code, 1, text);
            counter = 0;
        } else if (counter < 10) {
            counter += 1;
        }
    }
}

// Must run before the new point is inserted. Without an old point to compare, the counter is left
// alone.
void ant_check_angle_jump(double az2, double el2, uint32_t btime) {
    const ant_global* g = antGlobal_c;
    double old[6];
    if (ant_get_rtpedx(old, btime - 100) != 0) return;
    const double daz = fold_once(az2 - old[4]), del = fold_once(el2 - old[5]);
    // The limit scales with the configured top speed: 20 gives 20 * 1.5 * 0.101 = 3.03 degrees.
    const bool bad = std::fabs(daz) > g->setup.fazvelmax * 1.5 * 0.101 ||
                     std::fabs(del) > g->setup.felvelmax * 1.5 * 0.101;
    char text[200];
    const int n =
        std::snprintf(text, sizeof text, tr("%4.2f,%4.2f was %4.2f,%4.2f"), az2, el2, old[4], old[5]);
    count_run(antClient_c.iangle_check_count, bad, msg::kBadAngle, msg::kAnglesOk, n >= 0 ? text : nullptr);
}

void insert_position(ant_global* g, const double point[6], uint32_t btime) {
    // The point goes in before its time is published, so ipos_time refers to a point already
    // handed to the history.
    rtvecInsertPoint(&antClient_c.position, btime, point);
    g->ipos_time = btime;
}

int insert_angles(int az, int el, int az2, int el2, int jaz, int jel, const float* vel, uint32_t btime) {
    ant_global* g = antGlobal_c;
    if (g == nullptr || !lAntCanInsertAngles()) return 0;
    // The jump is applied to the history before the velocity and the jump check read it. The two
    // rate slots get 0, as a shift in angle does not change a speed.
    if (jaz != 0 || jel != 0) {
        const double ja = fDegFromBin2(static_cast<uint16_t>(jaz)),
                     je = fDegFromBin2(static_cast<uint16_t>(jel));
        const double offsets[6] = {ja, je, 0, 0, ja, je};
        rtvecJumpData(&antClient_c.position, offsets);
    }
    // The casts keep the low 16 bits, so negative binary angles wrap: -16384 becomes 49152.
    double p[6] = {fPDegFromBin2(static_cast<uint16_t>(az)),  fElDegFromBin2(static_cast<uint16_t>(el)), 0, 0,
                   fPDegFromBin2(static_cast<uint16_t>(az2)), fElDegFromBin2(static_cast<uint16_t>(el2))};
    if (vel != nullptr) {
        p[2] = vel[0];
        p[3] = vel[1];
    } else {
        ant_history_velocity(p, btime);
    }
    ant_check_angle_jump(p[4], p[5], btime);
    insert_position(g, p, btime);
    if (g->setup.lLogDataAnt != 0) {
        char text[120];
        std::snprintf(text, sizeof text, "BTime:%10.10u, A:%6.2f, E:%5.2f", btime, p[0], p[1]);
        antWriteLog(text);
    }
    return 1;
}

} // namespace

// Only the client type that matches the configured angle source may insert; an unknown source
// admits none.
extern "C" int lAntCanInsertAngles(void) noexcept {
    const ant_global* g = antGlobal_c;
    if (g == nullptr) return 0;
    const uint32_t t = antClient_c.itype;
    switch (g->setup.iAngleSource) {
    case 0:
        return t == ANT_RCV0 || t == ANT_RCV1;
    case 1:
        return t == ANT_DQZ;
    case 2:
        return t == ANT_QSM;
    default:
        return 0;
    }
}

extern "C" void AntInsertPacket(const uint8_t* p, uint32_t btime, int format, int length) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || p == nullptr || length < min_length(format)) return;
    // Set for each accepted packet, also when this client may not insert its angles.
    g->ipacket_time = btime;
    // The history entry is cut to its text size, while the binary log gets the full packet.
    const int kept = length > ANT_HISTORY_TEXT ? ANT_HISTORY_TEXT : length;
    antMakeHistoryEntry(reinterpret_cast<const char*>(p), kept, ANT_RECEIVED_PACKET, &g->packet_slot);
    if (g->setup.lLogPacketsAnt != 0) antWriteLogBinary(":", p, length);
    if (lAntCanInsertAngles()) {
        double pt[6];
        double head = 0, roll = 0, pitch = 0;
        if (format == 1) {
            pt[0] = fPDegFromBin2(angle(p + 2));
            pt[1] = fElDegFromBin2(angle(p + 4));
            pt[4] = fPDegFromBin2(angle(p + 6));
            pt[5] = fElDegFromBin2(angle(p + 8));
            pt[2] = rate(p + 16);
            pt[3] = rate(p + 18);
            pitch = fDegFromBin2(angle(p + 10));
            roll = fDegFromBin2(angle(p + 12));
            head = fPDegFromBin2(angle(p + 14));
            // With this bit set, latitude and longitude come from the setup instead of the packet.
            // The same bit also raises fault 0x02 below.
            const bool fixed = (p[40] & 1) != 0;
            // Each angle is followed by its rate, then come latitude, longitude, height and three
            // velocities. AntInsertRtship relies on the same places for pitch, roll and heading:
            // 0, 2 and 4.
            double ship[12] = {pitch,
                               masked_rate(p + 20),
                               roll,
                               masked_rate(p + 22),
                               head,
                               masked_rate(p + 24),
                               fixed ? fDegFromBin4(g->setup.ilat) : position(p + 32),
                               fixed ? fDegFromBin4(g->setup.ilon) : position(p + 35),
                               height(p + 38) + g->setup.inu_height_offset / 100.0,
                               velocity(p + 40),
                               velocity(p + 42),
                               velocity(p + 44)};
            // Built from zero for each packet, so a fault disappears once its bit is clear.
            uint16_t faults = 0;
            if ((p[22] & 1) != 0) faults |= 0x20;
            if ((p[24] & 1) != 0) faults |= 0x80;
            if ((p[40] & 1) != 0) faults |= 0x02;
            if ((p[44] & 1) != 0) faults |= 0x08;
            g->iinu_faults = faults;
            rtvecInsertPoint(&antClient_c.ship, btime, ship);
            g->iship_time = btime;
        } else if (format == 3) {
            // This short format has one angle pair and no rates, so the pair is used twice and the
            // velocity comes from the history.
            pt[0] = fPDegFromBin2(angle(p + 1));
            pt[1] = fElDegFromBin2(angle(p + 3));
            pt[4] = pt[0];
            pt[5] = pt[1];
            ant_history_velocity(pt, btime);
        } else {
            pt[0] = fPDegFromBin2(angle(p + 1));
            pt[1] = fElDegFromBin2(angle(p + 3));
            pt[2] = rate(p + 5);
            pt[3] = rate(p + 7);
            pt[4] = pt[0];
            pt[5] = pt[1];
        }
        ant_check_angle_jump(pt[4], pt[5], btime);
        insert_position(g, pt, btime);
        const bool ant = g->setup.lLogDataAnt != 0, inu = format == 1 && g->setup.lLogDataINU != 0;
        // An empty text after the cases below means that neither log option applies.
        char text[200] = {};
        if (ant && inu)
            std::snprintf(text, sizeof text,
                          tr("BTime=%10.10u, Az=%6.2f, El=%5.2f, Head=%6.2f, Roll=%5.2f, Pitch=%5.2f"), btime,
                          pt[0], pt[1], head, roll, pitch);
        else if (ant)
            std::snprintf(text, sizeof text, tr("BTime=%10.10u, Az=%6.2f, El=%5.2f"), btime, pt[0], pt[1]);
        else if (inu)
            std::snprintf(text, sizeof text, tr("BTime=%10.10u, Head=%6.2f, Roll=%5.2f, Pitch=%5.2f"), btime,
                          head, roll, pitch);
        if (text[0] != '\0') antWriteLog(text);
    }
    // Runs for each accepted packet, whatever the angle source. The case must match the format,
    // since the status bytes sit at different offsets.
    switch (format) {
    case 3:
        ant_decode_status_pair(g, p[5], p[6]);
        // Format 3 lacks the byte that normally drives this flag, so it is set outright, after the
        // status pair has stored the word.
        g->istat_word |= 0x400;
        break;
    case 1:
        ant_decode_status_pair(g, p[26], p[27]);
        ant_decode_siggen_pair(g, p[28], p[29]);
        break;
    case 6:
        ant_decode_status_pair(g, p[9], p[10]);
        ant_decode_siggen_pair(g, p[11], p[12]);
        decode_ddqz(g, p);
        break;
    default:
        ant_decode_status_pair(g, p[9], p[10]);
        ant_decode_siggen_pair(g, p[11], p[12]);
        break;
    }
}

extern "C" int AntInsertPosition(int az, int el, int az2, int el2, int jaz, int jel,
                                 uint32_t btime) noexcept {
    // The null velocity makes insert_angles derive the rates from the history.
    return insert_angles(az, el, az2, el2, jaz, jel, nullptr, btime);
}

extern "C" int AntInsertPosAndVel(int az, int el, int az2, int el2, int jaz, int jel, float vaz, float vel,
                                  uint32_t btime) noexcept {
    const float v[2] = {vaz, vel};
    return insert_angles(az, el, az2, el2, jaz, jel, v, btime);
}

extern "C" int AntInsertRtship(const double point[12], uint32_t btime) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || point == nullptr || !lAntCanInsertAngles()) return 0;
    double old[12];
    // With no ship point from 100 time units earlier, the check is skipped and the new point is
    // still stored.
    if (ant_get_rtship(old, btime - 100) == 0) {
        // Only heading is folded, as it can pass north: 0.5 against 359.5 differs by 1, not 359.
        const bool bad = std::fabs(point[0] - old[0]) > 1.515 || std::fabs(point[2] - old[2]) > 1.515 ||
                         std::fabs(fold_once(point[4] - old[4])) > 1.515;
        char text[200];
        const int n = std::snprintf(text, sizeof text, tr("%4.2f,%4.2f,%4.2f was %4.2f,%4.2f,%4.2f"),
                                    point[2], point[0], point[4], old[2], old[0], old[4]);
        count_run(antClient_c.iinu_check_count, bad, msg::kBadInu, msg::kInuOk, n >= 0 ? text : nullptr);
    }
    rtvecInsertPoint(&antClient_c.ship, btime, point);
    g->iship_time = btime;
    if (g->setup.lLogDataINU != 0) {
        char text[200];
        std::snprintf(text, sizeof text, tr("BTime=%10.10u, Heading=%6.2f, Roll=%5.2f, Pitch=%5.2f"), btime,
                      point[4], point[2], point[0]);
        antWriteLog(text);
    }
    return 1;
}
