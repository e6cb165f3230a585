// The texts of facility 0x78: which numbers have one, the lookups through
// the translator registry, the one registration, and a German catalogue
// built in the build tree.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "message_codes.h"
#include "polclass_engine.h"
#include "zarn/test/support.hpp"

namespace {

// The code as shown with count int arguments.
std::string shown(std::uint32_t code, unsigned count, ...) {
    va_list args;
    // count must equal the number of int arguments that follow, since it is all that
    // message_to_text_r is told about them. The list goes by pointer and is ended here, after the
    // call.
    va_start(args, count);
    char buf[160];
    message_to_text_r(code, buf, sizeof buf, count, &args);
    va_end(args);
    return buf;
}

// Registration is shared by the whole process and a second one is refused, so SetUp empties the
// registry before registering. TearDown also puts back the locale and LANGUAGE, which the German
// test changes, even when that test is skipped.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        erase_message_translators();
        ASSERT_EQ(polclass_lib_nls_init(), 0);
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LANGUAGE");
        erase_message_translators();
    }
};

TEST_F(Messages, NumbersWithATextWhateverTheModifierSlot) {
    const std::set<unsigned> numbers = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,  21, 31, 32,
                                        33, 34, 40, 42, 43, 50, 51, 52, 53, 54, 55,  56, 57, 58,
                                        59, 60, 62, 63, 64, 65, 66, 67, 98, 99, 100, 101};
    // The number is the low eleven bits of a code, so 0x7FF is the last one.
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        EXPECT_EQ(strmessage(0x780000 | n) != nullptr, numbers.count(n) == 1) << n;
        // 0x78F800 sets all five bits above the number; they must not change which text is found.
        EXPECT_EQ(strmessage(0x78F800 | n) != nullptr, numbers.count(n) == 1) << n;
    }
    struct Row {
        std::uint32_t code;
        const char* text;
    };
    const Row rows[] = {
        {0x780064, "Pelvane: pelvane.conf retrieve and configuration update for C-band ok"},
        {0x780864, "Pelvane: pelvane.conf retrieve and configuration update for C-band ok"},
        {0x780065, "Pelvane: pelvane.conf retrieve and configuration update for S-band ok"},
        {0x780003, "Pelvane: melting layer height initialized to %s "},
        {0x780015, "PelvBunchCalculus: single ray input/output, only (%d,%d), goes FATAL"},
        {0x780028, "PVassignResult: anomalous output specified (conf failure). Switches OFF"},
        {0x78002b, "PelvPreparePreclassifier: multiple inputs to derived (conf failure). Switches OFF"},
        {0x780043, "Pelvane: Problem, Status="},
        {0x780062, "This message is muted off, from now on."},
    };
    for (const Row& r : rows) EXPECT_STREQ(strmessage(r.code), r.text) << std::hex << r.code;
    // Numbers 0, 11 and 102 are not in the set above, and 0x790001 has a known number but another
    // facility, 0x79.
    for (std::uint32_t code : {0x780000u, 0x78000bu, 0x780066u, 0x790001u})
        EXPECT_EQ(strmessage(code), nullptr) << std::hex << code;
}

TEST_F(Messages, ShownWithArgumentsOrTheFallback) {
    EXPECT_EQ(shown(0x780015, 2, 1, 3), "PelvBunchCalculus: single ray input/output, only (1,3), goes FATAL");
    // Number 102 is 0x66 and facility 120 is 0x78. The argument is still shown, after the two
    // numbers.
    EXPECT_EQ(shown(0x780066, 1, 7), "Signal string missing for message #102, Facility #120, 7.");
}

TEST_F(Messages, ASecondRegistrationIsRefusedAndTheFirstStays) {
    // The refusal is reported as -1, and lookups go on working through the first registration.
    EXPECT_EQ(polclass_lib_nls_init(), -1);
    EXPECT_STREQ(strmessage(0x780042), "Pelvane: missing link to classifier. Switches OFF");
}

TEST_F(Messages, GermanTextsFromTheBuildTree) {
    zarn::test::EnvScope root;
    root.set("ZARN_ROOT", zarn::test::build_root());
    // SetUp has already registered without this ZARN_ROOT. That registration must be erased first,
    // or the new one would be refused.
    erase_message_translators();
    ASSERT_EQ(polclass_lib_nls_init(), 0);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    EXPECT_STREQ(strmessage(0x780064),
                 "Pelvane: pelvane.conf gelesen und Konfiguration für C-Band aktualisiert");
    EXPECT_EQ(shown(0x780015, 2, 1, 3),
              "PelvBunchCalculus: nur einzelne Strahl-Ein-/Ausgabe, (1,3), wird FATAL");
}

} // namespace
