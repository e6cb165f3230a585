// The read side of the antenna segment.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <libintl.h>
#include <string>

#include "ant_motion.h"
#include "ant_query.h"
#include "binary_angles.h"
#include "detail/client_state.hpp"
#include "detail/messages.hpp"
#include "qor_ipc.h"
#include "rayext.h"
#include "string_bytes.h"

namespace {

// Answers questions about the antenna segment, and holds a few small writers for chat and known
// hosts as well as a motion model of one axis. Readers that fetch the segment through busy count
// as activity, and without a segment the plain getters give zero. Positions and ship motion come
// from the rings of antClient_c through lookup, with the segment supplying the time of the newest
// sample. Packet ages, the state text and the reported mode all rest on age_of. antAxisModelUpdate
// stands apart and works only on the model passed to it.
constexpr double kRadPerDeg = 0.017453292519943278;

const char* tr(const char* word) {
    return dgettext("ostrane-wr-common-", word);
}

// The segment, counting the call as activity.
ant_global* busy() {
    ant_global* g = antGlobal_c;
    if (g != nullptr) g->iactivity += 1;
    return g;
}

std::uint32_t now_btime() {
    std::uint32_t now = 0;
    getbtime(&now);
    return now;
}

// The unsigned difference stays right when the millisecond counter wraps: stored 0xFFFFFF00 and
// now 0x100 give 0x200, or 512 ms, which then passes through btimeGrace.
std::uint32_t age_of(std::uint32_t stored, std::uint32_t now) {
    return btimeGrace(now - stored);
}

// The first n values of the ring at t, t moved back to newest when later
// than 1000 ms after it.
int lookup(const rtvec_handle* h, std::uint32_t newest, std::uint32_t t, double* values, int n) {
    if (h->ring == nullptr) {
        std::memset(values, 0, sizeof(double) * static_cast<std::size_t>(n));
        return RTVEC_EMPTY;
    }
    // The signed difference also works across a wrap of the counter. With newest at 50000, a t of
    // 50900 goes to the ring unchanged, while 51500 is replaced by 50000. A caller without a
    // segment passes t as newest, so nothing is shifted.
    if (static_cast<std::int32_t>(t - newest) > 1000) t = newest;
    const int status = rtvecLookupFirst(h, t, values, n);
    // A ring not yet made (before the first power-up) fills nothing.
    if (status == RTVEC_EMPTY) std::memset(values, 0, sizeof(double) * static_cast<std::size_t>(n));
    return status;
}

// Azimuth and elevation only: the scan engine polls them for every ray.
void azel_at(std::uint32_t t, double azel[2]) {
    const ant_global* g = antGlobal_c;
    lookup(&antClient_c.position, g != nullptr ? g->ipos_time : t, t, azel, 2);
}

// Copies min(size, width) bytes with the last of them set to NUL.
void copy_cut(char* text, int size, const char* from, int width) {
    if (text == nullptr || size < 1) return;
    // With size 4, a field holding "VOLUME" gives "VOL" and the NUL. No more than width bytes are
    // read from the field, which need not be terminated itself.
    const int n = size < width ? size : width;
    std::memcpy(text, from, static_cast<std::size_t>(n));
    text[n - 1] = '\0';
}

// handle is made at the first use and then kept. source is an address inside the segment, worked
// out once by AntGetXhData and reused, so it holds only as long as the segment stays where it is.
struct XhState {
    xh_handle* handle = nullptr;
    const void* source = nullptr;
};
XhState& xh_state() {
    static XhState state;
    return state;
}

} // namespace

namespace zarn::antenna::detail {
// Has to run when the segment's address changes; otherwise AntGetXhData would go on reading at the
// old one. The handle does not point into the segment's data area and is kept.
void forget_segment_addresses() noexcept {
    xh_state().source = nullptr;
}
} // namespace zarn::antenna::detail

