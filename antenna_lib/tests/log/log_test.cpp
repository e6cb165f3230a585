// Log lines through the segment's FIFO and the history read back from log
// files the test writes into its own ZARN_LOG.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ant_log.h"
#include "../support/ant_sandbox.hpp"
#include "qor_ipc.h"
#include "string_bytes.h"

namespace zarn::antenna::test {
namespace {

// Reads in blocks of up to 512 bytes until bfifo_read_array returns 0 or less, so the FIFO is
// empty afterwards and the next call returns only what was written in between.
std::string drain(ant_global* g) {
    std::string out;
    unsigned char buf[512];
    int n;
    while ((n = bfifo_read_array(g->log_fifo, buf, sizeof buf)) > 0)
        out.append(reinterpret_cast<char*>(buf), n);
    return out;
}

// Takes the expected stamp from the date command, independently of the library's own formatting.
// The C locale fixes the month names and %e pads the day with a space, so the result has 15
// characters, as in "Jan  2 11:56:40". If the command gives nothing, the result is empty.
std::string date_now() {
    FILE* p = ::popen("LC_ALL=C date -u +\"%b %e %H:%M:%S\"", "r");
    char buf[64] = {};
    if (p != nullptr) {
        if (std::fgets(buf, sizeof buf, p) == nullptr) buf[0] = '\0';
        ::pclose(p);
    }
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

class LogLines : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        // The power-up has to come first, because antGlobal_c is only read once it has succeeded.
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
        g_ = antGlobal_c;
        // Resetting the FIFO, and clearing the log flag below, discards whatever the power-up left
        // there, so each test sees only its own lines and its own wake-up.
        bfifo_init(g_->log_fifo, sizeof g_->log_fifo);
        g_->setup.lLogToFile = 1;
        qor_clref(ANT_FLAG_LOG);
    }
    ant_global* g_ = nullptr;
};

TEST_F(LogLines, LayoutCutFilterAndTime) {
    char line[ANT_LOG_LINE];
    // The clock is read before and after formatting. If the second changes in between, the stamp
    // still matches one of the two readings.
    const std::string before = date_now();
    ymds_time when{};
    int n = antFormatLogEntry(line, "one\x01two", &when, 0);
    const std::string after = date_now();
    ASSERT_EQ(n, static_cast<int>(std::strlen(line)));
    const std::string s(line, n);
    // "Mmm dd hh:mm:ss host STRT: ms=N one.two \n"
    const std::string stamp = s.substr(0, 15);
    EXPECT_TRUE(stamp == before || stamp == after) << stamp << " vs " << before;
    ASSERT_EQ(s[15], ' ');
    const auto host_end = s.find(' ', 16);
    ASSERT_NE(host_end, std::string::npos);
    EXPECT_EQ(s.substr(16, host_end - 16).find('.'), std::string::npos);
    const std::string rest = s.substr(host_end);
    int ms = -1, used = 0;
    // %n stores how many characters were consumed and does not count as a conversion, so success
    // is 1. The space before it skips the blank after the number, which makes `used` the offset of
    // the message text.
    ASSERT_EQ(std::sscanf(rest.c_str(), " STRT: ms=%d %n", &ms, &used), 1) << s;
    EXPECT_EQ(rest.substr(static_cast<std::size_t>(used)), "one.two \n");
    EXPECT_LE(ms, 999);
    // Only the bits under YMDS_MILLS_MASK are compared, so other bits set in imills do not disturb
    // the check.
    EXPECT_EQ(when.imills & YMDS_MILLS_MASK, ms);

    n = antFormatLogEntry(line, "x", nullptr, ANT_LOG_YEAR_TEXT);
    const std::string with_year(line, n);
    const auto y = with_year.find(" year=");
    ASSERT_NE(y, std::string::npos);
    // " year=" has 6 characters and the year 4 digits, so the message text begins 10 characters
    // further on.
    EXPECT_EQ(with_year.substr(y + 10), " x \n");

    const std::string long_text(400, 'a');
    n = antFormatLogEntry(line, long_text.c_str(), nullptr, 0);
    // 400 characters do not fit. The line is cut to 319 characters with the newline kept as the
    // last one, at index 318. The usual space before the newline gives way to text, hence the 'a'
    // at 317.
    EXPECT_EQ(n, 319);
    EXPECT_EQ(line[318], '\n');
    EXPECT_EQ(line[317], 'a');
}

TEST_F(LogLines, FifoTakesWholeLinesAndWakesTheDaemon) {
    // With lLogToFile at 0 nothing may reach the FIFO, so the line is neither queued nor kept for
    // later.
    g_->setup.lLogToFile = 0;
    antWriteLog("silent");
    EXPECT_EQ(drain(g_), "");
    g_->setup.lLogToFile = 1;

    // A second process writes; this one sees the flag and the line.
    const pid_t pid = ::fork();
    if (pid == 0) {
        antWriteLog("from child");
        const unsigned char b[3] = {0xC0, 0x05, 0x7f};
        // The three bytes appear as upper-case hex directly after the prefix. The tail " :C0057F
        // \n" is exactly 10 characters, which is what the substr below cuts off. The child then
        // leaves through _exit, so it never runs the parent's fixture teardown.
        antWriteLogBinary(":", b, 3);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // The return value 1 shows that the flag was set, and it can only come from the child, since
    // SetUp cleared it.
    EXPECT_EQ(qor_clref(ANT_FLAG_LOG), 1);
    const std::string got = drain(g_);
    const auto first = got.find(" from child \n");
    ASSERT_NE(first, std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 10), " :C0057F \n") << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2);
    ymds_time latest{};
    antGetLatestLogTime(&latest);
    EXPECT_GE(latest.iyear, 2024);

