// Antenna text commands: the parser, the appliers, the history slots and
// the collection of update packets, and the typed wrappers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <unistd.h>

#include "ant_bite.h"
#include "ant_cmd.h"
#include "ant_query.h"
#include "binary_angles.h"
#include "detail/messages.hpp"
#include "qor_ipc.h"
#include "string_bytes.h"
#include "ymds_time.h"

namespace {

namespace msg = zarn::antenna::msg;

// Turns text command lines into changes of the shared antenna segment. The wrappers at the end
// print a line and hand it to AntSet, which splits it, finds the keyword's index and lets apply
// call the matching applier. Appliers run in the caller's own thread, so one that sleeps holds its
// caller up. A line that was applied is then stored in the history slot of its keyword and
// counted, while a bad line raises a signal and leaves no entry. iAntGetUpdatePackets later copies
// the stored lines out, marking them with the reader's mask bits.
constexpr int kParsed = 119;

// Numbers are read and written in the "C" notation whatever the process
// locale is; the process locale itself is never switched.
locale_t c_locale() {
    static locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// A whole number of a double, 0 for NaN, held to the int64 range.
std::int64_t whole(double x) {
    if (std::isnan(x)) return 0;
    // A cast from a double outside the int64 range is undefined, so the ends are cut at 9.2e18, a
    // little inside INT64_MAX. Values between are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (x >= 9.2e18) return INT64_MAX;
    if (x <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}
// Keeps the low eight bits of the whole part, so -1 becomes 255, and both 256 and 0.5 become 0.
std::uint8_t byte_of(double x) {
    return static_cast<std::uint8_t>(whole(x));
}
// The step through uint16_t lets a value sent as unsigned come back with the same bits: 65535 from
// ant_set_polar arrives as -1.
std::int16_t short_of(double x) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole(x)));
}
std::int32_t int_of(double x) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole(x)));
}

void sleep_ms(std::int64_t ms) {
    if (ms <= 0) return;
    if (ms > 86400000) ms = 86400000;
    while (ms > 0) {
        // The pause goes out in pieces of at most 1000000 ms, because 1000000000 us still fits an
        // int. A wait of 2500000 ms makes three calls: 1000000, 1000000 and 500000.
        const std::int64_t step = ms > 1000000 ? 1000000 : ms;
        qor_microSleep(static_cast<int>(step * 1000));
        ms -= step;
    }
}

std::int64_t pause_ms(float seconds) {
    return whole(std::floor(static_cast<double>(seconds) * 1000.0 + 0.5));
}

void set_bit(std::uint32_t bit, bool on) {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    if (on) {
        g->icmd_word |= bit;
    } else {
        g->icmd_word &= ~bit;
    }
}

ymds_time utc_now() {
    ymds_time t{};
    GetTimeYmds(&t, 1);
    return t;
}

// Walks one command line word by word. pos carries the place in the buffer from one call of next
// to the following one, so the words must be asked for in the order they stand in the line.
struct Parser {
    // The zero fill matters: AntSet copies at most kParsed characters with strncpy, which adds no
    // NUL when the text is that long, so the last byte has to be 0 already.
    char buffer[kParsed + 1] = {};
    unsigned pos = 0;

    const char* next() { return qortok(buffer, &pos); }
    bool number(double* out) {
        const char* t = next();
        if (t == nullptr) return false;
        char* end = nullptr;
        *out = ::strtod_l(t, &end, c_locale());
        return end != t;
    }
};

// An axis command (slot 0 azimuth, 1 elevation): "STOP", "VEL" with degrees
// per second or "POS" with degrees; false on a bad line.
bool apply_axis(int slot, Parser& p) {
    const char* word = p.next();
    if (word == nullptr) return false;
    if (std::strcmp(word, "STOP") == 0) {
        slot == 0 ? __ant_stop_az() : __ant_stop_el();
        return true;
    }
    const bool vel = std::strcmp(word, "VEL") == 0;
    if (!vel && std::strcmp(word, "POS") != 0) return false;
    double a = 0;
    if (!p.number(&a)) return false;
    const float f = static_cast<float>(a);
    if (vel) {
        slot == 0 ? __ant_set_az_vel(f) : __ant_set_el_vel(f);
    } else {
        slot == 0 ? __ant_set_az_pos(iBin2FromFDeg(f)) : __ant_set_el_pos(iBin2FromFDeg(f));
    }
    return true;
}

