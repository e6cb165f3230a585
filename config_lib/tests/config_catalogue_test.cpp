// The catalogue of facility 0x67: which codes have a text, the texts, the
// German catalogue built in the build tree, and the registration.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdlib>
#include <string>

#include "support/config_test_support.hpp"

namespace {

// Checks the message texts of facility 0x67 through config_lib_translate() and
// message_to_text_r(), both by number and after registration. Translators, locale and LANGUAGE
// belong to the whole process, so a test that erases or switches them would change what later
// tests see. TearDown therefore returns to the "C" locale, erases the translators and registers
// both libraries again, in that order.
class Catalogue : public ::testing::Test {
protected:
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LANGUAGE");
        erase_message_translators();
        user_lib_nls_init();
        config_lib_nls_init();
    }
};

TEST_F(Catalogue, NumbersOneToElevenWhateverTheModifierSlot) {
    for (unsigned n = 0; n <= 0x7FF; ++n)
        EXPECT_EQ(config_lib_translate(0x670000 | n) != nullptr, n >= 1 && n <= 11);
    // The low eleven bits are the message number: 0x807 is slot bit 0x800 plus 7, so the text is
    // that of 0x670007.
    EXPECT_STREQ(config_lib_translate(0x670807), "lim_kernel(): Element out-of-range");
    EXPECT_STREQ(config_lib_translate(0x670001), "lim_kernel(): Unknown structure element");
    EXPECT_STREQ(config_lib_translate(0x67000B), "Setup_change passed bad value of '%s'");
    EXPECT_EQ(config_lib_translate(0x6b0007), nullptr);
}

TEST_F(Catalogue, RegistersOnce) {
    // Both translators are already registered when a test starts, and a repeated registration
    // returns -1.
    erase_message_translators();
    EXPECT_EQ(config_lib_nls_init(), 0);
    EXPECT_EQ(config_lib_nls_init(), -1);
    char buf[160];
    EXPECT_STREQ(message_to_text_r(0x670003, buf, sizeof buf, 0, nullptr),
                 "lim_kernel(): Unknown structure name");
}

TEST_F(Catalogue, GermanTextsFromTheBuildTree) {
    zarn::test::EnvScope root;
    root.set("ZARN_ROOT", zarn::test::build_root());
    erase_message_translators();
    ASSERT_EQ(config_lib_nls_init(), 0);
    ASSERT_EQ(user_lib_nls_init(), 0);
    // Skipping here still runs TearDown, so the changed registration does not outlast the test.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    EXPECT_STREQ(config_lib_translate(0x670007), "lim_kernel(): Element außerhalb des Bereichs");
    char buf[160];
    EXPECT_STREQ(message_to_text_r(0x670009, buf, sizeof buf, 1, nullptr),
                 "Setup_change mit ungültiger Datei '%s' aufgerufen");
    // The base library's texts are in the same catalogue.
    EXPECT_STREQ(strmessage(0x6b004b), "Umgebungsvariable nicht definiert");
}

} // namespace
