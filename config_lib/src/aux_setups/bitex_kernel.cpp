// The kernel of the BITE display setups and its entry bitex_limits.
// A disabled field definition is its ldisabled item alone, in every op;
// the member of its union follows the two unit flags it carries.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstddef>
#include <cstdio>

#include "bitex_setup.h"
#include "setup_kernel.hpp"

namespace zarn::config {

namespace {

// The layout the antenna shared segment holds.
static_assert(sizeof(bitex_unit_info) == 24 && sizeof(bitex_field_def) == 60 && sizeof(bitex_setup) == 15756);
// These offsets leave room for (396 - 12) / 24 = 16 units and (15756 - 396) / 60 = 256 field
// definitions.
static_assert(offsetof(bitex_setup, units) == 12 && offsetof(bitex_setup, fields) == 396);
// The union starts at byte 28 of a 60-byte definition, so its members have 32 bytes to share.
// Checking a field near the end of each member also catches a change of size in the fields before
// it.
static_assert(offsetof(bitex_field_def, cs) == 28 && offsetof(qbite_status_info, disable_state) == 30);
static_assert(offsetof(bitex_control_info, lzarn_flag) == 28 &&
              offsetof(bitex_status_info, disable_state) == 24);

constexpr Item kStatusItems[] = {
    ZC_STR(bitex_status_info, low_text, ""),           ZC_STR(bitex_status_info, high_text, ""),
    ZC_NUM(bitex_status_info, flag_state, 1, 3, 3),    ZC_NUM(bitex_status_info, iFlags, 0, 255, 0),
    ZC_NUM(bitex_status_info, disable_state, 1, 3, 3), ZC_NUM(bitex_status_info, disable_field, 0, 255, 0),
};
// The record name and the item names are spelled from the C identifiers, so renaming a type or
// field here also changes the names used in setup text and in the lookup by structure name.
constexpr auto kStatus = ZC_RECORD(bitex_status_info, kStatusItems);

constexpr Item kControlItems[] = {
    ZC_STR(bitex_control_info, out_text, ""),
    ZC_STR(bitex_control_info, in_text, ""),
    ZC_NUM(bitex_control_info, lbutton_in_high, 0, 1, 0),
    ZC_NUM(bitex_control_info, button_flags, 0, 255, 0),
    ZC_NUM(bitex_control_info, fcolor_fieldnum, 0, 255, 0),
    ZC_NUM(bitex_control_info, fcolor_state, 1, 3, 3),
    ZC_NUM(bitex_control_info, fcolor_color, 0, 3, 0),
    ZC_NUM(bitex_control_info, button_in_color, 0, 3, 0),
    ZC_NUM(bitex_control_info, button_out_color, 0, 3, 0),
    ZC_NUM(bitex_control_info, lzarn_flag, 0, 1, 0),
};
constexpr auto kControl = ZC_RECORD(bitex_control_info, kControlItems);

constexpr Item kQbiteItems[] = {
    ZC_STR(qbite_status_info, sUnitsText, ""),
    ZC_NUM(qbite_status_info, fCalSlope, -1000, 1000, 1),
    ZC_NUM(qbite_status_info, fCalOffset, -1000, 1000, 0),
    ZC_NUM(qbite_status_info, fFaultThreshold, -1000, 1000, 0),
    ZC_NUM(qbite_status_info, fCriticalThreshold, -1000, 1000, 0),
    ZC_NUM(qbite_status_info, iFormatLeft, 1, 9, 1),
    ZC_NUM(qbite_status_info, iFormatRight, 0, 9, 0),
    ZC_NUM(qbite_status_info, lSigned, 0, 1, 0),
    ZC_NUM(qbite_status_info, iFaultMask, 0, 7, 0),
    ZC_NUM(qbite_status_info, disable_state, 1, 3, 3),
    ZC_NUM(qbite_status_info, disable_field, 0, 255, 0),
};
constexpr auto kQbite = ZC_RECORD(qbite_status_info, kQbiteItems);

// The member of cs that the flags name as they stand now (in a read: as
// just read): an analogue value, else a control button, else a status flag.
void union_member(const HookArgs& a) {
    auto* def = static_cast<bitex_field_def*>(a.record);
    const Record* member = &kStatus;
    void* field = &def->cs.sts;
    const char* name = "cs.sts";
    // This flag is tested first, so a definition with both flags set is handled as cs.Q_Sts and
    // its control flag has no effect on the choice.
    if (def->__lQBite != 0) {
        member = &kQbite;
        field = &def->cs.Q_Sts;
        name = "cs.Q_Sts";
    } else if (def->__lcontrol_unit != 0) {
        member = &kControl;
        field = &def->cs.cnt;
        name = "cs.cnt";
    }
    // A prefix p with the default member becomes "p.cs.sts". snprintf cuts a longer result to 375
    // characters and still terminates it.
    char prefix[376];
    std::snprintf(prefix, sizeof prefix, "%s.%s", a.prefix, name);
    // The chosen member is walked with the same op and io as the definition around it, so one hook
    // serves reading, writing, testing and repair alike.
    const message_code rc = run_record(*member, field, a.op, prefix, a.io);
    // Only a failure is passed on; storing a success would wipe out a failure met earlier in the
    // definition.
    if (rc != MESSAGE_SUCCESS) *a.status = rc;
}

constexpr auto kDisabled = ZC_FIELD(bitex_field_def, ldisabled);
// The condition is live, so it sees ldisabled as the current op has just left it. When an op sets
// ldisabled to its default of 1, the rows below it are skipped in that same pass.
#define ENABLED(row) row.when_live(kDisabled, is({0}))
// The order matters: ldisabled stands first because each later row depends on it, and the hook
// stands last because it needs both unit flags in place before it chooses a member.
constexpr Item kFieldItems[] = {
    ZC_NUM(bitex_field_def, ldisabled, 0, 1, 1),
    ENABLED(ZC_NUM(bitex_field_def, iunit, 0, BITEX_UNIT_COUNT - 1, 0)),
    ENABLED(ZC_NUM(bitex_field_def, ibyte, 0, 127, 0)),
    ENABLED(ZC_NUM(bitex_field_def, ibit, 0, 6, 0)),
    ENABLED(ZC_STR(bitex_field_def, name_text, "")),
    ENABLED(ZC_NUM(bitex_field_def, __lcontrol_unit, 0, 1, 0)),
    ENABLED(ZC_NUM(bitex_field_def, __lQBite, 0, 1, 0)),
    ENABLED(ZC_HOOK(union_member)),
};
#undef ENABLED
// The hook row sets own_hooks and tree_hooks here, and make_record carries tree_hooks up into
// kSetup through its fields member. All conditions are live, so snapshot stays false.
constexpr auto kField = ZC_RECORD(bitex_field_def, kFieldItems);

constexpr Item kUnitItems[] = {
    ZC_NUM(bitex_unit_info, lcontrol_unit, 0, 1, 0),
    ZC_NUM(bitex_unit_info, iunit_length, 3, 128, 0),
    ZC_NUM(bitex_unit_info, iunit_id, 0, 255, 0),
    ZC_NUM(bitex_unit_info, lQBite, 0, 1, 0),
    ZC_STR(bitex_unit_info, sName, ""),
};
constexpr auto kUnit = ZC_RECORD(bitex_unit_info, kUnitItems);

// sVersion is no item.
constexpr Item kSetupItems[] = {
    ZC_NUM(bitex_setup, iunit_cnt, 1, BITEX_UNIT_COUNT, 1).repair_to_limits(),
    ZC_NUM(bitex_setup, ifield_cnt, 0, BITEX_FIELD_COUNT, 1).repair_to_limits(),
    ZC_NUM(bitex_setup, lDisplayIO, 0, 1, 1),
    ZC_MEMBER(bitex_setup, units, kUnit).counted_by(ZC_FIELD(bitex_setup, iunit_cnt)),
    ZC_MEMBER(bitex_setup, fields, kField).counted_by(ZC_FIELD(bitex_setup, ifield_cnt)),
};
// Repair brings a count above its maximum down to that maximum instead of the default 1, so the
// entries it counts stay in use. The counts bound the arrays only in test, repair and typeout; the
// other ops go through the whole arrays.
constexpr auto kSetup = ZC_RECORD(bitex_setup, kSetupItems);

constexpr Item kStatContItems[] = {
    ZC_NUM(bitexWgt_StatContDef, iPanelNum, 0, 50, 0),
    ZC_NUM(bitexWgt_StatContDef, iX, 0, 10000, 0),
    ZC_NUM(bitexWgt_StatContDef, iY, 0, 10000, 0),
};
// An entry with all three numbers zero is not in use, and as no item is marked keep(), test,
// repair and typeout pass over it entirely. One nonzero number, such as iX = 5, brings all three
// items back.
constexpr auto kStatCont = ZC_RECORD(bitexWgt_StatContDef, kStatContItems).unused_when(+[](const void* r) {
    const auto* s = static_cast<const bitexWgt_StatContDef*>(r);
    return s->iPanelNum == 0 && s->iX == 0 && s->iY == 0;
});

// lAlloced is marked keep() so that it is still handled while it is 0 and the rest of the panel is
// skipped.
constexpr Item kPanelItems[] = {
    ZC_NUM(bitexWgt_Panel, lAlloced, 0, 1, 0).keep(),
    ZC_NUM(bitexWgt_Panel, iPanelNum, 0, 50, 0),
    ZC_NUM(bitexWgt_Panel, iX, 0, 10000, 0),
    ZC_NUM(bitexWgt_Panel, iY, 0, 10000, 0),
    ZC_NUM(bitexWgt_Panel, iNewPanelNum, 0, 50, 0),
    ZC_NUM(bitexWgt_Panel, iNewPanelX, 0, 10000, 0),
    ZC_NUM(bitexWgt_Panel, iNewPanelY, 0, 10000, 0),
    ZC_NUM(bitexWgt_Panel, iNewPanelWidth, 0, 10000, 250),
    ZC_NUM(bitexWgt_Panel, iNewPanelHeight, 0, 10000, 250),
    ZC_STR(bitexWgt_Panel, sNewPanelTitle, ""),
    ZC_STR(bitexWgt_Panel, sNewPanelGIFFile, ""),
};
// Any nonzero lAlloced counts as in use, so a value of 2 has the whole panel handled, with
// lAlloced itself outside its limits of 0 to 1.
constexpr auto kPanel = ZC_RECORD(bitexWgt_Panel, kPanelItems).unused_when(+[](const void* r) {
    return static_cast<const bitexWgt_Panel*>(r)->lAlloced == 0;
});

constexpr Item kWgtItems[] = {
    ZC_MEMBER(bitexWgt_setup, statCont, kStatCont),
    ZC_MEMBER(bitexWgt_setup, panels, kPanel),
};
// Neither member has a counter; whether an entry is handled is decided by its own unused function.
constexpr auto kWgt = ZC_RECORD(bitexWgt_setup, kWgtItems);

// The member records are listed beside the two setups, so a caller can also run one alone by its
// name, such as bitex_field_def. The array size must match the list, since a larger one would
// leave null pointers at its end.
constexpr std::array<const Record*, 9> kRecords{&kStatus,   &kControl, &kField, &kUnit, &kSetup,
                                                &kStatCont, &kPanel,   &kWgt,   &kQbite};

// A structure name that matches none of the records gives CONFIG_LIB_MSG_UNKNOWN_STRUCTURE with
// that name as modifier.
message_code bitex_limits_kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
    return run_kernel(kRecords, structName, record, op, prefix, io);
}

} // namespace

} // namespace zarn::config

// Serves both bitex_setup and bitexWgt_setup, told apart by structName alone. Callers give no
// prefix; the kernel receives one as an extra parameter when lim_toplevel runs it.
extern "C" message_code bitex_limits(const char* structName, void* record, std::uint32_t op,
                                     void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, zarn::config::bitex_limits_kernel);
}
