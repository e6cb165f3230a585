// The start-up of a classifier instance: the links into the store, and the
// store's initial state.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/store.hpp"

#include <cstring>
#include <iterator>

#include "data_convert.h"
#include "engine/task_functions.hpp"

namespace zarn::polclass::detail {

// Brings a classifier's store and links records into their start state. init zeroes both records
// and then calls wire, so at that moment each slot's type code is 0 and its function becomes the
// copy of the first input. wire by itself writes to the links alone and picks the functions from
// the type codes it finds, so it can also link a store that already holds tasks. The start values
// come last, because the zeroing would erase them.
void wire(pelv_store& store, pelv_links& links) {
    links.pStore = &store;
    for (int s = 0; s < POLCLASS_NR_SLOTS; ++s) {
        links.pTasks[s] = &store.Tasks[s];
        links.pTaskFunctions[s] = task_function(store.Tasks[s].usFCTtype, nullptr);
    }
    links.pInputTypeMask = &store.InputTypeMask;
    links.pConfName = store.sActiveConfName;
    for (int i = 0; i < POLCLASS_DERIVED_RAYS; ++i) {
        links.pDerivedRayValid[i] = store.uiDerivedRayValid[i];
        links.pDerivedRay[i] = store.fDerivedRay[i];
    }
}

void init(pelv_store& store, pelv_links& links) {
    std::memset(&store, 0, sizeof store);
    std::memset(&links, 0, sizeof links);
    wire(store, links);
    constexpr std::uint16_t kFirstSlots[] = {89, 178, 193, 197, 198, 238, 248};
    for (std::size_t c = 0; c < std::size(kFirstSlots); ++c) store.uiFirstTaskSlot[c] = kFirstSlots[c];
    store.uiLowestInputType = 89;
    store.uiInputTypeEnd = 0;
    store.uiMaxDerivedParam = 0;

    data_convert conv;
    FillDataConvert(&conv, 1000, 0, 530, 3, 0);
    float* v = store.fValues;
    // Slots 1 to 88 get the user value of stored code 0 for their type, and slots 90 to 177 repeat
    // them. Five of the repeated values are replaced below, so those assignments must stay after
    // this loop.
    for (int t = 1; t <= 88; ++t) v[t] = v[89 + t] = static_cast<float>(fdata_to_user(0, t, &conv));
    auto square = [&](std::uint16_t stored, int type) {
        const double x = fdata_to_user(stored, type, &conv);
        return static_cast<float>(x * x);
    };
    v[91] = square(254, 9);
    v[98] = square(254, 16);
    v[105] = square(65534, 9);
    v[113] = square(65534, 24);
    v[108] = 0.0f;
    for (int s = 178; s < POLCLASS_NR_SLOTS; ++s) v[s] = 0.0f;

    store.iMLsource = 1;
    store.iMLheight = -32768;
    store.cRunState = store.cConfState = store.cInputState = 'Z';
    store.ucInitMark = 8;
    store.ucTaskListing = 7;
    store.ucCurveDump = 7;
    links.pCurveDumpFile = nullptr;
}

} // namespace zarn::polclass::detail
