// Built-in test: definitions in the segment, field values from the unit
// packets, faults and the level, a field's display state, commands, buttons
// and client status packets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <libintl.h>

#include "ant_bite.h"
#include "detail/messages.hpp"
#include "ymds_time.h"

namespace {

namespace msg = zarn::antenna::msg;

// Field i lives in word i / 32 at bit i % 32, so field 37 is bit 5 of word 1. The masks have eight
// words, so i must be 0 to 255.
bool bit(const std::uint32_t* mask, int i) {
    return (mask[i / 32] >> (i % 32) & 1u) != 0;
}
void put(std::uint32_t* mask, int i, bool on) {
    if (on) {
        mask[i / 32] |= 1u << (i % 32);
    } else {
        mask[i / 32] &= ~(1u << (i % 32));
    }
}

// A text with a NUL inside its width is left alone; otherwise everything from `keep` on is zeroed,
// which makes it terminated.
void cut_text(char* text, std::size_t width, std::size_t keep) {
    if (std::memchr(text, '\0', width) == nullptr) std::memset(text + keep, 0, width - keep);
}

// Puts one field where its unit and packet can hold it.
void repair_field(bitex_field_def& f, const bitex_setup& d) {
    // The unit number is limited even for a disabled field, before it is used as an index into the
    // units.
    if (f.iunit > 15) f.iunit = 15;
    // Bytes 0 and 1 of a packet are its head byte and unit id, so data starts at 2; in the longest
    // packet, 128 bytes, byte 127 is the terminator and 126 the last data byte.
    if (f.ibyte < 2) f.ibyte = 2;
    if (f.ibyte > 126) f.ibyte = 126;
    if (f.ldisabled != 0) return;
    const bitex_unit_info& u = d.units[f.iunit];
    // The last byte of a packet is its terminator. With a length of 10, byte 8 is the last one a
    // field may use, and byte 9 disables it.
    if (f.iunit >= d.iunit_cnt || f.ibyte + 1 >= u.iunit_length) {
        f.ldisabled = 1;
        return;
    }
    // In a QBITE unit ibit is a count of bytes, not a bit number. With a packet length of 10,
    // three bytes from byte 6 end at 8 and fit, while three from byte 7 reach the terminator at 9.
    if (u.lQBite != 0) {
        if (f.ibit == 0) f.ibit = 1;
        if (f.ibit > 5) f.ibit = 5;
        // A value whose bytes reach the terminator cannot be read whole.
        if (f.ibyte + f.ibit - 1 >= u.iunit_length - 1) {
            f.ldisabled = 1;
            return;
        }
        cut_text(f.cs.Q_Sts.sUnitsText, sizeof f.cs.Q_Sts.sUnitsText, 7);
        if (f.cs.Q_Sts.iFormatLeft > 9) f.cs.Q_Sts.iFormatLeft = 9;
        if (f.cs.Q_Sts.iFormatRight > 9) f.cs.Q_Sts.iFormatRight = 9;
        return;
    }
    // Data bytes carry seven bits, so bit 6 is the highest that can hold a value.
    if (f.ibit > 6) f.ibit = 6;
    // The unit's flags, not the field, decide which part of cs applies. The field numbers are held
    // to 255 because they index the 256-bit masks.
    if (u.lcontrol_unit != 0) {
        if (f.cs.cnt.fcolor_fieldnum > 255) f.cs.cnt.fcolor_fieldnum = 255;
        cut_text(f.cs.cnt.out_text, sizeof f.cs.cnt.out_text, 9);
        cut_text(f.cs.cnt.in_text, sizeof f.cs.cnt.in_text, 9);
    } else {
        if (f.cs.sts.disable_field > 255) f.cs.sts.disable_field = 255;
        cut_text(f.cs.sts.low_text, sizeof f.cs.sts.low_text, 9);
        cut_text(f.cs.sts.high_text, sizeof f.cs.sts.high_text, 9);
    }
}

// Gaps are kept because a field's index is its identity: with fields 0, 3 and 7 enabled the result
// is 8, and with none it is 0.
int last_enabled_plus_one(const bitex_setup& d) {
    for (int i = BITEX_FIELD_COUNT - 1; i >= 0; --i) {
        if (d.fields[i].ldisabled == 0) return i + 1;
    }
    return 0;
}

// The last change count this process has taken over; the high starting value makes the first
// lbite_get_def report a definition while the segment's count is still small.
std::uint32_t& seen_changes() {
    static std::uint32_t seen = 0xFFFF0000u;
    return seen;
}

// The counter marks a new definition for lbite_get_def; lbite_changed is also raised by a button
// press, which leaves the counter alone.
void changed(ant_global* g) {
    g->ibite_changes += 1;
    g->lbite_changed = 1;
}

} // namespace