extern "C" uint32_t iant_cmd(void) noexcept {
    ant_global* g = busy();
    // Bits outside the mask are hidden, so 0 can mean a bit that is off or one that is not
    // provided; iant_cmd_mask tells the two apart.
    return g != nullptr ? g->icmd_word & g->icmd_mask : 0;
}
extern "C" uint32_t iant_cmd_mask(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->icmd_mask : 0;
}
extern "C" uint32_t iant_stat(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->istat_word & g->istat_mask : 0;
}
extern "C" uint32_t iant_stat_mask(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->istat_mask : 0;
}
extern "C" uint32_t iant_stat_critical(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->istat_critical : 0;
}
extern "C" int16_t iant_polar(uint8_t* bit) noexcept {
    ant_global* g = busy();
    if (bit != nullptr) *bit = g != nullptr && (g->istat_word & 0x8000000u) != 0;
    return g != nullptr ? g->ipolar : 0;
}
extern "C" int16_t iant_polar_cmd(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->ipolar_cmd : 0;
}
extern "C" int16_t iant_pwbw(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->ipwbw : 0;
}
extern "C" int16_t iant_pw_prf_cmd(float* pw, float* prf) noexcept {
    ant_global* g = busy();
    if (pw != nullptr) *pw = g != nullptr ? g->fpw_cmd : 0.0f;
    if (prf != nullptr) *prf = g != nullptr ? g->fprf_cmd : 0.0f;
    return g != nullptr ? g->ipwbw_cmd : 0;
}
extern "C" int32_t iant_siggen(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->isiggen : 0;
}
extern "C" int32_t iant_siggen_freq(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->isiggen_freq : 0;
}
extern "C" int32_t iant_siggen_cmd(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->isiggen_cmd : 0;
}
extern "C" uint16_t AntGetInuFaults(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->iinu_faults : 0;
}
extern "C" void ant_get_siggen_limits(int32_t limits[2]) noexcept {
    ant_global* g = busy();
    if (limits == nullptr) return;
    limits[0] = g != nullptr ? g->setup.isiggen_min : 0;
    limits[1] = g != nullptr ? g->setup.isiggen_max : 0;
}
extern "C" int32_t ant_get_nst_timeout(void) noexcept {
    return antGlobal_c != nullptr ? antGlobal_c->inst_timeout : 0;
}
extern "C" void ant_get_nst_cmd(char names[4][4], uint32_t* flags) noexcept {
    ant_global* g = busy();
    for (int k = 0; k < 4 && names != nullptr; ++k) {
        std::memset(names[k], 0, 4);
        // Three letters go into four zeroed bytes, so each name ends in a NUL. Name k belongs to
        // bit k of the flags that __ant_set_nst changes.
        if (g != nullptr) std::memcpy(names[k], g->setup.sreport_sites[k], 3);
    }
    if (flags != nullptr) *flags = g != nullptr ? g->inst_flags : 0;
}
extern "C" void ant_get_pids(int32_t rcv[2], int32_t xmt[2], int32_t* log) noexcept {
    ant_global* g = busy();
    for (int c = 0; c < 2; ++c) {
        if (rcv != nullptr) rcv[c] = g != nullptr ? g->chan[c].ircv_pid : 0;
        if (xmt != nullptr) xmt[c] = g != nullptr ? g->chan[c].ixmt_pid : 0;
    }
    if (log != nullptr) *log = g != nullptr ? g->ilog_pid : 0;
}
static void activity_of(int c, int32_t* a, int32_t* b, int32_t* cc, int32_t* d) {
    ant_global* g = busy();
    int32_t* out[4] = {a, b, cc, d};
    for (int k = 0; k < 4; ++k) {
        if (out[k] != nullptr) *out[k] = g != nullptr ? g->chan[c].iactivity_counts[k] : 0;
    }
}
extern "C" void ant_get_activity(int32_t* a, int32_t* b, int32_t* c, int32_t* d) noexcept {
    activity_of(0, a, b, c, d);
}
extern "C" void ant_get_activity2(int32_t* a, int32_t* b, int32_t* c, int32_t* d) noexcept {
    activity_of(1, a, b, c, d);
}
extern "C" void ant_get_ddqz(uint32_t record[18]) noexcept {
    if (record == nullptr) return;
    if (antGlobal_c != nullptr) {
        std::memcpy(record, antGlobal_c->ddqz_state, sizeof antGlobal_c->ddqz_state);
    } else {
        std::memset(record, 0, 72);
    }
}

