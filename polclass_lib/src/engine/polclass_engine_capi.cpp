// The extern "C" entries of the classifier engine.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "capi_guard.hpp"
#include "engine/evaluate.hpp"
#include "detail/messages.hpp"
#include "engine/listings.hpp"
#include "engine/prepare.hpp"
#include "engine/store.hpp"
#include "engine/task_functions.hpp"
#include "engine/update.hpp"
#include "polclass_engine.h"

namespace pd = zarn::polclass::detail;

// Gives the classifier engine C linkage, so that callers need only plain pointers and numbers. The
// entries check the main pointers they are about to turn into references and then hand over to the
// functions in zarn::polclass::detail, where the work is done. A null pointer is mostly answered
// with 0 and no message; the two listing entries answer it with 1. Since every entry is noexcept,
// no exception may pass through them, and the three configuration entries therefore run under a
// guard that reports a message code and returns 0.
extern "C" pelv_task_function PVassignLibFunction(std::uint8_t code, std::uint8_t* inputCount) noexcept {
    return pd::task_function(code, inputCount);
}

extern "C" pelv_raw_function PVassignLibUinction(std::uint8_t flag, std::uint8_t* inputCount) noexcept {
    return pd::raw_function(flag, inputCount);
}

extern "C" int PelvInit(pelv_store* store, pelv_links* links) noexcept {
    if (store == nullptr || links == nullptr) return 0;
    pd::init(*store, *links);
    return 1;
}

// With wire at 0 the call only tests the two pointers and leaves both structures untouched.
extern "C" int PelvInitPtrs(pelv_store* store, pelv_links* links, std::uint8_t wire) noexcept {
    if (store == nullptr || links == nullptr) return 0;
    if (wire != 0) pd::wire(*store, *links);
    return 1;
}

extern "C" int PVassignResult(std::uint8_t bRegister, std::uint8_t usGroup, std::uint16_t uiTemplate,
                              std::uint16_t uiSecond, std::uint16_t uiType_a, std::uint16_t uiCategory,
                              std::uint16_t uiSlot, float fThreshold, std::uint16_t uiNrInputs,
                              const std::uint16_t* inputs, const pelv_links* links,
                              pelv_store* store) noexcept {
    // The mask must exist even when bRegister is 0, because assign_result marks the input types in
    // it before it looks at bRegister. A null inputs array is accepted and counts as an empty
    // list.
    if (links == nullptr || store == nullptr || links->pInputTypeMask == nullptr) return 0;
    return pd::assign_result(bRegister, usGroup, uiTemplate, uiSecond, uiType_a, uiCategory, uiSlot,
                             fThreshold, uiNrInputs, inputs, *links, *store);
}

// The command line is ignored here and in the next two entries. A null pStore needs no test at
// this level, since the prepare functions refuse it themselves.
extern "C" int PelvPrepareCombined(const polclass_command_line*, pelv_links* links) noexcept {
    return links == nullptr ? 0 : pd::prepare_combined(*links);
}

extern "C" int PelvPrepareQuality(const polclass_command_line*, pelv_links* links) noexcept {
    return links == nullptr ? 0 : pd::prepare_quality(*links);
}

extern "C" int PelvPrepareRunTasks(const polclass_command_line*, pelv_links* links) noexcept {
    return links == nullptr ? 0 : pd::prepare_run_tasks(*links);
}

extern "C" int PelvPrepareClassifier(const fuzzy_method_setup* block, const pelv_links* links,
                                     pelv_task* const* tasks, pelv_task_function* functions) noexcept {
    // prepare_classifier dereferences pStore without a test of its own, so the test has to be made
    // here. The letter 'W' also limits the call to a loaded configuration: once
    // PelvPrepareRunTasks has ended with 'V' or 'U', this entry returns 0.
    if (block == nullptr || links == nullptr || links->pStore == nullptr ||
        links->pStore->cConfState != 'W' || tasks == nullptr || functions == nullptr)
        return 0;
    return pd::prepare_classifier(*block, *links, tasks, functions);
}

