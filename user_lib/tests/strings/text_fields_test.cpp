// Fixed-width text fields, UTF-8 helpers and the keyword lookup. Each copy
// writes into a buffer of sentinels, so a write past its size shows.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string_bytes.h"

namespace {

// Checks helpers that copy, trim, pad and measure text, and a keyword lookup that accepts
// abbreviations. The copy tests share one pattern: a fresh Dest full of sentinels receives the
// copy, and a fixed number of its bytes is compared with the expected ones. That comparison covers
// padding, terminators and the first untouched byte together. The padding and lookup tests have
// case tables of their own.
constexpr char kSentinel = '#';

// A destination of sentinels; text(n) is its first n bytes, as written.
struct Dest {
    char buf[64];
    Dest() { std::memset(buf, kSentinel, sizeof buf); }
    // Takes an explicit length so that zero bytes inside the result are compared too, instead of
    // ending the string.
    std::string bytes(std::size_t n) const { return std::string(buf, n); }
};

struct CopyCase {
    const char* src;
    int n;
    std::string expected; // the first n + 1 bytes of the destination
};

TEST(TextFields, SpacifyPadsWithoutTerminator) {
    const CopyCase cases[] = {
        {"AB", 6, std::string("AB    #")},
        {"ABCDEF", 6, std::string("ABCDEF#")}, // exactly full
        {"ABCDEFGH", 6, std::string("ABCDEF#")},
        {"", 3, std::string("   #")},
        {"AB", 0, std::string("#")},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.src);
        Dest d;
        spacify_ncpy(d.buf, c.src, c.n);
        // The extra byte is the sentinel just after the field: for a width of 6, "AB" must give
        // four blanks and then '#'.
        EXPECT_EQ(d.bytes(static_cast<std::size_t>(c.n) + 1), c.expected);
    }
}

TEST(TextFields, NullifyNcpyTerminatesAtWidthWithoutTrailingBlanks) {
    const CopyCase cases[] = {
        {"AB    ", 6, std::string("AB\0\0\0\0\0", 7)},
        {"ABCDEF", 6, std::string("ABCDEF\0", 7)}, // field exactly full
        {"ABCDEFGH", 4, std::string("ABCD\0", 5)},
        {"A B ", 4, std::string("A B\0\0", 5)},
        {"    ", 4, std::string("\0\0\0\0\0", 5)},
        {"AB", 0, std::string("\0", 1)},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.src);
        Dest d;
        // The destination itself is returned, so this compares addresses, not text.
        EXPECT_EQ(nullify_ncpy(d.buf, c.src, c.n), d.buf);
        EXPECT_EQ(d.bytes(static_cast<std::size_t>(c.n) + 1), c.expected);
        // The copy fills the width plus one terminator, so a destination needs n + 1 bytes and the
        // byte after those stays untouched.
        EXPECT_EQ(d.buf[c.n + 1], kSentinel);
    }
}

TEST(TextFields, NullifyUsesStaticBufferOfEighty) {
    char field[100];
    // The field has no terminator, so only the width passed to nullify can bound what it reads.
    std::memset(field, 'x', sizeof field);
    EXPECT_STREQ(nullify("AB  CD  ", 8), "AB  CD");
    // Cut to 3 characters the field is "AB ", and its trailing blank is then dropped.
    EXPECT_STREQ(nullify("AB  CD  ", 3), "AB");
    EXPECT_EQ(std::strlen(nullify(field, 100)), 80u) << "width clamped to 80";
    // A negative width counts as an empty field.
    EXPECT_STREQ(nullify(field, -3), "");
    // Compares the two returned pointers. Because they are equal, a result must be used or copied
    // before the next call.
    EXPECT_EQ(nullify("a", 1), nullify("b", 1)) << "one static buffer";
}

TEST(TextFields, FilterReplacesNonPrintables) {
    const CopyCase cases[] = {
        {"AB\tC\x7F", 8, std::string("AB.C.\0##", 8)},
        {"\xA0\xFE\xFF\x9F", 8, std::string("\xA0\xFE..\0###", 8)},
        {"ABCD", 4, std::string("ABCD#")}, // exactly n: no terminator
        {"ABCDEF", 4, std::string("ABCD#")},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.src);
        Dest d;
        strncpy_filter(d.buf, c.src, c.n);
        // Here the length comes from the expectation, not from n: a short source ends in one zero
        // byte and the sentinels after it remain, so the rest is not padded.
        EXPECT_EQ(d.bytes(c.expected.size()), c.expected);
    }
}

