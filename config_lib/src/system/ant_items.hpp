// Items of the antenna setup ant_manual_setup and its bit definitions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>

#include "ant_setup.h"
#include "setup_kernel.hpp"

namespace zarn::config::system {

namespace {

// The layout that the antenna daemons share.
static_assert(sizeof(dqz_bit_def) == 4 && sizeof(dqz_status_def) == 4);
// A change of size stops the build here. The offsets below also catch fields that move while the
// total stays the same, so a deliberate layout change has to update these numbers together with
// the programs that share the structure.
static_assert(sizeof(ant_manual_setup) == 1224);
// Checks are placed at selected fields, not at each one. A field that grows or moves shows up at
// the next checked offset, unless padding absorbs the change.
static_assert(offsetof(ant_manual_setup, lLogDataINU) == 17 &&
              offsetof(ant_manual_setup, iAntExportPortNum) == 24);
static_assert(offsetof(ant_manual_setup, sAntExportHost) == 28 &&
              offsetof(ant_manual_setup, bMovingPlatform) == 69);
static_assert(offsetof(ant_manual_setup, iScanGeometry) == 72 &&
              offsetof(ant_manual_setup, bElevationFull) == 76);
static_assert(offsetof(ant_manual_setup, ielmin) == 78 && offsetof(ant_manual_setup, fazvelmax) == 84);
static_assert(offsetof(ant_manual_setup, ilat) == 92 && offsetof(ant_manual_setup, itoggle_time) == 108);
static_assert(offsetof(ant_manual_setup, iplatform_offset) == 120 &&
              offsetof(ant_manual_setup, fnoise_toggle_time) == 132);
static_assert(offsetof(ant_manual_setup, iazpos_initial) == 160 &&
              offsetof(ant_manual_setup, ipri_antrcv) == 176);
// The two channel strings start 360 bytes apart, and sNetInterface1 follows at 544 + 360 = 904.
// Lengthening either string would break one of these checks.
static_assert(offsetof(ant_manual_setup, schannel1) == 184 && offsetof(ant_manual_setup, schannel2) == 544);
static_assert(offsetof(ant_manual_setup, sNetInterface1) == 904 &&
              offsetof(ant_manual_setup, iParity1) == 932);
// iInuSource at 939 is the last byte before the block of bit definitions at 940, so there is no
// room to widen it without moving that block.
static_assert(offsetof(ant_manual_setup, iNetDelayMs) == 934 &&
              offsetof(ant_manual_setup, iInuSource) == 939);
// The control block runs from 940 to 984: 44 bytes, which is 11 definitions of 4 bytes and matches
// the 11 ANT_BIT entries below. One more control bit would shift the status block and fail here.
static_assert(offsetof(ant_manual_setup, cont_servo_power) == 940 &&
              offsetof(ant_manual_setup, status_low_airflow) == 984);
// The status block ends where sreport_mode begins: 1056 - 984 = 72 bytes, or 18 definitions of 4
// bytes, the same number as the ANT_STATUS entries below.
static_assert(offsetof(ant_manual_setup, sreport_mode) == 1056 &&
              offsetof(ant_manual_setup, sreport_sites) == 1184);
static_assert(offsetof(ant_manual_setup, freport_mode_delay) == 1200 &&
              offsetof(ant_manual_setup, lTimePacketUtc) == 1206);
// The last checked field leaves 1224 - 1208 = 16 bytes to the end of the structure, so a longer
// string here would change the total size checked first.
static_assert(offsetof(ant_manual_setup, sCustomRayHeader) == 1208);

// In each numeric entry the last number lies within the two before it, as 1 does in 0, 1, 1. Keep
// that relation when changing a range, here and in the tables below.
constexpr Item kBitItems[] = {
    ZC_NUM(dqz_bit_def, lenabled, 0, 1, 0),
    ZC_NUM(dqz_bit_def, lhigh, 0, 1, 1),
    ZC_NUM(dqz_bit_def, linitial_high, 0, 1, 0),
};

// Differs from the control bits only in its third item, lCritical in place of linitial_high. The
// two structures have the same size, so the size check cannot reveal a mix-up of their tables.
constexpr Item kStatusItems[] = {
    ZC_NUM(dqz_status_def, lenabled, 0, 1, 0),
    ZC_NUM(dqz_status_def, lhigh, 0, 1, 1),
    ZC_NUM(dqz_status_def, lCritical, 0, 1, 0),
};

} // namespace

// This record and the next must come before kAntItems, whose member entries refer to them.
inline constexpr Record kDqzBitDef = ZC_RECORD(dqz_bit_def, kBitItems);
inline constexpr Record kDqzStatusDef = ZC_RECORD(dqz_status_def, kStatusItems);

namespace {

// Ties a member to the record of its own type, so one table describes the items of all control
// bits. A range changed in kBitItems changes for each of the 11 members at once.
#define ANT_BIT(field)    ZC_MEMBER(ant_manual_setup, field, kDqzBitDef)
// The same for the status members. Choosing the wrong macro would pair a member with the items of
// the other structure.
#define ANT_STATUS(field) ZC_MEMBER(ant_manual_setup, field, kDqzStatusDef)

// Each entry names its field through the structure, so renaming a field means changing its entry
// too. Ranges stand alone: isiggen_min has -200 to 0 and isiggen_max -100 to 100, and no entry
// relates the pair. The upper bound of ilat and ilon is the largest unsigned 32-bit value, written
// as a floating-point number. A new field needs an entry here as well as a place in the checked
// layout above.
constexpr Item kAntItems[] = {
    ZC_STR(ant_manual_setup, sVersion, "10.1"),
    ZC_NUM(ant_manual_setup, lAntAvailable, 0, 1, 1),
    ZC_NUM(ant_manual_setup, iInterfaceType, 0, 3, 0),
    ZC_NUM(ant_manual_setup, lControllingHost, 0, 1, 1),
    ZC_NUM(ant_manual_setup, lLogToFile, 0, 1, 1),
    ZC_NUM(ant_manual_setup, lLogPacketsAnt, 0, 1, 0),
    ZC_NUM(ant_manual_setup, lLogPacketsBITE, 0, 1, 1),
    ZC_NUM(ant_manual_setup, lLogPacketsTime, 0, 1, 1),
    ZC_NUM(ant_manual_setup, lLogPacketsErr, 0, 1, 1),
    ZC_NUM(ant_manual_setup, lLogDataAnt, 0, 1, 0),
    ZC_NUM(ant_manual_setup, lLogDataINU, 0, 1, 0),
    ZC_NUM(ant_manual_setup, iAntExportPortNum, 1024, 65535, 30745),
    // A site setting: the host of the radar control processor.
    ZC_STR(ant_manual_setup, sAntExportHost, "localhost"),
    ZC_NUM(ant_manual_setup, bExtendedCntPackets, 0, 1, 0),
    ZC_NUM(ant_manual_setup, bMovingPlatform, 0, 1, 0),
    ZC_NUM(ant_manual_setup, iScanGeometry, 0, 1, 0),
    ZC_NUM(ant_manual_setup, bElevationFull, 0, 1, 0),
    ZC_NUM(ant_manual_setup, ielmin, -7281, 7281, -910),
    ZC_NUM(ant_manual_setup, ielmax, 0, 40049, 17294),
    ZC_NUM(ant_manual_setup, fazvelmax, 0, 180, 36),
    ZC_NUM(ant_manual_setup, felvelmax, 0, 180, 18),
    ZC_NUM(ant_manual_setup, ilat, 0, 4294967295.0, 0),
    ZC_NUM(ant_manual_setup, ilon, 0, 4294967295.0, 0),
    ZC_NUM(ant_manual_setup, ignd_hgt, -100, 12000, 0),
    ZC_NUM(ant_manual_setup, irad_hgt, 0, 2000, 0),
    ZC_NUM(ant_manual_setup, icontrol_format, 0, 6, 2),
    ZC_NUM(ant_manual_setup, istatus_format, 0, 6, 2),
    ZC_NUM(ant_manual_setup, itoggle_time, 0, 86400, 300),
    ZC_NUM(ant_manual_setup, fRadiateTogglePeriod, 0, 60, 1),
    ZC_NUM(ant_manual_setup, inu_height_offset, -100000, 100000, 0),
    ZC_NUM(ant_manual_setup, iplatform_offset, -100000, 100000, 0),
    ZC_NUM(ant_manual_setup, fnoise_toggle_time, 0, 60, 0),
    ZC_NUM(ant_manual_setup, isiggen_max, -100, 100, 10),
    ZC_NUM(ant_manual_setup, isiggen_min, -200, 0, -100),
    ZC_NUM(ant_manual_setup, fsiggen_warmup, 0, 60, 10),
    ZC_NUM(ant_manual_setup, fsiggen_settle, 0, 60, 3),
    ZC_NUM(ant_manual_setup, iazmode_initial, 0, 2, 0),
    ZC_NUM(ant_manual_setup, ielmode_initial, 0, 2, 0),
    ZC_NUM(ant_manual_setup, iazpos_initial, 0, 65535, 0),
    ZC_NUM(ant_manual_setup, ielpos_initial, 0, 65535, 0),
    ZC_NUM(ant_manual_setup, fazv_initial, -100, 100, 0),
    ZC_NUM(ant_manual_setup, felv_initial, -100, 100, 0),
    ZC_NUM(ant_manual_setup, isiggen_value_initial, -200, 100, 0),
    ZC_NUM(ant_manual_setup, ipri_antrcv, -20, 20, -15),
    ZC_NUM(ant_manual_setup, ipri_antxmt, -20, 20, -15),
    ZC_NUM(ant_manual_setup, icontrol2_format, 0, 6, 0),
    ZC_NUM(ant_manual_setup, istatus2_format, 0, 6, 0),
    ZC_STR(ant_manual_setup, schannel1, ""),
    ZC_STR(ant_manual_setup, schannel2, ""),
    ZC_STR(ant_manual_setup, sNetInterface1, "eth0"),
    ZC_NUM(ant_manual_setup, iBaudRate1, 75, 115200, 9600),
    ZC_NUM(ant_manual_setup, iBaudRate2, 75, 115200, 9600),
    ZC_NUM(ant_manual_setup, antlib_port_number, 0, 65535, 30785),
    ZC_NUM(ant_manual_setup, iParity1, 0, 2, 0),
    ZC_NUM(ant_manual_setup, iParity2, 0, 2, 0),
    ZC_NUM(ant_manual_setup, iNetDelayMs, 0, 100, 0),
    ZC_NUM(ant_manual_setup, lStartSimulator, 0, 1, 0),
    ZC_NUM(ant_manual_setup, lUseTimeStamp, 0, 1, 1),
    ZC_NUM(ant_manual_setup, iAngleSource, 0, 2, 0),
    ZC_NUM(ant_manual_setup, iInuSource, 0, 1, 0),
    ANT_BIT(cont_servo_power),
    ANT_BIT(cont_tr_power),
    ANT_BIT(cont_radiate),
    ANT_BIT(cont_reset),
    ANT_BIT(cont_noise),
    ANT_BIT(cont_siggen),
    ANT_BIT(cont_sigcw),
    ANT_BIT(cont_pwbw),
    ANT_BIT(cont_pw_unset),
    ANT_BIT(cont_polar),
    ANT_BIT(cont_nst),
    ANT_STATUS(status_low_airflow),
    ANT_STATUS(status_low_wgp),
    ANT_STATUS(status_interlock_open),
    ANT_STATUS(status_standby),
    ANT_STATUS(status_radiate),
    ANT_STATUS(status_mag_current),
    ANT_STATUS(status_local),
    ANT_STATUS(status_trlocal),
    ANT_STATUS(status_shutdown),
    ANT_STATUS(status_tr_power),
    ANT_STATUS(status_servo_power),
    ANT_STATUS(status_siggen),
    ANT_STATUS(status_sigcw),
    ANT_STATUS(status_pwbw),
    ANT_STATUS(status_polar),
    ANT_STATUS(status_sigfault),
    ANT_STATUS(status_calib_az),
    ANT_STATUS(status_calib_el),
    ZC_STR(ant_manual_setup, sreport_mode, ""),
    ZC_STR(ant_manual_setup, sreport_sites, ""),
    ZC_NUM(ant_manual_setup, freport_mode_delay, 0, 20, 1),
    ZC_NUM(ant_manual_setup, iDeadModeReq, 0, 7, 0),
    ZC_NUM(ant_manual_setup, lTimePacketUtc, 0, 1, 1),
    ZC_STR(ant_manual_setup, sCustomRayHeader, ""),
};

#undef ANT_BIT
#undef ANT_STATUS

} // namespace

// Joins the structure with its finished table, so it has to follow kAntItems. The nested bit and
// status records are reached through the member entries and need no listing here.
inline constexpr Record kAntManualSetup = ZC_RECORD(ant_manual_setup, kAntItems);

} // namespace zarn::config::system
