// What the tests of librawscan_vesk reach of it where the two builds
// differ: its moment scales have no threshold fields, it makes no pointing
// configurations and its writer takes no schedule (librawscan's tests
// have a header of this name of their own).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "rawscan_io.h"

namespace rawscantest {

constexpr bool kVesk = true;

inline void clear_thresholds(rmoment_scale&) {}

inline void set_filter_text(rmoment_scale&, const char*) {}

inline void expect_no_thresholds(const rmoment_scale&) {}

struct ScaleFieldChange {
    const char* what;
    void (*change)(rmoment_scale&);
    bool equal;
};
inline std::vector<ScaleFieldChange> scale_field_changes() {
    return {};
}

inline int save_raw(const rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
                    raw_output_fn output) {
    return rawscan_save_raw(scan, context, site_text, mode, bin_format, output);
}

// Never asked for: this build has no pointing configurations
// (kBuild.pointing_sweeps).
inline sweepconf* new_pointing(const sweep_sector*, int) {
    ADD_FAILURE() << "librawscan_vesk makes no pointing configurations";
    return nullptr;
}

} // namespace rawscantest
