// Test support of the classifier engine.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine_test_support.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "setup_engine.h"
#include "zarn/test/support.hpp"

namespace polclasstest {

// In mode 5 the record stays as loaded, and method and quality go unused. In every other mode both
// overwrite the defaults, so refresh() must follow.
Instance::Instance(std::uint32_t band_, int method, int quality, int mode) : band(band_) {
    EXPECT_EQ(PelvInit(store.get(), links.get()), 1);
    polclass_command_line cmd{0, 0, 1, 0, static_cast<std::uint8_t>(mode), band};
    EXPECT_EQ(LoadPolclassSetup(setup.get(), &cmd), 1);
    if (mode != 5) {
        // The method code is cut to 8 bits: 222 fits, 300 would become 44.
        setup->usClassificationMethods = static_cast<std::uint8_t>(method);
        setup->bRunQuality = static_cast<std::uint8_t>(quality);
        refresh();
    }
}

// Runs the LIM_TEST op of the band's limits function, S for band 1 and C for any other value. A
// record named "MLHGT" keeps that name; every other is tested as "pelvane".
void Instance::refresh() {
    const char* name = std::strcmp(setup->sConfigurationName, "MLHGT") == 0 ? "MLHGT" : "pelvane";
    (band == 1 ? polclass_limits_S : polclass_limits_C)(name, setup.get(), LIM_TEST, nullptr);
}

// Lends the record to links for this call alone: setup stays its owner, so the pointer is cleared
// again before returning. Each call starts from cConfState 'W', whatever an earlier one left.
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

void write_constants(const polclass_setup& s, const std::string& path) {
    std::string text;
    const std::pair<const char*, const fuzzy_method_setup*> blocks[] = {
        {"Preclassifier", &s.Preclassifier},
        {"MeteoClassifiers", &s.MeteoClassifiers},
        {"PrecipClassifier", &s.PrecipClassifier},
        {"CellClassifier", &s.CellClassifier},
        {"MeltClassifier", &s.MeltClassifier}};
    for (const auto& [name, b] : blocks) {
        for (int c = 0; c < b->usNrClasses; ++c) {
            char line[128];
            // 17 significant digits are enough to restore a double exactly when the text is read
            // back.
            std::snprintf(line, sizeof line, "%s -1 %d 0 %.17g\n", name, c, b->dMinRS[c]);
            text += line;
        }
        for (int i = 0; i < b->usNrMBFinputs; ++i) {
            const mbf_input_setup& m = b->MBFinputs[i];
            for (int c = 0; c < b->usNrClasses; ++c) {
                std::vector<double> d;
                // The dMBF values come first, then dP side by side. With 2 parameters, 2 sides and
                // 3 orders, side 1 order 0 gets number 2 + 1 * 3 + 0 = 5.
                for (int p = 0; p < m.usNrMBFparams; ++p) d.push_back(m.dMBF[p][c]);
                for (int sd = 0; sd < m.uiNrSides; ++sd)
                    for (int k = 0; k < m.uiNrOrders; ++k) d.push_back(m.dP[c][sd][k]);
                for (std::size_t q = 0; q < d.size(); ++q) {
                    char line[128];
                    std::snprintf(line, sizeof line, "%s %d %d %zu %.17g\n", name, i, c, q, d[q]);
                    text += line;
                }
            }
        }
    }
    zarn::test::write_file(path, text);
}

} // namespace polclasstest
