// The block line reader and the word splitter of the map readers against
// the plain computations: a character at a time, and the base library's
// tokenizer word by word.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/overlay_text.hpp"
#include "string_bytes.h"

namespace {

using zarn::maps::detail::kLineBytes;
using zarn::maps::detail::kMaxWords;
using zarn::maps::detail::LineReader;
using zarn::maps::detail::split_words;

// A line read one character at a time, with the reader's rules.
struct PlainLine {
    // The length up to the first NUL, or of the whole line with its line end if it has none; -1 at
    // the end of the input.
    int result;
    std::string stored; // the bytes up to and including the NUL
};

PlainLine plain_line(std::FILE* in, int limit) {
    // Up to limit characters are stored, then perhaps a line end and a NUL, so limit may be at
    // most kLineBytes - 2.
    char buf[kLineBytes];
    int n = 0, c = 0, nul = -1;
    // The limit is tested before the read, so no character is taken from the stream and then lost.
    while (n < limit && (c = std::getc(in)) != EOF) {
        if (c == '\0' && nul < 0) nul = n;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0 && c == EOF) return {-1, {}};
    if (buf[n - 1] != '\n') {
        if (n == limit) {
            // The rest of an over-long line is dropped with its line end, or it would come back as
            // further lines. With a limit of 79, a line of 100 letters gives 79 letters and a line
            // end, so the result is 80.
            while ((c = std::getc(in)) != EOF && c != '\n') {}
        }
        buf[n++] = '\n';
    }
    buf[n] = '\0';
    // The bytes behind an inner NUL are returned as well: "ab", NUL, "cd" and a line end give the
    // result 2 but seven stored bytes.
    return {nul < 0 ? n : nul, std::string(buf, static_cast<std::size_t>(n) + 1)};
}

// Every line of text read both ways gives the same results and bytes.
void expect_same_lines(const std::string& text, int limit, const std::string& what) {
    // Two streams over the same bytes give each reader its own position. The cast is harmless
    // because mode "r" does not write.
    std::FILE* plain = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::FILE* blocks = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(blocks, nullptr);
    LineReader reader(blocks);
    for (int line = 1;; ++line) {
        const PlainLine want = plain_line(plain, limit);
        char buf[kLineBytes];
        const int got = reader.next(buf, limit);
        ASSERT_EQ(got, want.result) << what << ", line " << line;
        // The results are already equal here, so both readers have reached the end together.
        if (got < 0) break;
        ASSERT_EQ(std::string(buf, want.stored.size()), want.stored) << what << ", line " << line;
    }
    std::fclose(plain);
    std::fclose(blocks);
}

TEST(LineReader, GivesWhatACharacterAtATimeGives) {
    const struct {
        const char* what;
        // A std::string and not a literal pointer, because some texts contain NULs and need their
        // length.
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no last line end", "1 2\n3 4"},
        {"empty lines", "\n\n\n"},
        {"NUL inside", std::string("ab\0cd\n\0\nx\0", 10)},
        {"carriage returns", "1 2\r\n3 4\r\n"},
        {"158 characters", std::string(158, 'a') + "\nz\n"},
        {"159 characters", std::string(159, 'a') + "\nz\n"},
        {"160 characters", std::string(160, 'a') + "\nz\n"},
        {"over-long at the end", std::string(400, 'a')},
        {"over-long with a NUL",
         std::string(100, 'a') + std::string(1, '\0') + std::string(100, 'b') + "\nz"},
    };
    for (const auto& c : cases) {
        expect_same_lines(c.text, zarn::maps::detail::kLineRead, c.what);
        // The shorter limit cuts the lines of 158 characters and more, whatever the full limit
        // does with them.
        expect_same_lines(c.text, 79, c.what);
    }
    // Lines and over-long lines across the edges of the read blocks.
    std::mt19937 random(47);
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // comes back in the next run.
    for (int round = 0; round < 4; ++round) {
        std::string text;
        while (text.size() < 70000) {
            const int kind = static_cast<int>(random() % 20);
            // About one line in twenty has 150 to 20149 characters; the others stay below 40.
            const std::size_t length = kind == 0 ? 150 + random() % 20000 : random() % 40;
            for (std::size_t i = 0; i < length; ++i) {
                const unsigned r = random() % 64;
                text += r == 0 ? '\0' : r == 1 ? '\r' : static_cast<char>('0' + r % 10);
            }
            text += '\n';
        }
        // Odd rounds end without a line end, so the last line also needs one added.
        if (round % 2 == 1) text.pop_back();
        expect_same_lines(text, zarn::maps::detail::kLineRead, "random " + std::to_string(round));
        expect_same_lines(text, 79, "random, 79 " + std::to_string(round));
    }
}

TEST(SplitWords, GivesTheWordsOfTheTokenizer) {
    std::vector<std::string> lines = {
        "",
        " \t\v\f\r\n",
        "POINT 1.5 2.5\n",
        "  1\t2  \n",
        "a b c d e f g h i\n",
        "a b c d e f \"g h\"\n",
        "TEXT 1 2 \"Old Town\" \"pop 12\"\n",
        "TEXT 1 2 x\"y z\"w\n",
        "\"unterminated quote\n",
        "\"\" \" \" a\n",
        "a\vb\fc\rd\n",
    };
    // And random lines of words, blanks and quotes.
    std::mt19937 random(47);
    // The quote must stay last: even rounds pick from the first nine pieces and so have no quotes,
    // odd rounds pick from all ten.
    const char pieces[] = {'a', '1', '.', '-', ' ', ' ', '\t', '\v', '\r', '"'};
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        const std::size_t length = random() % 60;
        for (std::size_t k = 0; k < length; ++k) line += pieces[random() % (i % 2 == 0 ? 9 : 10)];
        lines.push_back(line + "\n");
    }
    for (const std::string& line : lines) {
        // Both splitters take a writable line and hand out pointers into it, so each works on its
        // own copy, closed by a NUL.
        std::vector<char> a(line.begin(), line.end()), b(line.begin(), line.end());
        a.push_back('\0');
        b.push_back('\0');
        std::vector<std::string> want;
        // Carries the tokenizer's place in the line from one call to the next, so it must start at
        // 0 for each line.
        unsigned pos = 0;
        // Words beyond kMaxWords are left out of the expected list, as split_words has room for no
        // more.
        for (char* t = qortok(a.data(), &pos); t != nullptr && want.size() < kMaxWords;
             t = qortok(a.data(), &pos))
            want.emplace_back(t);
        char* words[kMaxWords] = {};
        const int count = split_words(b.data(), words);
        // Stops on a wrong count, because the loop below uses it to index both lists.
        ASSERT_EQ(count, static_cast<int>(want.size())) << line;
        for (int w = 0; w < count; ++w) EXPECT_EQ(words[w], want[static_cast<std::size_t>(w)]) << line;
    }
}

} // namespace
