// The extern "C" entries of the classifier engine.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/store.hpp"
#include "detail/task_functions.hpp"
#include "polclass_engine.h"

namespace pd = zarn::polclass::detail;

// Offers the engine's function lookup and start-up to C callers. PelvInit resets both records and
// wires them, while PelvInitPtrs keeps the store's contents and renews the links only if wire is
// not 0. Both return 0 for a null record and 1 otherwise.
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

extern "C" int PelvInitPtrs(pelv_store* store, pelv_links* links, std::uint8_t wire) noexcept {
    if (store == nullptr || links == nullptr) return 0;
    if (wire != 0) pd::wire(*store, *links);
    return 1;
}