    // Fill the FIFO until less than a line's room is left: the line is dropped whole.
    const std::vector<unsigned char> fill(static_cast<std::size_t>(bfifo_free(g_->log_fifo) - 10), 'z');
    ASSERT_GT(bfifo_write_array(g_->log_fifo, fill.data(), static_cast<int>(fill.size())), 0);
    antWriteLog("dropped");
    // Only 10 bytes were free, less than the stamp alone needs. The drained content equals the
    // filler exactly, so no part of the refused line was written.
    EXPECT_EQ(drain(g_), std::string(fill.begin(), fill.end()));
}

TEST_F(LogLines, SignalHandlerLogsTheText) {
    antenna_lib_nls_init();
    va_list* none = nullptr;
    // This is the same code antHistGetBITE returns in BiteBinsHoldAndLineForms for a window that
    // is too short. The handler returns 1 and queues the text that message_to_text gives for it.
    EXPECT_EQ(antSignalHandler(ANTENNA_FACILITY | 0x0b, 0, none), 1);
    const std::string text = message_to_text(ANTENNA_FACILITY | 0x0b, 0, nullptr);
    EXPECT_NE(text.find("history timespan"), std::string::npos) << text;
    EXPECT_NE(drain(g_).find(" " + text + " \n"), std::string::npos);
}

// ---------------------------------------------------------------- history

ymds_time at(int y, int mo, int d, int sec, int ms = 0) {
    // Value initialisation zeroes the fields not set here. The time is a calendar date plus the
    // second of the day, so sec runs from 0 to 86399.
    ymds_time t{};
    t.iyear = static_cast<uint16_t>(y);
    t.imon = static_cast<uint16_t>(mo);
    t.iday = static_cast<uint16_t>(d);
    t.isec = static_cast<uint32_t>(sec);
    t.imills = static_cast<uint16_t>(ms);
    return t;
}

const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A current-form line at that month, day and second of day.
std::string line(int mo, int d, int sec, int ms, const std::string& text) {
    // The second of the day is split into a clock time: 43000 gives 11:56:40. The line carries no
    // year, so the reader has to derive one from elsewhere, as NewYearRuleAndTheUnitSwitch shows.
    char b[400];
    std::snprintf(b, sizeof b, "%s %2d %02d:%02d:%02d host CLI: ms=%d %s \n", kMon[mo - 1], d, sec / 3600,
                  sec / 60 % 60, sec % 60, ms, text.c_str());
    return b;
}

