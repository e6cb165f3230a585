// The catalogue of facility 0x6b, the errno facility and the binding of the
// text domain to a catalogue built by the test with msgfmt.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "message_codes.h"
#include "zarn/test/support.hpp"

namespace {

// Checks the texts of facility 0x6b and the errno facility, first in English and then through
// catalogues placed in the sandbox. Each test starts without translators, picks a language if it
// needs one, calls user_lib_nls_init() and only then formats codes. Translators, locale and
// LANGUAGE belong to the whole process, so the fixture resets them around every test. This helper
// passes its variable arguments on as a va_list, and count must match the number given.
std::string text_of(std::uint32_t code, unsigned count = 0, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, count);
    message_to_text_r(code, buf, sizeof buf, count, &ap);
    va_end(ap);
    return buf;
}

class Catalogue : public zarn::test::SandboxTest {
protected:
    // Translators left from an earlier test would make user_lib_nls_init() return -1. The locale
    // name is copied into a string because a later setlocale() may overwrite the buffer it came
    // from.
    void SetUp() override {
        erase_message_translators();
        old_locale_ = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override {
        erase_message_translators();
        std::setlocale(LC_ALL, old_locale_.c_str());
        ::unsetenv("LANGUAGE");
    }

    // Builds a catalogue for lang under ZARN_ROOT with msgfmt and selects it.
    void use_language(const std::string& lang, const std::string& po) {
        // gettext looks for a language's file under its name and LC_MESSAGES, with the text domain
        // as the file name, so both parts of the path must stay as they are.
        const std::string dir = box_.path("bin/nls/" + lang + "/LC_MESSAGES");
        std::filesystem::create_directories(dir);
        const auto r = zarn::test::run_program(
            {USER_LIB_MSGFMT, "--check-format", "-o", dir + "/ostrane-wr-common-.mo", po});
        ASSERT_EQ(r.status, 0) << "msgfmt failed on " << po << ": " << r.err;
        select(lang);
    }

    void select(const std::string& lang) {
        // gettext ignores LANGUAGE while the locale is plain "C", so another locale has to be set
        // first. GTEST_SKIP returns from this helper only, which is why the tests ask IsSkipped()
        // afterwards.
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
        ::setenv("LANGUAGE", lang.c_str(), 1);
    }

    std::string old_locale_;
};

TEST_F(Catalogue, NumbersWithTextAreExactlyTheListedOnes) {
    ASSERT_EQ(user_lib_nls_init(), 0);
    // In decimal the numbers form blocks that start at multiples of ten: 1 to 5, 10 to 15, 20 to
    // 25 and so on up to 110 to 117. A new message needs its number added here.
    const std::vector<unsigned> expected = {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x14, 0x15, 0x16, 0x17,
        0x18, 0x19, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x32,
        0x33, 0x34, 0x35, 0x36, 0x37, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x46, 0x47, 0x48, 0x49,
        0x4a, 0x4b, 0x4c, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x5a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f,
        0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6e, 0x6f, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75};
    std::vector<unsigned> found;
    // 0x7FF is the largest value of the 11 number bits. Walking upwards yields a sorted list that
    // can be compared directly.
    for (unsigned n = 0; n <= 0x7FF; ++n) {
        if (strmessage(0x6b0000 | n) != nullptr) found.push_back(n);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(strmessage(0x6c0001), nullptr);
}

TEST_F(Catalogue, TextsAndArguments) {
    ASSERT_EQ(user_lib_nls_init(), 0);
    EXPECT_EQ(text_of(0x6b001f), "Error, details already signalled");
    EXPECT_EQ(text_of(0x6b0069, 1, "Hangup"), "UNIX Signal: Hangup");
    EXPECT_EQ(text_of(0x6b0074, 4, 1, 2, 3, 4), "dspwML: B16:1 iW:2 nBins:3 nRays:4");
    // 70000 does not fit in 16 bits, so a shortened argument would show up in the text.
    EXPECT_EQ(text_of(0x6b0047, 1, 70000u), "Invalid network port number 70000");
    EXPECT_EQ(text_of(0x6b003c, 2, 0x10, 0x2f), "Bad locking order, locked 0x10 while 0x2f was locked");
    EXPECT_EQ(text_of(0x6b0066, 1, "whole message"), "whole message");
    // The fallback text prints in decimal: facility 0x6b is 107.
    EXPECT_EQ(text_of(0x6b0006), "Signal string missing for message #6, Facility #107.");
    EXPECT_EQ(text_of(0x6a0000 | EACCES), std::strerror(EACCES));
    EXPECT_EQ(user_lib_nls_init(), -1) << "the facilities are taken now";
}

TEST_F(Catalogue, TranslatesThroughCatalogueBuiltAtTestTime) {
    use_language("xx", std::string(USER_LIB_TEST_DATA) + "/xx.po");
    if (IsSkipped()) return;
    ASSERT_EQ(user_lib_nls_init(), 0);
    EXPECT_EQ(text_of(0x6b0069, 1, "Hangup"), "XX-Signal: Hangup");
    EXPECT_EQ(text_of(0x6b001f), "XX details gone");
    EXPECT_EQ(text_of(0x6b003c, 2, 0x10, 0x2f), "XX order: 0x2f before 0x10") << "translations may reorder";
    EXPECT_EQ(text_of(0x6b0021, 1, "a"), "Problem with file 'a'") << "untranslated texts stay English";
    EXPECT_EQ(text_of(0x6b0066, 1, "as is"), "as is");
    // 0x6b0003 has an empty text, and gettext answers an empty string with the catalogue's header.
    // The lookup has to bypass gettext for it.
    EXPECT_EQ(text_of(iMessageMod_va(0x6b0003, 1, "%s", "m")), " <m>") << "not the catalogue header";
}

TEST_F(Catalogue, ShippedGermanCatalogue) {
    const std::string built = zarn::test::build_root() + "/bin/nls/de/LC_MESSAGES/ostrane-wr-common-.mo";
    ASSERT_TRUE(zarn::test::exists(built)) << built;
    const std::string dir = box_.path("bin/nls/de/LC_MESSAGES");
    std::filesystem::create_directories(dir);
    // The built catalogue is copied to the place in the sandbox where the library looks, so this
    // checks the file the build made and not a fresh msgfmt run.
    std::filesystem::copy_file(built, dir + "/ostrane-wr-common-.mo");
    select("de");
    if (IsSkipped()) return;
    ASSERT_EQ(user_lib_nls_init(), 0);
    EXPECT_EQ(text_of(0x6b001f), "Fehler, Einzelheiten bereits gemeldet");
    EXPECT_EQ(text_of(0x6b0069, 1, "Hangup"), "UNIX-Signal: Hangup");
}

} // namespace