// Parses the line after its keyword and applies it; false on a bad line.
bool apply(int slot, Parser& p) {
    double a = 0, b = 0, c = 0;
    switch (slot) {
    case 0:
    case 1:
        return apply_axis(slot, p);
    case 5:
        __ant_toggle_noise();
        return true;
    case 7:
    case 8: {
        const char* name = p.next();
        if (name == nullptr || !p.number(&a)) return false;
        char copy[kParsed + 1];
        std::snprintf(copy, sizeof copy, "%s", name);
        slot == 7 ? __ant_set_nst(copy, byte_of(a)) : __ant_set_rstmode(copy, byte_of(a));
        return true;
    }
    case 18:
        __ant_set_reset();
        return true;
    case 21:
        __ant_set_time();
        return true;
    case 14:
    case 15:
    case 16:
    case 26:
    case 28:
        if (!p.number(&a) || !p.number(&b)) return false;
        if (slot == 14) __ant_set_siggen(byte_of(a), byte_of(b));
        if (slot == 15) __ant_set_siggen_value(int_of(a), byte_of(b));
        if (slot == 16) __ant_set_siggen_freq(int_of(a), byte_of(b));
        if (slot == 26) __bite_set_button(byte_of(a), int_of(b));
        if (slot == 28) __bite_send_unit_command(byte_of(a), byte_of(b));
        return true;
    case 19:
        if (!p.number(&a) || !p.number(&b) || !p.number(&c)) return false;
        __ant_set_pw_prf(short_of(a), static_cast<float>(b), static_cast<float>(c));
        return true;
    default:
        break;
    }
    if (!p.number(&a)) return false;
    switch (slot) {
    case 2:
        __ant_set_auto(byte_of(a));
        break;
    case 3:
        __ant_set_zarn(byte_of(a));
        break;
    case 4:
        __ant_set_noise(byte_of(a));
        break;
    case 6:
        __ant_set_nst_timeout(int_of(a));
        break;
    case 9:
        __ant_set_servo(byte_of(a));
        break;
    case 10:
        __ant_set_radiate(byte_of(a));
        break;
    case 11:
        __ant_toggle_radiate(int_of(a));
        break;
    case 12:
        __ant_wait_for_radiate(int_of(a));
        break;
    case 13:
        __ant_set_sigcw(byte_of(a));
        break;
    case 17:
        __ant_set_trpower(byte_of(a));
        break;
    case 20:
        __ant_set_polar(short_of(a));
        break;
    case 22:
        __ant_put_chat(byte_of(a));
        break;
    case 23:
        __ant_set_ddqz_mode(short_of(a));
        break;
    case 24:
        __ant_set_ddqz_relinquish(byte_of(a));
        break;
    case 25:
        __ant_set_ddqz_wouldUse(byte_of(a));
        break;
    case 27:
        __bite_send_command(byte_of(a));
        break;
    default:
        // The cases of both switches together cover the indexes 0 to 28; a keyword added to the
        // table without a case ends here as a bad line.
        return false;
    }
    return true;
}

// The position of a word is its slot number, used by the cases of apply and as the index of
// cmd_slots. AZCMD is 0, SIGGENVAL 15 and PWBW 19, so inserting or moving a word means renumbering
// the cases.
constexpr const char* kKeywords[ANT_KEYWORD_COUNT] = {
    "AZCMD",      "ELCMD",    "AUTORAD",  "ZARNMODE", "NOISEGEN", "NOISETOG", "NSTOUT",    "NSTFLT",
    "RSTMODE",    "SERVO",    "RADIATE",  "TOGGLE",   "WAITRAD",  "SIGGENCW", "SIGGENOUT", "SIGGENVAL",
    "SIGGENFREQ", "TRPOWER",  "RESET",    "PWBW",     "POLAR",    "TIME",     "CHAT",      "DDQZMODE",
    "DDQZRLNQ",   "DDQZWUSE", "BITEBUTN", "BITESCMD", "BITEUCMD"};

