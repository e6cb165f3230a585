// The simulated-pulse counters: the configured count (set with the
// processor's options) and the pulses that remain, reset by every PROC.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::dsp::detail {

extern int sim_samples_c;
extern int sim_remaining_c;

} // namespace zarn::dsp::detail
