// Setup text is the same whatever the process locale: under a locale with
// a decimal comma a load and a save give the text of the "C" locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstring>
#include <string>

#include "../support/config_test_support.hpp"
#include "../probe_kernel.hpp"

namespace {

class CommaLocale : public zarn::test::CommaLocaleTest {
protected:
    void SetUp() override {
        if (!select_comma_locale()) GTEST_SKIP() << "the comma locale cannot be made (localedef)";
    }

    zarn::test::Sandbox files_;
};

probe_setup sample() {
    probe_setup s{};
    probe_limits("probe_setup", &s, LIM_SET_DEFAULT, nullptr);
    probe_limits("probe_setup", &s, LIM_SET_DEFAULT, nullptr);
    s.dScale = -1234.5678;
    s.fGain = 0.75f;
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
    EXPECT_EQ(back.dScale, 1);
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(lim_saveFile("c.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(zarn::test::read_file(files_.path("c.conf")), text);
}

} // namespace