extern "C" float fant_ground_height(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? static_cast<float>(g->setup.ignd_hgt) : 0.0f;
}
extern "C" int lant_moving_platform(void) noexcept {
    return antGlobal_c != nullptr && antGlobal_c->setup.bMovingPlatform != 0;
}
extern "C" int lAntControllingHost(void) noexcept {
    return antGlobal_c != nullptr && antGlobal_c->setup.lControllingHost != 0;
}
extern "C" uint32_t AntGetScanGeometry(void) noexcept {
    return antGlobal_c != nullptr ? antGlobal_c->setup.iScanGeometry : 0;
}
extern "C" int lAntLibShutDown(void) noexcept {
    return antGlobal_c != nullptr ? antGlobal_c->lshutdown : 0;
}
extern "C" void ant_get_az_limits(float vel[2]) noexcept {
    ant_global* g = busy();
    if (vel == nullptr) return;
    const float v = g != nullptr ? g->setup.fazvelmax : 0.0f;
    vel[0] = -v;
    vel[1] = v;
}
extern "C" void ant_get_el_limits(float vel[2], float el[2], uint8_t* full) noexcept {
    ant_global* g = busy();
    const float v = g != nullptr ? g->setup.felvelmax : 0.0f;
    if (vel != nullptr) {
        vel[0] = -v;
        vel[1] = v;
    }
    if (el != nullptr) {
        el[0] =
            g != nullptr ? static_cast<float>(fElDegFromBin2(static_cast<uint16_t>(g->setup.ielmin))) : 0.0f;
        el[1] = g != nullptr ? static_cast<float>(fElDegFromBin2(g->setup.ielmax)) : 0.0f;
    }
    if (full != nullptr) *full = g != nullptr ? g->setup.bElevationFull : 0;
}
extern "C" void ant_get_pedestal_off(float off[3]) noexcept {
    ant_global* g = busy();
    // Offsets are stored in hundredths, so 250 comes out as 2.5; ant_get_pedestal_vel scales them
    // the same way.
    for (int k = 0; k < 3 && off != nullptr; ++k)
        off[k] = g != nullptr ? static_cast<float>(g->setup.iplatform_offset[k] * 0.01) : 0.0f;
}

extern "C" void ant_get_az_cmd(int16_t* mode, uint16_t* pos, float* vel) noexcept {
    ant_global* g = busy();
    if (mode != nullptr) *mode = g != nullptr ? g->iazmode_cmd : 0;
    if (pos != nullptr) *pos = g != nullptr ? g->iazpos_cmd : 0;
    if (vel != nullptr) *vel = g != nullptr ? g->fazvel_cmd : 0.0f;
}
extern "C" void ant_get_el_cmd(int16_t* mode, uint16_t* pos, float* vel) noexcept {
    ant_global* g = busy();
    if (mode != nullptr) *mode = g != nullptr ? g->ielmode_cmd : 0;
    if (pos != nullptr) *pos = g != nullptr ? g->ielpos_cmd : 0;
    if (vel != nullptr) *vel = g != nullptr ? g->felvel_cmd : 0.0f;
}
extern "C" void ant_get_rstmode_cmd(char* text, int size, int32_t* index) noexcept {
    ant_global* g = busy();
    if (g == nullptr) {
        if (text != nullptr && size > 0) text[0] = '\0';
        if (index != nullptr) *index = 0;
        return;
    }
    copy_cut(text, size, g->srstmode_cmd, 20);
    if (index != nullptr) *index = g->irstmode_cmd;
}