// The older form with its two-digit year.
std::string old_line(int yy, int mo, int d, int sec, int ms, const std::string& text) {
    // Here the day comes first, the milliseconds follow the seconds after a dot, and no space
    // precedes the newline. Second 36020 of 2 January 2026 gives "xxxxx02-Jan-26 10:00:20.000".
    char b[400];
    std::snprintf(b, sizeof b, "xxxxx%02d-%s-%02d %02d:%02d:%02d.%03d %s\n", d, kMon[mo - 1], yy, sec / 3600,
                  sec / 60 % 60, sec % 60, ms, text.c_str());
    return b;
}

class History : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        logs_ = dir("logs");
        ::mkdir(logs_.c_str(), 0755);
        env_.set("ZARN_LOG", logs_);
    }
    void TearDown() override {
        // The handle is released before the base class tears the sandbox down.
        antHistRelease(h_);
        AntSandboxTest::TearDown();
    }
    // Writes the file with its modification time at that UTC date.
    void file(const std::string& name, const std::string& text, int y = 2026, int mo = 1, int d = 2) {
        zarn::test::write_file(logs_ + name, text);
        // tm_year counts from 1900 and tm_mon from 0. timegm reads the fields as UTC, so the local
        // time zone cannot shift the date. The modification time matters because it settles the
        // year of lines that carry none.
        struct tm tm {};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = 12;
        const struct timeval tv[2] = {{::timegm(&tm), 0}, {::timegm(&tm), 0}};
        ::utimes((logs_ + name).c_str(), tv);
    }
    ant_hist_handle* prepare(message_code* st) {
        // Releasing the old handle first lets a test prepare repeatedly. Pointers from an earlier
        // call are invalid afterwards, and h_ is null after a refusal.
        antHistRelease(h_);
        h_ = antHistPrepare(st);
        return h_;
    }
    // A line of 183 characters that lifts a file above the minimum size checked in
    // PreparationRefusals. Its time, 11:56:40, lies outside the windows the tests query, and its
    // text has no leading colon.
    std::string filler() const { return line(1, 2, 43000, 0, std::string(150, 'f')); }

    std::string logs_;
    ant_hist_handle* h_ = nullptr;
};

TEST_F(History, PreparationRefusals) {
    message_code st = 0;
    {
        zarn::test::EnvScope e;
        e.unset("ZARN_LOG");
        EXPECT_EQ(prepare(&st), nullptr);
        EXPECT_EQ(plain(st), USER_LIB_FACILITY | 0x4a);
        EXPECT_NE(std::string(message_to_text(st, 0, nullptr)).find("ZARN_LOG"), std::string::npos);
        e.set("ZARN_LOG", "/" + std::string(340, 'd'));
        EXPECT_EQ(prepare(&st), nullptr);
        EXPECT_NE(st, MESSAGE_SUCCESS);
    }
    // An empty file does not count as too short: preparation succeeds with it next to a usable
    // one.
    file("antlib.log.empty", "");
    file("antlib.log.a", filler());
    ASSERT_NE(prepare(&st), nullptr);
    EXPECT_EQ(st, MESSAGE_SUCCESS);

    std::string short_text = line(1, 2, 100, 0, "x");
    // The line itself has 34 characters, so 105 are put in front to reach 139. One such file
    // refuses the whole preparation although antlib.log.a is still good, and the message names the
    // culprit.
    short_text = std::string(139 - short_text.size(), 'p') + short_text;
    ASSERT_EQ(short_text.size(), 139u);
    file("antlib.log.b", short_text);
    EXPECT_EQ(prepare(&st), nullptr);
    EXPECT_EQ(plain(st), ANTENNA_FACILITY | 0x04);
    EXPECT_NE(std::string(message_to_text(st, 0, nullptr)).find("antlib.log.b"), std::string::npos);
}