// Units are settled before fields because repair_field relies on their count, lengths and kinds. A
// unit marked both QBITE and control becomes QBITE. The field count comes last, as the repair can
// disable fields.
extern "C" void bite_repair_def(bitex_setup* d) noexcept {
    if (d == nullptr) return;
    if (d->ifield_cnt > 256) d->ifield_cnt = 256;
    if (d->iunit_cnt > 16) d->iunit_cnt = 16;
    for (bitex_unit_info& u : d->units) {
        if (u.iunit_length > 128) u.iunit_length = 128;
        if (u.lQBite != 0) u.lcontrol_unit = 0;
    }
    for (bitex_field_def& f : d->fields) repair_field(f, *d);
    d->ifield_cnt = static_cast<std::uint16_t>(last_enabled_plus_one(*d));
}

extern "C" void bite_set_def(const bitex_setup* def) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || def == nullptr) return;
    // The repair runs on a private copy, so the segment receives only the repaired definition.
    // Values are then refreshed before faults, since the fault pass reads what the value pass
    // writes.
    bitex_setup repaired = *def;
    bite_repair_def(&repaired);
    g->bite_def = repaired;
    changed(g);
    bite_local_update(-1);
    bite_fault_update();
}

extern "C" message_code bite_load_def(void) noexcept {
    static bitex_setup loaded;
    std::memset(&loaded, 0, sizeof loaded);
    const message_code code = bitex_load_conf(&loaded);
    // The result is installed whatever the load returned, so a failed load also replaces the
    // previous definition; the caller learns of it from the code.
    bite_set_def(&loaded);
    return code;
}

extern "C" void bite_set_one_def(const bitex_field_def* field, int number) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || field == nullptr || number < 0 || number > 255) return;
    bitex_field_def f = *field;
    // The field is checked against the units already in the segment, so a new unit must be defined
    // before its fields.
    repair_field(f, g->bite_def);
    g->bite_def.fields[number] = f;
    // The count only grows here: enabling field 20 with a count of 12 makes it 21. Disabling the
    // last field leaves the count until bite_save_def or bite_repair_def recomputes it.
    if (f.ldisabled == 0 && number >= g->bite_def.ifield_cnt)
        g->bite_def.ifield_cnt = static_cast<std::uint16_t>(number + 1);
    changed(g);
    bite_local_update(f.iunit);
    bite_fault_update();
}

extern "C" message_code bite_save_def(void) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return msg::with_text(msg::kInternalError, "bite_save_def()");
    g->bite_def.ifield_cnt = static_cast<std::uint16_t>(last_enabled_plus_one(g->bite_def));
    return bitex_save_conf(&g->bite_def);
}

extern "C" int lbite_get_def(bitex_setup* def, int16_t force) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return 0;
    // The count is taken before the copy, so a change counted during the copy makes the next call
    // report again. A null def just marks the current definition as seen.
    const std::uint32_t count = g->ibite_changes;
    if (count == seen_changes() && force == 0) return 0;
    if (def != nullptr) *def = g->bite_def;
    seen_changes() = count;
    return 1;
}

extern "C" void bite_get_one_def(bitex_field_def* field, int number) noexcept {
    if (field == nullptr) return;
    if (antGlobal_c == nullptr || number < 0 || number > 255) {
        std::memset(field, 0, sizeof *field);
        return;
    }
    *field = antGlobal_c->bite_def.fields[number];
}

