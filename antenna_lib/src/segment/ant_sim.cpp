// The simulated pedestal's segment "zarn_antsim": its mapping, the start of
// the simulator daemons, the accessors and the simulated BITE units.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstring>

#include "ant_motion.h"
#include "ant_sim.h"
#include "binary_angles.h"
#include "detail/client_state.hpp"
#include "segment/first_powerup.hpp"
#include "detail/messages.hpp"
#include "qor_ipc.h"
#include "ymds_time.h"

// Maps a shared memory segment holding the state of a simulated pedestal and gives C callers
// access to it. Power-up maps the segment, loads the setup, derives the command and status masks
// and, for a new segment only, sets the starting state and starts the receive and transmit
// daemons. The accessors then read or write fields of the segment directly, without a lock, and
// fall back to zeros or do nothing while it is not mapped. The BITE functions keep one packet per
// unit in the same segment.
antsim_global* pantsim_c = nullptr;
// Size and id come from the mapping call and are handed back when the segment is unmapped.
uint32_t antsim_size_c = 0;
int32_t antsim_id_c = -1;

namespace {

namespace msg = zarn::antenna::msg;

constexpr double kRadPerDeg = M_PI / 180.0;

// Pairs a mask bit with the setup item that enables it. The pointer to member lets one loop in
// power_up test all the items.
struct Bit {
    std::uint32_t bit;
    dqz_bit_def ant_manual_setup::*def;
};
constexpr Bit kCommandBits[] = {
    {0x10000, &ant_manual_setup::cont_servo_power}, {0x20000, &ant_manual_setup::cont_radiate},
    {0x40000, &ant_manual_setup::cont_tr_power},    {0x100000, &ant_manual_setup::cont_reset},
    {0x400000, &ant_manual_setup::cont_noise},      {0x800000, &ant_manual_setup::cont_siggen},
    {0x1000000, &ant_manual_setup::cont_sigcw},     {0x2000000, &ant_manual_setup::cont_pwbw},
    {0x20000000, &ant_manual_setup::cont_pw_unset}, {0x4000000, &ant_manual_setup::cont_nst},
    {0x8000000, &ant_manual_setup::cont_polar},
};
struct Status {
    std::uint32_t bit;
    dqz_status_def ant_manual_setup::*def;
};
// Items found in both tables, such as servo power, radiate and polar, use the same bit in the
// status word as in the command word.
constexpr Status kStatusBits[] = {
    {0x4, &ant_manual_setup::status_low_airflow},     {0x8, &ant_manual_setup::status_low_wgp},
    {0x10, &ant_manual_setup::status_interlock_open}, {0x20, &ant_manual_setup::status_standby},
    {0x20000, &ant_manual_setup::status_radiate},     {0x40, &ant_manual_setup::status_mag_current},
    {0x1, &ant_manual_setup::status_local},           {0x2, &ant_manual_setup::status_trlocal},
    {0x10000, &ant_manual_setup::status_servo_power}, {0x40000, &ant_manual_setup::status_tr_power},
    {0x80, &ant_manual_setup::status_shutdown},       {0x100, &ant_manual_setup::status_sigfault},
    {0x800000, &ant_manual_setup::status_siggen},     {0x1000000, &ant_manual_setup::status_sigcw},
    {0x2000000, &ant_manual_setup::status_pwbw},      {0x8000000, &ant_manual_setup::status_polar},
};

bool mapped() {
    return pantsim_c != nullptr;
}

// The simulator's own demonstration BITE setup, as the simulator expects it
// (two units and four fields counted, though four units and five fields are
// filled).
void demo_bite(bitex_setup& b) {
    b.iunit_cnt = 2;
    b.ifield_cnt = 4;
    // Columns are lcontrol_unit, iunit_length, iunit_id and lQBite. bitesim_fault builds the
    // starting packets from them.
    const std::uint8_t units[4][4] = {{0, 13, 16, 0}, {0, 18, 17, 1}, {0, 13, 18, 0}, {0, 13, 19, 0}};
    for (int k = 0; k < 4; ++k) {
        b.units[k].lcontrol_unit = units[k][0];
        b.units[k].iunit_length = units[k][1];
        b.units[k].iunit_id = units[k][2];
        b.units[k].lQBite = units[k][3];
    }
    // Columns are ldisabled, iunit, ibyte and ibit.
    const std::uint8_t fields[5][4] = {{0, 1, 2, 1}, {0, 1, 3, 2}, {0, 1, 5, 3}, {0, 1, 8, 4}, {0, 1, 12, 5}};
    for (int i = 0; i < 5; ++i) {
        b.fields[i].ldisabled = fields[i][0];
        b.fields[i].iunit = fields[i][1];
        b.fields[i].ibyte = fields[i][2];
        b.fields[i].ibit = fields[i][3];
    }
}

message_code start_sim_daemon(const char* program, const char* argument, volatile std::int32_t* status) {
    char dir[PATH_MAX];
    message_code code = MESSAGE_SUCCESS;
    // When no directory can be built, program_path has left the reason in code and nothing is
    // started.
    if (!zarn::antenna::detail::program_path("ZARN_BIN", "", dir, sizeof dir, &code)) return code;
    return zarn::antenna::detail::start_daemon(dir, program, argument, status);
}

// The setup, masks and limits are refreshed on each call. The live state and the daemons are
// touched only when the segment is new, so a later caller does not disturb a running simulation.
message_code power_up(std::int16_t option) {
    std::int16_t is_new = 0;
    message_code code = antsim_global_init(&is_new);
    if (code != MESSAGE_SUCCESS) return code;
    antsim_global* s = pantsim_c;
    code = ant_load_setup(&s->setup);
    if (code != MESSAGE_SUCCESS) return code;
    ant_manual_setup& a = s->setup;
    // The formats are compared as unsigned numbers, so a negative value turns into a large one and
    // is refused as well.
    const unsigned cf = a.icontrol_format;
    if (!(cf == 0 || cf == 2 || cf == 3 || cf == 4 || cf == 6)) return msg::kTransmitFormat;
    const unsigned sf = a.istatus_format;
    if (sf > 6 || sf == 5) return msg::kReceiveFormat;

    // These two command bits are set whatever the setup says. With only cont_radiate enabled the
    // mask becomes 0x280000 | 0x20000 = 0x2A0000.
    std::uint32_t command = 0x80000 | 0x200000;
    for (const Bit& b : kCommandBits) {
        if ((a.*b.def).lenabled != 0) command |= b.bit;
    }
    std::uint32_t status = 0;
    for (const Status& b : kStatusBits) {
        if ((a.*b.def).lenabled != 0) status |= b.bit;
    }
    s->icmd_mask = command;
    s->istat_mask = status;
    s->iwords196[2] = 0;
    demo_bite(s->bite_def);
    // Velocity limits are widened by a fifth, for example from 20 to 24, in the simulator's copy
    // of the setup. The copy was loaded afresh above, so the factor does not pile up over repeated
    // calls.
    a.fazvelmax *= 1.2f;
    a.felvelmax *= 1.2f;
    // Without full elevation, the elevation limits are moved outwards by 5 degrees at each end.
    if (a.bElevationFull == 0) {
        const int five = iBin2FromFDeg(5.0);
        a.ielmin = static_cast<std::int16_t>(a.ielmin - five);
        a.ielmax = static_cast<std::uint16_t>(a.ielmax + five);
    }
    s->ddqz_state[0] = a.istatus_format == 6 ? 1 : 0;
    // Everything below is the starting state of a new segment. Running it on an existing one would
    // reset the simulation under its other users.
    if (is_new == 0) return MESSAGE_SUCCESS;

    s->ilat = a.ilat;
    s->ilon = a.ilon;
    s->falt = static_cast<float>(a.ignd_hgt + a.irad_hgt);
    s->iword132 = 1;
    s->iword134 = 7;
    s->ipwbw = 0;
    s->ipwbw_cmd = 4;
    std::uint32_t now = 0;
    getbtime(&now);
    // The update time must be set before positions are read, because antsim_get_azel_pos and
    // iantsim_age measure from it.
    s->iupdate_time = now;
    s->iinit_time = now;
    s->iinit_time_copy = now;
    // A slot above 15 rebuilds the packets of all counted units, so demo_bite must have filled the
    // unit table before this.
    bitesim_fault(255, 0, 0);
    s->ioption = option;

    // The receive daemon has to report before the transmit daemon is started. If it fails, the
    // second one is not started.
    code = start_sim_daemon("antsim_rcvd", "ANTSIM_RCVD", &s->ircv_status);
    if (code != MESSAGE_SUCCESS) return code;
    return start_sim_daemon("antsim_xmtd", "ANTSIM_XMTD", &s->ixmt_status);
}

} // namespace