extern "C" int PelvRayCalculusF(pelv_links* links, std::uint8_t run, int firstGate, int gateCount,
                                std::uint16_t rayGates, const std::uint16_t* const* masks,
                                const float* const* inputs, std::uint16_t* const* flags,
                                float* const* results) noexcept {
    // Only links is checked; the gate range and the arrays are passed on as received.
    if (links == nullptr) return 0;
    return pd::ray_calculus(*links, run, firstGate, gateCount, rayGates, masks, inputs, flags, results);
}

extern "C" int PelvBunchCalculus(pelv_links* links, std::uint8_t firstCategory, std::uint8_t lastCategory,
                                 float* values) noexcept {
    if (links == nullptr) return 0;
    return pd::bunch_calculus(*links, firstCategory, lastCategory, values);
}

extern "C" double fPolclassGetRhoHVsnr(std::uint8_t snrValid, std::uint8_t zdrValid, std::uint8_t snrIsTotal,
                                       std::uint8_t vFromSignal, const float* noise, float noiseRef,
                                       float snr, float rho, float zdr, float gain) noexcept {
    return pd::rhohv_snr(snrValid, zdrValid, snrIsTotal, vFromSignal, noise, noiseRef, snr, rho, zdr, gain);
}

extern "C" int PelvVolumeCalculus(const pelv_links* links, std::uint8_t, const struct data_ray* const*,
                                  struct data_ray*) noexcept {
    // The run state is compared with the number 1, not with a letter, so a store whose preparation
    // was refused with 'c' answers 0.
    return links != nullptr && links->pStore != nullptr && links->pStore->cRunState == 1 ? 1 : 0;
}

extern "C" int PelvMBFset(const float*, pelv_task_function (*)(float, std::uint8_t, const double*),
                          std::uint8_t, const double* const*) noexcept {
    return 1;
}

extern "C" int PVlistTasks(std::int8_t identifier, pelv_links* links) noexcept {
    // A missing store gives 1 here, so a caller cannot tell it from a listing that itself returned
    // 1.
    if (links == nullptr || links->pStore == nullptr) return 1;
    return pd::list_tasks(identifier, *links);
}

extern "C" int PVdumpMBF(pelv_links* links) noexcept {
    if (links == nullptr || links->pStore == nullptr) return 1;
    return pd::dump_mbf(*links);
}

extern "C" int PelvUpdateConf(int mode, pelv_links* links, float wavelength) noexcept {
    if (links == nullptr) return 0;
    // The handler turns a failure into a signal and the same 0 that a null links gives. The signal
    // is what tells the two apart.
    return zarn::capi::guarded(
        zarn::polclass::msg::kInternalError, "PelvUpdateConf()",
        [&] { return pd::update_conf(mode, *links, wavelength); },
        [](message_code code) {
            qor_signal(code);
            return 0;
        });
}

extern "C" int PelvRetrieveConfiguration(const polclass_command_line* cmd, const struct stat* status,
                                         pelv_links* links) noexcept {
    // Both cmd and status are dereferenced in the call below, so null is refused before the guard
    // is entered.
    if (cmd == nullptr || status == nullptr || links == nullptr) return 0;
    return zarn::capi::guarded(
        zarn::polclass::msg::kInternalError, "PelvRetrieveConfiguration()",
        [&] { return pd::retrieve_configuration(*cmd, *status, *links); },
        [](message_code code) {
            qor_signal(code);
            return 0;
        });
}

extern "C" int PelvConvertConfiguration(const polclass_command_line* cmd, pelv_links* links) noexcept {
    // Refused without a signal, unlike a failure inside the guarded call.
    if (cmd == nullptr || links == nullptr) return 0;
    return zarn::capi::guarded(
        zarn::polclass::msg::kInternalError, "PelvConvertConfiguration()",
        [&] { return pd::convert_configuration(*cmd, *links); },
        [](message_code code) {
            qor_signal(code);
            return 0;
        });
}
