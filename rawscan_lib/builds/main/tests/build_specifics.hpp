// What the tests of librawscan reach of it where the two builds differ:
// the threshold fields of its moment scales, pointing configurations and
// the writer's schedule (librawscan_vesk's tests have a header of this name
// of their own).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "rawscan_io.h"

namespace rawscantest {

constexpr bool kVesk = false;

// No threshold in use: every threshold NaN.
inline void clear_thresholds(rmoment_scale& s) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    s.log_threshold = s.csr_threshold = s.sqi_threshold = s.signal_threshold = s.pmi_threshold = kNaN;
}

inline void set_filter_text(rmoment_scale& s, const char* text) {
    std::strcpy(s.filter_text, text);
}

// A scale as get_descriptor leaves it: no filter text, no threshold.
inline void expect_no_thresholds(const rmoment_scale& s) {
    EXPECT_STREQ(s.filter_text, "");
    EXPECT_TRUE(std::isnan(s.log_threshold) && std::isnan(s.pmi_threshold));
}

// One change of the threshold fields of a scale whose filter text is
// "LOG SQI PMI" and whose thresholds are NaN, and whether a configuration
// with the changed scale stays equal to one with the first.
struct ScaleFieldChange {
    const char* what;
    void (*change)(rmoment_scale&);
    bool equal;
};
inline std::vector<ScaleFieldChange> scale_field_changes() {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    return {
        {"threshold NaN to +infinity", [](rmoment_scale& s) { s.log_threshold = kInf; }, true},
        {"threshold NaN to -NaN", [](rmoment_scale& s) { s.sqi_threshold = -kNaN; }, true},
        {"threshold NaN to 1.5", [](rmoment_scale& s) { s.csr_threshold = 1.5; }, false},
        {"filter text from the ninth character",
         [](rmoment_scale& s) { std::strcpy(s.filter_text, "LOG SQI CSR"); }, true},
        {"filter text within eight characters",
         [](rmoment_scale& s) { std::strcpy(s.filter_text, "LOG SQI-"); }, false},
    };
}

// rawscan_save_raw without a schedule.
inline int save_raw(const rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
                    raw_output_fn output) {
    return rawscan_save_raw(scan, context, site_text, mode, bin_format, nullptr, output);
}

// A configuration of any sweep type (pointing: 4).
inline sweepconf* new_pointing(const sweep_sector* sector, int type) {
    return sweepconf_new_pointing(sector, type);
}

} // namespace rawscantest
