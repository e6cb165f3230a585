// The ray and gate evaluation: the derived inputs along a ray, the
// classifier tasks of one gate with gating, and the noise correction of the
// correlation coefficient.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "detail/messages.hpp"

namespace zarn::polclass::detail {

namespace {

// Turns prepared task tables into values: derived inputs for a stretch of gates, then the
// membership, rule and assignment tasks of a single gate. ray_calculus hands each derived task the
// whole ray and stores one result per gate, while bunch_calculus walks the categories in order
// over one value vector, so an output can serve as input to a later task. Both return 0 without
// touching anything unless the run state is 1 or 2. rhohv_snr uses no instance state.
bool running(const pelv_links& links) {
    return links.pStore != nullptr && (links.pStore->cRunState == 1 || links.pStore->cRunState == 2);
}

bool assignment_category(int c) {
    return c == 3 || c == 6 || c == 9 || c == 12 || c == 15;
}

} // namespace

int ray_calculus(pelv_links& links, std::uint8_t run, int firstGate, int gateCount, std::uint16_t rayGates,
                 const std::uint16_t* const* masks, const float* const* inputs, std::uint16_t* const* flags,
                 float* const* results) {
    if (run == 0 || !running(links)) return 0;
    const pelv_store& store = *links.pStore;
    const int n = std::min<int>(store.uiNrPvTasks[0], POLCLASS_DERIVED_RAYS);
    for (int k = 0; k < n; ++k) {
        const int slot = POLCLASS_FIRST_TASK + k;
        pelv_task& t = *links.pTasks[slot];
        const pelv_task_function f = links.pTaskFunctions[slot];
        std::uint16_t* st = t.uiPVsteerings;
        // The steerings rewritten here, ray length in 7 and current gate in 4, belong to the
        // instance, so one instance cannot work on two rays at once.
        st[7] = rayGates;
        const float fallback = store.fValues[st[1]];
        for (int j = firstGate; j < firstGate + gateCount; ++j) {
            if (masks[k][j] != 0) {
                st[4] = static_cast<std::uint16_t>(j);
                results[k][j] = f(inputs[k], masks[k], st, t.iPVParams, t.dPVParams);
                flags[k][j] = 1;
            } else {
                results[k][j] = fallback;
                flags[k][j] = 0;
            }
        }
    }
    return 1;
}

int bunch_calculus(pelv_links& links, std::uint8_t firstCategory, std::uint8_t lastCategory, float* values) {
    if (!running(links)) return 0;
    pelv_store& store = *links.pStore;
    const int last = std::min<int>(lastCategory, POLCLASS_CATEGORIES - 1);
    for (int c = firstCategory; c <= last; ++c) {
        const int count = store.uiNrPvTasks[c];
        const int first = store.uiFirstTaskSlot[c];
        for (int i = 0; i < count && first + i < POLCLASS_NR_SLOTS; ++i) {
            const pelv_task& t = *links.pTasks[first + i];
            const std::uint16_t* st = t.uiPVsteerings;
            if (t.usNrOutputs != 1) {
                std::printf("PelvBunchCalculus: present version cannot calculate vector valued outputs \n");
                // 'c' is neither 1 nor 2, so after this failure later calls of both evaluators
                // return 0; values written before it stay.
                store.cRunState = store.cConfState = store.cInputState = 'c';
                qor_signal_va(msg::kVectorOutput, 2, static_cast<int>(t.usNrOutputs),
                              static_cast<int>(st[4]));
                return 99;
            }
            const std::uint16_t out = st[1];
            const std::uint16_t g = st[3];
            // Gate index 0 means ungated. The test is strict and a NaN fails it: with threshold 5,
            // a gate value of 5.0 is masked and 5.1 is computed.
            if (g == 0 || values[g] > t.fMaskThreshold) {
                values[out] =
                    links.pTaskFunctions[first + i](values, t.uiPVinputs, st, t.iPVParams, t.dPVParams);
            } else {
                values[out] = store.fValues[out];
                // A masked assignment replaces the stored default: by its first integer parameter
                // if uiMaxNonMeteo is set, otherwise by the gate value itself.
                if (assignment_category(c))
                    values[out] = t.uiMaxNonMeteo != 0 ? static_cast<float>(t.iPVParams[0]) : values[g];
            }
            if (out <= 88) break; // a final value ends the category
        }
    }
    return 1;
}

double rhohv_snr(std::uint8_t snrValid, std::uint8_t zdrValid, std::uint8_t snrIsTotal,
                 std::uint8_t vFromSignal, const float* noise, float noiseRef, float snr, float rho,
                 float zdr, float gain) {
    // The negated comparison also catches a NaN snr, which leaves rho uncorrected.
    if (snrValid == 0 || zdrValid == 0 || !(snr > 0.0f) || noise == nullptr) return rho;
    const double power = std::pow(10.0, snr / 10.0);
    const float ph = static_cast<float>(snrIsTotal != 0 ? noiseRef * power : noiseRef * power + noiseRef);
    const float sh = ph - noise[0];
    const double zdr_linear = std::pow(10.0, zdr / 10.0);
    const float pv =
        static_cast<float>(vFromSignal != 0 ? gain * sh / zdr_linear + noise[3] : gain * ph / zdr_linear);
    if (!(sh > 10.0f)) return 0.0;
    const float sv = pv - noise[3];
    if (!(sv > 10.0f)) return 0.0;
    // Scales rho by total over signal power. With noiseRef, noise[0] and noise[3] all 100, snr 10
    // not total, zdr 0, gain 1 and vFromSignal set, ph and pv are 1100, sh and sv 1000, so the
    // factor is 1.1: 0.90 becomes 0.99, and 0.95 is capped at 1.
    const float r = static_cast<float>(rho * std::sqrt(static_cast<double>(ph) * pv) /
                                       std::sqrt(static_cast<double>(sh) * sv));
    return r > 1.0f ? 1.0 : r;
}

} // namespace zarn::polclass::detail
