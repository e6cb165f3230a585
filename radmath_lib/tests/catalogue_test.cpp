// The texts of facility 0x73 through the base library's translator list,
// in English and from the catalogue built under ZARN_ROOT.
#include <clocale>
#include <cstdlib>
#include <vector>

#include "radmath_test_support.hpp"

namespace {

class Catalogue : public ::testing::Test {
protected:
    void TearDown() override {
        erase_message_translators();
        ::unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, "C");
        user_lib_nls_init();
        radmath_lib_nls_init();
    }
};

TEST_F(Catalogue, FourteenTextsWhateverTheModifierSlot) {
    erase_message_translators();
    ASSERT_EQ(radmath_lib_nls_init(), 0);
    EXPECT_EQ(radmath_lib_nls_init(), -1);
    std::vector<unsigned> found;
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        if (strmessage(RADMATH_FACILITY | n) != nullptr) found.push_back(n);
    }
    EXPECT_EQ(found, (std::vector<unsigned>{0x11, 0x12, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21,
                                            0x22, 0x26, 0x27}));
    for (unsigned slot : {0u, 5u, 31u}) {
        EXPECT_STREQ(strmessage(rmtest::kBadProjection | (slot << 11)), "Invalid map projection");
    }
    EXPECT_STREQ(strmessage(rmtest::kUnderspecified), "Underspecified map region passed to mpj_pin_region()");
    EXPECT_STREQ(strmessage(rmtest::kFftBadSize), "Bad size requested for FFT routines");
    EXPECT_STREQ(strmessage(rmtest::kZeroDivisor), "Attempt to divide by a zero polynomial");
    EXPECT_EQ(strmessage(0x740012), nullptr);
}

TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    {
        zarn::test::EnvScope env;
        env.set("ZARN_ROOT", zarn::test::build_root());
        erase_message_translators();
        ASSERT_EQ(radmath_lib_nls_init(), 0);
    }
    EXPECT_STREQ(strmessage(rmtest::kBadProjection), "Ungültige Kartenprojektion");
    EXPECT_STREQ(strmessage(rmtest::kBadPolyOrder | (3u << 11)), "Ungültige Polynomordnung");
}

} // namespace
