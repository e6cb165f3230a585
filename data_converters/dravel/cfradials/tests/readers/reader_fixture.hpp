// Test support for the CfRadial readers: a sandbox per test, netCDF files
// made from the CDL fixtures with ncgen, and a logger that writes to a file
// in the sandbox.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <qorlog_stream.hpp>

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cfr_test {

using Replacements = std::vector<std::pair<std::string, std::string>>;

using zarn::test::run_program;

// Paths set by the build: the CDL fixtures, the real CfRadial files, and
// the netCDF tools.
inline const char* test_data_dir() {
    return CFR_TEST_DATA;
}
inline const char* real_data_dir() {
    return CFR_REAL_DATA;
}
inline const char* ncgen_path() {
    return CFR_NCGEN;
}
inline const char* ncdump_path() {
    return CFR_NCDUMP;
}

class ReaderTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The CDL fixture tests/data/<name>.cdl with every `from` replaced by
    // `to` (each must occur), turned into <dir>/<out>.nc by ncgen.
    std::string make_nc(const std::string& name, const Replacements& edits = {},
                        const std::string& out = "fixture", const std::string& kind = "nc4");
    // A CDL text of the test's own, turned into a netCDF-4 file (or another
    // kind of ncgen's -k).
    std::string make_nc_text(const std::string& cdl, const std::string& out = "fixture",
                             const std::string& kind = "nc4");

    // The log lines written so far (log file of the sandbox).
    std::vector<std::string> log_lines() const;
    // True when a log line from line `from` on contains the level tag and
    // the text.
    bool logged(const std::string& level, const std::string& text, std::size_t from = 0) const;
    // The number of log lines so far, for logged(..., from).
    std::size_t log_mark() const { return log_lines().size(); }

    zarn::test::EnvScope env_;
    std::unique_ptr<qorlog_stream> log_;
};

} // namespace cfr_test
