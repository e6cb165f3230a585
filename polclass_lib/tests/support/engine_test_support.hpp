// Test support of the classifier engine: an instance (store and links on
// the heap) prepared from the kernels' defaults of a band, a method code and
// the quality block on or off.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "polclass_conf.h"
#include "polclass_engine.h"

namespace polclasstest {

struct Instance {
    std::unique_ptr<pelv_store> store = std::make_unique<pelv_store>();
    std::unique_ptr<pelv_links> links = std::make_unique<pelv_links>();
    std::unique_ptr<polclass_setup> setup = std::make_unique<polclass_setup>();

    // PelvInit, then the band's defaults with the method and quality flag
    // (mode 5: the melting-layer product's "MLHGT" defaults, as loaded).
    Instance(std::uint32_t band = 0, int method = 222, int quality = 1, int mode = 0);
    // The record with its run flags and links refreshed after a change.
    void refresh();
    // PelvPrepareRunTasks on the record: its result.
    int prepare();
    std::uint32_t band;
};

// The registered output indices in order.
std::vector<int> outputs(const pelv_store& store);

// Writes the membership parameters as the tasks receive them, for the
// entries that the configuration file does not carry, as lines "block input
// class parameter value" (input -1: the minimum rule strengths).
void write_constants(const polclass_setup& setup, const std::string& path);

} // namespace polclasstest
