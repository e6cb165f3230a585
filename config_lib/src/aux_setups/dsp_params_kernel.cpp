// The kernel of the signal processor's parameter records and its entries
// dsp_limits and dsp_limits_kernel.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstddef>

#include "dsp_param_setup.h"
#include "setup_kernel.hpp"

namespace zarn::config {

namespace {

// The record must stay at 58 bytes, so an added field or new padding stops the build. Swapping two
// fields of equal size keeps the total and is not caught.
static_assert(sizeof(opprm) == 29 * 2);

// Each range binds one field alone: iStartKM10 and iLengthKM10 may both be 10000, as no row limits
// their sum.
constexpr Item kTargItems[] = {
    ZC_NUM(dspPhysTargSim, iFlags, 0, 255, 0),
    ZC_NUM(dspPhysTargSim, iStartKM10, 0, 10000, 0),
    ZC_NUM(dspPhysTargSim, iLengthKM10, 0, 10000, 0),
    ZC_NUM(dspPhysTargSim, iPowerDB10, -1000, 100, 0),
    ZC_NUM(dspPhysTargSim, iPowerSpanDB10, -500, 500, 0),
    ZC_NUM(dspPhysTargSim, iDopplerHZ, -2000, 2000, 0),
    ZC_NUM(dspPhysTargSim, iDopplerSpanHZ, -2000, 2000, 0),
};

// The numbers are lowest value, highest value and default, and a default must lie within its own
// range, or a repaired field would fail the next test. Ranges such as 0 to 65535 admit every
// unsigned 16-bit value; narrower ones, such as 0 to 15 for ibin_smooth, can really refuse a
// value. Defaults given in hexadecimal appear in decimal in the text: 0xAAAA is written as 43690.
constexpr Item kOpprmItems[] = {
    ZC_NUM(opprm, isamp, 1, 1024, 25),
    ZC_NUM(opprm, iflags, 0, 65535, 23),
    ZC_NUM(opprm, iz_slope, 0, 32767, 1966),
    ZC_NUM(opprm, izns_thr, 0, 32767, 8),
    ZC_NUM(opprm, iccr_thr, -32768, 32767, -400),
    ZC_NUM(opprm, isqi_thr, 0, 256, 128),
    ZC_NUM(opprm, isig_thr, 0, 32767, 160),
    ZC_NUM(opprm, iz_calib, -32768, 32767, -352),
    ZC_NUM(opprm, flg_agc, 0, 65535, 0),
    ZC_NUM(opprm, filter, 0, 65535, 267),
    ZC_NUM(opprm, dbt_tcf, 0, 65535, 0xAAAA),
    ZC_NUM(opprm, dbz_tcf, 0, 65535, 0x8888),
    ZC_NUM(opprm, vel_tcf, 0, 65535, 0xC0C0),
    ZC_NUM(opprm, wid_tcf, 0, 65535, 0xC000),
    ZC_NUM(opprm, iAzOffset, 0, 65535, 0),
    ZC_NUM(opprm, iElOffset, 0, 65535, 0),
    ZC_NUM(opprm, gas_atten, 0, 32767, 0),
    ZC_NUM(opprm, zdr_tcf, 0, 65535, 0xAAAA),
    ZC_NUM(opprm, zdr_offset, -32768, 32767, 0),
    ZC_NUM(opprm, wavelength, 0, 65535, 5000),
    ZC_NUM(opprm, ldr_offset, -32768, 32767, 0),
    ZC_NUM(opprm, ibin_smooth, 0, 15, 0),
    ZC_NUM(opprm, iPtCltDetect, 0, 65535, 0),
    ZC_NUM(opprm, iPtCltCensor, 0, 65535, 0),
    ZC_NUM(opprm, iMismatchTSIgnore, 0, 65535, 0),
    ZC_NUM(opprm, iFlagsTS, 0, 65535, 0),
    ZC_NUM(opprm, iCltSigPacks, 0, 65535, 0),
    ZC_NUM(opprm, iMeltHgtMeters, -32768, 32767, 2000),
};

// No unused test hangs on lAvailable: it is a plain 0 or 1, and the other fields are handled even
// when it is 0.
constexpr Item kBatchItems[] = {
    ZC_NUM(dspBatchSetup, lAvailable, 0, 1, 0),       ZC_NUM(dspBatchSetup, fLoPrfScl, -1, 1, 0),
    ZC_NUM(dspBatchSetup, fLoPrfOff, 50, 20000, 250), ZC_NUM(dspBatchSetup, fSampsScl, -1, 1, 0),
    ZC_NUM(dspBatchSetup, fSampsOff, 1, 1024, 6),     ZC_NUM(dspBatchSetup, fMaxUnfoldKM, 0, 1000, 600),
    ZC_NUM(dspBatchSetup, iLoPrfAvgSide, 0, 15, 2),   ZC_NUM(dspBatchSetup, fdBOverRefl, 0, 25, 5),
    ZC_NUM(dspBatchSetup, fdBOverVel, 0, 25, 8),      ZC_NUM(dspBatchSetup, fdBOverWid, 0, 25, 12),
    ZC_NUM(dspBatchSetup, fdBAddNseThr, 0, 5, 0),
};

// The default 0.3 of fClutWidthMS needs a floating-point field: in an integer kind store() would
// make it 0, both by truncation and by rounding, since floor(0.3 + 0.5) is 0.
constexpr Item kFiltItems[] = {
    ZC_NUM(dspSpecFilt, iType, 0, 3, 0),          ZC_NUM(dspSpecFilt, iMinWidth, 1, 15, 2),
    ZC_NUM(dspSpecFilt, iSlopePts, 0, 15, 2),     ZC_NUM(dspSpecFilt, iEdgePts, 1, 15, 3),
    ZC_NUM(dspSpecFilt, fClutWidthMS, 0, 5, 0.3), ZC_NUM(dspSpecFilt, iWinType, 0, 4294967295.0, 0),
};

constexpr auto kTarg = ZC_RECORD(dspPhysTargSim, kTargItems);
constexpr auto kOpprm = ZC_RECORD(opprm, kOpprmItems);
constexpr auto kBatch = ZC_RECORD(dspBatchSetup, kBatchItems);
constexpr auto kFilt = ZC_RECORD(dspSpecFilt, kFiltItems);

// None of the four is a member of another, so each is reached here by its own name; a new record
// needs an entry and a larger array size.
constexpr std::array<const Record*, 4> kRecords{&kTarg, &kOpprm, &kBatch, &kFilt};

} // namespace

} // namespace zarn::config

// Has C linkage and stands outside the namespace, hence the qualified names; dsp_limits hands it
// to lim_toplevel as the function to run.
extern "C" message_code dsp_limits_kernel(const char* structName, void* record, int op, const char* prefix,
                                          void* io) noexcept {
    return zarn::config::run_kernel(zarn::config::kRecords, structName, record, op, prefix, io);
}

extern "C" message_code dsp_limits(const char* structName, void* record, std::uint32_t op,
                                   void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, dsp_limits_kernel);
}