extern "C" void BiteGetMasks(uint32_t value[8], uint32_t fault[8], uint32_t critical[8]) noexcept {
    const ant_global* g = antGlobal_c;
    for (int w = 0; w < 8; ++w) {
        if (value != nullptr) value[w] = g != nullptr ? g->bite_value_mask[w] : 0;
        if (fault != nullptr) fault[w] = g != nullptr ? g->bite_fault_mask[w] : 0;
        if (critical != nullptr) critical[w] = g != nullptr ? g->bite_critical_mask[w] : 0;
    }
}

// Reading clears the flags, so a press is handed to one caller only. With a null mask nothing is
// read or cleared.
extern "C" void bite_get_zarn_flags(uint32_t mask[8]) noexcept {
    ant_global* g = antGlobal_c;
    for (int w = 0; w < 8 && mask != nullptr; ++w) {
        mask[w] = g != nullptr ? g->bite_zarn_mask[w] : 0;
        if (g != nullptr) g->bite_zarn_mask[w] = 0;
    }
}

// Field 0 is a valid number and also the answer when there is no fault, so look at the level
// first.
extern "C" void bite_get_flag(int32_t* level, int32_t* field) noexcept {
    const ant_global* g = antGlobal_c;
    if (level != nullptr) *level = g != nullptr ? g->ibite_level : 0;
    if (field != nullptr) *field = g != nullptr ? g->ibite_first_field : 0;
}

extern "C" int bite_get_activity(int32_t* first, int32_t* second, int count) noexcept {
    const ant_global* g = antGlobal_c;
    if (g == nullptr || count <= 0) return 0;
    if (count > 16) count = 16;
    for (int k = 0; k < count; ++k) {
        if (first != nullptr) first[k] = g->bite_units[k].iactivity[0];
        if (second != nullptr) second[k] = g->bite_units[k].iactivity[1];
    }
    // The return value can be smaller than the number of entries filled: with a count of 16 and 5
    // defined units, 16 are written and 5 is returned.
    return count < g->bite_def.iunit_cnt ? count : g->bite_def.iunit_cnt;
}

extern "C" void bite_get_age(int32_t* ages, int count) noexcept {
    const ant_global* g = antGlobal_c;
    if (g == nullptr || ages == nullptr) return;
    std::uint32_t now = 0;
    getbtime(&now);
    for (int k = 0; k < count && k < 16; ++k)
        ages[k] = static_cast<std::int32_t>(btimeGrace(now - g->bite_units[k].ipacket_time));
}

// Decodes the packets of one slot, or of all with -1, into value bits and QBITE values. Control
// units are skipped because their bits come from __bite_set_button, not from a packet. Call
// bite_fault_update afterwards to bring the faults in line.
extern "C" void bite_local_update(int slot) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    const bitex_setup& d = g->bite_def;
    for (int i = 0; i < d.ifield_cnt && i < BITEX_FIELD_COUNT; ++i) {
        const bitex_field_def& f = d.fields[i];
        if (f.ldisabled != 0 || f.iunit >= BITEX_UNIT_COUNT || (slot != -1 && f.iunit != slot)) continue;
        const bitex_unit_info& u = d.units[f.iunit];
        if (u.lcontrol_unit != 0) continue;
        const std::uint8_t* packet = g->bite_units[f.iunit].packet;
        if (u.lQBite != 0) {
            // Stored definitions are repaired, but the segment is writable
            // by others: never read past the packet.
            const int count = f.ibit < 1 ? 1 : (f.ibit > 5 ? 5 : f.ibit);
            if (f.ibyte + count > 128) continue;
            // Values come in 7-bit groups, lowest first, and bit 6 of the top group is the sign.
            // Signed bytes 0x10, 0x7F give a top of -1 and a value of -1 * 128 + 16 = -112; slope
            // 0.5 and offset 10 make it -46.
            int top = packet[f.ibyte + count - 1] & 0x7f;
            if (f.cs.Q_Sts.lSigned != 0 && (top & 0x40) != 0) top -= 0x80;
            long value = top;
            for (int b = f.ibyte + count - 2; b >= f.ibyte; --b) value = value * 128 + (packet[b] & 0x7f);
            g->fbite_qvalue[i] = static_cast<float>(value) * f.cs.Q_Sts.fCalSlope + f.cs.Q_Sts.fCalOffset;
        } else if (f.ibyte < 128) {
            put(g->bite_value_mask, i, (packet[f.ibyte] >> (f.ibit & 7) & 1) != 0);
        }
    }
}

