// Items of the calibration records (reflectivity, gain, AGC) and of the
// time records that travel as setup text.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>
#include <limits>

#include "setup_kernel.hpp"
#include "dsp_calib.h"

namespace zarn::config::system {

namespace {

// Stops the build if a field or padding changes the 12 bytes of the time record.
static_assert(sizeof(ymds_time) == 12);

// Default for values where 0 could be a real reading: a transmit power of 0 lies inside its range
// 0 to 10000000, so 0 could not show that it is absent. NaN compares unequal even to itself, so a
// test needs std::isnan and not ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The three numbers of an item are its lower limit, upper limit and default, so a record made of
// defaults reads 1 January 2000, second 0.
constexpr Item kYmdsItems[] = {
    ZC_NUM(ymds_time, isec, 0, 86401, 0),       ZC_NUM(ymds_time, imills, 0, 2023, 0),
    ZC_NUM(ymds_time, iyear, 1900, 2100, 2000), ZC_NUM(ymds_time, imon, 1, 12, 1),
    ZC_NUM(ymds_time, iday, 1, 31, 1),
};

} // namespace

// Has to come before the tables that nest it, kFullTimeItems and kPwItems.
inline constexpr Record kYmdsTime = ZC_RECORD(ymds_time, kYmdsItems);

namespace {

// 4294967295.0 is 2^32 - 1, written as a double because it does not fit a signed 32-bit integer.
// The two west offsets reach 1080 minutes, 18 hours, on either side of zero.
constexpr Item kFullTimeItems[] = {
    ZC_MEMBER(full_time_spec, Ymds, kYmdsTime),
    ZC_STR(full_time_spec, sLocalTZName, ""),
    ZC_STR(full_time_spec, sRecordTZName, ""),
    ZC_NUM(full_time_spec, tv_sec, 0, 4294967295.0, 0),
    ZC_NUM(full_time_spec, tv_usec, 0, 999999, 0),
    ZC_NUM(full_time_spec, iRelDay, 0, 2147483647, 0),
    ZC_NUM(full_time_spec, iMinutesWest, -1080, 1080, 0),
    ZC_NUM(full_time_spec, iLocalWest, -1080, 1080, 0),
    ZC_NUM(full_time_spec, iJulianDay, 0, 366, 0),
};

// Written in this order; the radar constant and the dynamic limits come
// after the bandwidth, though declared before it.
constexpr Item kPwItems[] = {
    ZC_NUM(dsp_cal_pw, fQsm7Slope, 0.5, 2, 1),
    ZC_NUM(dsp_cal_pw, fZCal, -100, 50, -30),
    ZC_NUM(dsp_cal_pw, fstd_dev, 0, 100, 1),
    ZC_NUM(dsp_cal_pw, fNoiseLevel, -100, 50, -70),
    ZC_NUM(dsp_cal_pw, fi0, -100, 50, -70),
    ZC_MEMBER(dsp_cal_pw, time, kYmdsTime),
    ZC_NUM(dsp_cal_pw, iflag, 0, 1, 0),
    ZC_MEMBER(dsp_cal_pw, SiggenTime, kYmdsTime),
    ZC_STR(dsp_cal_pw, sSiggenId, ""),
    ZC_NUM(dsp_cal_pw, fMaximumLevelIf, -100, 50, 0),
    ZC_NUM(dsp_cal_pw, fTransmitPowerW, 0, 10000000, kNaN),
    ZC_NUM(dsp_cal_pw, fBurstPulsePowerdBm, -400, 100, kNaN),
    ZC_NUM(dsp_cal_pw, fNoiseEquivBandwidth, 0.1, 10, kNaN),
    ZC_NUM(dsp_cal_pw, fRadarConstantdB, 0, 200, kNaN),
    ZC_NUM(dsp_cal_pw, fDynamicLimitsSiggen, -200, 100, 0),
    ZC_NUM(dsp_cal_pw, fDynamicLimitsIf, -200, 100, 0),
};

} // namespace

inline constexpr Record kFullTimeSpec = ZC_RECORD(full_time_spec, kFullTimeItems);
inline constexpr Record kDspCalPw = ZC_RECORD(dsp_cal_pw, kPwItems);

namespace {

constexpr Item kPolarItems[] = {
    ZC_MEMBER(dsp_cal_polar, PW, kDspCalPw),
};

} // namespace

inline constexpr Record kDspCalPolar = ZC_RECORD(dsp_cal_polar, kPolarItems);

namespace {

// Reference and Stored both reach kPwItems through this chain of Horiz or Vert and then PW, so a
// limit changed there changes for all of them.
constexpr Item kCalItems[] = {
    ZC_MEMBER(dsp_cal, Horiz, kDspCalPolar),
    ZC_MEMBER(dsp_cal, Vert, kDspCalPolar),
};

} // namespace

inline constexpr Record kDspCal = ZC_RECORD(dsp_cal, kCalItems);

namespace {

constexpr Item kReflItems[] = {
    ZC_STR(dsp_refl_cal, sVersion, "10.1"),     ZC_MEMBER(dsp_refl_cal, CurrentSiggenTime, kYmdsTime),
    ZC_STR(dsp_refl_cal, sCurrentSiggenId, ""), ZC_MEMBER(dsp_refl_cal, Reference, kDspCal),
    ZC_MEMBER(dsp_refl_cal, Stored, kDspCal),
};

constexpr Item kGainItems[] = {
    ZC_NUM(dsp_gain_cal, fanalog_curve, -100, 100, 0),
    ZC_NUM(dsp_gain_cal, fdigital_nominal_gain, -100, 100, 0),
    ZC_NUM(dsp_gain_cal, fdigital_actual_gain, -100, 100, 0),
    ZC_NUM(dsp_gain_cal, idigital_flags, 0, 1, 1),
};

// The defaults 5, 3 and 1 put fiagc_goal midway between fiagc_hi and fiagc_low. The limits apply
// value by value, so the table itself does not tie the three together.
constexpr Item kAgcItems[] = {
    ZC_NUM(dsp_agc_cal, iagctable, 0, 255, 0),     ZC_NUM(dsp_agc_cal, fsaturation, -100, 100, 0),
    ZC_NUM(dsp_agc_cal, fmargin, -100, 100, 0),    ZC_NUM(dsp_agc_cal, fiagc_hi, -100, 100, 5),
    ZC_NUM(dsp_agc_cal, fiagc_goal, -100, 100, 3), ZC_NUM(dsp_agc_cal, fiagc_low, -100, 100, 1),
};

} // namespace

inline constexpr Record kDspReflCal = ZC_RECORD(dsp_refl_cal, kReflItems);
inline constexpr Record kDspGainCal = ZC_RECORD(dsp_gain_cal, kGainItems);
inline constexpr Record kDspAgcCal = ZC_RECORD(dsp_agc_cal, kAgcItems);

} // namespace zarn::config::system
