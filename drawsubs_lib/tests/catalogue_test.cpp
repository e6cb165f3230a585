// The texts of facility 0x68, in English and from a catalogue bound under
// ZARN_ROOT, and where the initialisation binds the text domain.
#include <cstdlib>
#include <libintl.h>
#include <string>

#include "support/draw_test_env.hpp"

namespace {

class Catalogue : public zarn::test::CatalogueTest {
protected:
    // The base fixture is given the initialisers of both libraries whose texts these tests
    // involve.
    Catalogue() : CatalogueTest({vscreen_lib_nls_init, drawsubs_lib_nls_init}) {}
};

TEST_F(Catalogue, SevenTextsWhateverTheModifierSlot) {
    ASSERT_NO_FATAL_FAILURE(expect_table({
        .init = drawsubs_lib_nls_init,
        .facility = DRAWSUBS_FACILITY,
        .numbers = {1, 2, 3, 4, 5, 6, 7},
        .slot_code = 0x680001u,
        .slots = {1, 17, 31},
        .slot_text = "Catch file draw center is more than 1000 km from display center",
        .without_text = {0x690001u},
        .lookup = drawsubs_lib_translate,
    }));
    // Bits above the facility do not affect the lookup. EXPECT_EQ on the results compares
    // pointers, so both codes must yield the same stored string.
    EXPECT_EQ(drawsubs_lib_translate(0x01680001u), drawsubs_lib_translate(0x680001u));
    EXPECT_STREQ(drawsubs_lib_translate(0x680007u),
                 "Color table has text and background set to the same color");
    // The lookup returns the raw format; %u is not filled in.
    EXPECT_STREQ(drawsubs_lib_translate(0x680005u), "Not enough colors available, only got %u");
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    if (!select_german()) GTEST_SKIP() << "no C.UTF-8 locale";
    ASSERT_NO_FATAL_FAILURE(init_from_build(drawsubs_lib_nls_init));
    // The slot number 3, placed from bit 11 up, must not keep message 4 from being translated.
    EXPECT_STREQ(strmessage(0x680004u | (3u << 11)), "Die Projektion überdeckt die Eingabedaten nicht");
}

TEST_F(Catalogue, DomainBoundBelowTheRootAsGiven) {
    for (const std::string root : {"/opt/x", "/opt/x/"}) {
        // The environment and the text domain binding belong to the whole process, so a child sets
        // them without disturbing the other tests.
        const auto r = zarn::test::run_in_child([&] {
            ::setenv("ZARN_ROOT", root.c_str(), 1);
            erase_message_translators();
            if (drawsubs_lib_nls_init() != 0) std::exit(3);
            // With a null directory bindtextdomain just reports the current binding. The root is
            // joined as given, so "/opt/x/" yields a double slash before bin.
            std::printf("%s", bindtextdomain("ostrane-wr-common-", nullptr));
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, root + "/bin/nls/");
    }
}

} // namespace