extern "C" int ant_get_rtpedx(double values[6], uint32_t t) noexcept {
    const ant_global* g = antGlobal_c;
    return lookup(&antClient_c.position, g != nullptr ? g->ipos_time : t, t, values, 6);
}
extern "C" int ant_get_rtship(double values[12], uint32_t t) noexcept {
    const ant_global* g = antGlobal_c;
    return lookup(&antClient_c.ship, g != nullptr ? g->iship_time : t, t, values, 12);
}
extern "C" void ant_get_azel_pos_btime(uint16_t* az, uint16_t* el, uint32_t t) noexcept {
    busy();
    double v[2];
    azel_at(t, v);
    if (az != nullptr) *az = iBin2FromFDeg(v[0]);
    if (el != nullptr) *el = iBin2FromFDeg(v[1]);
}
extern "C" void ant_get_azel_pos(uint16_t* az, uint16_t* el) noexcept {
    ant_get_azel_pos_btime(az, el, now_btime());
}
extern "C" void ant_get_azel_vel_btime(float* azv, float* elv, uint32_t t) noexcept {
    busy();
    double v[6];
    ant_get_rtpedx(v, t);
    if (azv != nullptr) *azv = static_cast<float>(v[2]);
    if (elv != nullptr) *elv = static_cast<float>(v[3]);
}
extern "C" void ant_get_azel_vel(float* azv, float* elv) noexcept {
    ant_get_azel_vel_btime(azv, elv, now_btime());
}
extern "C" void ant_get_azel_err(int16_t* az, int16_t* el) noexcept {
    ant_global* g = busy();
    std::uint16_t paz = 0, pel = 0;
    ant_get_azel_pos(&paz, &pel);
    std::int16_t eaz = 0, eel = 0;
    // Actual minus commanded in 16 bits gives the short way round: at 0x0010 with 0xFFF0 commanded
    // the error is 0x20. Outside position mode the error stays 0.
    if (g != nullptr && g->iazmode_cmd == 2) eaz = static_cast<std::int16_t>(paz - g->iazpos_cmd);
    if (g != nullptr && g->ielmode_cmd == 2) {
        // Elevation does not go round: the quarter turn added to both puts -90 degrees at 0, so
        // the difference is not taken across that point. Position 0xF000 against command 0x1000
        // gives 0x3000 - 0x5000 = -0x2000, 45 degrees too low. Larger differences are held to
        // 0x7fff to fit the result.
        const int d =
            static_cast<std::uint16_t>(pel + 0x4000) - static_cast<std::uint16_t>(g->ielpos_cmd + 0x4000);
        eel = static_cast<std::int16_t>(d < -0x7fff ? -0x7fff : (d > 0x7fff ? 0x7fff : d));
    }
    if (az != nullptr) *az = eaz;
    if (el != nullptr) *el = eel;
}
extern "C" void ant_get_inu_pos(double pos[3]) noexcept {
    busy();
    double v[12];
    ant_get_rtship(v, now_btime());
    if (pos == nullptr) return;
    // Values 6 and 7 change places on the way out, so pos does not follow the order of the ring.
    pos[0] = v[7];
    pos[1] = v[6];
    pos[2] = v[8];
}
extern "C" void ant_get_inu_vel(float vel[3]) noexcept {
    busy();
    double v[12];
    ant_get_rtship(v, now_btime());
    for (int k = 0; k < 3 && vel != nullptr; ++k) vel[k] = static_cast<float>(v[9 + k]);
}
extern "C" void ant_get_pedestal_vel(double vel[3], const ant_ship_point* ship) noexcept {
    ant_global* g = busy();
    if (vel == nullptr || ship == nullptr) return;
    const double* s = ship->values;
    const double rates[3] = {s[1] * kRadPerDeg, s[3] * kRadPerDeg, s[5] * kRadPerDeg};
    const double angles[3] = {s[0] * kRadPerDeg, s[2] * kRadPerDeg, s[4] * kRadPerDeg};
    double arm[3] = {};
    for (int k = 0; k < 3 && g != nullptr; ++k) arm[k] = g->setup.iplatform_offset[k] * 0.01;
    double m[9];
    velocity_matrix_compute(m, rates, angles, arm);
    // The ship's turning moves the pedestal at the end of its arm; that part comes from the
    // matrix, and the ship's own velocity is added below. Without a segment the arm is zero, which
    // leaves only the ship's velocity.
    matrix_mul3(vel, m, arm);
    for (int k = 0; k < 3; ++k) vel[k] += s[9 + k];
}