// Rebuilds the three masks, the level and the first field from the current values. All 256 fields
// are visited, so disabled ones and those past the count have old bits cleared.
extern "C" void bite_fault_update(void) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    const bitex_setup& d = g->bite_def;
    int level = 0;
    int first = 0;
    for (int i = 0; i < BITEX_FIELD_COUNT; ++i) {
        const bitex_field_def& f = d.fields[i];
        const bitex_unit_info& u = d.units[f.iunit & 15];
        bool monitored = false;
        bool fault = false;
        bool critical = false;
        if (i < d.ifield_cnt && f.ldisabled == 0 && u.lcontrol_unit == 0) {
            if (u.lQBite != 0) {
                const auto& q = f.cs.Q_Sts;
                const float x = g->fbite_qvalue[i];
                // In iFaultMask, 1 enables the fault threshold, 2 the critical one, and 4 turns
                // both into lower limits. With mask 7, thresholds 20 and 10 and a value of 15, the
                // field is faulty but not critical. A value equal to a threshold is not past it.
                const bool below = (q.iFaultMask & 4) != 0;
                auto past = [&](float t) { return below ? x < t : x > t; };
                if ((q.iFaultMask & 3) != 0) {
                    monitored = true;
                    fault = (q.iFaultMask & 1) != 0 && past(q.fFaultThreshold);
                    critical = (q.iFaultMask & 2) != 0 && past(q.fCriticalThreshold);
                }
            } else {
                const auto& s = f.cs.sts;
                const bool value = bit(g->bite_value_mask, i);
                if (s.flag_state == 1 || s.flag_state == 2) {
                    // State 1 raises the fault on a 0 bit and state 2 on a 1 bit; with any other
                    // state the field is not monitored.
                    const bool active = s.flag_state == 1 ? !value : value;
                    bool suppressed = false;
                    const int other = s.disable_field & 255;
                    // A second field can silence this one: disable_state 1 does so while that
                    // field is 0, and 2 while it is 1. A silenced field counts as unmonitored
                    // rather than fine, and a disabled second field silences nothing.
                    if (d.fields[other].ldisabled == 0) {
                        const bool v = bit(g->bite_value_mask, other);
                        suppressed = (s.disable_state == 1 && !v) || (s.disable_state == 2 && v);
                    }
                    if (!suppressed) {
                        monitored = true;
                        fault = active;
                        critical = active && (s.iFlags & 1) != 0;
                    }
                }
            }
        }
        put(g->bite_monitored_mask, i, monitored);
        put(g->bite_fault_mask, i, fault);
        put(g->bite_critical_mask, i, critical);
        // The first critical field displaces an earlier plain fault, and later ones do not
        // displace it: a fault in 3 and criticals in 9 and 12 give level 2 and field 9.
        if (critical) {
            if (level != 2) first = i;
            level = 2;
        } else if (fault && level == 0) {
            level = 1;
            first = i;
        }
    }
    g->ibite_level = level;
    g->ibite_first_field = level == 0 ? 0 : first;
}

