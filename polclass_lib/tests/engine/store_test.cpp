// The start-up of a classifier instance: what PelvInit writes, and the
// wiring of PelvInitPtrs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "data_convert.h"
#include "polclass_engine.h"

namespace {

// Holds the raw memory of one engine instance, without starting it. PelvInit takes both parts,
// fills the store and points the links into it; PelvInitPtrs repeats only the wiring, and only
// when its third argument asks for it. The links keep plain pointers into the store, so the store
// has to outlive them and has to be wired again after its task codes change.
struct Instance {
    std::unique_ptr<pelv_store> store = std::make_unique<pelv_store>();
    std::unique_ptr<pelv_links> links = std::make_unique<pelv_links>();
};

// The function for task code 0, which fills every slot until a task with another code is wired.
pelv_task_function copy_function() {
    std::uint8_t n = 0;
    return PVassignLibFunction(0, &n);
}

TEST(Store, InitWritesTheInitialState) {
    Instance in;
    // make_unique hands out zeroed memory, in which a zero field that PelvInit forgot would go
    // unnoticed. The pattern makes such a field show up.
    std::memset(in.store.get(), 0x5A, sizeof(pelv_store)); // whatever was there
    std::memset(in.links.get(), 0x5A, sizeof(pelv_links));
    ASSERT_EQ(PelvInit(in.store.get(), in.links.get()), 1);
    const pelv_store& s = *in.store;
    const pelv_links& l = *in.links;
    EXPECT_EQ(s.cRunState, 'Z');
    EXPECT_EQ(s.cConfState, 'Z');
    EXPECT_EQ(s.cInputState, 'Z');
    EXPECT_EQ(s.ucInitMark, 8);
    EXPECT_EQ(s.ucTaskListing, 7);
    EXPECT_EQ(s.ucCurveDump, 7);
    EXPECT_EQ(s.iMLsource, 1);
    EXPECT_EQ(s.iMLheight, -32768);
    EXPECT_EQ(s.ucNrOutputs, 0);
    // Lowest above end is the empty range. Registered types pull the first down and the second up,
    // for example to 9 and 41.
    EXPECT_EQ(s.uiLowestInputType, 89);
    EXPECT_EQ(s.uiInputTypeEnd, 0);
    EXPECT_EQ(s.uiMaxDerivedParam, 0);
    EXPECT_EQ(s.tConfFileTime, 0);
    EXPECT_EQ(s.uiUpdateNoticeCount[0] + s.uiUpdateNoticeCount[1], 0u);
    EXPECT_EQ(s.sActiveConfName[0], '\0');
    const std::vector<std::uint16_t> first(s.uiFirstTaskSlot, s.uiFirstTaskSlot + POLCLASS_CATEGORIES);
    // The first seven starts are fixed here. The others stay 0 until a preparation places them,
    // such as category 7 at 250.
    EXPECT_EQ(first,
              (std::vector<std::uint16_t>{89, 178, 193, 197, 198, 238, 248, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (int c = 0; c < POLCLASS_CATEGORIES; ++c) EXPECT_EQ(s.uiNrPvTasks[c], 0);
    for (std::uint32_t w : s.InputTypeMask.word) EXPECT_EQ(w, 0u);

    EXPECT_EQ(l.pStore, in.store.get());
    EXPECT_EQ(l.pInputTypeMask, &s.InputTypeMask);
    EXPECT_EQ(l.pConfName, s.sActiveConfName);
    EXPECT_EQ(l.pSetup, nullptr);
    EXPECT_EQ(l.pCurveDumpFile, nullptr);
    EXPECT_EQ(l.pTaskListFile, nullptr);
    for (int slot = 0; slot < POLCLASS_NR_SLOTS; ++slot) {
        EXPECT_EQ(l.pTasks[slot], &s.Tasks[slot]);
        EXPECT_EQ(l.pTaskFunctions[slot], copy_function()) << slot;
        EXPECT_EQ(s.Tasks[slot].usFCTtype, 0);
    }
    for (int i = 0; i < POLCLASS_DERIVED_RAYS; ++i) {
        EXPECT_EQ(l.pDerivedRay[i], s.fDerivedRay[i]);
        EXPECT_EQ(l.pDerivedRayValid[i], s.uiDerivedRayValid[i]);
    }
}

TEST(Store, ValueTableHoldsNoDataValuesAndTheSquares) {
    Instance in;
    ASSERT_EQ(PelvInit(in.store.get(), in.links.get()), 1);
    const float* v = in.store->fValues;
    data_convert conv;
    FillDataConvert(&conv, 1000, 0, 530, 3, 0);
    // Expected values come from the library's own conversion of a stored number for a given type,
    // so the table is compared with that and not with copied constants.
    auto value = [&](int stored, int type) {
        return fdata_to_user(static_cast<std::uint16_t>(stored), type, &conv);
    };
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[89], 0.0f);
    for (int t = 1; t <= 88; ++t) {
        EXPECT_EQ(v[t], static_cast<float>(value(0, t))) << t;
        // Types 2, 9, 16, 19 and 24 have their second entries at 91, 98, 105, 108 and 113. Those
        // hold squares or zero and are checked one by one below.
        if (t != 2 && t != 9 && t != 16 && t != 19 && t != 24) {
            EXPECT_EQ(v[89 + t], static_cast<float>(value(0, t))) << t;
        }
    }
    // Pins the number itself, about 105716.02; the next line then demands the exact float, squared
    // in the conversion's own type and narrowed last.
    EXPECT_FLOAT_EQ(v[91], 325.14f * 325.14f);
    EXPECT_EQ(v[91], static_cast<float>(value(254, 9) * value(254, 9)));
    EXPECT_EQ(v[98], static_cast<float>(value(254, 16) * value(254, 16)));
    EXPECT_EQ(v[105], static_cast<float>(value(65534, 9) * value(65534, 9)));
    EXPECT_FLOAT_EQ(v[105], 327.66f * 327.66f);
    EXPECT_EQ(v[113], static_cast<float>(value(65534, 24) * value(65534, 24)));
    EXPECT_EQ(v[108], 0.0f);
    for (int slot = 178; slot < POLCLASS_NR_SLOTS; ++slot) EXPECT_EQ(v[slot], 0.0f) << slot;
}

TEST(Store, InitPtrsWiresOrLeavesAlone) {
    Instance in;
    EXPECT_EQ(PelvInit(nullptr, in.links.get()), 0);
    EXPECT_EQ(PelvInit(in.store.get(), nullptr), 0);
    EXPECT_EQ(PelvInitPtrs(nullptr, in.links.get(), 1), 0);
    EXPECT_EQ(PelvInitPtrs(in.store.get(), nullptr, 1), 0);

    ASSERT_EQ(PelvInit(in.store.get(), in.links.get()), 1);
    // The codes change while the function table still holds the copy function, so a rewiring would
    // alter the links and fail the byte comparison.
    in.store->Tasks[200].usFCTtype = 14;
    in.store->Tasks[90].usFCTtype = 41;
    const pelv_links before = *in.links;
    EXPECT_EQ(PelvInitPtrs(in.store.get(), in.links.get(), 0), 1);
    EXPECT_EQ(std::memcmp(&before, in.links.get(), sizeof before), 0) << "wire flag 0 touches nothing";

    // Another store: every pointer follows it, each slot gets its task's function.
    Instance other;
    ASSERT_EQ(PelvInit(other.store.get(), other.links.get()), 1);
    // The first links are pointed at the second store. Slot 200 gets the copy function because
    // that store's task still has code 0; the 14 set in the first store has no influence.
    EXPECT_EQ(PelvInitPtrs(other.store.get(), in.links.get(), 1), 1);
    std::uint8_t n = 0;
    EXPECT_EQ(in.links->pStore, other.store.get());
    EXPECT_EQ(in.links->pTasks[200], &other.store->Tasks[200]);
    EXPECT_EQ(in.links->pDerivedRay[9], other.store->fDerivedRay[9]);
    EXPECT_EQ(in.links->pTaskFunctions[200], copy_function());
    // Setting a code does not touch the function table. The functions follow only after the next
    // call with the wire flag set.
    other.store->Tasks[200].usFCTtype = 14;
    other.store->Tasks[90].usFCTtype = 41;
    EXPECT_EQ(PelvInitPtrs(other.store.get(), in.links.get(), 1), 1);
    EXPECT_EQ(in.links->pTaskFunctions[200], PVassignLibFunction(14, &n));
    EXPECT_EQ(in.links->pTaskFunctions[90], PVassignLibFunction(41, &n));
}

} // namespace