extern "C" void ant_get_time(ymds_time* time, char zone[8], int32_t* age, int32_t* offset,
                             int16_t* status) noexcept {
    ant_global* g = busy();
    if (time != nullptr) *time = g != nullptr ? g->ytime : ymds_time{};
    if (zone != nullptr) {
        std::memset(zone, 0, 8);
        if (g != nullptr && g->setup.lTimePacketUtc != 0) {
            std::memcpy(zone, "UTC", 3);
        } else {
            ::tzset();
            // At most 7 characters go into the 8 zeroed bytes, so the text is terminated.
            // tzname[0] is the zone's standard name, also while daylight time is in force.
            std::strncpy(zone, ::tzname[0] != nullptr ? ::tzname[0] : "", 7);
        }
    }
    if (age != nullptr) *age = g != nullptr ? static_cast<int32_t>(age_of(g->itime_btime, now_btime())) : 0;
    if (offset != nullptr) *offset = g != nullptr ? g->itime_offset : 0;
    if (status != nullptr) *status = g != nullptr ? static_cast<int16_t>(g->itime_status & 0xffff) : 0;
}
extern "C" int lokay_to_set_time_int(const ant_global* g) noexcept {
    if (g == nullptr) return 0;
    // Besides status 1 and no busy flag, the offset has to lie within 604799999 either way and the
    // stored time must be under an hour old, 3599999 ms at most. __ant_set_time relies on this
    // check.
    return g->itime_status == 1 && g->itime_busy == 0 && g->itime_offset >= -604799999 &&
           g->itime_offset <= 604799999 && age_of(g->itime_btime, now_btime()) <= 3599999;
}
extern "C" int lant_okay_to_set_time(void) noexcept {
    return lokay_to_set_time_int(busy());
}
extern "C" int32_t lant_set_time_wait(int32_t* wait) noexcept {
    ant_global* g = busy();
    if (wait != nullptr) *wait = g != nullptr ? g->iset_time_wait : 0;
    return g != nullptr ? g->lset_time : 0;
}

namespace {

// The ages of the packets, positions and ship motion, and the mask of those
// that matter.
std::uint32_t ages_of(const ant_global* g, std::uint32_t* pkt, std::uint32_t* pos, std::uint32_t* ship) {
    const std::uint32_t now = now_btime();
    if (pkt != nullptr) *pkt = age_of(g->ipacket_time, now);
    if (pos != nullptr) *pos = age_of(g->ipos_time, now);
    if (ship != nullptr) *ship = age_of(g->iship_time, now);
    std::uint32_t mask = 0;
    // Bit 0 stands for packets, bit 1 for positions and bit 2 for ship motion, which matters only
    // when there is an angle source on a moving platform. The ages are filled in above whether
    // their bit is set or not.
    if (g->setup.iInterfaceType != 1) mask |= 1;
    if (g->setup.iAngleSource != 0) {
        mask |= 2;
        if (g->setup.bMovingPlatform != 0) mask |= 4;
    }
    return mask;
}

} // namespace

extern "C" uint32_t AntGetAges(uint32_t* pkt, uint32_t* pos, uint32_t* ship) noexcept {
    ant_global* g = busy();
    return g != nullptr ? ages_of(g, pkt, pos, ship) : 0;
}
extern "C" uint32_t iAntAgeSummary(void) noexcept {
    std::uint32_t ages[3] = {};
    const std::uint32_t mask = AntGetAges(&ages[0], &ages[1], &ages[2]);
    std::uint32_t worst = 0;
    for (int k = 0; k < 3; ++k) {
        // With mask 3 and ages 200, 900 and 70000 the result is 900, because the ship's bit is not
        // set. If no bit is set it is 0.
        if ((mask >> k & 1) != 0 && ages[k] > worst) worst = ages[k];
    }
    return worst;
}