extern "C" void bite_get_field_state(bite_field_state* out, int i) noexcept {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    const ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    i = i < 0 ? 0 : (i > 255 ? 255 : i);
    const bitex_field_def& f = g->bite_def.fields[i];
    const bitex_unit_info& u = g->bite_def.units[f.iunit & 15];
    const bool value = bit(g->bite_value_mask, i);
    out->lvalue_bit = value;
    out->lcritical = bit(g->bite_critical_mask, i);
    out->lfault = bit(g->bite_fault_mask, i);
    out->lqbite_unit = u.lQBite != 0;
    out->lcontrol_unit = u.lcontrol_unit != 0;
    // 0 is unmonitored, 1 critical, 2 faulty and 3 fine; critical is tested first because a field
    // can be both.
    out->istate = !bit(g->bite_monitored_mask, i) ? 0 : (out->lcritical ? 1 : (out->lfault ? 2 : 3));
    out->icolor = out->istate;
    const char* text = "";
    std::size_t width = 0;
    if (u.lQBite != 0) {
        const auto& q = f.cs.Q_Sts;
        out->fvalue = g->fbite_qvalue[i];
        char units[9] = {};
        std::memcpy(units, q.sUnitsText, sizeof q.sUnitsText);
        // gettext of an empty string returns the catalogue's header, so empty units must not be
        // looked up.
        const char* shown = units[0] != '\0' ? gettext(units) : "";
        char line[64];
        // The extra column is for the decimal point: 3 digits left and 2 right give a width of 6,
        // so 12.5 is shown as " 12.50" before the units. At most 18 bytes of the line are stored.
        std::snprintf(line, sizeof line, "%*.*f %s", q.iFormatLeft + q.iFormatRight + 1, q.iFormatRight,
                      static_cast<double>(out->fvalue), shown);
        const std::size_t shown_length = std::strlen(line);
        std::memcpy(out->stext, line, shown_length < 18 ? shown_length : 18);
        return;
    }
    if (u.lcontrol_unit != 0) {
        const auto& c = f.cs.cnt;
        out->lcritical = 0;
        // The button is in when its bit matches the polarity in lbutton_in_high, the reverse of
        // how __bite_set_button stores it.
        out->lbutton_in = value == (c.lbutton_in_high != 0);
        out->lzarn_active = value && c.lzarn_flag != 0;
        out->icolor = out->lbutton_in ? c.button_in_color : c.button_out_color;
        const bool other = bit(g->bite_value_mask, c.fcolor_fieldnum & 255);
        // Another field's bit can override the button colour: fcolor_state 1 applies while that
        // bit is 0, and 2 while it is 1.
        if ((c.fcolor_state == 1 && !other) || (c.fcolor_state == 2 && other)) {
            out->istate = c.fcolor_color;
            out->icolor = c.fcolor_color;
        } else {
            out->istate = 0;
        }
        text = out->lbutton_in ? c.in_text : c.out_text;
        width = sizeof c.in_text;
    } else {
        text = value ? f.cs.sts.high_text : f.cs.sts.low_text;
        width = sizeof f.cs.sts.low_text;
    }
    // The search stops at the field's width, so a text without a NUL is not read past its end.
    const std::size_t n = strnlen(text, width);
    std::memcpy(out->stext, text, n < 18 ? n : 18);
}

// Gives 0 for an unknown name, 1 when the field's bit is clear and 2 when it is set; the lowest
// enabled field with the name wins.
extern "C" int bite_check_keyname(const char* name) noexcept {
    const ant_global* g = antGlobal_c;
    if (g == nullptr || name == nullptr) return 0;
    for (int i = 0; i < g->bite_def.ifield_cnt && i < BITEX_FIELD_COUNT; ++i) {
        const bitex_field_def& f = g->bite_def.fields[i];
        if (f.ldisabled == 0 && std::strncmp(f.name_text, name, sizeof f.name_text) == 0)
            return bit(g->bite_value_mask, i) ? 2 : 1;
    }
    return 0;
}

extern "C" void bite_get_diagnostic(char* buffer, int maximum, int* length) noexcept {
    if (length != nullptr) *length = 0;
    ant_global* g = antGlobal_c;
    if (g == nullptr || buffer == nullptr || maximum <= 0) return;
    int n = g->ibite_diagnostic_len;
    n = n < 0 ? 0 : (n > 128 ? 128 : n);
    if (n > maximum) n = maximum;
    std::memcpy(buffer, g->sbite_diagnostic, static_cast<std::size_t>(n));
    if (length != nullptr) *length = n;
    // The text is consumed by one read, including what did not fit: of 128 stored bytes, a buffer
    // of 50 gets the first 50 and the rest is dropped. No NUL is added, so callers must use the
    // length.
    g->ibite_diagnostic_len = 0;
}

