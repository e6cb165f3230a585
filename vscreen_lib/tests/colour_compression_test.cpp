// Colour table compression: the four outcomes on worked tables, the repairs
// of bad arguments, and quantisation against a numpy transcription over
// random tables.
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

using zarn::test::Messages;

using Table = std::vector<std::array<unsigned char, 4>>;

// Flattens the entries to four consecutive bytes each, the layout VscreenCompressColors2 reads and
// rewrites in place.
std::vector<unsigned char> bytes_of(const Table& t) {
    std::vector<unsigned char> out;
    for (const auto& e : t) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// The inverse of bytes_of: entry i comes from bytes 4i to 4i+3. The division drops a last group
// shorter than four bytes.
Table table_of(const std::vector<unsigned char>& b) {
    Table t(b.size() / 4);
    for (std::size_t i = 0; i < t.size(); ++i)
        std::copy_n(b.begin() + static_cast<long>(4 * i), 4, t[i].begin());
    return t;
}

// What one call leaves behind: its return value and both arrays it may rewrite, so a test can
// compare all three with its input.
struct Outcome {
    int result;
    std::vector<std::uint16_t> indexes;
    Table table;
};

// The indexes come by value and the table is flattened into a local buffer, so the caller's table
// stays as it was and can serve as the expected value. A negative length means the whole table, so
// a test that wants to hand a negative length to the library has to call it directly, as
// ArgumentRepairs does.
Outcome compress(std::vector<std::uint16_t> indexes, const Table& table, int first, int limit,
                 int length = -1) {
    std::vector<unsigned char> b = bytes_of(table);
    const int n = length < 0 ? static_cast<int>(table.size()) : length;
    const int r = VscreenCompressColors2(indexes.data(), static_cast<std::int32_t>(indexes.size()), b.data(),
                                         n, first, limit);
    return {r, indexes, table_of(b)};
}

// The highest index, 2, is already below the limit of 4, so there is nothing to move. The result
// is then that index, not a count: 2 for three entries in use.
TEST(ColourCompression, OutcomeAChangesNothing) {
    const Table t = {{1, 1, 1, 9}, {2, 2, 2, 9}, {3, 3, 3, 9}, {4, 4, 4, 9}, {5, 5, 5, 9}};
    const Outcome r = compress({0, 1, 2}, t, 0, 4);
    EXPECT_EQ(r.result, 2) << "the highest entry in use";
    EXPECT_EQ(r.indexes, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(r.table, t);
}

// Index 300 is past the limit of 256, but only entries 0, 5 and 300 are in use, so they move down
// to 0, 1 and 2. The result is now a count. The two bytes made from i keep all 400 colours
// distinct, so no merging can hide a wrong move.
TEST(ColourCompression, OutcomeBRenumbersDensely) {
    Table t(400);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = {static_cast<unsigned char>(i), 7, static_cast<unsigned char>(i >> 8), 42};
    const Outcome r = compress({0, 5, 300, 2000}, t, 0, 256);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.indexes, (std::vector<std::uint16_t>{0, 1, 2, 0})) << "2000 counts as entry 0";
    EXPECT_EQ(r.table[0], t[0]);
    EXPECT_EQ(r.table[1], t[5]);
    EXPECT_EQ(r.table[2], t[300]);
    // Everything behind the kept entries is cleared, the fourth byte 42 included.
    for (std::size_t i = 3; i < 400; ++i) ASSERT_EQ(r.table[i], (std::array<unsigned char, 4>{})) << i;
}

// Five entries are in use against a limit of 3, but they hold three colours. Equality looks at the
// first three bytes only: entries 0 and 2 differ in the fourth and still share number 0. Entry 3
// becomes 2 because the merged entry 2 no longer takes a number.
TEST(ColourCompression, OutcomeCMergesEqualColours) {
    const Table t = {{10, 10, 10, 1}, {20, 20, 20, 2}, {10, 10, 10, 3}, {30, 30, 30, 4}, {20, 20, 20, 5}};
    const Outcome r = compress({0, 1, 2, 3, 4, 4}, t, 0, 3);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.indexes, (std::vector<std::uint16_t>{0, 1, 0, 2, 1, 1}));
    // Of the entries sharing a number the highest survives, fourth byte too.
    const Table want = {{10, 10, 10, 3}, {20, 20, 20, 5}, {30, 30, 30, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(r.table, want);
}

// Six distinct colours for three places, so near ones share a box: 250 and 255 average 252.5,
// which gives 253. The fourth byte does not follow the members: the second box joins entries 2 and
// 3, with bytes 3 and 4, yet gets 2 from list entry 1. Entries behind the boxes keep their old
// contents here, where merging clears them.
TEST(ColourCompression, OutcomeDQuantises) {
    const Table t = {{0, 0, 0, 1},   {4, 4, 4, 2},   {250, 0, 0, 3},
                     {255, 0, 0, 4}, {0, 0, 250, 5}, {0, 0, 255, 6}};
    const Outcome r = compress({0, 1, 2, 3, 4, 5}, t, 0, 3);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.indexes, (std::vector<std::uint16_t>{0, 0, 1, 1, 2, 2}));
    // Box colours rounded half up; byte 3 from colour list entry b.
    const Table want = {{2, 2, 2, 1}, {253, 0, 0, 2}, {0, 0, 253, 3}, t[3], t[4], t[5]};
    EXPECT_EQ(r.table, want);
}

TEST(ColourCompression, ReservedEntriesStay) {
    Table t(40);
    // The factors keep values inside a byte up to entry 39 (234 and 117), so the colours differ
    // except for the pair made equal below.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = {static_cast<unsigned char>(6 * i), static_cast<unsigned char>(3 * i), 1, 0};
    t[20] = t[30];
    std::vector<std::uint16_t> idx;
    // The indexes start at 5, so the reserved entries 0 and 1 are never referred to and must
    // survive without being in use.
    for (std::uint16_t i = 5; i < 40; ++i) idx.push_back(i);
    for (const int limit : {40, 30, 8}) { // B, C and D
        SCOPED_TRACE(limit);
        const Outcome r = compress(idx, t, 2, limit);
        EXPECT_EQ(r.table[0], t[0]);
        EXPECT_EQ(r.table[1], t[1]);
        for (const std::uint16_t v : r.indexes) {
            EXPECT_GE(v, 2u);
            EXPECT_LT(v, limit);
        }
        EXPECT_LE(r.result, limit);
    }
}

TEST(ColourCompression, ArgumentRepairs) {
    const Table t = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};
    struct Case {
        int first, limit, length;
        std::vector<std::uint32_t> codes;
        std::vector<std::string> texts;
        std::string err;
    } cases[] = {
        {0, 2000, 3, {vstest::kBadLimits}, {"Invalid color limits 0 to 2000"}, "Insufficient colormap\n"},
        {0, 0, 3, {vstest::kBadLimits}, {"Invalid color limits 0 to 0"}, ""},
        {2, 2, 3, {vstest::kBadLimits}, {"Invalid color limits 2 to 2"}, ""},
        {-1, 2, 3, {vstest::kBadLimits}, {"Invalid color limits -1 to 2"}, ""},
        {0, 5, 0, {}, {}, "Insufficient colormap\n"},
        {0, 5, -4, {}, {}, "Insufficient colormap\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.limit << " " << c.length);
        // The call runs in a child so that its stderr text can be compared exactly; result,
        // indexes and messages come back through stdout.
        const auto child = zarn::test::run_in_child([&] {
            Messages messages;
            std::vector<std::uint16_t> idx = {0, 1, 2};
            std::vector<unsigned char> b = bytes_of(t);
            const int r = VscreenCompressColors2(idx.data(), 3, b.data(), c.length, c.first, c.limit);
            std::printf("%d %u %u %u\n", r, idx[0], idx[1], idx[2]);
            for (const auto& e : messages.entries()) std::printf("%x %s\n", e.code, e.text.c_str());
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.err, c.err);
        // The case rows with no length list no codes, so this exact match also shows that no
        // message was sent.
        if (c.length <= 0) {
            EXPECT_EQ(child.out, "0 0 1 2\n") << "an empty table: nothing changes";
        }
        // Here only the message lines are looked for; the result and indexes after a repaired
        // limit are left open.
        for (std::size_t k = 0; k < c.codes.size(); ++k) {
            char line[128];
            std::snprintf(line, sizeof line, "%x %s\n", c.codes[k], c.texts[k].c_str());
            EXPECT_NE(child.out.find(line), std::string::npos) << child.out;
        }
    }
    // A limit of 2000 acts as 1024: a table of 1100 entries all in use
    // keeps 1024 of them.
    Table big(1100);
    // Indexes 0 to 1099 go in. The 76 from 1024 up count as entry 0, so the highest entry in use
    // is 1023, below the repaired limit of 1024, and the result is that index as in outcome A.
    std::vector<std::uint16_t> idx;
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 0, 0};
        idx.push_back(static_cast<std::uint16_t>(i));
    }
    const auto child = zarn::test::run_in_child([&] {
        Messages messages;
        const Outcome r = compress(idx, big, 0, 2000);
        std::printf("%d %zu\n", r.result, messages.entries().size());
    });
    EXPECT_EQ(child.err, "Colormap overflow\n");
    EXPECT_EQ(child.out, "1023 1\n") << "indexes of 1024 and above count as entry 0: all fit";
}