// May be called repeatedly: once this process has the segment mapped, it succeeds at once and
// reports it as not new. is_new may be null.
extern "C" message_code antsim_global_init(int16_t* is_new) noexcept {
    int16_t fresh = 0;
    if (mapped()) {
        if (is_new != nullptr) *is_new = 0;
        return MESSAGE_SUCCESS;
    }
    void* address = nullptr;
    const message_code code = qor_shmem_map(ANTSIM_SEGMENT_BYTES, ANTSIM_SEGMENT_NAME, 1, &address,
                                            &antsim_size_c, &antsim_id_c, &fresh);
    if (code != MESSAGE_SUCCESS) return code;
    pantsim_c = static_cast<antsim_global*>(address);
    // Only a newly created segment is cleared; clearing an existing one would wipe the state other
    // processes are using.
    if (fresh != 0) std::memset(pantsim_c, 0, ANTSIM_SEGMENT_BYTES);
    if (is_new != nullptr) *is_new = fresh;
    return MESSAGE_SUCCESS;
}

extern "C" message_code antsim_close(void) noexcept {
    if (!mapped()) return MESSAGE_SUCCESS;
    const message_code code = qor_shmem_unmap(pantsim_c, antsim_size_c, antsim_id_c);
    // The pointer is dropped even when unmapping failed, so the accessors return to their unmapped
    // results. Closing twice is harmless, as the second call finds nothing mapped.
    pantsim_c = nullptr;
    return code;
}