// count must be 1, 2 or 3 and match the conversions in format, since each branch passes just that
// many values. name may hold two words: "AZCMD VEL" with 2.5 becomes "AZCMD VEL 2.5".
void format_and_set(const char* format, const char* name, int count, double a, double b, double c) {
    char line[240];
    const locale_t previous = ::uselocale(c_locale());
    if (count == 1) std::snprintf(line, 120, format, name, a);
    if (count == 2) std::snprintf(line, 120, format, name, a, b);
    if (count == 3) std::snprintf(line, sizeof line, format, name, a, b, c);
    ::uselocale(previous);
    AntSet(line);
}

void settle() {
    ant_global* g = antGlobal_c;
    // AntSet raises the count only after the applier returns, which here is after the pause.
    // Raising it first lets a watcher of the count see the new setting while the pause runs; a
    // command with wait therefore counts twice.
    g->icommand_count += 1;
    sleep_ms(pause_ms(g->setup.fsiggen_settle));
}

} // namespace

extern "C" float fbound(float limit, float x) noexcept {
    if (std::isnan(x)) return x;
    if (x > limit) return limit;
    if (x < -limit) return -limit;
    return x;
}

extern "C" void antMakeHistoryEntry(const char* text, int length, uint32_t value,
                                    ant_history_entry* slot) noexcept {
    if (slot == nullptr) return;
    const int n = length < 0 ? 0 : (length > ANT_HISTORY_TEXT ? ANT_HISTORY_TEXT : length);
    lock_sem(ANT_LOCK_HISTORY);
    // The value holds the marks of the readers. AntSet passes 0, so a new line counts as unread
    // even when the one it replaces had been collected; a slot keeps just the latest line of its
    // keyword.
    slot->ivalue = value;
    slot->itype = antClient_c.itype;
    slot->ipid = static_cast<int32_t>(::getpid());
    slot->ilength = n;
    if (n > 0 && text != nullptr) std::memcpy(slot->stext, text, static_cast<std::size_t>(n));
    unlock_sem(ANT_LOCK_HISTORY);
    for (uint32_t k = 0; k < 8; ++k) qor_setef(ANT_CLUSTER | k);
}

extern "C" void AntSet(const char* text) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || text == nullptr) return;
    g->iactivity += 1;
    Parser p;
    std::strncpy(p.buffer, text, kParsed);
    const char* keyword = p.next();
    int slot = -1;
    for (int k = 0; keyword != nullptr && k < ANT_KEYWORD_COUNT; ++k) {
        if (std::strcmp(keyword, kKeywords[k]) == 0) {
            slot = k;
            break;
        }
    }
    if (slot < 0 || !apply(slot, p)) {
        qor_signal(msg::with_text(msg::kBadArg, text));
        return;
    }
    // The history takes the caller's text, not the parser's shortened copy, and
    // antMakeHistoryEntry cuts it again to ANT_HISTORY_TEXT. The limit of 1000 keeps the cast to
    // int in range.
    const std::size_t length = std::strlen(text);
    antMakeHistoryEntry(text, length > 1000 ? 1000 : static_cast<int>(length), 0, &g->cmd_slots[slot]);
    g->icommand_count += 1;
}

extern "C" void AntSetArg(const char* name, double value) noexcept {
    format_and_set("%s %.10G", name, 1, value, 0, 0);
}
extern "C" void AntSetArg2(const char* name, double first, double second) noexcept {
    format_and_set("%s %.10G %.10G", name, 2, first, second, 0);
}
extern "C" void AntSetArg3(const char* name, double first, double second, double third) noexcept {
    format_and_set("%s %.10G %.10G %.10G", name, 3, first, second, third);
}

