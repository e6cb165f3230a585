// The first power-up of a fresh antenna segment: setup, masks, start
// values, rings, BITE, FIFOs, and the outside daemons, each awaited through
// its status field.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "ant_bite.h"
#include "ant_global.h"
#include "ant_sim.h"
#include "binary_angles.h"
#include "detail/client_state.hpp"
#include "segment/first_powerup.hpp"
#include "detail/messages.hpp"
#include "qor_ipc.h"
#include "qor_process.h"
#include "string_bytes.h"

namespace zarn::antenna::detail {

namespace {

// Ties a command bit to its setup member by member pointer, so that one table serves both
// build_masks and start_command_word.
struct BitRule {
    std::uint32_t bit;
    dqz_bit_def ant_manual_setup::*def;
    bool start; // the start value comes from linitial_high
};

constexpr BitRule kControlBits[] = {
    {0x10000, &ant_manual_setup::cont_servo_power, true},  {0x20000, &ant_manual_setup::cont_radiate, true},
    {0x40000, &ant_manual_setup::cont_tr_power, true},     {0x100000, &ant_manual_setup::cont_reset, true},
    {0x400000, &ant_manual_setup::cont_noise, true},       {0x800000, &ant_manual_setup::cont_siggen, true},
    {0x1000000, &ant_manual_setup::cont_sigcw, true},      {0x2000000, &ant_manual_setup::cont_pwbw, false},
    {0x4000000, &ant_manual_setup::cont_nst, false},       {0x8000000, &ant_manual_setup::cont_polar, false},
    {0x20000000, &ant_manual_setup::cont_pw_unset, false},
};
// These three bits are the gaps in kControlBits. They have no setup switch and are accepted
// whenever this host controls the antenna.
constexpr std::uint32_t kAlwaysAccepted = 0x80000 | 0x200000 | 0x10000000;

struct StatusRule {
    std::uint32_t bit;
    dqz_status_def ant_manual_setup::*def;
};

// Bits 0x800 and 0x1000 are not listed because build_masks adds them without asking the setup.
constexpr StatusRule kStatusBits[] = {
    {0x1, &ant_manual_setup::status_local},           {0x2, &ant_manual_setup::status_trlocal},
    {0x4, &ant_manual_setup::status_low_airflow},     {0x8, &ant_manual_setup::status_low_wgp},
    {0x10, &ant_manual_setup::status_interlock_open}, {0x20, &ant_manual_setup::status_standby},
    {0x40, &ant_manual_setup::status_mag_current},    {0x80, &ant_manual_setup::status_shutdown},
    {0x100, &ant_manual_setup::status_sigfault},      {0x200, &ant_manual_setup::status_calib_az},
    {0x400, &ant_manual_setup::status_calib_el},      {0x10000, &ant_manual_setup::status_servo_power},
    {0x20000, &ant_manual_setup::status_radiate},     {0x40000, &ant_manual_setup::status_tr_power},
    {0x800000, &ant_manual_setup::status_siggen},     {0x1000000, &ant_manual_setup::status_sigcw},
    {0x2000000, &ant_manual_setup::status_pwbw},      {0x8000000, &ant_manual_setup::status_polar},
};

// Stops at width, so a field filled to its end without a terminator can be checked. Spaces fail
// too. Empty text passes, so callers that need a name must test the first character themselves.
bool graphic_text(const char* text, std::size_t width) {
    const std::size_t n = strnlen(text, width);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

} // namespace

// Interface type 1 keeps the defaults of Masks. A host that does not control gets no command bits
// but still gets its status bits.
Masks build_masks(const ant_manual_setup& s) {
    Masks m;
    if (s.iInterfaceType == 1) return m;
    if (s.lControllingHost != 0) {
        m.command = kAlwaysAccepted;
        for (const BitRule& r : kControlBits) {
            if ((s.*r.def).lenabled != 0) m.command |= r.bit;
        }
    }
    m.status = 0x800 | 0x1000;
    for (const StatusRule& r : kStatusBits) {
        if ((s.*r.def).lenabled != 0) m.status |= r.bit;
        if ((s.*r.def).lCritical != 0) m.critical |= r.bit;
    }
    // 0xdc is 0x4, 0x8, 0x10, 0x40 and 0x80, so only airflow, wgp, interlock, mag current and
    // shutdown can be critical. lCritical on any other entry has no effect.
    m.critical &= 0xdc;
    return m;
}

// Looks at linitial_high alone, not at lenabled: servo power and radiate both high give 0x30000.
// Entries marked false in kControlBits never add a bit.
std::uint32_t start_command_word(const ant_manual_setup& s) {
    std::uint32_t word = 0;
    for (const BitRule& r : kControlBits) {
        if (r.start && (s.*r.def).linitial_high != 0) word |= r.bit;
    }
    return word;
}

// Makes 101 looks with 100 pauses of 50 ms, about five seconds in all, before giving up. Zero
// means the daemon has not reported yet; any other value is its own code and is returned as it
// stands. The field is read once per look, so the value tested is the value returned.
message_code wait_status(const volatile std::int32_t* status, const char* program) {
    for (int look = 0; look < 101; ++look) {
        if (look > 0) qor_microSleep(50000);
        const std::int32_t value = *status;
        if (value != 0) return static_cast<message_code>(value);
    }
    return msg::with_text(msg::kStartFailed, program);
}

// The status is cleared before the fork; otherwise a value left from earlier would pass for the
// new daemon's report. A failed fork returns at once without waiting.
message_code start_daemon(const char* dir, const char* program, const char* argument,
                          volatile std::int32_t* status) {
    *status = 0;
    char path[PATH_MAX];
    // The two parts are joined without a separator, so dir must end in a slash. The test leaves
    // room for the terminating null.
    if (std::strlen(dir) + std::strlen(program) >= sizeof path)
        return errno_to_message_va(ENAMETOOLONG, 1, "%s", program);
    std::strcpy(path, dir);
    std::strcat(path, program);
    const message_code code = qor_fork_daemon(path, argument);
    if (code != MESSAGE_SUCCESS) return code;
    return wait_status(status, program);
}

// Applies to interface types 0 and 3 only. The first channel needs real formats, while zero passes
// for the second, where start_channel takes it as "direction not wanted". Without control, the
// transmit formats are not looked at.
message_code check_formats(const ant_manual_setup& s) {
    if (s.iInterfaceType != 0 && s.iInterfaceType != 3) return MESSAGE_SUCCESS;
    if (s.lControllingHost != 0) {
        if (s.icontrol_format < 2 || s.icontrol_format > 6) return msg::kTransmitFormat;
        if (s.istatus_format < 1 || s.istatus_format > 6) return msg::kReceiveFormat;
        if (s.icontrol2_format == 1 || s.icontrol2_format > 6) return msg::kTransmitFormat;
        if (s.istatus2_format > 6) return msg::kReceiveFormat;
    } else if (s.istatus_format < 1 || s.istatus_format > 6 || s.istatus2_format > 6) {
        return msg::kReceiveFormat;
    }
    return MESSAGE_SUCCESS;
}

// Brings up channel 0 or 1, receiver first. If the receiver fails to report success, the
// transmitter is not forked.
message_code start_channel(const char* dir, int c) {
    ant_global* g = antGlobal_c;
    const ant_manual_setup& s = g->setup;
    const char* device = c == 0 ? s.schannel1 : s.schannel2;
    const std::size_t width = sizeof s.schannel1;
    if (s.iInterfaceType == 0 && device[0] != '\0') {
        struct stat info {};
        // One byte longer than the field and zeroed, so that a name filling the whole field is
        // still terminated for stat.
        char name[sizeof s.schannel1 + 1] = {};
        std::memcpy(name, device, width);
        if (!graphic_text(device, width) || ::stat(name, &info) != 0) return msg::kDeviceName;
    }
    // Type 3 must name its first channel, but the name is not looked up as a file, unlike type 0.
    if (s.iInterfaceType == 3 && c == 0 && (device[0] == '\0' || !graphic_text(device, width)))
        return msg::kDeviceName;

    ant_channel& ch = g->chan[c];
    // These flags outlive the start: consistency_check later expects a pid for each direction
    // marked wanted here.
    ch.lrcv_wanted = 1;
    if (s.lControllingHost != 0) ch.lxmt_wanted = 1;
    // On the second channel each direction can be switched off separately by a zero format.
    if (c == 1) {
        if (s.istatus2_format == 0) ch.lrcv_wanted = 0;
        if (s.icontrol2_format == 0) ch.lxmt_wanted = 0;
    }
    if (ch.lrcv_wanted != 0) {
        const message_code code =
            start_daemon(dir, "ant_rcvd", c == 0 ? "ANT_RCVD" : "ANT_RCVD2", &ch.ircv_status);
        if (code != MESSAGE_SUCCESS) return code;
    }
    if (ch.lxmt_wanted != 0) {
        return start_daemon(dir, "ant_xmtd", c == 0 ? "ANT_XMTD" : "ANT_XMTD2", &ch.ixmt_status);
    }
    return MESSAGE_SUCCESS;
}

namespace {

// Runs after init_sem_set and before the first daemon is forked, so the daemons find the rings and
// command values already in place.
void set_start_values(ant_global* g) {
    const ant_manual_setup& s = g->setup;
    std::uint32_t now = 0;
    getbtime(&now);
    ymds_time utc{};
    GetTimeYmds(&utc, 1);

    g->iazmode_cmd = static_cast<std::int16_t>(s.iazmode_initial);
    g->ielmode_cmd = static_cast<std::int16_t>(s.ielmode_initial);
    g->iazpos_cmd = s.iazpos_initial;
    g->ielpos_cmd = s.ielpos_initial;
    g->fazvel_cmd = s.fazv_initial;
    g->felvel_cmd = s.felv_initial;

    auto* position = reinterpret_cast<rtvec_ring*>(g->rt_position);
    // The last argument must agree with the length of the type table copied in below: 6 here, 12
    // for the ship ring.
    rtvecInitFirst(position, 200, 6);
    position->bucket = 20;
    const std::uint8_t position_types[6] = {1, 3, 0, 0, 1, 3};
    std::memcpy(position->types, position_types, sizeof position_types);
    auto* ship = reinterpret_cast<rtvec_ring*>(g->rt_ship);
    rtvecInitFirst(ship, 200, 12);
    ship->bucket = 20;
    const std::uint8_t ship_types[12] = {2, 0, 2, 0, 1, 0, 2, 2, 0, 0, 0, 0};
    std::memcpy(ship->types, ship_types, sizeof ship_types);
    // Elements 6 and 7 take ilat and ilon in degrees and element 8 the sum of the two heights; the
    // other nine stay zero.
    double first[12] = {};
    first[6] = fDegFromBin4(s.ilat);
    first[7] = fDegFromBin4(s.ilon);
    first[8] = static_cast<double>(s.ignd_hgt) + static_cast<double>(s.irad_hgt);
    // Goes through this process's ship handle, which power_up attaches, so AntPowerUpMain must
    // have succeeded here first. That handle carries the hooks that take ANT_LOCK_SHIP.
    rtvecInsertPoint(&antClient_c.ship, 0, first);

    g->icmd_word = start_command_word(s);
    g->yradiate_on = utc;
    g->istat_word = 0;
    // These are the two status bits that build_masks passes without a setup switch.
    if (s.bMovingPlatform != 0) g->istat_word = s.iScanGeometry == 1 ? 0x1800 : 0x800;

    std::memset(g->srstmode_cmd, 0, sizeof g->srstmode_cmd);
    g->irstmode_cmd = 0;
    g->isiggen_cmd = s.isiggen_value_initial;
    g->inst_timeout = 120000;
    g->inst_flags = s.cont_nst.lhigh == s.cont_nst.linitial_high ? 15 : 0;
    g->ipolar = 0;
    g->ipolar_cmd = 7;
    g->ipwbw = 0;
    g->ipwbw_cmd = 4;
    // One getbtime reading serves all these stamps, so they start out equal.
    for (std::uint32_t& t : g->inst_times) t = now;
    g->ipacket_time = now;
    g->ipos_time = now;
    g->iship_time = now;
    g->iactivity = 0;
    g->icommand_count = 0;
    g->ltoggle_active = 0;
    g->itime_status = 0;
    g->itime_busy = 0;
    g->lset_time = 0;
    g->iset_time_wait = 0;
    g->itime_offset = 0;
    g->itime_btime = 0;
    g->ytime = ymds_time{};
    g->ddqz_state[0] = s.istatus_format == 6 ? 1 : 0;
}

// Bits of the control buttons whose start position is "in".
void set_button_values(ant_global* g) {
    const bitex_setup& d = g->bite_def;
    // Bounded by the array as well as by the count, since the count comes from a loaded
    // definition.
    for (int i = 0; i < d.ifield_cnt && i < BITEX_FIELD_COUNT; ++i) {
        const bitex_field_def& f = d.fields[i];
        if (f.ldisabled != 0 || f.iunit >= BITEX_UNIT_COUNT || d.units[f.iunit].lcontrol_unit == 0) continue;
        const std::uint8_t flags = f.cs.cnt.button_flags;
        const bool in_high = f.cs.cnt.lbutton_in_high != 0;
        // With flag 1 the bit is the inverse of lbutton_in_high, whatever flag 2 says. Otherwise
        // it is set when flag 2 and lbutton_in_high agree: flags 2 with in-high 1 sets it, flags 0
        // with in-high 1 leaves it clear, flags 0 with in-high 0 sets it.
        const bool set = (flags & 1) != 0 ? !in_high : ((flags & 2) != 0) == in_high;
        // Field 37 lands in word 1, bit 5. Bits are only added, never cleared.
        if (set) g->bite_value_mask[i / 32] |= 1u << (i % 32);
    }
}

} // namespace

// The order matters: setup, semaphores, format check, masks and start values, BITE and FIFOs, and
// only then the processes that use them. An error returned on the way does not stop daemons
// already started.
message_code first_power_up(std::uint32_t option) {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return msg::with_text(msg::kInternalError, "AntPowerUpFirst()");
    message_code code = ant_load_setup(&g->setup_file);
    if (code != MESSAGE_SUCCESS) qor_signal(code);
    if (g->setup_file.lAntAvailable == 0) {
        const message_code closed = ant_close();
        if (closed != MESSAGE_SUCCESS) qor_signal(closed);
        return msg::kNoAntenna;
    }
    // setup_file stays as loaded, because consistency_check compares each later client's setup
    // with it. setup is the working copy, which interface type 2 replaces with the remote one.
    g->setup = g->setup_file;
    if (g->setup.iInterfaceType == 2) {
        code = fetch_remote_setup(&g->setup);
        if (code != MESSAGE_SUCCESS) return code;
    }
    // Must precede set_start_values, whose ship point goes in through a handle with locking hooks.
    code = init_sem_set(ANT_CLUSTER);
    if (code != MESSAGE_SUCCESS) return code;
    const ant_manual_setup& s = g->setup;
    code = check_formats(s);
    if (code != MESSAGE_SUCCESS) return code;
    const Masks masks = build_masks(s);
    g->icmd_mask = masks.command;
    g->istat_mask = masks.status;
    g->istat_critical = masks.critical;
    set_start_values(g);

    // A failure is held back until the unit states and FIFOs are initialised; zero counts
    // meanwhile make the definition read as empty.
    const message_code bite = bite_load_def();
    if (bite == MESSAGE_SUCCESS) {
        set_button_values(g);
    } else {
        g->bite_def.iunit_cnt = 0;
        g->bite_def.ifield_cnt = 0;
    }
    for (bite_unit_state& u : g->bite_units) {
        u.iactivity[0] = 0;
        u.iactivity[1] = 0;
    }
    g->ibite_diagnostic_len = 0;

    bfifo_init(g->chat_rx_fifo, sizeof g->chat_rx_fifo);
    bfifo_init(g->chat_tx_fifo, sizeof g->chat_tx_fifo);
    bfifo_init(g->sim_status_fifo, sizeof g->sim_status_fifo);
    bfifo_init(g->sim_command_fifo, sizeof g->sim_command_fifo);
    bfifo_init(g->log_fifo, sizeof g->log_fifo);
    if (bite != MESSAGE_SUCCESS) return bite;

    if ((option & 1) != 0) g->lsim_option = 1;
    char dir[PATH_MAX];
    // An empty program name yields just the directory, to which start_daemon appends each program.
    // On failure the reason is already in code.
    if (!program_path("ZARN_LIBEXEC_SERVICES", "", dir, sizeof dir, &code)) return code;

    if (s.lLogToFile != 0) {
        code = start_daemon(dir, "ant_logd", "ANT_LOGD", &g->ilogd_status);
        if (code != MESSAGE_SUCCESS) return code;
    }
    // Type 1 has no channel daemons, so the start ends here and lbite_cmd_m is not set.
    if (s.iInterfaceType == 1) return MESSAGE_SUCCESS;
    // The simulator is launched before the channel daemons, and only for type 0.
    if (s.lStartSimulator != 0 && s.iInterfaceType == 0) {
        g->lsim_start[0] = 1;
        g->lsim_start[1] = 1;
        iantsim_pwrp_opt(g->lsim_option);
    }
    code = start_channel(dir, 0);
    if (code != MESSAGE_SUCCESS) return code;
    // The remote driver is reached through channel 0 alone.
    if (s.iInterfaceType == 2) {
        g->lbite_cmd_m = 1;
        return MESSAGE_SUCCESS;
    }
    // A second transmit format counts only for a controlling host: status2 0 and control2 4
    // without control starts nothing.
    if (s.istatus2_format != 0 || (s.icontrol2_format != 0 && s.lControllingHost != 0)) {
        code = start_channel(dir, 1);
        if (code != MESSAGE_SUCCESS) return code;
    }
    // Set only after every wanted channel daemon has reported success.
    g->lbite_cmd_m = 1;
    return MESSAGE_SUCCESS;
}

} // namespace zarn::antenna::detail

// The function is noexcept, so an exception that got out would end the process; it becomes an
// error code instead.
extern "C" message_code AntPowerUpFirst(uint32_t option) noexcept {
    try {
        return zarn::antenna::detail::first_power_up(option);
    } catch (...) {
        return zarn::antenna::msg::with_text(zarn::antenna::msg::kInternalError, "AntPowerUpFirst()");
    }
}