TEST(TextFields, SafeCopyIsAlwaysNMinusOneCharacters) {
    const CopyCase cases[] = {
        {"ABC", 8, std::string("ABC    \0#", 9)},
        {"ABCDEFG", 8, std::string("ABCDEFG\0#", 9)}, // exactly n - 1
        {"ABCDEFGHIJ", 8, std::string("ABCDEFG\0#", 9)},
        {"A\nB", 5, std::string("A.B \0#", 6)},
        {"", 1, std::string("\0#", 2)},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.src);
        Dest d;
        strncpy_safe(d.buf, c.src, c.n);
        // With n = 5, "A\nB" becomes "A.B" plus one blank, which is 4 characters, then the
        // terminator, then an untouched sentinel.
        EXPECT_EQ(d.bytes(c.expected.size()), c.expected);
    }
}

TEST(TextFields, FilesafeKeepsGraphicsButDotAndSlash) {
    Dest d;
    strcpy_filesafe(d.buf, "../etc/pass wd\t\xC3\xA9.txt");
    // Blanks, the tab and the bytes of the two-byte character vanish as well, without a
    // replacement character.
    EXPECT_STREQ(d.buf, "etcpasswdtxt");
    strcpy_filesafe(d.buf, "");
    EXPECT_STREQ(d.buf, "");
}

TEST(TextFields, TrimLengthAndUtf8Length) {
    // Only trailing blanks are dropped; the two between the words count towards the 6.
    EXPECT_EQ(itrimlen("AB  CD    ", 10), 6);
    EXPECT_EQ(itrimlen("AB  CD    ", 3), 2);
    EXPECT_EQ(itrimlen("      ", 6), 0);
    EXPECT_EQ(itrimlen("ABCDEF", 6), 6);
    EXPECT_EQ(strlen_utf8("abc"), 3);
    EXPECT_EQ(strlen_utf8("\xC3\xA9t\xC3\xA9"), 3);            // été
    EXPECT_EQ(strlen_utf8("\xE2\x82\xAC\xF0\x9F\x98\x80"), 2); // € and an emoji
    EXPECT_EQ(strlen_utf8(""), 0);
}

TEST(TextFields, PadAppendsWholeCharacters) {
    struct PadCase {
        const char* start;
        const char* pad;
        int n;
        const char* expected;
    };
    // n is the wanted length in characters, not bytes. The fourth case starts with one two-byte
    // character and needs three more, so the pad's two characters are used in turn as first,
    // second, first. Text that is already long enough, or an empty pad, leaves the buffer as it
    // was.
    const PadCase cases[] = {
        {"ab", ".", 5, "ab..."},
        {"ab", "-=", 5, "ab-=-"},
        {"abcdef", ".", 3, "abcdef"},
        {"\xC3\xA9", "\xE2\x82\xAC\xC3\xA9", 4, "\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC"},
        {"x", "", 5, "x"},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.expected);
        char buf[64];
        std::strcpy(buf, c.start);
        strnpad(buf, c.pad, c.n);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(TextFields, KeywordLookup) {
    struct LookupCase {
        const char* word;
        std::vector<const char*> keywords;
        int expected;
        int ambiguous;
    };
    // The result is the keyword's position counted from 1, or 0 for no match. "SE" fits both SET
    // and SEND, so the first is returned with the ambiguity flag set, while an exact match wins
    // over an earlier longer keyword and clears the flag.
    const LookupCase cases[] = {
        {"SE", {"SET", "SEND"}, 1, 1},
        {"SEN", {"SET", "SEND"}, 2, 0},
        {"SET", {"SETUP", "SET"}, 2, 0},
        {"SETX", {"SET"}, 1, 0},
        {"SET", {"SET", "SETUP", "SET"}, 3, 0}, // the last exact match
        {"set", {"SET"}, 0, 0},
        {"X", {"SET", "SEND"}, 0, 0},
        {"", {"SET", "SEND"}, 1, 1},
        {"", {"SET"}, 1, 0},
        {"SE", {}, 0, 0},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.word);
        // Starts at a value no case expects, so a lookup that fails to store the flag is noticed.
        std::int16_t amb = 99;
        EXPECT_EQ(c_cmd_lookup(c.word, c.keywords.data(), static_cast<int>(c.keywords.size()), &amb),
                  c.expected);
        EXPECT_EQ(amb, c.ambiguous);
    }
}

} // namespace
