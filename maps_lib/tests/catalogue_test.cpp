// The texts of facility 0x72 through the base library's translator list, in
// English and from the catalogue built under ZARN_ROOT.
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "maps_test_env.hpp"
#include "user_lib.h"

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
        erase_message_translators();
        ::unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, "C");
        user_lib_nls_init();
        maps_lib_nls_init();
    }
};

TEST_F(Catalogue, TextsOfTheTableWhateverTheModifierSlot) {
    erase_message_translators();
    ASSERT_EQ(maps_lib_nls_init(), 0);
    EXPECT_EQ(maps_lib_nls_init(), -1);
    std::vector<unsigned> found;
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        if (strmessage(ZAREDIR_FACILITY | n) != nullptr) found.push_back(n);
    }
    EXPECT_EQ(found, (std::vector<unsigned>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15,
                                            16, 17, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 35, 36}));
    for (unsigned slot : {1u, 17u, 31u}) {
        EXPECT_STREQ(strmessage(mapstest::kFileNotFound | (slot << 11)), "File not found");
    }
    EXPECT_EQ(strmessage(0x690008), nullptr);
    EXPECT_EQ(text_of(0x720003, 1, 17), "Duplicate catchment 17 defined");
    EXPECT_EQ(text_of(mapstest::kIconFileError, 1, "a.xbm"), "Error reading icon file 'a.xbm'");
    EXPECT_EQ(text_of(0x720024), "Surface height file syntax error");
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    {
        zarn::test::EnvScope env;
        env.set("ZARN_ROOT", zarn::test::build_root());
        erase_message_translators();
        ASSERT_EQ(maps_lib_nls_init(), 0);
    }
    EXPECT_EQ(text_of(0x720005, 1, 4), "Kein Beschriftungspunkt für Einzugsgebiet 4 definiert");
    EXPECT_STREQ(strmessage(mapstest::kFileNotFound | (3u << 11)), "Datei nicht gefunden");
}

} // namespace
