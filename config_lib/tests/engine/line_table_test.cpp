// The line table and the dispatcher: batches, skipped lines, names, long
// lines, duplicates, strict reads and bad operation codes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <vector>

#include "../support/config_test_support.hpp"
#include "setup_engine.h"

namespace {

using configtest::describe;
using configtest::TextFile;

// A kernel of one record type "t" with one number item x: records each call
// and stores what the batch gives for x.
struct Probe {
    double x = 0;
    std::vector<int> batches; // lines per batch
    int calls = 0;
};

// Counts the call before any test, so a refused name shows in calls too. A read finds its item
// under the name "t.x" in the sorted table that lim_toplevel hands over in io.
message_code one_item_kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
    auto* p = static_cast<Probe*>(record);
    ++p->calls;
    if (std::strcmp(structName, "t") != 0) return iMessageMod_va(0x670003, 1, "%s", structName);
    // For these operations io may be a stream or null, so the return must come before the cast to
    // a line table.
    if (op < LIM_READ) return MESSAGE_SUCCESS;
    auto* table = static_cast<lim_line_table*>(io);
    p->batches.push_back(table->count);
    char* name = slim_actual_item(prefix, "x", 0, 0);
    // The elements of sorted are char pointers, so the key is the address of name, a char** like
    // the elements. entry is null when the batch has no line for the item.
    auto** entry = static_cast<char**>(
        bsearch(&name, table->sorted, static_cast<std::size_t>(table->count), sizeof(char*), ilim_cmpInText));
    message_code status = MESSAGE_SUCCESS;
    // The present x goes in as the value to keep, so a batch without the item, or with an
    // unreadable value, leaves the result of earlier batches in place.
    p->x = flim_opReadinScalar(name, entry, &status, op, 0, p->x, 0, 1000);
    return status;
}

message_code read_text(const std::string& text, int op, Probe* p) {
    if (op == LIM_READ_MEMORY) {
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        return lim_toplevel("t", p, op, &buf, one_item_kernel);
    }
    TextFile f(text);
    return lim_toplevel("t", p, op, f.get(), one_item_kernel);
}

