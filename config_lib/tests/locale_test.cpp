// Setup text is the same whatever the process locale: under a locale with
// a decimal comma (de_DE.UTF-8, made in the sandbox when the system has
// none) a load and a save give the text of the "C" locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstring>
#include <string>

#include "config_test_support.hpp"
#include "probe_kernel.hpp"

namespace {

// Runs a save, load and save of the probe setup while the process uses a comma locale, and
// compares the text with one saved under "C". The suite setup finds the locale or builds it once
// in a temporary directory, each test switches to it, and the teardowns put "C" back. The
// directory is shared by the whole suite and stays null when the system already has the locale.
class CommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
            std::setlocale(LC_ALL, "C");
            return;
        }
        box_ = new zarn::test::TempDir("config-locale");
        if (std::string(CONFIG_LIB_LOCALEDEF).empty()) return;
        // Status 1: made, with warnings.
        const int rc = zarn::test::run_program({CONFIG_LIB_LOCALEDEF, "-c", "-i", "de_DE", "-f", "UTF-8",
                                                box_->path("de_DE.UTF-8")})
                           .status;
        // With any other status LOCPATH stays unset, so SetUp cannot select the locale and the
        // test is skipped rather than failed.
        if (rc != 0 && rc != 1) return;
        ::setenv("LOCPATH", box_->dir().c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        delete box_;
        box_ = nullptr;
    }
    void SetUp() override {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "de_DE.UTF-8 cannot be made (localedef)";
        // Proves that the decimal comma is really in force; without this the comparisons could
        // pass without testing anything.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        ASSERT_STREQ(buf, "1,5");
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static zarn::test::TempDir* box_;
    zarn::test::Sandbox files_;
};

zarn::test::TempDir* CommaLocale::box_ = nullptr;

probe_setup sample() {
    probe_setup s{};
    probe_limits("probe_setup", &s, LIM_SET_DEFAULT, nullptr);
    probe_limits("probe_setup", &s, LIM_SET_DEFAULT, nullptr);
    s.dScale = -1234.5678;
    s.fGain = 0.75f;
    // Two bytes above 127, expected in the file as octal escapes: 0xc3 is \303 and 0xa9 is \251.
    std::strcpy(s.sName, "caf\xc3\xa9");
    return s;
}

TEST_F(CommaLocale, SaveAndLoadGiveTheTextOfTheCLocale) {
    probe_setup s = sample();
    ASSERT_EQ(lim_saveFile("de.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    const std::string text = zarn::test::read_file(files_.path("de.conf"));
    EXPECT_NE(text.find("probe_setup.dScale = -1234.5678\n"), std::string::npos);
    EXPECT_NE(text.find("probe_setup.fGain = 0.75\n"), std::string::npos);
    EXPECT_NE(text.find("probe_setup.sName = \"caf\\303\\251\"\n"), std::string::npos);
    probe_setup back{};
    ASSERT_EQ(lim_loadFile("de.conf", "probe_setup", &back, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(back.dScale, -1234.5678);
    EXPECT_EQ(back.fGain, 0.75f);
    ASSERT_EQ(lim_saveFile("de2.conf", "probe_setup", &back, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(zarn::test::read_file(files_.path("de2.conf")), text);
    // A comma ends a number as in the "C" locale.
    const std::string comma = "probe_setup.dScale = 1,5\n";
    lim_text_buffer buf{comma.data(), static_cast<std::int32_t>(comma.size())};
    ASSERT_EQ(lim_loadMemory(&buf, "probe_setup", &back, probe_limits), MESSAGE_SUCCESS);
    // Reading stops at the comma, so "1,5" gives 1 and not 1.5.
    EXPECT_EQ(back.dScale, 1);
    // The same record is now saved under "C" as the reference for the text saved under the comma
    // locale.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(lim_saveFile("c.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(zarn::test::read_file(files_.path("c.conf")), text);
}

} // namespace