extern "C" message_code iantsim_pwrp_opt(int16_t option) noexcept {
    try {
        return power_up(option);
    } catch (...) {
        return msg::with_text(msg::kInternalError, "iantsim_pwrp_opt()");
    }
}

extern "C" message_code iantsim_pwrp(void) noexcept {
    return iantsim_pwrp_opt(0);
}

namespace {

// Copies up to maximum bytes and adds no terminating zero, so the caller must use *length. That is
// the stored length held to 0..128, not the number of bytes copied: with 200 stored and a maximum
// of 64, *length is 128 and 64 bytes are copied. A larger *length than maximum thus shows that the
// text was cut.
void copy_text(const char* text, int stored, char* buffer, int maximum, int* length) {
    int n = stored < 0 ? 0 : (stored > 128 ? 128 : stored);
    if (length != nullptr) *length = n;
    if (buffer == nullptr || maximum <= 0) return;
    std::memcpy(buffer, text, static_cast<std::size_t>(n < maximum ? n : maximum));
}

} // namespace

extern "C" void antsim_get_pids(int32_t* rcv_pid, int32_t* xmt_pid) noexcept {
    if (rcv_pid != nullptr) *rcv_pid = mapped() ? pantsim_c->ircv_pid : 0;
    if (xmt_pid != nullptr) *xmt_pid = mapped() ? pantsim_c->ixmt_pid : 0;
}

extern "C" void antsim_get_diagnostic(char* buffer, int maximum, int* length) noexcept {
    if (!mapped()) {
        if (length != nullptr) *length = 0;
        return;
    }
    copy_text(pantsim_c->sdiagnostic, pantsim_c->idiagnostic_len, buffer, maximum, length);
}

extern "C" void antsim_get_odiagnostic(char* buffer, int maximum, int* length) noexcept {
    if (!mapped()) {
        if (length != nullptr) *length = 0;
        return;
    }
    copy_text(pantsim_c->sodiagnostic, pantsim_c->iodiagnostic_len, buffer, maximum, length);
    // Setting the length to zero marks the text as taken, so the next call reports an empty one.
    // antsim_get_diagnostic leaves its text in place.
    pantsim_c->iodiagnostic_len = 0;
}

extern "C" void antsim_get_activity(int32_t counts[4]) noexcept {
    // The null test sits in the loop condition, so a null array ends the loop before the first
    // write.
    for (int k = 0; k < 4 && counts != nullptr; ++k) counts[k] = mapped() ? pantsim_c->iactivity[k] : 0;
}

// Generates a getter that returns the field and also stores it through value when that is not
// null. Both are 0 while the segment is not mapped.
#define ANTSIM_GET32(fn, field)                                                                              \
    extern "C" int32_t fn(int32_t* value) noexcept {                                                         \
        const int32_t v = mapped() ? pantsim_c->field : 0;                                                   \
        if (value != nullptr) *value = v;                                                                    \
        return v;                                                                                            \
    }