std::string lines(int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

TEST(Dispatcher, RefusesBadOperationCodesWithoutCallingTheKernel) {
    for (int op : {5, 12, -1}) {
        Probe p;
        EXPECT_EQ(describe(lim_toplevel("t", &p, op, nullptr, one_item_kernel)),
                  "0x670002 <" + std::to_string(op) + ">");
        EXPECT_EQ(p.calls, 0);
    }
}

// Empty lines, # lines and lines that begin with a space or tab fill no slot, so neither text
// gives the kernel a batch and x keeps its 7.
TEST(Dispatcher, EmptyInputIsSuccessForLenientReadsOnly) {
    for (const std::string text : {"", "# comment\n\n   x = 5\n\tx = 6\n"}) {
        for (int op : {LIM_READ, LIM_READ_MEMORY, LIM_READ_STRICT, LIM_CHANGE}) {
            SCOPED_TRACE(op);
            Probe p;
            p.x = 7;
            const message_code rc = read_text(text, op, &p);
            EXPECT_EQ(rc, (op == LIM_READ || op == LIM_READ_MEMORY) ? MESSAGE_SUCCESS : 0x670006u);
            EXPECT_EQ(p.calls, 0);
            EXPECT_EQ(p.x, 7);
        }
    }
}

// A batch holds at most 150 lines. The 151 lines here make batches of 150 and 1, and x goes from 1
// to 2; no empty batch follows.
TEST(Dispatcher, ReadsBatchesOfOneHundredFiftyLinesAndLaterBatchesWin) {
    for (int op : {LIM_READ, LIM_READ_MEMORY}) {
        Probe p;
        EXPECT_EQ(read_text(lines(150, "t.x = 1\n") + "t.x = 2\n", op, &p), MESSAGE_SUCCESS);
        EXPECT_EQ(p.batches, (std::vector<int>{150, 1}));
        EXPECT_EQ(p.x, 2);
    }
}

TEST(Dispatcher, NameEndsAtEqualsOrBlank) {
    for (const std::string line : {"t.x=5", "t.x = 5", "t.x 5", "t.x\t=\t5\r", "t.x==  5"}) {
        SCOPED_TRACE(line);
        Probe p;
        EXPECT_EQ(read_text(line + "\n", LIM_READ_STRICT, &p), MESSAGE_SUCCESS);
        EXPECT_EQ(p.x, 5);
    }
    Probe p;
    EXPECT_EQ(describe(read_text("=5\n", LIM_READ_STRICT, &p)), "0x670001 <>");
}

// "t.x = 3" and 191 spaces make exactly 198 characters, so "t.x = 999" begins at the 199th. Two
// lines in the batch, not three, show that the tail is thrown away up to the newline.
TEST(Dispatcher, LongFileLineKeepsItsStartAndDropsTheRest) {
    configtest::Signals signals;
    // Past the 198th character the line would look like a line of its own.
    const std::string line = "t.x = 3" + std::string(191, ' ') + "t.x = 999" + std::string(42, ' ') + "\n";
    for (int op : {LIM_READ, LIM_READ_MEMORY}) {
        Probe p;
        EXPECT_EQ(read_text(line + "t.x = 4\n", op, &p), MESSAGE_SUCCESS);
        EXPECT_EQ(p.batches, (std::vector<int>{2}));
        EXPECT_EQ(p.x, 4);
        // Read alone, the long line must give 3; above, the later "t.x = 4" hid its value.
        Probe q;
        EXPECT_EQ(read_text(line, op, &q), MESSAGE_SUCCESS);
        EXPECT_EQ(q.x, 3);
    }
    EXPECT_EQ(signals.seen(), std::vector<std::string>(4, "0x670005 <t.x>"));
}

// The start takes 6 characters, the zeros 187 and the digits 5, together 198. Losing the last one
// would give 1234 instead of 12345.
TEST(Dispatcher, LineOfOneHundredNinetyEightCharactersLosesNothing) {
    configtest::Signals signals;
    const std::string line = "t.x = " + std::string(187, '0') + "12345";
    ASSERT_EQ(line.size(), 198u);
    Probe p;
    EXPECT_EQ(read_text(line + "\nt.y = 1\n", LIM_READ, &p), MESSAGE_SUCCESS);
    EXPECT_EQ(p.x, 12345);
    EXPECT_EQ(p.batches, (std::vector<int>{2}));
    EXPECT_TRUE(signals.seen().empty());
}

TEST(Dispatcher, DuplicateLinesInOneBatchTakeTheLast) {
    configtest::Signals signals;
    Probe p;
    EXPECT_EQ(read_text("t.x = 1\nt.x = 2\nt.x = 3\n", LIM_READ, &p), MESSAGE_SUCCESS);
    EXPECT_EQ(p.x, 3);
    // The first unused line is the one a strict read names.
    Probe q;
    // The last line sets x to 2 and the first stays unused, so the strict read fails after the
    // value was stored.
    EXPECT_EQ(describe(read_text("t.x = 1\nt.x = 2\n", LIM_READ_STRICT, &q)), "0x670001 <t.x>");
    EXPECT_EQ(q.x, 2);
    EXPECT_EQ(signals.seen(), std::vector<std::string>{"0x670001 <t.x>"});
}

// The text has 152 lines: the first batch takes t.nothing, "t.x = 5" and 148 of the sixes, and
// leaves one six and the 7. Unused lines are looked for after the kernel has run on the batch, so
// x is already 6 when the read stops.
TEST(Dispatcher, StrictReadStopsAtTheBatchWithAnUnknownLine) {
    configtest::Signals signals;
    Probe p;
    const std::string text = "t.nothing = 1\nt.x = 5\n" + lines(149, "t.x = 6\n") + "t.x = 7\n";
    EXPECT_EQ(describe(read_text(text, LIM_READ_STRICT, &p)), "0x670001 <t.nothing>");
    EXPECT_EQ(p.batches, (std::vector<int>{150}));
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(signals.seen(), std::vector<std::string>{"0x670001 <t.nothing>"});
    // The lenient read goes on.
    Probe q;
    EXPECT_EQ(read_text(text, LIM_READ, &q), MESSAGE_SUCCESS);
    EXPECT_EQ(q.x, 7);
}

// The 152 lines need two batches. "abc" fails in the first, so the second, with "t.x = 5", never
// reaches the kernel, although the read is lenient.
TEST(Dispatcher, KernelFailureEndsTheRead) {
    Probe p;
    EXPECT_EQ(describe(read_text("t.x = abc\n" + lines(150, "t.y = 1\n") + "t.x = 5\n", LIM_READ, &p)),
              "0x670005 <abc>");
    EXPECT_EQ(p.batches.size(), 1u);
    EXPECT_EQ(p.x, 0);
}

TEST(Dispatcher, ReadErrorGivesTheErrnoCode) {
    // A stream open for writing only cannot be read.
    zarn::test::Sandbox box;
    std::FILE* f = std::fopen(box.path("w").c_str(), "w");
    ASSERT_NE(f, nullptr);
    Probe p;
    // The low digits carry errno, here 9 for EBADF. Taken for an empty input, the stream would
    // make this lenient read a success.
    EXPECT_EQ(describe(lim_toplevel("t", &p, LIM_READ, f, one_item_kernel)), "0x6a0009 <setup_limits()>");
    std::fclose(f);
}

TEST(Dispatcher, MemoryTextWithoutNewlineIsReadToItsEnd) {
    const std::string text = "# x\nt.x = 42";
    lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
    Probe p;
    EXPECT_EQ(lim_toplevel("t", &p, LIM_READ_MEMORY, &buf, one_item_kernel), MESSAGE_SUCCESS);
    EXPECT_EQ(p.x, 42);
    EXPECT_EQ(buf.length, 0);
    EXPECT_EQ(buf.text, text.data() + text.size());
}

TEST(Dispatcher, WritingOpsCallTheKernelOnceAndFlush) {
    Probe p;
    configtest::StringStream out;
    EXPECT_EQ(lim_toplevel("t", &p, LIM_TYPEOUT, out.get(), one_item_kernel), MESSAGE_SUCCESS);
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(describe(lim_toplevel("u", &p, LIM_SET_DEFAULT, nullptr, one_item_kernel)), "0x670003 <u>");
}

TEST(LineTable, SlotsHoldNameValueAndUsedFlag) {
    TextFile f("b.c = 1\n#skip\na 2\nb.a=\"x y\"\n");
    lim_line_table t;
    std::memset(&t, 0x55, sizeof t);
    ASSERT_EQ(lim_readBatch(&t, f.get(), LIM_READ), MESSAGE_SUCCESS);
    ASSERT_EQ(t.count, 3);
    EXPECT_STREQ(t.sorted[0], "a");
    EXPECT_STREQ(t.sorted[1], "b.a");
    EXPECT_STREQ(t.sorted[2], "b.c");
    // The = after "b.a" has become the NUL that ends the name, so the value starts at offset 3 + 1
    // = 4, with its quotes and newline still in place.
    EXPECT_STREQ(t.sorted[1] + 4, "\"x y\"\n");
    for (int i = 0; i < t.count; ++i) {
        EXPECT_EQ(t.line[i][199], 0);
        EXPECT_EQ(t.line[i][200], 0);
    }
    // At the end of the input a batch still succeeds; only the count of 0 tells the end.
    ASSERT_EQ(lim_readBatch(&t, f.get(), LIM_READ), MESSAGE_SUCCESS);
    EXPECT_EQ(t.count, 0);
}

TEST(LineTable, NameOnlyLineHasAnEmptyValue) {
    // The slot held a longer line before.
    TextFile f("name = 123456\n");
    lim_line_table t;
    ASSERT_EQ(lim_readBatch(&t, f.get(), LIM_READ), MESSAGE_SUCCESS);
    TextFile g("name");
    ASSERT_EQ(lim_readBatch(&t, g.get(), LIM_READ), MESSAGE_SUCCESS);
    ASSERT_EQ(t.count, 1);
    message_code status = MESSAGE_SUCCESS;
    EXPECT_EQ(flim_opReadinScalar("name", &t.sorted[0], &status, LIM_READ, 0, 9, 0, 1), 9);
    EXPECT_EQ(describe(status), "0x670005 <>");
}

struct NameCase {
    const char* prefix;
    const char* item;
    int i, j;
    const char* full;
};

// [idim1] takes i and [idim2] takes j. A name without a pattern ignores both, a literal index such
// as [2] stays, and text after a replaced pattern is dropped, so "x[idim1]tail" with 1 gives
// "x[1]".
TEST(ItemNames, ReplaceIndexPatterns) {
    const NameCase cases[] = {
        {"rtdisp_setup", "Channel[idim1]", 3, 0, "rtdisp_setup.Channel[3]"},
        {"p", "x[idim1][idim2]", 2, 5, "p.x[2][5]"},
        {"p", "x", 7, 7, "p.x"},
        {"p", "x[idim1]tail", 1, 0, "p.x[1]"},
        {"a.b[2]", "dMinRS[2]", 0, 0, "a.b[2].dMinRS[2]"},
        {"p", "x[idim1]", -1, 0, "p.x[-1]"},
    };
    for (const NameCase& c : cases) EXPECT_STREQ(slim_actual_item(c.prefix, c.item, c.i, c.j), c.full);
}

TEST(ItemNames, LongNamesStayInTheBuffer) {
    const std::string prefix(500, 'p');
    // The full name would need 500 + 1 + 4 = 505 characters; it is cut so that the closing NUL
    // still fits.
    const char* name = slim_actual_item(prefix.c_str(), "x[idim1]", 1, 0);
    EXPECT_EQ(std::strlen(name), std::size_t{LIM_NAME_SIZE - 1});
}

} // namespace