// Writes at most 15 bytes into a zeroed field of 16 and returns a level: 0 without a segment or an
// available antenna, 1 for a normal state, 2 for dead data or a critical shutdown and 3 for a
// shutdown that is not critical.
extern "C" int AntGetStateString(char text[16]) noexcept {
    if (text == nullptr) return 0;
    std::memset(text, 0, 16);
    ant_global* g = busy();
    if (g == nullptr) return 0;
    int severity = 1;
    if (g->setup.lAntAvailable != 0) {
        std::uint32_t ages[3] = {};
        const std::uint32_t mask = ages_of(g, &ages[0], &ages[1], &ages[2]);
        static const char* const kParts[3] = {" PKT", " ANG", " INU"};
        int relevant = 0, dead = 0;
        std::string joined;
        // Building the string can throw, and an exception leaving a noexcept function ends the
        // process, so the catch falls back to the bare word.
        try {
            joined = tr("DEAD");
            for (int k = 0; k < 3; ++k) {
                if ((mask >> k & 1) == 0) continue;
                ++relevant;
                if (ages[k] > 5000) {
                    ++dead;
                    joined += tr(kParts[k]);
                }
            }
        } catch (...) {
            joined = "DEAD";
        }
        if (dead > 0) {
            // When each relevant source is late they are not named: before translation, packets
            // and angles both late give "DEAD", packets alone give "DEAD PKT". An age of exactly
            // 5000 is not yet late.
            const std::string shown = dead == relevant ? std::string(tr("DEAD")) : joined;
            std::memcpy(text, shown.data(), shown.size() < 15 ? shown.size() : 15);
            return 2;
        }
    } else {
        // With no antenna available the ages are not looked at. The words below are still chosen,
        // and a shutdown still replaces this 0.
        severity = 0;
    }
    const char* word = nullptr;
    const std::uint32_t status = g->istat_word & g->istat_mask;
    // The tests run in order of rank: a shutdown hides Local, and Local hides the commanded ZARN
    // mode.
    if ((status & 0x80) != 0) {
        word = tr("Shutdown");
        severity = (g->istat_critical & 0x80) != 0 ? 2 : 3;
    } else if ((status & 0x1) != 0) {
        word = tr("Local");
    } else if (((g->icmd_word & g->icmd_mask) & 0x80000) != 0) {
        word = "ZARN";
    } else {
        word = tr("Computer");
    }
    std::strncpy(text, word, 15);
    return severity;
}

extern "C" const char* AntGetDdqzModeString(int16_t mode) noexcept {
    static const char* const kNames[] = {"Void", "A-Sys", "B-Sys", "Auto"};
    return mode >= 0 && mode <= 3 ? kNames[mode] : "???";
}

extern "C" void ant_get_rstmode(char* text, int size, int32_t* index) noexcept {
    ant_global* g = busy();
    int k = 0;
    if (g != nullptr) {
        const std::uint32_t age = age_of(g->ipacket_time, now_btime());
        // A fresh packet shows the reported mode, one from 5000 to 14999 ms old the configured
        // dead mode, and an older one no mode. A number outside 1 to 7 also becomes 0, which means
        // an empty text below.
        if (age <= 4999) {
            k = g->irstmode;
        } else if (age <= 14999) {
            k = g->setup.iDeadModeReq;
        }
        if (k < 1 || k > 7) k = 0;
    }
    if (index != nullptr) *index = k;
    if (text == nullptr || size < 1) return;
    if (k == 0) {
        text[0] = '\0';
        return;
    }
    copy_cut(text, size, g->setup.sreport_mode[k], 16);
}

static void diagnostic(char* text, int size, int32_t* length, const char* from, int32_t* stored,
                       bool consume) {
    // The length is held to 60 and to size, and no NUL is added, so the caller must go by the
    // length returned.
    int n = *stored < 0 ? 0 : (*stored > 60 ? 60 : *stored);
    if (size < n) n = size < 0 ? 0 : size;
    if (text != nullptr) std::memcpy(text, from, static_cast<std::size_t>(n));
    if (length != nullptr) *length = n;
    // Consuming clears the stored length even when only part was copied, so the rest cannot be
    // fetched by a second call.
    if (consume) *stored = 0;
}
extern "C" void ant_get_diagnostic(char* text, int size, int32_t* length) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) {
        if (length != nullptr) *length = 0;
        return;
    }
    diagnostic(text, size, length, g->chan[0].sdiagnostic, &g->chan[0].idiagnostic_len, false);
}
extern "C" void ant_get_odiagnostic(char* text, int size, int32_t* length) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) {
        if (length != nullptr) *length = 0;
        return;
    }
    diagnostic(text, size, length, g->chan[0].sodiagnostic, &g->chan[0].iodiagnostic_len, true);
}

