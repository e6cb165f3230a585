// Test support for the CfRadial readers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "reader_fixture.hpp"

namespace cfr_test {

void ReaderTest::SetUp() {
    env_.set("ZARN_LOG_LEVEL", "DEBUG");
    log_ = std::make_unique<qorlog_stream>("cfr_reader_test");
    log_->set_log_file(box_.path("reader.log"), false);
    // Sends the log to the sandbox file only, under the same name that log_lines() reads back.
    log_->set_sink_off(SINK_CONSOLE);
}

void ReaderTest::TearDown() {
    log_.reset();
}

std::string ReaderTest::make_nc(const std::string& name, const Replacements& edits, const std::string& out,
                                const std::string& kind) {
    const std::string fixture = std::string(test_data_dir()) + "/" + name + ".cdl";
    EXPECT_TRUE(zarn::test::exists(fixture)) << "fixture " << name << " not found";
    std::string cdl = zarn::test::read_file(fixture);
    // Edits run in order on the text as already changed, each on the first match only, so a later
    // `from` can match what an earlier edit put in.
    for (const auto& [from, to] : edits) {
        const auto at = cdl.find(from);
        EXPECT_NE(at, std::string::npos) << "fixture " << name << " has no \"" << from << "\"";
        // EXPECT_NE lets the function go on, and replace() at npos would throw.
        if (at != std::string::npos) cdl.replace(at, from.size(), to);
    }
    return make_nc_text(cdl, out, kind);
}

std::string ReaderTest::make_nc_text(const std::string& cdl, const std::string& out,
                                     const std::string& kind) {
    // Both files take their names from `out`, so a test that needs two files at once must pass
    // different names.
    const std::string cdl_path = box_.path(out + ".cdl");
    const std::string nc_path = box_.path(out + ".nc");
    zarn::test::write_file(cdl_path, cdl);
    const auto r = run_program({ncgen_path(), "-k", kind, "-o", nc_path, cdl_path});
    EXPECT_EQ(r.status, 0) << "ncgen failed on " << cdl_path;
    return nc_path;
}

std::vector<std::string> ReaderTest::log_lines() const {
    return zarn::test::read_lines(box_.path("reader.log"));
}

// Level and text must be on the same line. Pass a log_mark() taken before an action to ignore
// older lines; a `from` past the end gives false.
bool ReaderTest::logged(const std::string& level, const std::string& text, std::size_t from) const {
    const auto lines = log_lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("[" + level + "]") != std::string::npos && line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace cfr_test