TEST(ColourCompression, IndexesBeyondTheTableStayInside) {
    // Entries 5 to 9 are in use but the table holds 5: they count as black,
    // and nothing past the table is touched.
    std::vector<unsigned char> b(4 * 5 + 16, 0xAB);
    // Entry 0 becomes 0, 1, 2 and so is not black. Black is therefore a sixth colour, more than
    // either limit allows, and both rounds have to join colours.
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k)
            b[static_cast<std::size_t>(4 * i + k)] = static_cast<unsigned char>(50 * i + k);
    }
    for (const int limit : {5, 3}) {
        SCOPED_TRACE(limit);
        // Each limit needs fresh copies, since the call rewrites both arrays.
        std::vector<unsigned char> c = b;
        std::vector<std::uint16_t> idx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const int r = VscreenCompressColors2(idx.data(), 10, c.data(), 5, 0, limit);
        EXPECT_LE(r, limit);
        for (const std::uint16_t v : idx) EXPECT_LT(v, limit);
        // The table ends at byte 20, five entries of four; the 16 bytes of 0xAB behind it must be
        // intact.
        for (std::size_t k = 20; k < c.size(); ++k) ASSERT_EQ(c[k], 0xAB) << "past the table at " << k;
    }
}

// Quantisation transcribed apart in numpy: random tables of up to 1024
// colours, some duplicated, all in use, a few reserved entries.
TEST(ColourQuantisation, MatchesNumpy) {
    std::mt19937 rng(11);
    for (int round = 0; round < 8; ++round) {
        // Lengths run from 64 to 1024, so no index reaches the range that counts as entry 0.
        const int length = 64 + static_cast<int>(rng() % 961);
        const int first = static_cast<int>(rng() % 4);
        // This leaves 2 to 61 places behind the reserved entries. The script covers quantisation
        // alone and asserts that more than limit colours remain after merging, so new ranges or
        // another seed must keep that true.
        const int limit = first + 2 + static_cast<int>(rng() % 60);
        Table t(static_cast<std::size_t>(length));
        for (auto& e : t)
            e = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                 static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng())};
        // Whole entries are copied, at most a tenth of the table, so merging has work to do before
        // the quantisation.
        for (int k = 0; k < length / 10; ++k) t[rng() % t.size()] = t[rng() % t.size()];
        std::vector<std::uint16_t> idx;
        for (int k = 0; k < 3 * length; ++k) idx.push_back(static_cast<std::uint16_t>(k % length));
        SCOPED_TRACE(testing::Message() << "length " << length << " first " << first << " limit " << limit);
        const Outcome r = compress(idx, t, first, limit);
        std::string table_text;
        for (const auto& e : t) {
            for (const unsigned char v : e) table_text += std::to_string(v) + ",";
        }
        std::string idx_text;
        for (const std::uint16_t v : idx) idx_text += std::to_string(v) + ",";
        // The script numbers the used entries densely, then goes from the top down, giving a
        // repeated colour the number of its lowest equal and closing the gap. It then searches for
        // a grid size s in steps of 32 down to 1, keeping a step while the occupied cells fit. A
        // grid of s has 3s/4 red, s green and s/2 blue levels: 24, 32 and 16 for s = 32. Boxes are
        // numbered in order of first appearance, which fixes the new indexes.
        const auto lines = zarn::test::python_lines(
            "import numpy as np\n"
            "t = np.array([" +
            table_text +
            "], dtype=np.int64).reshape(-1, 4)\n"
            "idx = np.array([" +
            idx_text +
            "], dtype=np.int64)\n"
            "L, first, limit = len(t), " +
            std::to_string(first) + ", " + std::to_string(limit) +
            "\n"
            "used = np.zeros(1024, bool); used[np.where(idx >= 1024, 0, idx)] = True; used[:first] = True\n"
            "num = np.zeros(1024, np.int64); num[used] = np.arange(used.sum())\n"
            "for j in range(L - 1, first, -1):\n"
            "    if not used[j]: continue\n"
            "    ks = [k for k in range(first, j) if used[k] and (t[k, :3] == t[j, :3]).all()]\n"
            "    if ks:\n"
            "        o = num[j]; num[j] = num[ks[0]]\n"
            "        above = np.arange(1024) > j\n"
            "        num[above & (num > o)] -= 1\n"
            "n = len(set(num[used]))\n"
            "assert n > limit\n"
            "lst = np.zeros((n - first, 4), np.int64)\n"
            "for q in range(first, L):\n"
            "    if used[q]: lst[num[q] - first] = t[q]\n"
            "def cells(s):\n"
            "    rl, bl = 3 * s // 4, s // 2\n"
            "    return (lst[:, 0] * rl // 256 * s + lst[:, 1] * s // 256) * bl + lst[:, 2] * bl // 256\n"
            "tt, step = 0, 32\n"
            "while step:\n"
            "    if len(np.unique(cells(tt + step))) <= limit - first: tt += step\n"
            "    step //= 2\n"
            "c = cells(tt)\n"
            "order = {}\n"
            "box = np.array([order.setdefault(v, len(order)) for v in c])\n"
            "out = t.copy()\n"
            "for b in range(len(order)):\n"
            "    m = lst[box == b]; k = len(m)\n"
            "    out[first + b, :3] = (m[:, :3].sum(0) + k // 2) // k\n"
            "    out[first + b, 3] = lst[b, 3]\n"
            "for q in range(first, 1024):\n"
            "    if used[q]: num[q] = first + box[num[q] - first]\n"
            "print(first + len(order))\n"
            "print(','.join(str(int(num[0 if v >= 1024 else v])) for v in idx))\n"
            "print(','.join(str(int(v)) for v in out.ravel()))\n");
        // The script prints result, indexes and table, one line each; the test stops here if one
        // is missing, as all three are read below.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(std::to_string(r.result), lines[0]);
        std::string got_idx;
        for (std::size_t k = 0; k < r.indexes.size(); ++k)
            got_idx += (k ? "," : "") + std::to_string(r.indexes[k]);
        EXPECT_EQ(got_idx, lines[1]);
        std::string got_table;
        // The whole table is compared, so reserved entries and those behind the last box must
        // match the input too.
        for (const auto& e : r.table) {
            for (const unsigned char v : e) got_table += (got_table.empty() ? "" : ",") + std::to_string(v);
        }
        EXPECT_EQ(got_table, lines[2]);
    }
}

} // namespace