ANTSIM_GET32(antsim_get_nst, inst)
ANTSIM_GET32(antsim_get_rstmode, irstmode)
ANTSIM_GET32(antsim_get_rstmode_cmd, irstmode_cmd)
#undef ANTSIM_GET32

extern "C" void antsim_set_rstmode(int32_t mode) noexcept {
    // Writes the commanded mode only. antsim_get_rstmode reads a different field, so it need not
    // show the new value right after this call.
    if (mapped()) pantsim_c->irstmode_cmd = mode;
}

extern "C" void antsim_set_status(const uint32_t* status) noexcept {
    // The word is stored unmasked; iantsim_stat applies the mask when it is read.
    if (mapped() && status != nullptr) pantsim_c->istat_word = *status;
}

extern "C" uint32_t iantsim_stat(void) noexcept {
    // Bits of items not enabled in the setup are hidden. A word of 0x30 with a mask of 0x10 reads
    // as 0x10.
    return mapped() ? pantsim_c->istat_word & pantsim_c->istat_mask : 0;
}
extern "C" uint32_t iantsim_cmd(void) noexcept {
    return mapped() ? pantsim_c->icmd_word & pantsim_c->icmd_mask : 0;
}
extern "C" uint32_t iantsim_stat_mask(void) noexcept {
    return mapped() ? pantsim_c->istat_mask : 0;
}
extern "C" uint32_t iantsim_cmd_mask(void) noexcept {
    // The mask is the one power_up built, so it can be 0 before power-up has run even if the
    // segment is mapped.
    return mapped() ? pantsim_c->icmd_mask : 0;
}
extern "C" int32_t iantsim_pwbw(void) noexcept {
    return mapped() ? pantsim_c->ipwbw : 0;
}
extern "C" int32_t iantsim_pwbw_cmd(void) noexcept {
    return mapped() ? pantsim_c->ipwbw_cmd : 0;
}
extern "C" int32_t iantsim_siggen(void) noexcept {
    return mapped() ? pantsim_c->isiggen : 0;
}
extern "C" int32_t iantsim_siggen_cmd(void) noexcept {
    return mapped() ? pantsim_c->isiggen_cmd : 0;
}

extern "C" uint32_t iantsim_age(void) noexcept {
    if (!mapped()) return 0;
    std::uint32_t now = 0;
    getbtime(&now);
    // The unsigned difference stays right when the 32-bit time wraps between the two readings: 5 -
    // 0xFFFFFFFB gives 10.
    return btimeGrace(now - pantsim_c->iupdate_time);
}

extern "C" int lantsim_moving_platform(void) noexcept {
    // Only status format 1 counts as a moving platform; an unmapped segment gives 0.
    return mapped() && pantsim_c->setup.istatus_format == 1;
}

extern "C" void antsim_get_ddqz(uint32_t state[18]) noexcept {
    if (state == nullptr) return;
    if (mapped()) {
        std::memcpy(state, pantsim_c->ddqz_state, sizeof pantsim_c->ddqz_state);
    } else {
        // 72 bytes are the 18 words of 4 bytes each. sizeof state would give the size of a
        // pointer, since an array parameter is one.
        std::memset(state, 0, 72);
    }
}

extern "C" void antsim_set_ddqz_mode(int16_t mode) noexcept {
    if (mapped()) pantsim_c->iddqz_mode_cmd = mode;
}

extern "C" void antsim_get_azel_vel(float* az, float* el) noexcept {
    if (az != nullptr) *az = mapped() ? pantsim_c->fazvel : 0.0f;
    if (el != nullptr) *el = mapped() ? pantsim_c->felvel : 0.0f;
}

