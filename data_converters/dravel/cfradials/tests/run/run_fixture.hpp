// Test sandbox for end-to-end runs of cfr2volume: a temporary ZARN_* tree
// filled from the shipped templates, the program run as a child process
// (through the shared test support), CfRadial inputs made with ncgen from CDL
// text, and the output decoded outside the project's code (protoc --decode,
// then liblz4 for the moments).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cfrtest {

namespace fs = std::filesystem;

// A path the build gives the tests (CFR2VOLUME, CFR2VOLUME_SEAMED: the
// program with the test seam of commit_seam.cpp, CFR_SAMPLE, CFR_TEMPLATES,
// CFR_REAL_DATA, VOLMSG_SCHEMA_DIR, PROTOC, NCGEN); an environment variable
// of the same name overrides it.
std::string build_env(const char* name);

using zarn::test::read_file;
using zarn::test::write_file;
using run_result = zarn::test::ProcessResult;

// Runs `argv` with the environment `env` (replacing the whole environment but
// for the sanitizer settings and PATH), optionally feeding `stdin_path` to
// standard input.
run_result run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const std::string& stdin_path = "");

// One node of the protobuf text format as protoc --decode prints it.
struct pb_node {
    std::string name;
    std::string value; // scalars as printed; strings and bytes unescaped
    std::vector<pb_node> children;

    const pb_node* find(std::string_view field) const; // first, or null
    std::vector<const pb_node*> all(std::string_view field) const;
    const pb_node& at(std::string_view field) const; // throws if absent
    double num(std::string_view field) const;
    std::string str(std::string_view field) const;
    bool has(std::string_view field) const { return find(field) != nullptr; }
};

pb_node parse_text_format(const std::string& text);

// The 16-bit codes of a SweepMoment's data buffer (LZ4 block, little-endian).
std::vector<std::uint16_t> moment_codes(const pb_node& sweep_moment);

// A CfRadial 1 file: sweeps in the root group, fields (time, range) as floats
// with _FillValue -9999.
struct cfr1_sweep {
    double fixed_angle = 0.5;
    std::string mode = "azimuth_surveillance";
    int rays = 360;
    double first_angle = 0.5; // azimuth (PPI) or elevation (RHI) of ray 0
    double step = 1.0;
    double other_angle = 0.5; // elevation (PPI) or azimuth (RHI)
};
struct cfr1_spec {
    std::vector<cfr1_sweep> sweeps{cfr1_sweep{}};
    int gates = 20;
    double first_range = 150.0;
    double gate_spacing = 300.0;
    std::string time_coverage_start = "2020-05-01T00:00:00Z";
    std::string site_name = "Test Site"; // empty: no attribute
    std::string instrument_name = "TESTRAD";
    double latitude = 47.3769, longitude = 8.5417, altitude = 612.0, altitude_agl = 35.0;
    std::vector<std::string> fields{"DBZH", "VELH"};
    bool with_frequency = true;
    // The convention attributes, CDL lines; empty: Cf/Radial, version 1.4.
    std::string conventions;
};
std::string cfr1_cdl(const cfr1_spec& spec);
// The value written for field f (index into spec.fields), ray k (file order)
// and gate g; some bins are the fill value -9999.
double cfr1_value(std::size_t f, int k, int g);

// A CfRadial 2 lidar file with one sweep group "sweep_1".
struct cfr2_spec {
    std::string mode = "ppi"; // "ppi", "rhi", "dbs", ...
    int rays = 72;
    int gates = 10;
    double fixed_angle = 2.0;
    std::string institution = "Test Lidars";
    // More double fields (time, range), each holding cfr2_extra_value(i) at
    // value i of the field.
    std::vector<std::string> extra_fields;
    std::string scan_file_name; // empty: no attribute
    // A second sweep group "sweep_2" of this mode; empty: none.
    std::string second_mode;
};
double cfr2_extra_value(int i);
std::string cfr2_cdl(const cfr2_spec& spec);

// Sandbox of one test: config/, log/, temp/ and work/ under a fresh
// temporary directory, the templates copied into config/.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override;

    fs::path root() const { return root_.dir(); }
    fs::path config() const { return root() / "config"; }
    fs::path work() const { return root() / "work"; }
    fs::path log_file() const { return root() / "log" / "cfr2volume.log"; }
    fs::path state_file() const { return root() / "temp" / "cfr2volume.state"; }

    std::map<std::string, std::string> env() const;
    run_result cfr2volume(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_env = {}) const;
    // Converts `input` to work/<name>; expects success.
    fs::path convert(const fs::path& input, const std::string& name) const;
    std::string log_text() const { return read_file(log_file()); }

    // ncgen's netCDF file from CDL text, in work/.
    fs::path make_nc(const std::string& name, const std::string& cdl, bool nc4 = false) const;
    // The output decoded by protoc.
    pb_node decode(const fs::path& volume_file) const;

    // Replaces a top-level setting of config/cfr2volume.conf (appends it when
    // absent); sections are kept.
    void set_setting(const std::string& key, const std::string& value) const;
    void append_settings(const std::string& text) const;

private:
    zarn::test::TempDir root_{"cfr2volume-test"};
};

} // namespace cfrtest