extern "C" void AntGetNetActivity(ant_net_host* hosts, int n) noexcept {
    ant_global* g = antGlobal_c;
    if (hosts == nullptr || n < 0) return;
    const int kept = n < 5 ? n : 5;
    if (g != nullptr) {
        lock_sem(ANT_LOCK_HOSTS);
        std::memcpy(hosts, g->net_hosts, sizeof(ant_net_host) * static_cast<std::size_t>(kept));
        unlock_sem(ANT_LOCK_HOSTS);
    } else {
        std::memset(hosts, 0, sizeof(ant_net_host) * static_cast<std::size_t>(kept));
    }
    for (int k = 5; k < n; ++k) hosts[k] = ant_net_host{};
}
extern "C" void AntRegisterNetHost(uint32_t host) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    const std::uint32_t now = now_btime();
    lock_sem(ANT_LOCK_HOSTS);
    ant_net_host* free_entry = nullptr;
    bool known = false;
    for (ant_net_host& h : g->net_hosts) {
        // A known host just gets a new time. Otherwise the first entry with host 0 is used, which
        // fills the table from the front; when the five entries are taken the new host is left
        // out.
        if (h.ihost == host) {
            h.iseen = now;
            known = true;
            break;
        }
        if (h.ihost == 0 && free_entry == nullptr) free_entry = &h;
    }
    if (!known && free_entry != nullptr) {
        free_entry->ihost = host;
        free_entry->iseen = now;
    }
    unlock_sem(ANT_LOCK_HOSTS);
}
extern "C" void AntPruneNetHost(uint32_t now) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    lock_sem(ANT_LOCK_HOSTS);
    // Entries are packed from the front, so the first empty one ends the search. At most one late
    // host goes per call, and those behind it move down: if the second of three is late, the third
    // takes its place and no gap is left.
    for (int k = 0; k < 5 && g->net_hosts[k].ihost != 0; ++k) {
        if (age_of(g->net_hosts[k].iseen, now) > 60000) {
            for (int j = k; j < 4; ++j) g->net_hosts[j] = g->net_hosts[j + 1];
            g->net_hosts[4] = ant_net_host{};
            break;
        }
    }
    unlock_sem(ANT_LOCK_HOSTS);
}

extern "C" int iant_get_chat(void) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || antClient_c.itype != ANT_CHAT) return -1;
    return bfifo_read(g->chat_rx_fifo);
}
extern "C" void AntSetChatDestination(int32_t destination) noexcept {
    if (antGlobal_c != nullptr && antClient_c.itype == ANT_CHAT) antGlobal_c->ichat_destination = destination;
}

extern "C" int32_t AntGetXhSize(void) noexcept {
    ant_global* g = busy();
    return g != nullptr ? g->ixh_size : 0;
}
extern "C" void AntGetXhName(char* text, int size) noexcept {
    const ant_global* g = antGlobal_c;
    if (g == nullptr || text == nullptr || size <= 0) return;
    std::memcpy(text, g->setup.sCustomRayHeader, static_cast<std::size_t>(size < 16 ? size : 16));
}
extern "C" int AntGetXhData(void* header) noexcept {
    const ant_global* g = antGlobal_c;
    if (g == nullptr) return -1;
    XhState& st = xh_state();
    // The address is kept after the first call, so a later change of the offset is seen only after
    // forget_segment_addresses.
    if (st.source == nullptr) {
        // The offset is written by processes outside the library: one
        // outside the data area gives no header rather than a read beyond it.
        const std::int32_t offset = g->ixh_offset;
        if (offset < 0 || offset >= static_cast<std::int32_t>(sizeof g->xh_data)) return -1;
        st.source = g->xh_data + offset;
    }
    if (st.handle == nullptr) {
        char name[17] = {};
        std::memcpy(name, g->setup.sCustomRayHeader, 16);
        st.handle = xh_init(name);
    }
    return xh_get_header(st.handle, st.source, header);
}

namespace {

int profile(int error, ant_axis_model* m, bool deadband) {
    const int b = error < 0 ? -error : error;
    int threshold = 12;
    if (deadband) {
        // Hysteresis: once an error under 5 has set the flag, the speed stays 0 until the error
        // reaches 12; once an error above 12 has cleared it, the axis goes on until the error is
        // under 5.
        if (b < 5) m->ldeadband = 1;
        if (b > 12) m->ldeadband = 0;
        threshold = m->ldeadband != 0 ? 12 : 5;
    }
    if (b < threshold) return 0;
    const double s = error > 0 ? 1.0 : -1.0;
    // The speed follows the square root of the error, so the axis slows down as it nears its
    // target. An error of 75 gives 30 * (10 - 5) = 150, -75 gives -150, and 12 gives 32.
    return static_cast<int>(std::floor(s * 30.0 * (std::sqrt(b + 25.0) - 5.0) + 0.5));
}

int wrapped(std::uint16_t to, std::uint16_t from, bool elevation) {
    if (!elevation) return static_cast<std::int16_t>(static_cast<std::uint16_t>(to - from));
    // As in ant_get_azel_err, the quarter turn keeps the elevation path from crossing -90 degrees.
    // Azimuth above takes the short way: from 0xFF00 to 0x0100 is 512.
    const int d = static_cast<std::uint16_t>(to + 0x4000) - static_cast<std::uint16_t>(from + 0x4000);
    return d < -0x8000 ? -0x8000 : (d > 0x7fff ? 0x7fff : d);
}

// The Bin4 of a negative angle is its complement: adding it subtracts.
std::int32_t add_bin4(std::int32_t vel, double degrees) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(vel) + iBin4FromFDeg(degrees));
}

} // namespace

