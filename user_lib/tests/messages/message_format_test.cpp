// Formatting and modifiers of message codes, and reporting through the
// callback or the standard error stream.
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "message_codes.h"
#include "zarn/test/support.hpp"

namespace {

// Exercises the path from a message code to its text and on to the reporting calls. A private
// facility, 0xC9, supplies awkward templates through test_translate(), while the library's own
// facilities supply real ones. fmt() formats with arguments and watches the buffer's end; plain()
// formats without any. Modifiers live in a ring shared by the process, so tests compare slots with
// one another and not with fixed numbers. Tests that set a callback, a process name or a locale
// run in a child, whose standard error is compared as a whole.
constexpr std::uint32_t kTestFacility = 0xC90000;

const char* test_translate(std::uint32_t code) {
    // The mask keeps the facility (bits 16 to 23) and the number (bits 0 to 10) and drops the slot
    // in bits 11 to 15. For example 0xC92801, slot 5, is looked up as 0xC90001.
    switch (code & 0xFF07FF) {
    case 0xC90001:
        return "Value %d and %s";
    case 0xC90002:
        return "Ends in newline\n";
    case 0xC90003:
        return "A\n";
    case 0xC90004:
        return "Percent %% of %5.1f";
    case 0xC90005:
        return "Width %*d|%-4s|";
    case 0xC90006:
        return "Reordered %2$s %1$d";
    case 0xC90007:
        return "Danger %n here";
    case 0xC90009:
        return "%999999999d|%-2147483648s|%.99999999999f|%1$99999999d";
    case 0xC9000A:
        return "%2$999999999s%1$d";
    case 0xC9000B:
        return "%Ls|%zs|%Lg|%llg|%Ld|%Lu";
    case 0xC90008: {
        // The string is static because the caller reads the returned pointer after this function
        // has ended. Its 200 characters exceed the 160 a message may have.
        static const std::string long_text(200, 'L');
        return long_text.c_str();
    }
    default:
        return nullptr;
    }
}

// Fills the buffer with '#' so that a write at buf[size] can be seen. size may be at most 256; at
// exactly 256 there is no byte behind it to check. count goes to the formatter as it is, high bits
// included.
std::string fmt(std::uint32_t code, unsigned size, unsigned count, ...) {
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    va_list ap;
    va_start(ap, count);
    message_to_text_r(code, buf, size, count, &ap);
    va_end(ap);
    if (size < sizeof buf) {
        EXPECT_EQ(buf[size], '#') << "wrote past its buffer";
    }
    return buf;
}

// With no argument list the conversions of a template stay in the text as written.
std::string plain(std::uint32_t code) {
    char buf[160];
    return message_to_text_r(code, buf, sizeof buf, 0, nullptr);
}

class MessageFormat : public zarn::test::SandboxTest {
protected:
    // The erase comes first so that the test facility is free to register. user_lib_nls_init()
    // then adds facilities 0x6a and 0x6b, which many of the tests below use.
    void SetUp() override {
        erase_message_translators();
        ASSERT_EQ(register_message_translator(kTestFacility, test_translate), 0);
        user_lib_nls_init();
    }
    void TearDown() override { erase_message_translators(); }
};

TEST_F(MessageFormat, CodeWithoutTextShowsNumberFacilityAndArguments) {
    EXPECT_EQ(fmt(0xC80005, 160, 0), "Signal string missing for message #5, Facility #200.");
    EXPECT_EQ(fmt(0xC80005, 160, 2, 12, 34), "Signal string missing for message #5, Facility #200, 12, 34.");
    // A registered facility without text for the number is the same.
    EXPECT_EQ(fmt(0xC90100, 160, 1, 7), "Signal string missing for message #256, Facility #201, 7.");
    // Only the low 16 bits of the count count.
    EXPECT_EQ(fmt(0xC80005, 160, 0x40001, 9), "Signal string missing for message #5, Facility #200, 9.");
}

TEST_F(MessageFormat, TemplatesTakeOnlyTheArgumentsGiven) {
    EXPECT_EQ(fmt(0xC90001, 160, 2, 7, "seven"), "Value 7 and seven");
    // One argument serves %d only; %s has nothing left to take and is copied literally.
    EXPECT_EQ(fmt(0xC90001, 160, 1, 7), "Value 7 and %s");
    EXPECT_EQ(plain(0xC90001), "Value %d and %s");
    EXPECT_EQ(fmt(0xC90004, 160, 1, 12.34), "Percent % of  12.3");
    // Three arguments serve two conversions because '*' takes the 4 as its width: 42 is padded to
    // "  42" and "ab" to "ab  ".
    EXPECT_EQ(fmt(0xC90005, 160, 3, 4, 42, "ab"), "Width   42|ab  |");
    EXPECT_EQ(fmt(0xC90006, 160, 2, 5, "five"), "Reordered five 5");
    // %n never writes anywhere.
    EXPECT_EQ(fmt(0xC90007, 160, 1, nullptr), "Danger %n here");
}

// Length letters are read as the C library reads them: "L", "ll", "j", "z"
// and "t" make a string wide, "L" and "ll" a floating value long double,
// and "L" an integer 64 bits.
TEST_F(MessageFormat, LengthLettersTakeTheTypeTheLibraryReads) {
    // 1LL << 40 needs more than 32 bits, so reading %Ld as an int would print another number and
    // shift the arguments after it.
    EXPECT_EQ(fmt(0xC9000B, 160, 6, L"wide", L"zs", 1.5L, 2.5L, 1LL << 40, 3ULL << 40),
              "wide|zs|1.5|2.5|1099511627776|3298534883328");
}

// Widths and precisions beyond the message's 160 characters count as 160:
// the text is cut there, and the C library would count to a width such as
// 999999999 for seconds.
TEST_F(MessageFormat, HugeWidthsCountAsTheMessageSize) {
    const std::string blanks(159, ' ');
    // The first conversion alone fills the message: 5 is set right in 160 columns, and the cut
    // after 159 characters removes the digit itself.
    EXPECT_EQ(fmt(0xC90009, 160, 3, 5, "x", 1.0), blanks);
    // "Width " takes 6 of the 159 characters, which leaves 153 blanks. The 42 would stand behind
    // them and is cut.
    EXPECT_EQ(fmt(0xC90005, 160, 3, 2000000000, 42, "ab"), "Width " + std::string(153, ' '));
    // A negative '*' width means left-justified, so 42 comes first: 6 + 2 + 151 = 159.
    EXPECT_EQ(fmt(0xC90005, 160, 3, -2000000000, 42, "ab"), "Width 42" + std::string(151, ' '));
    // "five" ends at column 160, so 156 blanks and three of its letters remain.
    EXPECT_EQ(fmt(0xC9000A, 160, 2, 5, "five"), std::string(156, ' ') + "fiv");
}

TEST_F(MessageFormat, TrailingNewlineGoesOnlyFromThreeCharacters) {
    EXPECT_EQ(plain(0xC90002), "Ends in newline");
    EXPECT_EQ(plain(0xC90003), "A\n");
}

TEST_F(MessageFormat, ResultFitsBufferAndModifierStaysClosed) {
    const std::uint32_t code = iMessageMod_va(0xC90008, 1, "%s", "the detail text");
    for (unsigned size : {256u, 160u, 40u, 10u, 2u, 1u}) {
        SCOPED_TRACE(size);
        const std::string text = fmt(code, size, 0);
        // The longest text is one less than the smaller of size and 160, for the final zero. Size
        // 256 gives 159, size 40 gives 39 and size 1 gives 0.
        const std::size_t limit = (size < 160 ? size : 160) - 1;
        EXPECT_LE(text.size(), limit);
        // " <the detail text>" is 18 characters long. From a limit of 23 the 200-letter text must
        // give way and leave the modifier closed with '>'. The condition also keeps back() away
        // from the empty text of size 1.
        if (limit >= 23) {
            EXPECT_EQ(text.back(), '>');
            EXPECT_NE(text.find(" <the detail"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(fmt(0xC90008, 160, 0), std::string(159, 'L'));
}

TEST_F(MessageFormat, EmptyTextCarriesItsModifierAlone) {
    const std::uint32_t code = iMessageMod_va(0x6b0003, 1, "%s", "only this");
    EXPECT_EQ(plain(code), " <only this>");
}

TEST_F(MessageFormat, ModifierIsPlainTextAndCut) {
    const std::uint32_t code = iMessageMod_va(0x6b0066, 1, "%s", "100% %s %n");
    EXPECT_EQ(fmt(code, 160, 1, "x"), "x <100% %s %n>");
    const std::string long_mod(300, 'm');
    const std::uint32_t cut = iMessageMod_va(0x6b0003, 1, "%s", long_mod.c_str());
    char buf[160];
    const std::string text = message_to_text_r(cut, buf, sizeof buf, 0, nullptr);
    // Space, '<', 156 letters and '>' make 159 characters, so the cut falls inside the modifier
    // and not on its bracket.
    EXPECT_EQ(text, " <" + std::string(156, 'm') + ">");
}

// Slots run from 1 to 31, and 0 means no modifier. After the first modifier thirty others fill the
// remaining slots, so it is still readable when i reaches 31; that next call wraps round and takes
// its slot.
TEST_F(MessageFormat, ModifierSlotsAreReusedAfterThirtyOne) {
    const std::uint32_t first = iMessageMod_va(0x6b0021, 1, "%s", "first");
    const unsigned slot = (first >> 11) & 31;
    ASSERT_GE(slot, 1u);
    EXPECT_EQ(first & ~0xF800u, 0x6b0021u);
    std::uint32_t last = 0;
    for (int i = 1; i <= 31; ++i) {
        if (i == 31) {
            EXPECT_EQ(plain(first), "Problem with file '%s' <first>");
        }
        last = iMessageMod_va(0x6b004c, 1, "other %d", i);
    }
    EXPECT_EQ((last >> 11) & 31, slot) << "the 32nd modifier takes the first one's slot";
    // The slot now belongs to a different code. The formatter notices the mismatch and says the
    // text is lost instead of showing a stranger's modifier.
    EXPECT_EQ(plain(first), "Problem with file '%s' <Text-Lost>");
    EXPECT_EQ(plain(last), "Problem in ftok() on file: '%s' <other 31>");
    // A newer modifier of the same code shows through an old slot number.
    std::uint32_t again = 0;
    // Another 31 modifiers go once round the ring and end on the same slot. The code matches this
    // time, so the old value cannot be told from the new one.
    for (int i = 0; i < 31; ++i) again = iMessageMod_va(0x6b004c, 1, "newer %d", i);
    EXPECT_EQ(plain(last), "Problem in ftok() on file: '%s' <newer 30>");
    EXPECT_EQ((again >> 11) & 31, slot);
}

TEST_F(MessageFormat, ZeroCountLeavesCodeAndRing) {
    const std::uint32_t a = iMessageMod_va(0x6b0021, 1, "%s", "a");
    EXPECT_EQ(iMessageMod_va(0x6b0021, 0), 0x6b0021u);
    EXPECT_EQ(iMessageMod_va(a, 0x10000), a) << "only the low 16 bits of n count";
    const std::uint32_t b = iMessageMod_va(0x6b0021, 1, "%s", "b");
    // Slot numbers follow each other, 31 being followed by 1. That b comes directly after a shows
    // that the two zero-count calls used no slot.
    EXPECT_EQ(((b >> 11) & 31), ((a >> 11) & 31) % 31 + 1);
    // A new modifier replaces the slot the code carried.
    const std::uint32_t c = iMessageMod_va(b, 1, "%s", "c");
    EXPECT_EQ(plain(c), "Problem with file '%s' <c>");
}

TEST_F(MessageFormat, ErrnoCodes) {
    EXPECT_EQ(errno_to_message(2), 0x6a0002u);
    EXPECT_EQ(errno_to_message(0), 0x6a0000u);
    // Only 11 bits hold the number: 0x801 & 0x7FF is 1.
    EXPECT_EQ(errno_to_message(0x801), 0x6a0001u);
    EXPECT_EQ(plain(errno_to_message(2)), std::strerror(2));
    EXPECT_TRUE(is_message_errno(0x6a0002, 2));
    EXPECT_TRUE(is_message_errno(errno_to_message_va(2, 1, "%s", "/x"), 2));
    EXPECT_FALSE(is_message_errno(0x6b0002, 2));
    EXPECT_FALSE(is_message_errno(0x6a0003, 2));
    const std::uint32_t code = errno_to_message_va(ENOENT, 1, "%s", "/data/a.log");
    EXPECT_EQ(plain(code), std::string(std::strerror(ENOENT)) + " <" + "/data/a.log>");
    EXPECT_EQ(errno_to_message_va(ENOENT, 0), 0x6a0002u);
}

TEST_F(MessageFormat, RegistryHoldsOneTranslatorAFacility) {
    // Facility 0xC9 is already held by the registration in SetUp().
    EXPECT_EQ(register_message_translator(0xC90123, test_translate), -1);
    EXPECT_EQ(register_message_translator(0xCA0000, nullptr), -1);
    EXPECT_STREQ(strmessage(0xC90001 | (5 << 11)), "Value %d and %s") << "the slot never changes the text";
    EXPECT_EQ(strmessage(0xCB0001), nullptr);
    erase_message_translators();
    EXPECT_EQ(strmessage(0xC90001), nullptr);
    EXPECT_EQ(strmessage(0x6b001f), nullptr);
}

// Prints what it receives, so the parent can compare code, count and text. The 77 shows that the
// callback's result becomes the result of qor_signal_va().
int recording_callback(std::uint32_t code, std::uint32_t count, va_list* args) {
    char text[160];
    message_to_text_r(code, text, sizeof text, count, args);
    std::fprintf(stderr, "cb %06x %05x [%s]\n", code, count, text);
    return 77;
}

TEST_F(MessageFormat, ReportGoesToTheCallbackUnchanged) {
    const auto r = zarn::test::run_in_child([] {
        qor_establish_opt(recording_callback, "reporter", 0);
        // The low 16 bits of 0x20002 announce two arguments. The callback must still see the whole
        // value, 20002 in its output.
        int rc = qor_signal_va(0x6b0014, 0x20002, 3, "dsp");
        std::fprintf(stderr, "rc %d\n", rc);
        qor_signal(0x6b001f);
    });
    ASSERT_TRUE(WIFEXITED(r.wait_status));
    EXPECT_EQ(r.err, "cb 6b0014 20002 [Bad Semaphore cluster 0x3 for ZARN_KEYS/dsp]\n"
                     "rc 77\n"
                     "cb 6b001f 00000 [Error, details already signalled]\n");
}

TEST_F(MessageFormat, ReportWithoutCallbackPrintsTheLine) {
    const auto r = zarn::test::run_in_child([] {
        int rc = qor_signal_va(0xC80005, 6, 1, 2, 3, 4, 5, 6);
        std::fprintf(stderr, "rc %d\n", rc);
        qor_signal(iMessageMod_va(0x6b0021, 1, "%s", "x.conf"));
    });
    // Six arguments were passed, but the line for a code without text lists four at most. The
    // value returned counts the characters printed, the newline included.
    const std::string line = "Signal string missing for message #5, Facility #200, 1, 2, 3, 4.";
    EXPECT_EQ(r.err,
              line + "\nrc " + std::to_string(line.size() + 1) + "\nProblem with file '%s' <x.conf>\n");
}

TEST_F(MessageFormat, NumbersIgnoreTheProcessLocale) {
    const std::string locale = zarn::test::make_comma_locale(box_.dir());
    if (locale.empty()) GTEST_SKIP() << "localedef cannot build a test locale (package locales)";
    const std::string dir = box_.dir();
    const auto r = zarn::test::run_in_child([&] {
        ::setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_ALL, locale.c_str()) == nullptr) return;
        // The "3,25" proves that the comma locale is in force; without it the points expected
        // behind it would prove nothing.
        std::fprintf(stderr, "%.2f|", 3.25);
        const std::uint32_t code = iMessageMod_va(0xC90004, 1, "at %.2f", 3.25);
        std::fprintf(stderr, "%s", fmt(code, 160, 1, 12.34).c_str());
    });
    EXPECT_EQ(r.err, "3,25|Percent % of  12.3 <at 3.25>");
}

TEST_F(MessageFormat, EstablishedNameKeepsThirtyOneCharacters) {
    const auto r = zarn::test::run_in_child([] {
        std::fprintf(stderr, "[%s]", get_established_name());
        qor_establish_opt(nullptr, "a-process-name-that-is-far-too-long", 0);
        std::fprintf(stderr, "[%s]", get_established_name());
    });
    // The name is 35 characters long and 31 are kept. Before a name is established the result is
    // an empty string.
    EXPECT_EQ(r.err, "[][a-process-name-that-is-far-too-]");
}

} // namespace