// Carries the stored position forward by velocity times age, so callers see smooth motion between
// two updates of the segment.
extern "C" void antsim_get_azel_pos(uint16_t* az, uint16_t* el) noexcept {
    std::uint16_t a = 0;
    std::uint16_t e = 0;
    if (mapped()) {
        // Reading through volatile makes the compiler fetch iupdate_time again for the loop test
        // instead of reusing the first value.
        const volatile antsim_global* s = pantsim_c;
        std::uint32_t before = 0;
        do {
            before = s->iupdate_time;
            std::uint32_t now = 0;
            getbtime(&now);
            std::uint32_t age = btimeGrace(now - before);
            // Extrapolation stops after one second, so a position that is no longer updated does
            // not run on. At 10 degrees per second, an age of 250 ms adds 2.5 degrees and an age
            // of 5000 ms adds 10.
            if (age > 1000) age = 1000;
            const double seconds = age / 1000.0;
            // The cast to 16 bits wraps the binary angle around the full circle, so passing zero
            // needs no special case.
            a = static_cast<std::uint16_t>(s->iazpos + iBin2FromFDeg(seconds * s->fazvel));
            e = static_cast<std::uint16_t>(s->ielpos + iBin2FromFDeg(seconds * s->felvel));
        } while (s->iupdate_time != before);
    }
    if (az != nullptr) *az = a;
    if (el != nullptr) *el = e;
}

extern "C" void antsim_get_az_cmd(int16_t* mode, uint16_t* position, float* velocity) noexcept {
    // Each output is optional and is tested on its own, so a caller can ask for the mode alone.
    // The elevation getter below follows the same rule.
    if (mode != nullptr) *mode = mapped() ? pantsim_c->iazmode : 0;
    if (position != nullptr) *position = mapped() ? pantsim_c->iazpos_cmd : 0;
    if (velocity != nullptr) *velocity = mapped() ? pantsim_c->fazvel_cmd : 0.0f;
}

extern "C" void antsim_get_el_cmd(int16_t* mode, uint16_t* position, float* velocity) noexcept {
    if (mode != nullptr) *mode = mapped() ? pantsim_c->ielmode : 0;
    if (position != nullptr) *position = mapped() ? pantsim_c->ielpos_cmd : 0;
    if (velocity != nullptr) *velocity = mapped() ? pantsim_c->felvel_cmd : 0.0f;
}

// Generates a getter for an angle and its rate. The angle is handed out as the stored binary value
// and the rate as the stored float, with either pointer allowed to be null.
#define ANTSIM_ANGLE(fn, angle, rate)                                                                        \
    extern "C" void fn(uint16_t* a, float* r) noexcept {                                                     \
        if (a != nullptr) *a = mapped() ? pantsim_c->angle : 0;                                              \
        if (r != nullptr) *r = mapped() ? pantsim_c->rate : 0.0f;                                            \
    }
ANTSIM_ANGLE(antsim_get_pitch, ipitch, fpitch_rate)
ANTSIM_ANGLE(antsim_get_roll, iroll, froll_rate)
ANTSIM_ANGLE(antsim_get_heading, iheading, fheading_rate)
#undef ANTSIM_ANGLE

extern "C" uint16_t antsim_get_elor(uint16_t* value) noexcept {
    const std::uint16_t v = mapped() ? pantsim_c->ielor : 0;
    if (value != nullptr) *value = v;
    return v;
}

extern "C" uint16_t antsim_get_tror(uint16_t* value) noexcept {
    const std::uint16_t v = mapped() ? pantsim_c->itror : 0;
    if (value != nullptr) *value = v;
    return v;
}

extern "C" void antsim_get_inu_pos(float position[3]) noexcept {
    if (position == nullptr) return;
    // The order is longitude, latitude, height. The first two are stored as binary angles and
    // converted to degrees here.
    position[0] = mapped() ? static_cast<float>(fDegFromBin4(pantsim_c->ilon)) : 0.0f;
    position[1] = mapped() ? static_cast<float>(fDegFromBin4(pantsim_c->ilat)) : 0.0f;
    position[2] = mapped() ? pantsim_c->falt : 0.0f;
}

extern "C" void antsim_get_inu_vel(float velocity[3]) noexcept {
    for (int k = 0; k < 3 && velocity != nullptr; ++k) velocity[k] = mapped() ? pantsim_c->finu_vel[k] : 0.0f;
}

extern "C" void antsim_set_inu_vel(const float velocity[3]) noexcept {
    // Without a mapping or an input array nothing is stored; otherwise all three components are
    // replaced. The two deck setters below behave the same way.
    if (!mapped() || velocity == nullptr) return;
    for (int k = 0; k < 3; ++k) pantsim_c->finu_vel[k] = velocity[k];
}

extern "C" void antsim_set_deck_tilt(const float tilt[3]) noexcept {
    if (!mapped() || tilt == nullptr) return;
    for (int k = 0; k < 3; ++k) pantsim_c->fdeck_tilt[k] = tilt[k];
}

