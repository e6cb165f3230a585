// The texts of facility 0x72 through the base library's translator list, in
// English and from the catalogue built under ZARN_ROOT.
#include <vector>

#include "maps_test_env.hpp"
#include "user_lib.h"

namespace {

using zarn::test::text_of;

// Checks that message codes turn into the expected texts, first the English ones and then German
// ones from a catalogue. The fixture hands maps_lib_nls_init to its base class, and the German
// test loads the built catalogue before it asks for texts.
class Catalogue : public zarn::test::CatalogueTest {
protected:
    Catalogue() : CatalogueTest({maps_lib_nls_init}) {}
};

TEST_F(Catalogue, TextsOfTheTableWhateverTheModifierSlot) {
    ASSERT_NO_FATAL_FAILURE(expect_table({
        .init = maps_lib_nls_init,
        .facility = ZAREDIR_FACILITY,
        .numbers = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15,
                    16, 17, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 35, 36},
        .slot_code = mapstest::kFileNotFound,
        .slots = {1, 17, 31},
        .slot_text = "File not found",
        .without_text = {0x690008},
    }));
    // The low 16 bits are the message number: 0x720003 is number 3.
    EXPECT_EQ(text_of(0x720003, 1, 17), "Duplicate catchment 17 defined");
    EXPECT_EQ(text_of(mapstest::kIconFileError, 1, "a.xbm"), "Error reading icon file 'a.xbm'");
    // 0x24 is 36, the last number of the list above.
    EXPECT_EQ(text_of(0x720024), "Surface height file syntax error");
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    if (!select_german()) GTEST_SKIP() << "no C.UTF-8 locale";
    ASSERT_NO_FATAL_FAILURE(init_from_build(maps_lib_nls_init));
    EXPECT_EQ(text_of(0x720005, 1, 4), "Kein Beschriftungspunkt für Einzugsgebiet 4 definiert");
    // 3 shifted by 11 sets bits 11 and 12 of the code, and the text is still found.
    EXPECT_STREQ(strmessage(mapstest::kFileNotFound | (3u << 11)), "Datei nicht gefunden");
}

} // namespace