// Only raises request flags in the segment; repeated requests before a flag is cleared merge into
// one, and other letters are ignored.
extern "C" void __bite_send_command(uint8_t letter) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    switch (letter) {
    case 'M':
        g->lbite_cmd_m = 1;
        g->ibite_cmd_word = 1;
        break;
    case 'F':
        g->lbite_cmd_f = 1;
        break;
    case 'D':
        g->lbite_cmd_d = 1;
        break;
    case 'C':
        g->lbite_cmd_c = 1;
        break;
    default:
        break;
    }
}

extern "C" void __bite_send_unit_command(uint8_t letter, uint8_t unit_id) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    // The search goes on after a match, so units that share an id all receive the command.
    for (int k = 0; k < g->bite_def.iunit_cnt && k < BITEX_UNIT_COUNT; ++k) {
        const bitex_unit_info& u = g->bite_def.units[k];
        if (u.lcontrol_unit != 0 || u.iunit_id != unit_id) continue;
        bite_unit_state& s = g->bite_units[k];
        switch (letter) {
        case 'M':
            s.lcmd_m = 1;
            break;
        case 'D':
            s.lcmd_d = 1;
            break;
        case 'F':
            s.lcmd_f = 1;
            break;
        case 'C':
            s.lcmd_c = 1;
            break;
        default:
            break;
        }
    }
}

extern "C" void __bite_set_button(uint8_t state, int i) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    i = i < 0 ? 0 : (i > 255 ? 255 : i);
    const bitex_field_def& f = g->bite_def.fields[i];
    if (g->bite_def.units[f.iunit & 15].lcontrol_unit == 0) return;
    // With lbutton_in_high 0, pressing the button (state 1) stores a 0 bit, and releasing it
    // stores a 1.
    put(g->bite_value_mask, i, (state != 0) == (f.cs.cnt.lbutton_in_high != 0));
    // The flag is raised on release as well as on press, and stays until bite_get_zarn_flags
    // collects it.
    if (f.cs.cnt.lzarn_flag != 0) put(g->bite_zarn_mask, i, true);
    g->lbite_changed = 1;
    // Status fields can be silenced by a button's bit through disable_field, so the faults are
    // worked out again.
    bite_fault_update();
}

extern "C" message_code bite_send_client_status(int slot, const uint8_t* bytes, int length) noexcept {
    ant_global* g = antGlobal_c;
    if (g == nullptr || slot < 0 || slot >= g->bite_def.iunit_cnt || slot >= BITEX_UNIT_COUNT ||
        g->bite_def.units[slot].lcontrol_unit != 0)
        return msg::kClientUnit;
    const bitex_unit_info& u = g->bite_def.units[slot];
    // The length must equal the unit's defined one; 3 is the least that holds the head byte, the
    // id and the terminator.
    if (u.iunit_length > 128 || u.iunit_length != length || bytes == nullptr || length < 3)
        return msg::kClientSize;
    bite_unit_state& s = g->bite_units[slot];
    // A packet still waiting is not overwritten; the caller has to try again later.
    if (s.lclient_waiting != 0) return msg::kClientBusy;
    std::memcpy(s.client_packet, bytes, static_cast<std::size_t>(length));
    s.client_packet[0] = u.lQBite != 0 ? 0xAF : 0xC0;
    s.client_packet[1] = u.iunit_id;
    // Clearing bit 7 keeps 0xFF out of the data, so it can only be the terminator. With a length
    // of 10, bytes 2 to 8 are masked and byte 9 becomes 0xFF.
    for (int b = 2; b < length - 1; ++b) s.client_packet[b] &= 0x7f;
    s.client_packet[length - 1] = 0xFF;
    // Raised after the packet is filled in, because the flag announces a complete packet.
    s.lclient_waiting = 1;
    return MESSAGE_SUCCESS;
}
