// Test support of the classifier engine.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine_test_support.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "setup_engine.h"

namespace polclasstest {

// Builds an engine with a default setup for the band, then puts in the test's methods and quality
// flag and runs the limit functions over the record; mode 5 keeps the record as loaded.
Instance::Instance(std::uint32_t band_, int method, int quality, int mode) : band(band_) {
    EXPECT_EQ(PelvInit(store.get(), links.get()), 1);
    polclass_command_line cmd{0, 0, 1, 0, static_cast<std::uint8_t>(mode), band};
    EXPECT_EQ(LoadPolclassSetup(setup.get(), &cmd), 1);
    if (mode != 5) {
        setup->usClassificationMethods = static_cast<std::uint8_t>(method);
        setup->bRunQuality = static_cast<std::uint8_t>(quality);
        refresh();
    }
}

void Instance::refresh() {
    const char* name = std::strcmp(setup->sConfigurationName, "MLHGT") == 0 ? "MLHGT" : "pelvane";
    (band == 1 ? polclass_limits_S : polclass_limits_C)(name, setup.get(), LIM_TEST, nullptr);
}

// The setup is lent to the engine for this one call: links->pSetup is cleared afterwards, so a
// caller must not expect to find it there.
int Instance::prepare() {
    links->pSetup = setup.get();
    store->cConfState = 'W';
    const int r = PelvPrepareRunTasks(nullptr, links.get());
    links->pSetup = nullptr;
    return r;
}

std::vector<int> outputs(const pelv_store& store) {
    std::vector<int> out;
    for (int i = 0; i < store.ucNrOutputs; ++i) out.push_back(store.Outputs[i].uiOutputType);
    return out;
}

} // namespace polclasstest