extern "C" void antsim_set_deck_rock(const float rock[3]) noexcept {
    if (!mapped() || rock == nullptr) return;
    for (int k = 0; k < 3; ++k) pantsim_c->fdeck_rock[k] = rock[k];
}

// Adds the velocity that the platform's rotation gives a point at the setup's offset to the
// velocity stored in finu_vel.
extern "C" void antsim_get_pedestal_vel(float velocity[3]) noexcept {
    if (velocity == nullptr) return;
    if (!mapped()) {
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
        return;
    }
    const antsim_global* s = pantsim_c;
    // Rates and angles must both be in radians and in the same order, pitch, roll, heading,
    // because they are passed to the matrix computation as pairs.
    const double rates[3] = {s->fpitch_rate * kRadPerDeg, s->froll_rate * kRadPerDeg,
                             s->fheading_rate * kRadPerDeg};
    const double angles[3] = {fRadianFromBin2(s->ipitch), fRadianFromBin2(s->iroll),
                              fRadianFromBin2(s->iheading)};
    // The offsets are stored in hundredths, so 250 becomes 2.5. The division by 100.0 keeps the
    // fraction.
    const double arm[3] = {s->setup.iplatform_offset[0] / 100.0, s->setup.iplatform_offset[1] / 100.0,
                           s->setup.iplatform_offset[2] / 100.0};
    double m[9];
    // The matrix is computed first and then applied to the same offset, which yields the
    // rotational part of the velocity.
    velocity_matrix_compute(m, rates, angles, arm);
    double moved[3];
    matrix_mul3(moved, m, arm);
    for (int k = 0; k < 3; ++k) velocity[k] = static_cast<float>(moved[k] + s->finu_vel[k]);
}

// Has two uses: a slot from 0 to 15 flips one bit of that unit's packet, and a higher slot
// rebuilds the starting packets and ignores the other two arguments.
extern "C" void bitesim_fault(uint8_t slot, uint8_t byte, uint8_t bit) noexcept {
    if (!mapped()) return;
    antsim_global* s = pantsim_c;
    if (slot <= 15) {
        if (byte >= 128 || bit > 7) return;
        // The exclusive or makes this a toggle: bit 3 flips 0x08, and a second call with the same
        // arguments clears the fault again.
        s->bite_units[slot].packet[byte] ^= static_cast<std::uint8_t>(1u << bit);
        s->bite_units[slot].lchanged = 1;
        return;
    }
    // The unit count comes from shared memory, so it is held to the 16 slots before it is used as
    // a loop limit. The packet length is held to 128 for the same reason.
    const int units = s->bite_def.iunit_cnt < 16 ? s->bite_def.iunit_cnt : 16;
    for (int k = 0; k < units; ++k) {
        const bitex_unit_info& u = s->bite_def.units[k];
        antsim_bite_unit& p = s->bite_units[k];
        const int length = u.iunit_length < 128 ? u.iunit_length : 128;
        std::memset(p.packet, 0, sizeof p.packet);
        // Bytes 0 and 1 form the head and 0xFF closes the packet at its configured length. The
        // first demonstration unit, with length 13 and id 16, gets 0xC0, 16, zeros, and 0xFF in
        // byte 12.
        p.packet[0] = u.lQBite != 0 ? 0xAF : 0xC0;
        p.packet[1] = u.iunit_id;
        if (length >= 1) p.packet[length - 1] = 0xFF;
        p.lchanged = 1;
    }
    std::memset(s->iwords1776, 0, sizeof s->iwords1776);
}

// Fills up to count entries, at most 16, in whichever arrays are given, so each must have room for
// that many. The result is the smaller of count and the configured units: with the demonstration
// setup, a count of 16 fills 16 entries and returns 2.
extern "C" int bitesim_get_activity(int32_t* first, int32_t* second, int count) noexcept {
    if (!mapped() || count <= 0) return 0;
    if (count > 16) count = 16;
    for (int k = 0; k < count; ++k) {
        if (first != nullptr) first[k] = pantsim_c->bite_units[k].iactivity[0];
        if (second != nullptr) second[k] = pantsim_c->bite_units[k].iactivity[1];
    }
    return count < pantsim_c->bite_def.iunit_cnt ? count : pantsim_c->bite_def.iunit_cnt;
}