// Returns the number of bytes and hands over a malloc'ed block that the caller must free. When
// nothing was collected the pointer is null.
extern "C" int iAntGetUpdatePackets(uint32_t mask, uint8_t kind, char** buffer) noexcept {
    if (buffer == nullptr) return 0;
    *buffer = nullptr;
    ant_global* g = antGlobal_c;
    if (g == nullptr) return 0;
    // Room for full slots: 17 bare ones of 128 bytes and 29 commands of 131, where the three extra
    // bytes are the frame, 5975 bytes in all. More slots or longer texts need a larger block.
    char* out = static_cast<char*>(std::malloc(17 * 128 + 29 * 131));
    if (out == nullptr) return 0;
    const int32_t me = static_cast<int32_t>(::getpid());
    int used = 0;
    lock_sem(ANT_LOCK_HISTORY);
    auto take = [&](ant_history_entry& e, bool framed) {
        const int n = e.ilength < 0 ? 0 : (e.ilength > ANT_HISTORY_TEXT ? ANT_HISTORY_TEXT : e.ilength);
        if (n == 0) return;
        bool wanted = false;
        // Kind 0 takes filled slots whether read before or not. Kinds 1 and 2 take what this mask
        // has not marked, 1 leaving out lines of the calling process and 2 those of an ANT_RCV0
        // client. A slot left out stays unmarked.
        if (kind == 0) wanted = true;
        if (kind == 1) wanted = (e.ivalue & mask) == 0 && e.ipid != me;
        if (kind == 2) wanted = (e.ivalue & mask) == 0 && e.itype != ANT_RCV0;
        if (!wanted) return;
        e.ivalue |= mask;
        // A command is framed as 0xF2, length, text, 0xFF: "RESET" takes eight bytes, F2 05, the
        // five letters and FF. The packet and aux slots go out bare.
        if (framed) out[used++] = static_cast<char>(0xF2);
        if (framed) out[used++] = static_cast<char>(n);
        std::memcpy(out + used, e.stext, static_cast<std::size_t>(n));
        used += n;
        if (framed) out[used++] = static_cast<char>(0xFF);
    };
    take(g->packet_slot, false);
    for (ant_history_entry& e : g->aux_slots) take(e, false);
    for (ant_history_entry& e : g->cmd_slots) take(e, true);
    unlock_sem(ANT_LOCK_HISTORY);
    if (used == 0) {
        std::free(out);
        return 0;
    }
    *buffer = out;
    return used;
}

// Appliers ------------------------------------------------------------------

