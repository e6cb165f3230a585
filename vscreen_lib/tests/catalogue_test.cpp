// The texts of facility 0x69 through the base library's translator list,
// in English and from a catalogue bound under ZARN_ROOT.
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

std::string text_of(std::uint32_t code, unsigned count = 0, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, count);
    message_to_text_r(code, buf, sizeof buf, count, &ap);
    va_end(ap);
    return buf;
}

class Catalogue : public ::testing::Test {
protected:
    void TearDown() override {
        // Leave the translators as the test environment set them up.
        erase_message_translators();
        ::unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, "C");
        user_lib_nls_init();
        vscreen_lib_nls_init();
    }
};

TEST_F(Catalogue, TwelveTextsWhateverTheModifierSlot) {
    erase_message_translators();
    ASSERT_EQ(vscreen_lib_nls_init(), 0);
    EXPECT_EQ(vscreen_lib_nls_init(), -1);
    std::vector<unsigned> found;
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        if (strmessage(VSCREEN_FACILITY | n) != nullptr) found.push_back(n);
    }
    EXPECT_EQ(found, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (unsigned slot : {1u, 17u, 31u}) {
        EXPECT_STREQ(strmessage(vstest::kNoUnit | (slot << 11)),
                     "Attempt to use a unit number for a screen that has not been created");
    }
    EXPECT_EQ(strmessage(0x6A0009), nullptr);
    EXPECT_EQ(strmessage(0x680009), nullptr);
    EXPECT_EQ(text_of(vstest::kFontSyntax, 1, 17), "Font file syntax error on line 17");
    EXPECT_EQ(text_of(vstest::kBadLimits, 2, 3, 2000), "Invalid color limits 3 to 2000");
    EXPECT_EQ(text_of(vstest::kFillPanics, 1, 4u), "VSCREEN Fill Region required 4 stack panics");
    EXPECT_EQ(text_of(vstest::kTooMany), "Attempt to create too many screens simultaneously");
    EXPECT_EQ(text_of(vstest::kBadSize),
              "Attempt to create a screen whose dimensions exceed internal bounds");
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    // The build's catalogues, merged from every library's nls/de.po.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    {
        zarn::test::EnvScope env;
        env.set("ZARN_ROOT", zarn::test::build_root());
        erase_message_translators();
        ASSERT_EQ(vscreen_lib_nls_init(), 0);
    }
    EXPECT_EQ(text_of(vstest::kFontSyntax, 1, 3), "Syntaxfehler in Schriftdatei in Zeile 3");
    EXPECT_STREQ(strmessage(vstest::kNoFont | (2u << 11)),
                 "Versuch, eine nicht definierte Schrift zu verwenden");
}

} // namespace
