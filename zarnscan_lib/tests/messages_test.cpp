// The texts of facility 0x76: which numbers have one, the one registration,
// the German catalogue of the build tree, and translated formats that the
// engine formats itself.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdarg>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "detail/formats.hpp"
#include "message_codes.h"
#include "zarn/test/support.hpp"
#include "zarnscan.hpp"

namespace {

// Takes the arguments of one text and has message_to_text_r format them through the address of the
// va_list. count must equal the number of values passed after it, and buf is copied into the
// returned string before it goes out of scope.
std::string shown(std::uint32_t code, unsigned count, ...) {
    va_list args;
    va_start(args, count);
    char buf[160];
    message_to_text_r(code, buf, sizeof buf, count, &args);
    va_end(args);
    return buf;
}

class Messages : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        // A registration left in place would make zarnscan_lib_nls_init return -1, so any earlier
        // one is erased first.
        erase_message_translators();
        ASSERT_EQ(zarnscan_lib_nls_init(), 0);
    }
    void TearDown() override {
        // The locale and the registered translators belong to the whole process and would
        // otherwise carry over into the next test.
        std::setlocale(LC_ALL, "C");
        erase_message_translators();
    }
    // Selects lang under ZARN_ROOT for the rest of the test.
    void select(const std::string& root, const std::string& lang) {
        // SetUp has already registered a catalogue, so the root is changed first, then the old
        // registration is dropped, then a new one is made. gettext ignores LANGUAGE in the plain C
        // locale, which is why C.UTF-8 is selected as well.
        env_.set("ZARN_ROOT", root);
        erase_message_translators();
        ASSERT_EQ(zarnscan_lib_nls_init(), 0);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
        env_.set("LANGUAGE", lang);
    }
    zarn::test::EnvScope env_;
};

TEST_F(Messages, NumbersWithATextWhateverTheModifierSlot) {
    std::set<unsigned> numbers;
    for (unsigned n = 1; n <= 0x2A; ++n) numbers.insert(n);
    // Leaves 40 of the 42 numbers from 1 to 0x2A; 0x26 and 0x29 lie inside the range but have no
    // text.
    for (unsigned n : {0x26u, 0x29u}) numbers.erase(n);
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        EXPECT_EQ(strmessage(0x760000 | n) != nullptr, numbers.count(n) == 1) << n;
        // 0xF800 fills the five bits above the 11-bit number, and the lookup has to give the same
        // answer as with those bits clear.
        EXPECT_EQ(strmessage(0x76F800 | n) != nullptr, numbers.count(n) == 1) << n;
    }
    EXPECT_STREQ(strmessage(0x760001), "Can not run a scan while antenna is in Local Mode");
    EXPECT_STREQ(strmessage(0x76002A), "Previous error in task named '%s'");
    // Number 1 has a text in facility 0x76, so a null here shows that the facility is compared
    // too.
    EXPECT_EQ(strmessage(0x770001), nullptr);
    EXPECT_EQ(shown(0x760007, 2, 1000, 1024),
              "Number of output bins from DSP (1000) does not match requested (1024)");
}

TEST_F(Messages, ASecondRegistrationIsRefusedAndTheFirstStays) {
    // SetUp made the first registration, so this call is already the second.
    EXPECT_EQ(zarnscan_lib_nls_init(), -1);
    EXPECT_STREQ(strmessage(0x76001F), "Range bin inconsistency");
}

TEST_F(Messages, GermanTextsFromTheBuildTree) {
    select(zarn::test::build_root(), "de");
    EXPECT_STREQ(strmessage(0x76001F), "Inkonsistente Entfernungsbins");
    EXPECT_EQ(shown(0x760015, 2, 100u, 131u), "DSP-AZ-Winkel überschreiten 30 Grad Spanne: 100 bis 131");
}

TEST_F(Messages, ATranslatedFormatIsUsedOnlyWithTheOriginalsConversions) {
    // Translations that msgfmt accepts as they are not marked c-format.
    const std::string dir = box_.path("bin/nls/de/LC_MESSAGES");
    const std::string po = box_.path("formats.po");
    // The first entry turns a double into %s, the second changes only width and precision, the
    // third uses a positional argument and the fourth changes int to long.
    zarn::test::write_file(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "#, no-c-format\n"
                               "msgid \"Bin Spacing of task=%.2f m, QSM Setup=%.2f m\"\n"
                               "msgstr \"Binabstand des Tasks=%s m, QSM-Setup=%.2f m\"\n\n"
                               "msgid \"Start Range of task=%.2f m, QSM Setup res.=%.2f m\"\n"
                               "msgstr \"Startentfernung des Tasks=%.1f m, QSM-Setup-Aufl.=%5.2f m\"\n\n"
                               "#, no-c-format\n"
                               "msgid \"A %d\"\nmsgstr \"B %1$d\"\n\n"
                               "#, no-c-format\n"
                               "msgid \"C %d\"\nmsgstr \"D %ld\"\n");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(
        zarn::test::run_program({ZARNSCAN_MSGFMT, "--check-format", "-o", dir + "/ostrane-wr-common-.mo", po})
            .status,
        0);
    select(box_.dir(), "de");
    using zarnscan::detail::checked_format;
    // The original comes back, because %s would take the double that the caller passes for a
    // pointer.
    EXPECT_STREQ(checked_format("Bin Spacing of task=%.2f m, QSM Setup=%.2f m"),
                 "Bin Spacing of task=%.2f m, QSM Setup=%.2f m");
    // Precision and width written as digits consume no argument, so %.1f and %5.2f still read one
    // double each and the translation is accepted.
    EXPECT_STREQ(checked_format("Start Range of task=%.2f m, QSM Setup res.=%.2f m"),
                 "Startentfernung des Tasks=%.1f m, QSM-Setup-Aufl.=%5.2f m");
    // A positional %1$d is refused as well, although it would read the same int.
    EXPECT_STREQ(checked_format("A %d"), "A %d");
    EXPECT_STREQ(checked_format("C %d"), "C %d");
    EXPECT_STREQ(checked_format("Not in the catalogue %d"), "Not in the catalogue %d");
}

} // namespace