extern "C" void __ant_set_az_vel(float v) noexcept {
    ant_global* g = antGlobal_c;
    // The velocity is held to the limit on both sides, and mode 1 puts it in force. Mode 2 stands
    // for a position and 0 for a stop, on elevation as well.
    g->fazvel_cmd = fbound(g->setup.fazvelmax, v);
    g->iazmode_cmd = 1;
}
extern "C" void __ant_set_az_pos(uint16_t az) noexcept {
    antGlobal_c->iazpos_cmd = az;
    antGlobal_c->iazmode_cmd = 2;
}
extern "C" void __ant_stop_az(void) noexcept {
    antGlobal_c->iazmode_cmd = 0;
}
extern "C" void __ant_set_el_vel(float v) noexcept {
    ant_global* g = antGlobal_c;
    g->felvel_cmd = fbound(g->setup.felvelmax, v);
    g->ielmode_cmd = 1;
}
extern "C" void __ant_set_el_pos(uint16_t el) noexcept {
    ant_global* g = antGlobal_c;
    const uint16_t low = static_cast<uint16_t>(g->setup.ielmin);
    const uint16_t high = g->setup.ielmax;
    if (g->setup.bElevationFull == 0 && !lbin2_in_a_row(low, el, high)) {
        // Both limits are shifted by a quarter turn before averaging so that elevations below zero
        // sort under the positive ones. With low 0xF000 and high 0x4000 the middle is 0x1800; a
        // plain average would give 0x9800, on the opposite side.
        const unsigned sum = static_cast<uint16_t>(low + 0x4000) + static_cast<uint16_t>(high + 0x4000);
        const uint16_t middle = static_cast<uint16_t>(sum / 2 - 0x4000);
        const uint16_t opposite = static_cast<uint16_t>(middle + 0x8000);
        // An angle outside the limits goes to the nearer one. With low 0 and high 0x4000 the
        // opposite point is 0xA000: 0xF000 lies between it and low and becomes 0, while 0x6000
        // becomes 0x4000.
        el = lbin2_in_a_row(opposite, el, low) ? low : high;
    }
    g->ielpos_cmd = el;
    g->ielmode_cmd = 2;
}
extern "C" void __ant_stop_el(void) noexcept {
    antGlobal_c->ielmode_cmd = 0;
}
extern "C" void __ant_set_auto(uint8_t n) noexcept {
    set_bit(0x200000, n != 0);
}
extern "C" void __ant_set_zarn(uint8_t n) noexcept {
    set_bit(0x80000, n != 0);
}
extern "C" void __ant_set_noise(uint8_t n) noexcept {
    set_bit(0x400000, n != 0);
}
extern "C" void __ant_toggle_noise(void) noexcept {
    ant_global* g = antGlobal_c;
    const std::int64_t t = whole(static_cast<double>(g->setup.fnoise_toggle_time) * 1000.0);
    if (t <= 0) return;
    set_bit(0x400000, true);
    // The on state is counted here and the off state by AntSet afterwards, so both changes raise
    // the count. The bit ends cleared, even if it was set before the call.
    g->icommand_count += 1;
    sleep_ms(t);
    set_bit(0x400000, false);
}
extern "C" void __ant_set_nst_timeout(int32_t ms) noexcept {
    antGlobal_c->inst_timeout = ms;
}
extern "C" void __ant_set_nst(const char* site, uint8_t n) noexcept {
    ant_global* g = antGlobal_c;
    if ((g->icmd_mask & 0x4000000u) == 0 || site == nullptr) return;
    uint32_t now = 0;
    getbtime(&now);
    for (int k = 0; k < 4; ++k) {
        if (std::strncmp(g->setup.sreport_sites[k], site, 3) != 0) continue;
        if (n != 0) {
            g->inst_flags |= 1u << k;
        } else {
            g->inst_flags &= ~(1u << k);
        }
        g->inst_times[k] = now;
    }
}
extern "C" void __ant_set_rstmode(const char* name, uint8_t n) noexcept {
    ant_global* g = antGlobal_c;
    const std::int64_t pause = n != 0 ? pause_ms(g->setup.freport_mode_delay) : 0;
    sleep_ms(pause);
    std::memset(g->srstmode_cmd, 0, sizeof g->srstmode_cmd);
    if (name != nullptr) std::strncpy(g->srstmode_cmd, name, 19);
    g->irstmode_cmd = 0;
    // Index 0 is kept for no known mode, so the search starts at 1. A match is counted at once,
    // before the second pause, because AntSet's own count comes only after it.
    for (int k = 1; k <= 7; ++k) {
        if (std::strncmp(g->srstmode_cmd, g->setup.sreport_mode[k], 16) == 0) {
            g->irstmode_cmd = k;
            g->icommand_count += 1;
            break;
        }
    }
    sleep_ms(pause);
}
extern "C" void __ant_set_servo(uint8_t n) noexcept {
    set_bit(0x10000, n != 0);
}
extern "C" void __ant_set_radiate(uint8_t n) noexcept {
    ant_global* g = antGlobal_c;
    if (n == 0) {
        set_bit(0x20000, false);
        return;
    }
    // Only a change from off to on stamps the time; repeating the command keeps the old start,
    // from which __ant_toggle_radiate and __ant_wait_for_radiate measure.
    if ((g->icmd_word & 0x20000u) == 0) g->yradiate_on = utc_now();
    set_bit(0x20000, true);
}
extern "C" void __ant_toggle_radiate(int32_t ms) noexcept {
    ant_global* g = antGlobal_c;
    if ((g->icmd_mask & 0x20000u) == 0) return;
    const std::int64_t period = whole(static_cast<double>(g->setup.fRadiateTogglePeriod) * 1000.0);
    const std::int64_t window = static_cast<std::int64_t>(g->setup.itoggle_time);
    // The toggle is for the case where radiate is commanded but the status does not report it. If
    // the status bit is not provided, or radiate is off or already reported, the series ends.
    if (period <= 0 || window <= 0 || (g->istat_mask & 0x20000u) == 0 || (g->icmd_word & 0x20000u) == 0 ||
        (g->istat_word & 0x20000u) != 0) {
        g->ltoggle_active = 0;
        return;
    }
    const ymds_time now = utc_now();
    if (iYmdsSubtractMs(&now, &g->yradiate_on) <= ms) {
        g->ltoggle_active = 0;
        return;
    }
    if (g->ltoggle_active == 0) {
        g->ltoggle_active = 1;
        g->ytoggle_start = now;
    } else if (iYmdsSubtractMs(&now, &g->ytoggle_start) >= window * 1000) {
        return;
    }
    set_bit(0x20000, false);
    g->icommand_count += 1;
    sleep_ms(period);
    set_bit(0x20000, true);
    g->yradiate_on = utc_now();
}
extern "C" void __ant_wait_for_radiate(int32_t ms) noexcept {
    ant_global* g = antGlobal_c;
    if ((g->icmd_mask & 0x20000u) == 0 || (g->icmd_word & 0x20000u) == 0 || ms <= 0) return;
    const ymds_time now = utc_now();
    // Only the part of ms not yet spent is waited for: 5000 asked and 3200 gone leaves 1800. A
    // negative rest returns from sleep_ms at once.
    std::int64_t rest = static_cast<std::int64_t>(ms) - iYmdsSubtractMs(&now, &g->yradiate_on);
    if (rest > 60000) rest = 60000;
    sleep_ms(rest);
}
extern "C" void __ant_set_sigcw(uint8_t n) noexcept {
    set_bit(0x1000000, n != 0);
}
extern "C" void __ant_set_siggen(uint8_t n, uint8_t wait) noexcept {
    set_bit(0x800000, n != 0);
    if (wait != 0) settle();
}
extern "C" void __ant_set_siggen_value(int32_t v, uint8_t wait) noexcept {
    ant_global* g = antGlobal_c;
    if (v < g->setup.isiggen_min) v = g->setup.isiggen_min;
    if (v > g->setup.isiggen_max) v = g->setup.isiggen_max;
    g->isiggen_cmd = v;
    if (wait != 0) settle();
}
extern "C" void __ant_set_siggen_freq(int32_t f, uint8_t wait) noexcept {
    // Taken as unsigned, a negative frequency is a huge one and ends at the top limit of 15000000,
    // while 0 is raised to 1.
    uint32_t u = static_cast<uint32_t>(f);
    if (u == 0) u = 1;
    if (u > 15000000u) u = 15000000u;
    antGlobal_c->isiggen_freq_cmd = static_cast<int32_t>(u);
    if (wait != 0) settle();
}
extern "C" void __ant_set_trpower(uint8_t n) noexcept {
    set_bit(0x40000, n != 0);
}
extern "C" void __ant_set_reset(void) noexcept {
    set_bit(0x100000, true);
}
extern "C" void __ant_set_pw_prf(int16_t code, float pw, float prf) noexcept {
    antGlobal_c->ipwbw_cmd = static_cast<int16_t>(code & 3);
    antGlobal_c->fpw_cmd = pw;
    antGlobal_c->fprf_cmd = prf;
}
extern "C" void __ant_set_polar(int16_t p) noexcept {
    antGlobal_c->ipolar_cmd = p;
}
extern "C" void __ant_set_time(void) noexcept {
    // A request that fails the check changes nothing, yet apply still returns true and AntSet
    // records the line.
    if (lokay_to_set_time_int(antGlobal_c)) antGlobal_c->lset_time = 1;
}
// Blocks while the FIFO is full, trying again every 10 ms.
extern "C" void __ant_put_chat(uint8_t c) noexcept {
    while (bfifo_write(antGlobal_c->chat_tx_fifo, c) < 0) qor_microSleep(10000);
}
extern "C" void __ant_set_ddqz_mode(int16_t m) noexcept {
    antGlobal_c->iddqz_mode_cmd = m;
}
extern "C" void __ant_set_ddqz_relinquish(uint8_t n) noexcept {
    antGlobal_c->lddqz_relinquish = n;
}
extern "C" void __ant_set_ddqz_wouldUse(uint8_t n) noexcept {
    antGlobal_c->lddqz_wouldUse = n;
}

