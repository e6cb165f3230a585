// The readers of the server's outside input, as tables of texts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/requests.hpp"

namespace {

namespace d = zarn::audio::detail;

// Feeds the request readers texts at the edges of what they accept and compares the results with
// worked-out values. Messages are tried with, without and after a NUL, numbers with signs,
// overflow and trailing text, and the word table with lines and words longer than its limits. The
// functions are called directly, without a queue or a server; the table is read from memory
// through fmemopen.
TEST(Requests, ReceivedMessagesNeedTheirNul) {
    struct Case {
        std::string bytes;
        bool taken;
        int code;
        std::string argument;
    };
    // Lengths are given because the texts contain NULs. The literal with code 5 is split in two
    // since "\x05a" would be read as the single character 0x5a.
    const std::vector<Case> cases = {
        {std::string("\x03hello\0", 7), true, 3, "hello"},
        {std::string("\x01\0", 2), true, 1, ""},
        {std::string("\x05"
                     "a\0b\0",
                     5),
         true, 5, "a"},
        {std::string("\0", 1), true, 0, ""},
        {"\x06/no/nul", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto r = d::decode_request(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(r.has_value(), c.taken);
        if (!r) continue;
        EXPECT_EQ(r->code, c.code);
        EXPECT_EQ(r->argument, c.argument);
    }
}

TEST(Requests, TargetAndVolumeReadAsScanfWouldKeepingWhatDoesNotParse) {
    struct Case {
        const char* text;
        int port;
        std::string host;
    };
    // The 40-digit host is cut to its first 31 characters. A number that overflows stops the parse
    // before the host, so both values stay.
    const std::vector<Case> cases = {
        {"7000 speaker", 7000, "speaker"},
        {"  -1\tspeaker.example  more", -1, "speaker.example"},
        {"8000", 8000, "old"},
        {"x speaker", 1, "old"},
        {"99999999999 speaker", 1, "old"},
        {"5 0123456789012345678901234567890123456789", 5, "0123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // These starting values show which outputs were left alone: 1 and "old" survive where
        // nothing was parsed.
        int port = 1;
        std::string host = "old";
        d::parse_target(c.text, &port, &host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(host, c.host);
    }
    // The refused "loud" must not disturb the later result, and the text after 200 is ignored.
    int volume = 3;
    EXPECT_FALSE(d::parse_volume("loud", &volume));
    EXPECT_TRUE(d::parse_volume(" 200 dB", &volume));
    EXPECT_EQ(volume, 200);
}

TEST(Requests, WordTableReadsLinesOfEightyAndRewrites) {
    // A line of 85 characters arrives as two lines: its first 80, then 5.
    const std::string text = "WX weather\n" + std::string(78, 'L') + " x" + "tail1\n" + "K " +
                             std::string(70, 'r') + "\n" + "alongerword" + std::string(19, 'w') + " y\n";
    // fmemopen takes a writable buffer, so the constant text is copied; the copy must live until
    // fclose.
    std::string bytes = text;
    std::FILE* in = fmemopen(bytes.data(), bytes.size(), "r");
    testing::internal::CaptureStdout();
    const auto table = d::WordTable::read(in);
    const std::string out = testing::internal::GetCapturedStdout();
    std::fclose(in);
    // The third read is "tail1", a word without a replacement. The other four reads each give an
    // entry.
    EXPECT_EQ(out, "Error in sayas file, line 3\n");
    EXPECT_EQ(table.size(), 4u);
    // The stored words are cut to 19 characters, so 19 L's match and become x, while 20 L's match
    // nothing and pass unchanged.
    EXPECT_EQ(
        table.rewrite("WX. . K alongerwordwwwwwwww " + std::string(19, 'L') + " " + std::string(20, 'L')),
        "weather. . " + std::string(59, 'r') + " y x " + std::string(20, 'L') + " ");
    EXPECT_EQ(table.rewrite(""), "");
    // At most 159 characters, cut wherever the 159th falls.
    const std::string r59(59, 'r');
    // Each full replacement takes 59 + 1 characters, so 60 + 60 leaves 39 for the third.
    EXPECT_EQ(table.rewrite("K K K"), r59 + " " + r59 + " " + std::string(39, 'r'));
}

} // namespace