TEST_F(History, FortyFilesAtMost) {
    for (int i = 0; i < 41; ++i) file("antlib.log" + std::to_string(100 + i), filler());
    message_code st = 0;
    ASSERT_NE(prepare(&st), nullptr);
    int held = 0;
    for (const ant_hist_file& f : h_->files) held += f.text != nullptr;
    // The forty-first file is left out without an error; the handle is still returned.
    EXPECT_EQ(held, 40);
}

TEST_F(History, BiteBinsHoldAndLineForms) {
    // Byte 3 of unit 5, bit 5: the high digit of the third byte, its bit 1.
    const int t0 = 36000;
    std::string text = line(1, 2, t0 - 50, 0, ":C00520") +            // before the window
                       line(1, 2, t0, 0, ":C0050F") +                 // bin 0: clear
                       old_line(26, 1, 2, t0 + 20, 0, ":C00504") +    // bin 2, older form: clear
                       line(1, 2, t0 + 30, 0, ":C005") +              // bin 3: no byte 3
                       line(1, 2, t0 + 40, 0, ":C0052F") +            // bin 4: set
                       line(1, 2, t0 + 60, 400, ":AF0520") +          // another key
                       line(1, 2, t0 + 70, 0, ":C0050F") +            // bin 7: clear
                       line(1, 2, t0 + 100, 0, ":C00520") + filler(); // bin 10: dropped
    file("antlib.log", text);
    message_code st = 0;
    ASSERT_NE(prepare(&st), nullptr) << std::hex << st;
    uint8_t bins[10];
    const ymds_time s = at(2026, 1, 2, t0), e = at(2026, 1, 2, t0 + 100);
    ASSERT_EQ(antHistGetBITE(h_, 5, 3, 5, &s, &e, bins, 10, 0), MESSAGE_SUCCESS);
    // The window of 100 s in 10 bins gives 10 s per bin. A clear bit reads 1, a set bit 6, and 0
    // means no usable line. In bin 4 the third byte is 0x2F, which has bit 5 set, hence 6. The
    // line at exactly t0 + 100 falls outside, so the end is exclusive.
    const std::vector<int> want = {1, 0, 1, 0, 6, 0, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<int>(bins, bins + 10), want);
    // A hold of 20 s is two bins.
    ASSERT_EQ(antHistGetBITE(h_, 5, 3, 5, &s, &e, bins, 10, 20000), MESSAGE_SUCCESS);
    // A held clear state adds 0x20 and a held set state 0x30, combined with the bin's own value.
    // Bin 2 holds through bin 4, giving 0x20 | 6 = 0x26. Bin 4 holds through bins 5 and 6 but no
    // longer reaches bin 7, which shows a bare 1.
    const std::vector<int> held = {1, 0x20, 0x21, 0x20, 0x26, 0x30, 0x30, 1, 0x20, 0x20};
    EXPECT_EQ(std::vector<int>(bins, bins + 10), held);
    // The old form's line: byte 2 of the same unit, bit 0.
    ASSERT_EQ(antHistGetBITE(h_, 5, 2, 0, &s, &e, bins, 10, 0), MESSAGE_SUCCESS);
    // The second byte is 0x05, whose bit 0 is set, so the bin that read clear for byte 3 reads set
    // here.
    EXPECT_EQ(bins[2], 6);
    const ymds_time e1 = at(2026, 1, 2, t0 + 1);
    EXPECT_EQ(antHistGetBITE(h_, 5, 3, 5, &s, &e1, bins, 10, 0), ANTENNA_FACILITY | 0x0b);
}

