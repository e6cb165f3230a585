// The texts of facility 0x69 through the base library's translator list,
// in English and from a catalogue bound under ZARN_ROOT.
#include "test_env.hpp"

namespace {

using zarn::test::text_of;

// Leaves the translators as the test environment set them up.
class Catalogue : public zarn::test::CatalogueTest {
protected:
    Catalogue() : CatalogueTest({vscreen_lib_nls_init}) {}
};

TEST_F(Catalogue, TwelveTextsWhateverTheModifierSlot) {
    ASSERT_NO_FATAL_FAILURE(expect_table({
        .init = vscreen_lib_nls_init,
        .facility = VSCREEN_FACILITY,
        .numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        .slot_code = vstest::kNoUnit,
        .slots = {1, 17, 31},
        .slot_text = "Attempt to use a unit number for a screen that has not been created",
        .without_text = {0x6A0009, 0x680009},
    }));
    EXPECT_EQ(text_of(vstest::kFontSyntax, 1, 17), "Font file syntax error on line 17");
    EXPECT_EQ(text_of(vstest::kBadLimits, 2, 3, 2000), "Invalid color limits 3 to 2000");
    EXPECT_EQ(text_of(vstest::kFillPanics, 1, 4u), "VSCREEN Fill Region required 4 stack panics");
    EXPECT_EQ(text_of(vstest::kTooMany), "Attempt to create too many screens simultaneously");
    EXPECT_EQ(text_of(vstest::kBadSize),
              "Attempt to create a screen whose dimensions exceed internal bounds");
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    // The build's catalogues, merged from every library's nls/de.po.
    if (!select_german()) GTEST_SKIP() << "no C.UTF-8 locale";
    ASSERT_NO_FATAL_FAILURE(init_from_build(vscreen_lib_nls_init));
    EXPECT_EQ(text_of(vstest::kFontSyntax, 1, 3), "Syntaxfehler in Schriftdatei in Zeile 3");
    EXPECT_STREQ(strmessage(vstest::kNoFont | (2u << 11)),
                 "Versuch, eine nicht definierte Schrift zu verwenden");
}

} // namespace
