// The texts of facility 0x73 through the base library's translator list,
// in English and from the catalogue built under ZARN_ROOT.
#include "support/radmath_test_support.hpp"

namespace {

class Catalogue : public zarn::test::CatalogueTest {
protected:
    // Passes the facility's own registration function to the shared fixture, so the tests below
    // find its texts in the translator list.
    Catalogue() : CatalogueTest({radmath_lib_nls_init}) {}
};

// The expected text must come back with 0, 5 or 31 in the modifier slot, so a lookup has to ignore
// those bits.
TEST_F(Catalogue, FourteenTextsWhateverTheModifierSlot) {
    ASSERT_NO_FATAL_FAILURE(expect_table({
        .init = radmath_lib_nls_init,
        .facility = RADMATH_FACILITY,
        .numbers = {0x11, 0x12, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x26, 0x27},
        .slot_code = rmtest::kBadProjection,
        .slots = {0, 5, 31},
        .slot_text = "Invalid map projection",
        .without_text = {0x740012},
    }));
    EXPECT_STREQ(strmessage(rmtest::kUnderspecified), "Underspecified map region passed to mpj_pin_region()");
    EXPECT_STREQ(strmessage(rmtest::kFftBadSize), "Bad size requested for FFT routines");
    EXPECT_STREQ(strmessage(rmtest::kZeroDivisor), "Attempt to divide by a zero polynomial");
}

// Skipped where the locale is absent, since the German texts could not be selected there.
TEST_F(Catalogue, TranslatedFromTheCatalogueUnderZarnRoot) {
    if (!select_german()) GTEST_SKIP() << "no C.UTF-8 locale";
    ASSERT_NO_FATAL_FAILURE(init_from_build(radmath_lib_nls_init));
    EXPECT_STREQ(strmessage(rmtest::kBadProjection), "Ungültige Kartenprojektion");
    // The 3 sits from bit 11 upwards (adding 0x1800), so the translated lookup has to ignore the
    // modifier as well.
    EXPECT_STREQ(strmessage(rmtest::kBadPolyOrder | (3u << 11)), "Ungültige Polynomordnung");
}

} // namespace
