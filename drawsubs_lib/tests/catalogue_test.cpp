// The texts of facility 0x68, in English and from a catalogue bound under
// ZARN_ROOT, and where the initialisation binds the text domain.
#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <string>
#include <vector>

#include "draw_test_env.hpp"

namespace {

class Catalogue : public ::testing::Test {
protected:
    void TearDown() override {
        erase_message_translators();
        ::unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, "C");
        user_lib_nls_init();
        vscreen_lib_nls_init();
        drawsubs_lib_nls_init();
    }
};

TEST_F(Catalogue, SevenTextsWhateverTheModifierSlot) {
    erase_message_translators();
    ASSERT_EQ(drawsubs_lib_nls_init(), 0);
    EXPECT_EQ(drawsubs_lib_nls_init(), -1);
    std::vector<unsigned> found;
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        if (drawsubs_lib_translate(DRAWSUBS_FACILITY | n) != nullptr) found.push_back(n);
    }
    EXPECT_EQ(found, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7}));
    for (unsigned slot : {1u, 17u, 31u}) {
        EXPECT_STREQ(strmessage(0x680001u | (slot << 11)),
                     "Catch file draw center is more than 1000 km from display center");
    }
    EXPECT_EQ(drawsubs_lib_translate(0x690001u), nullptr);
    EXPECT_EQ(drawsubs_lib_translate(0x01680001u), drawsubs_lib_translate(0x680001u));
    EXPECT_STREQ(drawsubs_lib_translate(0x680007u),
                 "Color table has text and background set to the same color");
    EXPECT_STREQ(drawsubs_lib_translate(0x680005u), "Not enough colors available, only got %u");
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    {
        zarn::test::EnvScope env;
        env.set("ZARN_ROOT", zarn::test::build_root());
        erase_message_translators();
        ASSERT_EQ(drawsubs_lib_nls_init(), 0);
    }
    EXPECT_STREQ(strmessage(0x680004u | (3u << 11)), "Die Projektion überdeckt die Eingabedaten nicht");
}

TEST_F(Catalogue, DomainBoundBelowTheRootAsGiven) {
    for (const std::string root : {"/opt/x", "/opt/x/"}) {
        const auto r = zarn::test::run_in_child([&] {
            ::setenv("ZARN_ROOT", root.c_str(), 1);
            erase_message_translators();
            if (drawsubs_lib_nls_init() != 0) std::exit(3);
            std::printf("%s", bindtextdomain("ostrane-wr-common-", nullptr));
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, root + "/bin/nls/");
    }
}

} // namespace