TEST_F(History, NewYearRuleAndTheUnitSwitch) {
    // Written on 2 January: the 31 December line is last year's.
    file("antlib.log", line(12, 31, 86000, 0, ":C0050001") + line(1, 2, 100, 0, ":C0050001") + filler());
    message_code st = 0;
    ASSERT_NE(prepare(&st), nullptr);
    uint8_t bins[4];
    const ymds_time s = at(2025, 12, 31, 85000), e = at(2025, 12, 31, 86399);
    ASSERT_EQ(antHistGetBITE(h_, 5, 2, 0, &s, &e, bins, 4, 0), MESSAGE_SUCCESS);
    EXPECT_EQ(bins[3], 6);
    // The file's modification date is 2 January 2026. December would lie after it, so the first
    // line is dated 2025.
    EXPECT_EQ(h_->files[0].yfirst.iyear, 2025);

    // 21 days exactly are counted in whole seconds; a second less in ms.
    file("antlib.log", line(1, 2, 1, 600, ":C0050001") + filler());
    ASSERT_NE(prepare(&st), nullptr);
    const ymds_time s2 = at(2026, 1, 2, 0);
    // 21 days are 1814400 s, so each bin covers half a second. The line is at 1.6 s: counted in
    // whole seconds it becomes 1 s and lands in bin 2, while in milliseconds 1600 / 500 = 3.2 puts
    // it in bin 3.
    const int count = 1814400 * 2;
    std::vector<uint8_t> many(count);
    const ymds_time e21 = at(2026, 1, 23, 0), e20 = at(2026, 1, 22, 86399);
    ASSERT_EQ(antHistGetBITE(h_, 5, 2, 0, &s2, &e21, many.data(), count, 0), MESSAGE_SUCCESS);
    EXPECT_EQ(many[2], 6);
    EXPECT_EQ(many[3], 0);
    ASSERT_EQ(antHistGetBITE(h_, 5, 2, 0, &s2, &e20, many.data(), count, 0), MESSAGE_SUCCESS);
    EXPECT_EQ(many[3], 6);
}

TEST_F(History, QbiteValuesSignAndClamp) {
    const int t0 = 1000;
    file("antlib.log", line(1, 2, t0, 0, ":AF0502") +                    // no byte 4
                           line(1, 2, t0 + 1, 0, ":AF050040") +          // byte 4 is 0x40
                           line(1, 2, t0 + 50, 0, ":AF05010101010101") + // six bytes of 1
                           line(1, 2, t0 + 51, 0, ":AF05") + filler());  // no byte 3
    message_code st = 0;
    ASSERT_NE(prepare(&st), nullptr);
    ant_hist_stat bins[2];
    const ymds_time s = at(2026, 1, 2, t0), e = at(2026, 1, 2, t0 + 100);
    // Bytes 3 and 4: first byte least significant.
    ASSERT_EQ(antHistGetQBITE(h_, 5, 3, 2, &s, &e, 0.5f, 1.0f, 1, bins, 2), MESSAGE_SUCCESS);
    // 0x40 << 7 with bit 6 of the top byte set is -8192.
    EXPECT_EQ(bins[0].count, 1);
    // Each byte supplies 7 bits, so two bytes form a 14-bit value: 0x40 << 7 = 8192, and the sign
    // makes it 8192 - 16384 = -8192. Scale and offset then give -4095. The first line has no byte
    // 4 and is not counted.
    EXPECT_FLOAT_EQ(bins[0].min, -8192 * 0.5f + 1.0f);
    // Five bytes of 1 from byte 3 on (the line holds six).
    ASSERT_EQ(antHistGetQBITE(h_, 5, 3, 7, &s, &e, 1.0f, 0.0f, 0, bins, 2), MESSAGE_SUCCESS);
    // Seven bytes are asked for but only five are used, each weighted 128 times the one before.
    // The sum, 270549121, has no exact float form, so both sides are narrowed before comparing.
    const double five = 1.0 + 128 + 16384 + 2097152 + 268435456.0;
    EXPECT_EQ(bins[1].count, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(bins[1].mean), static_cast<float>(five));
    // One byte, unsigned: lines 1 and 2 give 2 and 0 in bin 0.
    ASSERT_EQ(antHistGetQBITE(h_, 5, 3, 1, &s, &e, 1.0f, 0.0f, 0, bins, 2), MESSAGE_SUCCESS);
    EXPECT_EQ(bins[0].count, 2);
    EXPECT_DOUBLE_EQ(bins[0].mean, 1.0);
    EXPECT_EQ(bins[0].min, 0.0f);
    EXPECT_EQ(bins[0].max, 2.0f);
}

} // namespace
} // namespace zarn::antenna::test
