// The signal-processor setup to and from its older 400-byte layout.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>

#include "dsp_setup.h"

namespace {

// A text of at most N bytes, the rest of the field NUL.
template <std::size_t N>
void copy_text(char (&to)[N], const char (&from)[N]) {
    // The source may fill all N bytes without a NUL, so strnlen stops at N; the copy then has no
    // NUL either, and readers must bound their reads. Clearing first leaves no remains of an
    // earlier text.
    const std::size_t n = strnlen(from, N);
    std::memset(to, 0, N);
    std::memcpy(to, from, n);
}

} // namespace

// The two structures must not overlap, as s is cleared before l is read. Fields that the old
// layout lacks end as 0 and not as the defaults of kDspItems: fNoiseSourceENR is 0 here, not 30.
extern "C" void dspManualSetup_from_legacy(dsp_manual_setup* s, const dsp_manual_setup722* l) noexcept {
    if (s == nullptr || l == nullptr) return;
    std::memset(s, 0, sizeof *s);
    s->ldsp_available = l->ldsp_available;
    s->itype = l->itype;
    s->iwidcnt = l->iwidcnt;
    // Copies as many elements as the old array has, so the new array must be at least that long.
    std::copy(std::begin(l->ipwidths), std::end(l->ipwidths), s->ipwidths);
    std::copy(std::begin(l->ipwbits), std::end(l->ipwbits), s->ipwbits);
    s->iwavelength = l->iwavelength;
    s->isync_fuzz = l->isync_fuzz;
    s->interface = l->interface;
    s->lCheckByteOrder = l->lCheckByteOrder;
    s->idspprf = l->idspprf;
    std::copy(std::begin(l->iminprf), std::end(l->iminprf), s->iminprf);
    std::copy(std::begin(l->imaxprf), std::end(l->imaxprf), s->imaxprf);
    s->inoiseprf = l->inoiseprf;
    s->ipw_wait = l->ipw_wait;
    s->ihorizwidth = l->ihorizwidth;
    s->ivertwidth = l->ivertwidth;
    s->iantgain = l->iantgain; // sign-extended
    // The old layout has one transmit loss, used here for both modes; the Vert losses stay 0.
    s->Horiz.iXmtLossSingle = l->itrloss;
    s->Horiz.iXmtLossHAndV = l->itrloss;
    s->Horiz.iRcvLoss = l->irecloss;
    s->Horiz.iTestLoss = l->itestloss;
    s->idspagcode = l->idspagcode;
    s->idspdualdelay = l->idspdualdelay;
    s->lPolarAvailable = l->lPolarAvailable;
    // One old flag drives two new ones, this and lXmtSimultaneous.
    s->lDualReceiver = l->lPolSimultaneous;
    s->lXmtSimultaneous = l->lPolSimultaneous;
    copy_text(s->strid, l->strid);
    s->izdr_bias = l->izdr_bias;
    std::copy(std::begin(l->itpower), std::end(l->itpower), s->itpower);
    std::fill(std::begin(s->iRangeMaskSpacing), std::end(s->iRangeMaskSpacing), l->imask_res);
    s->iwindow = l->iwindow;
    s->linvert_velocities = l->linvert_velocities;
    s->ldigital_gain = l->ldigital_gain;
    // Caps at 2, the top of the range in kDspItems: 3 becomes 2, while 0 and 1 pass unchanged.
    s->iDataWidths = std::min<std::uint8_t>(l->iDataWidths, 2);
    s->iaqclock = l->iaqclock;
    copy_text(s->sdevice, l->sdevice);
    s->lPhidpAvailable = l->lPhidpAvailable;
    s->lRhohvAvailable = l->lRhohvAvailable;
    s->lSqiAvailable = l->lSqiAvailable;
    copy_text(s->sVersion, l->sVersion);
    s->iGasAtten = l->iGasAtten;
}

// The way back loses detail: with Horiz.iXmtLossSingle 10 and Horiz.iXmtLossHAndV 20 only the 10
// is stored, and a return trip gives 10 for both. A null pointer on either side leaves everything
// as it was.
extern "C" void dspManualSetup_to_legacy(dsp_manual_setup722* l, const dsp_manual_setup* s) noexcept {
    if (s == nullptr || l == nullptr) return;
    // Clears the spare fields too, so no leftover memory reaches the old layout.
    std::memset(l, 0, sizeof *l);
    l->ldsp_available = s->ldsp_available;
    l->itype = s->itype;
    l->iwidcnt = s->iwidcnt;
    std::copy(std::begin(s->ipwidths), std::end(s->ipwidths), l->ipwidths);
    std::copy(std::begin(s->ipwbits), std::end(s->ipwbits), l->ipwbits);
    l->iwavelength = s->iwavelength;
    l->isync_fuzz = s->isync_fuzz;
    l->interface = s->interface;
    l->lCheckByteOrder = s->lCheckByteOrder;
    l->idspprf = s->idspprf;
    std::copy(std::begin(s->iminprf), std::end(s->iminprf), l->iminprf);
    std::copy(std::begin(s->imaxprf), std::end(s->imaxprf), l->imaxprf);
    l->inoiseprf = s->inoiseprf;
    l->ipw_wait = s->ipw_wait;
    l->ihorizwidth = s->ihorizwidth;
    l->ivertwidth = s->ivertwidth;
    l->iantgain = static_cast<std::int16_t>(s->iantgain); // its low 16 bits
    l->itrloss = s->Horiz.iXmtLossSingle;
    l->irecloss = s->Horiz.iRcvLoss;
    l->itestloss = s->Horiz.iTestLoss;
    l->idspagcode = s->idspagcode;
    l->idspdualdelay = s->idspdualdelay;
    l->lPolarAvailable = s->lPolarAvailable;
    // lXmtSimultaneous has no place of its own; after a return trip it equals lDualReceiver.
    l->lPolSimultaneous = s->lDualReceiver;
    copy_text(l->strid, s->strid);
    l->izdr_bias = s->izdr_bias;
    std::copy(std::begin(s->itpower), std::end(s->itpower), l->itpower);
    // Only the first spacing fits; entries that differ from it are lost, and a return trip repeats
    // this one.
    l->imask_res = s->iRangeMaskSpacing[0];
    l->iwindow = s->iwindow;
    l->linvert_velocities = s->linvert_velocities;
    l->ldigital_gain = s->ldigital_gain;
    l->iDataWidths = s->iDataWidths;
    l->iaqclock = s->iaqclock;
    copy_text(l->sdevice, s->sdevice);
    l->lPhidpAvailable = s->lPhidpAvailable;
    l->lRhohvAvailable = s->lRhohvAvailable;
    l->lSqiAvailable = s->lSqiAvailable;
    copy_text(l->sVersion, s->sVersion);
    l->iGasAtten = s->iGasAtten;
}
