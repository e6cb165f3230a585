// The signal-processor tests' shared helpers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dsp_test_support.hpp"

#include <cstdarg>

#include "config_lib.h"

namespace zarn::dsp::test {

namespace {

// One list for the whole process, because collect is a plain callback without an object. Each new
// Reports empties it, which also changes what an earlier reference from texts() shows.
std::vector<std::string> collected;

int collect(uint32_t code, uint32_t count, va_list* args) {
    char buf[400];
    message_to_text_r(code, buf, sizeof buf, count, args);
    collected.emplace_back(buf);
    return 1;
}

} // namespace

void write_setup(const std::vector<std::string>& items) {
    // The file names are appended without a separator, so ZARN_CONFIG has to end with a slash.
    const std::string dir = zarn::test::env("ZARN_CONFIG");
    std::string text;
    for (const auto& item : items) text += "dsp_manual_setup." + item + "\n";
    zarn::test::write_file(dir + "setup_dsp.conf", text);
    zarn::test::write_file(dir + "zcalib.conf", "");
}

std::string text_of(message_code code) {
    char buf[400];
    return message_to_text_r(code, buf, sizeof buf, 0, nullptr);
}

Reports::Reports() {
    collected.clear();
    qor_establish_opt(collect, "dsp_lib_tests", 0);
}

Reports::~Reports() {
    qor_establish_opt(nullptr, "dsp_lib_tests", 0);
}

const std::vector<std::string>& Reports::texts() const {
    return collected;
}

void DspTest::SetUp() {
    // The initializer of a static local runs once per process, so the message tables are set up by
    // the first test only.
    static const bool once = (dsp_lib_nls_init(), user_lib_nls_init(), config_lib_nls_init(), true);
    (void)once;
}

void DspTest::TearDown() {
    DspClose(&dsp_c);
}

} // namespace zarn::dsp::test