// Wrappers --------------------------------------------------------------------

extern "C" void ant_set_az_vel(float v) noexcept {
    // Like the other wrappers, this goes through the text form, since calling the applier directly
    // would leave no history for other processes to collect.
    AntSetArg("AZCMD VEL", v);
}
extern "C" void ant_set_el_vel(float v) noexcept {
    AntSetArg("ELCMD VEL", v);
}
extern "C" void ant_set_az_pos(uint16_t az) noexcept {
    AntSetArg("AZCMD POS", fPDegFromBin2(az));
}
extern "C" void ant_set_el_pos(uint16_t el) noexcept {
    AntSetArg("ELCMD POS", fElDegFromBin2(el));
}
extern "C" void ant_stop_az(void) noexcept {
    AntSet("AZCMD STOP");
}
extern "C" void ant_stop_el(void) noexcept {
    AntSet("ELCMD STOP");
}
extern "C" void ant_set_auto(uint16_t n) noexcept {
    AntSetArg("AUTORAD", n);
}
extern "C" void ant_set_zarn(uint16_t n) noexcept {
    AntSetArg("ZARNMODE", n);
}
extern "C" void ant_set_noise(uint16_t n) noexcept {
    AntSetArg("NOISEGEN", n);
}
extern "C" void ant_set_servo(uint16_t n) noexcept {
    AntSetArg("SERVO", n);
}
extern "C" void ant_set_radiate(uint16_t n) noexcept {
    AntSetArg("RADIATE", n);
}
extern "C" void ant_set_sigcw(uint16_t n) noexcept {
    AntSetArg("SIGGENCW", n);
}
extern "C" void ant_set_trpower(uint16_t n) noexcept {
    AntSetArg("TRPOWER", n);
}
extern "C" void ant_set_polar(uint16_t n) noexcept {
    AntSetArg("POLAR", n);
}
extern "C" void ant_set_ddqz_mode(uint16_t n) noexcept {
    AntSetArg("DDQZMODE", n);
}
extern "C" void ant_set_ddqz_relinquish(uint16_t n) noexcept {
    AntSetArg("DDQZRLNQ", n);
}
extern "C" void ant_set_ddqz_wouldUse(uint16_t n) noexcept {
    AntSetArg("DDQZWUSE", n);
}
extern "C" void ant_toggle_radiate(int32_t ms) noexcept {
    AntSetArg("TOGGLE", ms);
}
extern "C" void ant_wait_for_radiate(int32_t ms) noexcept {
    AntSetArg("WAITRAD", ms);
}
extern "C" void ant_set_nst_timeout(uint32_t ms) noexcept {
    AntSetArg("NSTOUT", ms);
}
extern "C" void ant_toggle_noise(void) noexcept {
    AntSet("NOISETOG");
}
extern "C" void ant_set_reset(void) noexcept {
    AntSet("RESET");
}
extern "C" void ant_set_time(void) noexcept {
    AntSet("TIME");
}
extern "C" void ant_set_nst(const char* site, uint16_t n) noexcept {
    char line[128];
    std::snprintf(line, sizeof line, "%s %s %d", "NSTFLT", site != nullptr ? site : "", n);
    AntSet(line);
}
extern "C" void ant_set_rstmode(const char* name, uint16_t n) noexcept {
    char line[128];
    std::snprintf(line, sizeof line, "%s %s %d", "RSTMODE", name != nullptr ? name : "", n);
    AntSet(line);
}
extern "C" void ant_set_siggen(uint16_t n, uint8_t wait) noexcept {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d %d", "SIGGENOUT", n, wait);
    AntSet(line);
}
extern "C" void ant_set_siggen_value(int32_t v, uint16_t wait) noexcept {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d %d", "SIGGENVAL", v, wait);
    AntSet(line);
}
extern "C" void ant_set_siggen_freq(int32_t f, uint16_t wait) noexcept {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d %d", "SIGGENFREQ", f, wait);
    AntSet(line);
}
extern "C" void ant_set_pw_prf(uint16_t code, float pw, float prf) noexcept {
    AntSetArg3("PWBW", code, pw, prf);
}
extern "C" void ant_put_chat(uint8_t c) noexcept {
    if (antClient_c.itype == ANT_CHAT) AntSetArg("CHAT", c);
}
extern "C" void bite_send_command(uint8_t c) noexcept {
    AntSetArg("BITESCMD", c);
}
extern "C" void bite_send_unit_command(uint8_t c, uint8_t unit) noexcept {
    AntSetArg2("BITEUCMD", c, unit);
}
extern "C" void bite_set_button(uint16_t state, int field) noexcept {
    AntSetArg2("BITEBUTN", state, field);
}