// Moves the model one step of dt seconds: it picks a wanted speed from the mode, bends it at the
// limits, approaches it with limited acceleration and then moves the position with the new
// velocity. The range test is written in the negative so that a NaN dt is refused too.
extern "C" void antAxisModelUpdate(ant_axis_model* m, float dt) noexcept {
    if (m == nullptr || !(dt >= 0.0f && dt <= 2.0f)) return;
    const std::uint16_t pos = static_cast<std::uint16_t>(m->ipos >> 16);
    const bool elevation = m->lelevation != 0;
    int v = 0;
    if (m->imode == 1) {
        v = m->ivel_cmd;
    } else if (m->imode == 2) {
        v = profile(wrapped(m->ipos_cmd, pos, elevation), m, true);
    }
    // Held to 16 bits so that the multiplication by 65536 below stays within 32 bits.
    v = static_cast<std::int16_t>(v);
    if (m->llimits != 0) {
        // m1 is the middle of the arc from the low to the high limit, m2 the middle of the arc
        // outside it. They split the circle so that each limit acts in its own half.
        const std::uint16_t m1 = iBin2OrderedMidPt(m->ilimit_low, m->ilimit_high);
        const std::uint16_t m2 = iBin2OrderedMidPt(m->ilimit_high, m->ilimit_low);
        ant_axis_model scratch = *m;
        if (lbin2_in_a_row(m2, pos, m1)) {
            // This is the lowest speed the limit permits. At 75 units above it the result is -150,
            // so a wanted -400 becomes -150; at 75 below it is 150 and drives the axis back up.
            // Closer than 12 units it is 0, which stops motion toward the limit.
            const int low = profile(
                static_cast<std::int16_t>(static_cast<std::uint16_t>(m->ilimit_low - pos)), &scratch, false);
            if (low > v) v = low;
        }
        if (lbin2_in_a_row(m1, pos, m2)) {
            const int high = profile(
                static_cast<std::int16_t>(static_cast<std::uint16_t>(m->ilimit_high - pos)), &scratch, false);
            if (high < v) v = high;
        }
    }
    const int vmax = m->ivel_max;
    if (v > vmax) v = vmax;
    if (v < -vmax) v = -vmax;
    const std::int32_t target = v * 65536;
    const double per_degree = 4294967296.0 / 360.0;
    // The acceleration, in degrees per second squared, is eight times the velocity gap, cut to 20
    // either way. A gap of 1 degree per second gives 8, so a dt of 0.1 adds 0.8; a gap of 5 would
    // give 40 and gets 20.
    const double d = 8.0 * ((static_cast<double>(target) - m->ivel) / per_degree);
    std::int32_t vel = m->ivel;
    if (d > -20.0 && d < 20.0) {
        vel = add_bin4(vel, d * dt);
        // A long step could overshoot: with a gap of 1 and a dt of 0.5 the change would be 4, so
        // the velocity stops at the target.
        if (d > 0 && vel > target) vel = target;
        if (d < 0 && vel < target) vel = target;
    } else if (d >= 20.0) {
        vel = add_bin4(vel, 20.0 * dt);
        if (vel > target) vel = target;
    } else {
        vel = add_bin4(vel, -20.0 * dt);
        if (vel < target) vel = target;
    }
    m->ivel = vel;
    // The cast to unsigned makes a negative motion subtract, and the position wraps by itself at a
    // full turn.
    m->ipos += static_cast<std::uint32_t>(
        static_cast<std::int64_t>(std::floor(static_cast<float>(vel) * dt + 0.5f)));
}
