// Printable escapes in both directions, and the tokenizer.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "string_bytes.h"

namespace {

// Checks PrintFromString, which turns a string into printable text, StringFromPrint, which turns
// that text back, and qortok, which cuts text into tokens. The escape tests run tables of cases
// against buffers filled with '#', so both the bytes written and the place where writing stopped
// can be compared. The round trip chains the two functions and expects the input back. The
// tokenizer keeps its position in a variable of the caller, which is passed to each call with the
// same text.
TEST(PrintEscapes, EscapesFitWholeOrNotAtAll) {
    struct Case {
        std::string src;
        int size;
        std::string expected;
    };
    // The size counts the terminator: "a\x81" prints as one character plus a four-character
    // escape, so it needs 6 bytes, and with 5 the whole escape is dropped.
    const Case cases[] = {
        {"\t\x81", 16, "\\t\\201"},
        {"a\"b\\c", 16, "a\\\"b\\\\c"},
        {std::string("\b\f\n\r\v\x01\x7f", 7), 40, "\\b\\f\\n\\r\\v\\001\\177"},
        {"abc", 4, "abc"}, // exactly full
        {"abcd", 4, "abc"},
        {"ab\t", 4, "ab"}, // the two-character escape does not fit
        {"a\t", 4, "a\\t"},
        {"a\x81", 5, "a"}, // the octal escape does not fit
        {"a\x81", 6, "a\\201"},
        {"abc", 1, ""},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char buf[48];
        std::memset(buf, '#', sizeof buf);
        PrintFromString(buf, c.src.c_str(), c.size);
        EXPECT_EQ(std::string(buf), c.expected);
        // The first byte after the stated size must still be the filler; the largest size, 40,
        // keeps this index inside the 48 bytes.
        EXPECT_EQ(buf[c.size], '#');
    }
}

TEST(PrintEscapes, DecodingWritesNoTerminator) {
    struct Case {
        const char* src;
        int size;
        std::string expected; // the first bytes of a buffer of '#'
    };
    const Case cases[] = {
        {"a\\tb", 8, "a\tb#"},
        {"\\\"\\\\\\b\\f\\n\\r\\v", 16, "\"\\\b\f\n\r\v#"},
        {"\\201\\000x", 8, std::string("\x81\0x#", 4)},
        {"\\7x", 8, "\x07x#"},                // fewer than three digits
        {"\\400", 8, std::string("\0#", 2)},  // low 8 bits
        {"\\qz", 8, std::string("\0qz#", 4)}, // unknown escape: 0, then the character
        {"abcdef", 4, "abc#"},                // size - 1 bytes
        {"", 8, "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        StringFromPrint(buf, c.src, c.size);
        // The length is explicit because some results contain zero bytes and the decoder adds no
        // terminator; the trailing '#' in each expectation proves where it stopped.
        EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
    }
}

TEST(PrintEscapes, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // Zero is left out because it would end the source string.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // Even if each of the 255 bytes became a four-character escape, 1020 characters and the
    // terminator would fit.
    char printed[1200];
    PrintFromString(printed, all.c_str(), sizeof printed);
    // Must start zeroed: the decoder writes no terminator, so these zeros end the string compared
    // below.
    char back[300] = {};
    StringFromPrint(back, printed, sizeof back);
    EXPECT_EQ(std::string(back), all);
}

// Collects tokens until qortok returns null, copying each one into a string, then calls once more
// to check that the end is stable.
std::vector<std::string> tokens(char* text) {
    std::vector<std::string> out;
    unsigned int pos = 0;
    while (char* t = qortok(text, &pos)) out.emplace_back(t);
    EXPECT_EQ(qortok(text, &pos), nullptr) << "stays at the end";
    return out;
}

TEST(Tokenizer, SplitsOnBlanksOutsideQuotes) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"first \"two words\" third", {"first", "two words", "third"}},
        {"  \t lead\r\nand\vtrail \f ", {"lead", "and", "trail"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}}, // quotes inside a token stay
        {"\" x", {"\" x"}},                  // unbalanced: to the end
        {"\"\" \"", {"", "\""}},             // empty quoted token; a lone quote
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Gives qortok a writable copy with its own terminator, since the case table is const.
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back('\0');
        EXPECT_EQ(tokens(buf.data()), c.expected);
    }
}

TEST(Tokenizer, TwoTextsAtOnce) {
    char a[] = "one two";
    char b[] = "x y";
    unsigned int pa = 0;
    unsigned int pb = 0;
    EXPECT_STREQ(qortok(a, &pa), "one");
    EXPECT_STREQ(qortok(b, &pb), "x");
    EXPECT_STREQ(qortok(a, &pa), "two");
    // 7 is the length of "one two", so the position rests on the terminator.
    EXPECT_EQ(pa, 7u);
    EXPECT_STREQ(qortok(b, &pb), "y");
    EXPECT_EQ(qortok(a, &pa), nullptr);
    EXPECT_EQ(pa, 7u) << "the position is left alone at the end";
}

} // namespace
