// The ray and gate evaluation of a classifier instance.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_engine.h"

namespace zarn::polclass::detail {

// Evaluates a classifier instance in two stages, derived inputs along a ray and then task
// categories on one gate's value vector; both return 0 when the instance is not running, and
// bunch_calculus returns 99 for a task without exactly one output.
int ray_calculus(pelv_links& links, std::uint8_t run, int firstGate, int gateCount, std::uint16_t rayGates,
                 const std::uint16_t* const* masks, const float* const* inputs, std::uint16_t* const* flags,
                 float* const* results);
int bunch_calculus(pelv_links& links, std::uint8_t firstCategory, std::uint8_t lastCategory, float* values);
double rhohv_snr(std::uint8_t snrValid, std::uint8_t zdrValid, std::uint8_t snrIsTotal,
                 std::uint8_t vFromSignal, const float* noise, float noiseRef, float snr, float rho,
                 float zdr, float gain);

} // namespace zarn::polclass::detail
