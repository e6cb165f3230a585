// Items of the signal-processor manual setup dsp_manual_setup, its losses
// and custom triggers, and the names of older setup texts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>

#include "setup_kernel.hpp"
#include "dsp_setup.h"

namespace zarn::config::system {

namespace {

// The older layout that product and ingest structures embed.
static_assert(sizeof(dsp_manual_setup722) == 400);
// Together with the total of 400 bytes these offsets pin the old layout: a field that changes size
// stops the build instead of shifting what follows it in the embedding structures. Here ipwidths
// has at most 12 - 4 = 8 bytes.
static_assert(offsetof(dsp_manual_setup722, ipwidths) == 4 && offsetof(dsp_manual_setup722, ipwbits) == 12);
static_assert(offsetof(dsp_manual_setup722, iwavelength) == 20 &&
              offsetof(dsp_manual_setup722, isync_fuzz) == 24);
// Offsets 26 and 28 leave 2 bytes for interface.
static_assert(offsetof(dsp_manual_setup722, interface) == 26 && offsetof(dsp_manual_setup722, idspprf) == 28);
// 48 - 32 leaves 16 bytes for iminprf, and the next check puts inoiseprf at 64, so imaxprf has the
// same 16.
static_assert(offsetof(dsp_manual_setup722, iminprf) == 32 && offsetof(dsp_manual_setup722, imaxprf) == 48);
static_assert(offsetof(dsp_manual_setup722, inoiseprf) == 64 &&
              offsetof(dsp_manual_setup722, ipw_wait) == 68);
static_assert(offsetof(dsp_manual_setup722, ihorizwidth) == 72 &&
              offsetof(dsp_manual_setup722, iantgain) == 76);
static_assert(offsetof(dsp_manual_setup722, itrloss) == 78 && offsetof(dsp_manual_setup722, itestloss) == 82);
// The spare starts at 90 and lPolarAvailable has to stay at 92, so a new use of the spare must fit
// in those 2 bytes.
static_assert(offsetof(dsp_manual_setup722, idspagcode) == 86 &&
              offsetof(dsp_manual_setup722, ispare90) == 90);
// With izdr_bias at 134 this leaves at most 134 - 94 = 40 bytes for strid.
static_assert(offsetof(dsp_manual_setup722, lPolarAvailable) == 92 &&
              offsetof(dsp_manual_setup722, strid) == 94);
// itpower has the 16 bytes up to imask_res at 152.
static_assert(offsetof(dsp_manual_setup722, izdr_bias) == 134 &&
              offsetof(dsp_manual_setup722, itpower) == 136);
// imask_res has at most 4 bytes and is a single value, whereas the newer iRangeMaskSpacing is an
// array; dsp_legacy.cpp fills every entry from this one value.
static_assert(offsetof(dsp_manual_setup722, imask_res) == 152 &&
              offsetof(dsp_manual_setup722, iwindow) == 156);
// iaqclock follows at the very next byte, so iDataWidths is a single byte wide.
static_assert(offsetof(dsp_manual_setup722, iDataWidths) == 159 &&
              offsetof(dsp_manual_setup722, iaqclock) == 160);
// 204 - 164 leaves at most 40 bytes for sdevice. copy_text() in dsp_legacy.cpp compiles only while
// the field in dsp_manual_setup has the same size.
static_assert(offsetof(dsp_manual_setup722, sdevice) == 164 &&
              offsetof(dsp_manual_setup722, lPhidpAvailable) == 204);
// iGasAtten starts at 216, so sVersion has at most 8 bytes, a closing NUL included.
static_assert(offsetof(dsp_manual_setup722, lSqiAvailable) == 206 &&
              offsetof(dsp_manual_setup722, sVersion) == 208);
// This is the last offset checked; whatever follows it is held only by the total size of 400.
static_assert(offsetof(dsp_manual_setup722, iGasAtten) == 216);

// The transmit and receive losses run from 0 to 100, while the test loss may take either sign,
// -1000 to 1000. Horiz and Vert share these limits.
constexpr Item kLossItems[] = {
    ZC_NUM(dsp_losses_setup, iXmtLossSingle, 0, 100, 0),
    ZC_NUM(dsp_losses_setup, iXmtLossHAndV, 0, 100, 0),
    ZC_NUM(dsp_losses_setup, iRcvLoss, 0, 100, 0),
    ZC_NUM(dsp_losses_setup, iTestLoss, -1000, 1000, 0),
};

// iNumPeriods says how many entries of iPeriods count, so it comes first and is marked for repair
// into 0 to 64. With a count of 3 the first three periods apply, each from 10000 to 100000000.
constexpr Item kTrigItems[] = {
    ZC_NUM(customTrig, iNumPeriods, 0, 64, 0).repair_to_limits(),
    ZC_NUM(customTrig, iPeriods, 10000, 100000000, 1000000).counted_by(ZC_FIELD(customTrig, iNumPeriods)),
};

} // namespace

// Nested in kDspItems for both Horiz and Vert, so it has to be defined before that table.
inline constexpr Record kDspLossesSetup = ZC_RECORD(dsp_losses_setup, kLossItems);
inline constexpr Record kCustomTrig = ZC_RECORD(customTrig, kTrigItems);

namespace {

// The names of older texts are read before the fields that replaced them,
// so that a current line in the same text wins.
constexpr Item kDspItems[] = {
    ZC_STR(dsp_manual_setup, sVersion, "10.1"),
    ZC_NUM(dsp_manual_setup, ldsp_available, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, itype, 7, 9, 9),
    ZC_NUM(dsp_manual_setup, lCheckByteOrder, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, interface, 2, 4, 2),
    ZC_STR(dsp_manual_setup, sdevice, ""),
    ZC_NUM(dsp_manual_setup, iPortNumber, 1024, 65535, 30740),
    ZC_NUM(dsp_manual_setup, isync_fuzz, 0, 910, 182),
    ZC_NUM(dsp_manual_setup, iwidcnt, 1, 4, 2),
    ZC_NUM(dsp_manual_setup, ipwidths, 10, 10000, 100),
    ZC_NUM(dsp_manual_setup, ipwbits, 0, 15, 0),
    ZC_NUM(dsp_manual_setup, iwavelength, 1, 10000, 500),
    ZC_NUM(dsp_manual_setup, idspprf, 50, 20000, 50),
    ZC_NUM(dsp_manual_setup, iminprf, 50, 20000, 50),
    ZC_NUM(dsp_manual_setup, imaxprf, 50, 20000, 20000),
    ZC_NUM(dsp_manual_setup, inoiseprf, 50, 20000, 50),
    ZC_NUM(dsp_manual_setup, iPwRadiateOffWait, 0, 10000, 0),
    ZC_NUM(dsp_manual_setup, ipw_wait, 0, 12000, 1500),
    ZC_NUM(dsp_manual_setup, ihorizwidth, 0, 1000, 100),
    ZC_NUM(dsp_manual_setup, ivertwidth, 0, 1000, 100),
    ZC_NUM(dsp_manual_setup, iantgain, 100, 1000, 400),
    ZC_NUM(dsp_manual_setup, fNoiseSourceENR, 0, 120, 30),
    ZC_LEGACY(dsp_manual_setup, Horiz.iXmtLossSingle, "itrloss", 0, 100),
    ZC_LEGACY(dsp_manual_setup, Horiz.iXmtLossHAndV, "itrloss", 0, 100),
    ZC_LEGACY(dsp_manual_setup, Horiz.iRcvLoss, "irecloss", 0, 100),
    ZC_LEGACY(dsp_manual_setup, Horiz.iTestLoss, "itestloss", -1000, 1000),
    ZC_MEMBER(dsp_manual_setup, Horiz, kDspLossesSetup),
    ZC_MEMBER(dsp_manual_setup, Vert, kDspLossesSetup),
    ZC_NUM(dsp_manual_setup, idspagcode, 0, 10, 0),
    ZC_NUM(dsp_manual_setup, idspdualdelay, 0, 10, 0),
    ZC_NUM(dsp_manual_setup, ildr_bias, -2000, 2000, 0),
    ZC_NUM(dsp_manual_setup, izdr_bias, -320, 320, 0),
    ZC_NUM(dsp_manual_setup, iXmtTubeType, 1, 4, 1),
    ZC_NUM(dsp_manual_setup, lXmtPhaseControl, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lPolarAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, iSinglePolarization, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, iPolarRadiateOffWait, 0, 10000, 0),
    ZC_NUM(dsp_manual_setup, iMaxPolarWait, 0, 30000, 0),
    ZC_LEGACY(dsp_manual_setup, lDualReceiver, "lPolSimultaneous", 0, 1),
    ZC_NUM(dsp_manual_setup, lDualReceiver, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, lPhidpAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lRhohvAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lPelvAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lSqiAvailable, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, lSnrAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lLdrAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lPhiAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lRhoAvailable, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lXmtHorizontalOnly, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lXmtVerticalOnly, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lXmtAlternating, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lXmtSimultaneous, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, iCalSignalType, 0, 1, 0),
    // Written here, though declared before lDualReceiver.
    ZC_STR(dsp_manual_setup, strid, ""),
    ZC_NUM(dsp_manual_setup, itpower, 0, 2000000, 50000),
    ZC_LEGACY(dsp_manual_setup, iRangeMaskSpacing, "imask_res", 500, 62500),
    ZC_NUM(dsp_manual_setup, iRangeMaskSpacing, 500, 62500, 12500),
    ZC_NUM(dsp_manual_setup, iwindow, 0, 2, 1),
    ZC_NUM(dsp_manual_setup, linvert_velocities, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, ldigital_gain, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, iDataWidths, 1, 2, 1),
    ZC_NUM(dsp_manual_setup, iaqclock, 5000000, 40000000, 14390000),
    ZC_NUM(dsp_manual_setup, iGasAtten, 0, 500000, 0),
    ZC_MEMBER(dsp_manual_setup, customTrig, kCustomTrig),
    ZC_STR(dsp_manual_setup, sUserPModeNames, ""),
    ZC_NUM(dsp_manual_setup, lSimClutterWidNorm, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, fSimClutterWidth, 0, 10, 0.01),
    ZC_NUM(dsp_manual_setup, iburst_power_diff, -1000, 1000, 0),
    ZC_NUM(dsp_manual_setup, ldual_transmit, 0, 1, 1),
    ZC_NUM(dsp_manual_setup, ltest_signal_gen_cont, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, lfreq_cont_avail, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, llevel_cont_avail, 0, 1, 0),
    ZC_NUM(dsp_manual_setup, ihoriz_test_signal_level, -10000, 2000, 0),
    ZC_NUM(dsp_manual_setup, ivert_test_signal_level, -10000, 2000, 0),
    ZC_NUM(dsp_manual_setup, itpower_v, 0, 2000000, 50000),
    ZC_NUM(dsp_manual_setup, iburst_pwr_calib_h, -2000, 2000, 0),
    ZC_NUM(dsp_manual_setup, iburst_pwr_calib_v, -2000, 2000, 0),
    ZC_NUM(dsp_manual_setup, idigital_filter_loss_calib, 0, 2000, 0),
    ZC_NUM(dsp_manual_setup, fnoise_equivalent_bandwidth, 0.1, 10, 1.1),
    ZC_NUM(dsp_manual_setup, fsignal_generator_min, 0.000001, 15, 2),
    ZC_NUM(dsp_manual_setup, fsignal_generator_max, 0.01, 15, 10),
    ZC_NUM(dsp_manual_setup, finitial_signal_generator_frequency, 0.01, 15, 5),
    ZC_NUM(dsp_manual_setup, isignal_generator_frequency_resolution, 1, 1000, 1),
};

} // namespace

// An old "itrloss" of 12 fills both Horiz transmit losses; a current Horiz line in the same text
// is read afterwards and replaces it. "lPolSimultaneous" goes to lDualReceiver and "imask_res" to
// iRangeMaskSpacing in the same way. A ZC_LEGACY item repeats the limits of the field it fills,
// such as 500 to 62500 for the spacing, so both entries have to change together. Vert has no
// legacy name, so the old loss names do not reach it.
inline constexpr Record kDspManualSetup = ZC_RECORD(dsp_manual_setup, kDspItems);

} // namespace zarn::config::system
