// Region fill against scipy's 4-connected labelling, the start test, stack
// halving, whole large screens, the plain walk in each form of the scans the
// processor runs; recolouring and drop shadows.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;
using zarn::vscreen::detail::Kernel;

constexpr std::uint32_t kWall = 0x07000000;   // class 7
constexpr std::uint32_t kGround = 0x14000000; // class 20
// The top byte 0x1E is a class that the mazes below never contain (they use 7, 20 and 40 to 44),
// so a pixel equal to kInk can only have come from the fill.
constexpr std::uint32_t kInk = 0x1E112233;    // class 30

// A pixel of class c with all colour bits zero: cls(14) is 0x0E000000. Colours can be put in
// afterwards with a plain or.
std::uint32_t cls(std::uint32_t c) {
    return c << 24;
}

// The 4-connected component of each seed in an open mask ('1' open, memory
// order), labelled by scipy: '1' where the component lies.
std::vector<std::string> scipy_components(const std::string& mask, int width, int height,
                                          const std::vector<int>& seeds) {
    // scipy's default structure for a 2-D label joins pixels through their edges only, which is
    // the connectivity the fill is held to. Walls get label 0. A seed on a wall would print a lone
    // dash, which no painted mask equals, so a bad seed fails the comparison instead of passing by
    // chance.
    std::string script = "import numpy as np, scipy.ndimage as nd\n"
                         "m = np.frombuffer(b'" +
                         mask + "', dtype=np.uint8).reshape(" + std::to_string(height) + "," +
                         std::to_string(width) +
                         ") == ord('1')\n"
                         "lab, _ = nd.label(m)\n"
                         "for s in [";
    for (const int s : seeds) script += std::to_string(s) + ",";
    script += "]:\n"
              "    l = lab.ravel()[s]\n"
              "    print(''.join('1' if v else '0' for v in (lab.ravel() == l)) if l else '-')\n";
    return zarn::test::python_lines(script);
}

// Compares the whole pixel value, not just the class, and goes through the buffer in memory order,
// so the result lines up character by character with the open mask and with scipy's output.
std::string painted_mask(const Screen& s, std::uint32_t value) {
    std::string out;
    const vscreen_info& i = s.info();
    for (std::uint32_t k = 0; k < i.width * i.height; ++k) out += i.pixels[k] == value ? '1' : '0';
    return out;
}

TEST(RegionFill, MazesMatchScipyLabelling) {
    constexpr int kW = 61;
    constexpr int kH = 37;
    std::mt19937 rng(2024);
    struct Maze {
        std::vector<std::uint32_t> pixels;
        std::string open;
        std::vector<int> seeds;
        // Selects the kind of fill: true spreads over class 20 alone, false spreads over
        // everything up to class 7. What counts as open below depends on it.
        bool across;
    };
    std::vector<Maze> mazes;
    for (int m = 0; m < 6; ++m) {
        Maze z;
        z.across = m % 2 == 1;
        // Wall density rises with the maze number, from 0.30 for maze 0 to 0.55 for maze 5, giving
        // both wide connected areas and small isolated pockets.
        const double walls = 0.3 + 0.05 * m;
        for (int k = 0; k < kW * kH; ++k) {
            const bool wall = std::uniform_real_distribution<>(0, 1)(rng) < walls;
            // Across a class, the other pixels are of many classes; up to a
            // boundary, the ground carries random colours of one class.
            std::uint32_t p = wall ? kWall | (rng() & 0xFFFFFF) : kGround | (rng() & 0xFFFFFF);
            // Only the mazes filled up to a boundary get pixels of classes 40 to 44. They remain
            // open there, since nothing but class 7 stops that fill. The random draw is skipped
            // for walls and for the other mazes, so changing this condition changes every maze
            // generated after it.
            if (!wall && !z.across && rng() % 7 == 0) p = cls(40 + rng() % 5) | (rng() & 0xFFFFFF);
            z.pixels.push_back(p);
            const bool open = z.across ? (p >> 24) == 20 : (p >> 24) != 7;
            z.open += open ? '1' : '0';
        }
        for (int s = 0; s < 4; ++s) {
            // Draws again until the pixel is open, so scipy never has to answer for a wall. The
            // same seed may come up twice, which does no harm because each seed is filled on a
            // screen of its own.
            int k = 0;
            do k = static_cast<int>(rng() % (kW * kH));
            while (z.open[k] != '1');
            z.seeds.push_back(k);
        }
        mazes.push_back(std::move(z));
    }
    for (std::size_t m = 0; m < mazes.size(); ++m) {
        const Maze& z = mazes[m];
        const auto want = scipy_components(z.open, kW, kH, z.seeds);
        ASSERT_EQ(want.size(), z.seeds.size());
        for (std::size_t s = 0; s < z.seeds.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "maze " << m << " seed " << z.seeds[s]);
            // A new screen for each seed: the fill overwrites the pixels, and a second seed in the
            // same component would find them already painted.
            Screen sc(kW, kH);
            std::copy(z.pixels.begin(), z.pixels.end(), sc.info().pixels);
            VscreenSetForeground(sc.unit(), kInk);
            Messages messages;
            // The seed index is split back into column and row: seed 100 in a maze 61 wide is
            // column 39 of row 1. Flag 1 takes the code as the class to spread over, flag 2 as the
            // class to stop at.
            vscreen_fill_region(sc.unit(), z.seeds[s] % kW, z.seeds[s] / kW, z.across ? 20 : 7,
                                z.across ? 1 : 2);
            EXPECT_EQ(painted_mask(sc, kInk), want[s]);
            EXPECT_TRUE(messages.codes().empty());
        }
    }
}

// The cases share one screen without a reset, which works because none of them may paint. The
// third fills class 0 with a colour that is itself of class 0: painted pixels would still be of
// the open class, so such a fill has to be refused at the start.
TEST(RegionFill, NothingIsPainted) {
    Screen s(10, 10);
    VscreenSetForeground(s.unit(), kInk);
    s.at(3, 3) = kWall;
    s.at(4, 4) = kInk;
    struct Case {
        const char* what;
        int x, y;
        std::uint32_t code, flags, foreground;
    } cases[] = {
        {"seed on the boundary class", 3, 3, 7, 2, kInk},
        {"seed already of the fill value", 4, 4, 7, 2, kInk},
        {"across the foreground's own class", 5, 5, 0, 1, 0x00ABCDEF},
        {"across a class the seed does not have", 5, 5, 9, 1, kInk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VscreenSetForeground(s.unit(), c.foreground);
        vscreen_fill_region(s.unit(), c.x, c.y, c.code, c.flags);
        // The one pixel expected for kInk is the one planted at (4, 4) above. The foreground
        // 0x00ABCDEF was planted nowhere, so its count must be zero.
        EXPECT_EQ(s.painted(c.foreground).size(), c.foreground == kInk ? 1u : 0u);
    }
}

TEST(RegionFill, SeedOutsideTheWindowFillsNothing) {
    Screen s(8, 8);
    VscreenSetForeground(s.unit(), kInk);
    // Each seed lies one step beyond a different edge; valid columns and rows are 0 to 7.
    for (const auto& [x, y] : {std::pair{8, 0}, {0, 8}, {-1, 3}, {3, -1}}) {
        // Created anew for each seed, so that the list compared below holds just the one message
        // of this call.
        Messages messages;
        vscreen_fill_region(s.unit(), x, y, 7, 2);
        EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>{vstest::kOutside});
        EXPECT_TRUE(s.painted(kInk).empty());
    }
    Messages messages;
    vscreen_fill_region(99, 0, 0, 7, 2);
    EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>{vstest::kNoUnit});
}

TEST(RegionFill, StartTestLooksAtBufferNeighbours) {
    // A class-14 area of 6 x 4 in a 6 x 6 screen whose rows 4 and 5 are of
    // class 3. The neighbours of the start test wrap at row ends: the pixel
    // after (5, 3) is (0, 4), of class 3.
    Screen s(6, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) s.at(x, y) = y < 4 ? cls(14) : cls(3);
    }
    VscreenSetForeground(s.unit(), kInk);
    // Flags 5 are the spread over a class (1) plus the start test (4). Seed (5, 3) is index 23 and
    // its next index 24 is (0, 4), of class 3.
    vscreen_fill_region(s.unit(), 5, 3, 14, 5);
    EXPECT_TRUE(s.painted(kInk).empty()) << "next pixel in memory is another class";
    vscreen_fill_region(s.unit(), 2, 3, 14, 5);
    EXPECT_TRUE(s.painted(kInk).empty()) << "pixel above is another class";
    // Seed (5, 2) is index 17. Its neighbours in memory are 11, 16, 18 and 23, all below 24 and so
    // of class 14, even though 18 is (0, 3) at the other end of the next row. The test passes and
    // the 6 x 4 area is filled.
    vscreen_fill_region(s.unit(), 5, 2, 14, 5);
    EXPECT_EQ(s.painted(kInk).size(), 24u) << "all four open: the whole area";
    // Without the start test the row-end seed fills as well.
    for (int k = 0; k < 24; ++k) s.info().pixels[k] = cls(14);
    // The area had to be put back to class 14 first, since the previous fill turned it into ink.
    // The spread itself does respect row ends; only the start test looks across them.
    vscreen_fill_region(s.unit(), 5, 3, 14, 1);
    EXPECT_EQ(s.painted(kInk).size(), 24u);
}

TEST(RegionFillLarge, WholeScreens) {
    // 25 million pixels: beyond what a 24-bit index reaches. The stack may
    // be halved on the way, but an open screen is filled all the same.
    {
        // 5000 x 5000 is 25,000,000 pixels, above 2^24 = 16,777,216. The new screen is all class
        // 0, so the boundary class 7 occurs nowhere and every pixel is open. The enclosing block
        // releases this screen before the small one is made.
        Screen big(5000, 5000);
        VscreenSetForeground(big.unit(), kInk);
        vscreen_fill_region(big.unit(), 2500, 2500, 7, 2);
        const vscreen_info& i = big.info();
        std::size_t painted = 0;
        for (std::size_t k = 0; k < std::size_t{5000} * 5000; ++k) painted += i.pixels[k] == kInk;
        EXPECT_EQ(painted, std::size_t{5000} * 5000);
    }
    // Collection starts only after the large fill, which is allowed to report a halved stack. The
    // small one must stay silent.
    Messages messages;
    Screen small(100, 100);
    VscreenSetForeground(small.unit(), kInk);
    vscreen_fill_region(small.unit(), 50, 50, 7, 2);
    EXPECT_EQ(small.painted(kInk).size(), 10000u);
    EXPECT_TRUE(messages.codes().empty());
}

TEST(RegionFill, SerpentineHalvesTheStack) {
    // Corridors two pixels high joined at alternate ends: every pixel of a
    // corridor's lower row leaves an entry whose next pixel stays open until
    // the walker comes back, so compaction frees too little.
    constexpr int kW = 1200;
    constexpr int kH = 600;
    Screen s(kW, kH);
    std::string open;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Each band is two open rows and one wall row, whose single gap is at column 1199 in
            // even bands and at column 0 in odd ones. That makes 200 bands of 2401 open pixels,
            // 480,200 in all, reachable only by running each corridor to its end.
            const int band = y / 3;
            const bool wall_row = y % 3 == 2;
            const bool gap = (band % 2 == 0) ? x == kW - 1 : x == 0;
            const bool wall = wall_row && !gap;
            s.at(x, y) = wall ? kWall : kGround;
            open += wall ? '0' : '1';
        }
    }
    VscreenSetForeground(s.unit(), kInk);
    Messages messages;
    vscreen_fill_region(s.unit(), 0, 0, 7, 2);
    // Stops the test here unless there is exactly one message, as the lines below read entry 0.
    // However many halvings happen, they are reported together at the end.
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].code, vstest::kFillPanics);
    const std::string painted = painted_mask(s, kInk);
    std::size_t n_painted = 0;
    std::size_t n_open = 0;
    for (std::size_t k = 0; k < painted.size(); ++k) {
        // Losing stack entries may leave ground unpainted but must never let the fill cross a
        // wall.
        ASSERT_FALSE(painted[k] == '1' && open[k] == '0') << "painted a wall at " << k;
        n_painted += painted[k] == '1';
        n_open += open[k] == '1';
    }
    EXPECT_LT(n_painted, n_open) << "dropped entries leave parts unpainted";
    EXPECT_GT(n_painted, n_open / 4);
    const std::string text = messages.entries()[0].text;
    // A reverse search limited to position 0 succeeds only if the text begins with this phrase.
    EXPECT_EQ(text.rfind("VSCREEN Fill Region required ", 0), 0u) << text;
    EXPECT_NE(text.find(" stack panics"), std::string::npos) << text;
}

TEST(RegionFill, KernelOnABareBuffer) {
    std::vector<std::uint32_t> px(5 * 3, kGround);
    // Index 7 is column 2 of row 1, the middle of the 5 x 3 buffer, so the fill has to go around
    // it and paints the other 14 pixels.
    px[7] = kWall;
    std::vector<vscreen_fill_entry> stack(16);
    // Starts at a value the fill cannot produce here, to show that the kernel stores the count
    // even when it is zero.
    std::uint32_t panics = 99;
    // Unlike vscreen_fill_region, the kernel takes the class already in its top-byte position
    // (kWall, not 7), the stack size in bytes rather than entries, and the start as a pixel index.
    EXPECT_EQ(fill_region_kernel(px.data(), 5, 3, stack.data(), 16 * sizeof(vscreen_fill_entry), kInk, kWall,
                                 0, &panics, 2),
              0u);
    EXPECT_EQ(panics, 0u);
    EXPECT_EQ(std::count(px.begin(), px.end(), kInk), 14);
    EXPECT_EQ(px[7], kWall);
}

// The fill as plainly written: one pixel a step, each compaction a pass over
// the stack reading the pixels, a halving keeping every second slot.
struct PlainFill {
    // Pixels and stack belong to the caller, who compares both after the run. The fields are
    // initialised by position in check_against_plain_walk, so their order must not change.
    std::uint32_t* px;
    std::size_t w, n;
    vscreen_fill_entry* stack;
    std::size_t cap, top = 0;
    std::uint32_t value, cls;
    bool across;
    std::uint32_t panics = 0;
    int overflows = 0;

    // When spreading over a class, the fill value must be of another class, or painted pixels
    // would stay open and the walk would not end. Up to a boundary, the value may share the
    // ground's class, so painted pixels are told apart by their whole value.
    bool open(std::size_t i) const {
        const std::uint32_t c = px[i] & 0xFF000000u;
        return across ? c == cls : c != cls && px[i] != value;
    }
    // Saves a direction still to be tried from pixel i. The stack is dealt with as soon as its
    // last slot is written, so top is below cap on every entry and the write stays in bounds.
    void push(std::size_t i, std::size_t x, std::uint16_t d) {
        stack[top++] = {static_cast<std::uint32_t>(i), d, static_cast<std::uint16_t>(x)};
        if (top < cap) return;
        ++overflows;
        const long long step[4] = {-1, 1, -static_cast<long long>(w), static_cast<long long>(w)};
        std::size_t kept = 0;
        // Keeps, in order, the entries whose next pixel is inside the buffer and still open. Row
        // ends are not considered, so an entry pointing left from column 0 may survive; walk turns
        // it down later by its column.
        for (std::size_t k = 0; k < top; ++k) {
            const long long next = stack[k].index + step[stack[k].direction & 3];
            if (next >= 0 && next < static_cast<long long>(n) && open(static_cast<std::size_t>(next))) {
                stack[kept++] = stack[k];
            }
        }
        // Compaction counts only if it frees more than 500 slots: with 600 slots, 99 kept entries
        // are enough and 100 are not. A stack of 500 slots or fewer is therefore halved at each
        // overflow.
        if (top - kept > 500) {
            top = kept;
            return;
        }
        // The halving runs over the already compacted array, including what lies beyond the kept
        // part. With 64 slots and 40 kept, the new 32 entries are slots 0, 2, up to 62, those from
        // 40 on being leftovers of the old contents. The kernel has to reproduce this exactly.
        for (std::size_t k = 0; k < cap / 2; ++k) stack[k] = stack[2 * k];
        top = cap / 2;
        ++panics;
    }
    // Directions: 0 left, 1 right, 2 down (lower index), 3 up.
    void walk(std::size_t p, std::size_t x, int d) {
        // Each step paints one pixel and saves one side direction for later. If the other side is
        // open, the direction travelled is saved too and the walk turns there; otherwise it goes
        // straight on. Turns follow the cycle 2, 0, 3, 1, 2. The walk ends when the pixel ahead is
        // closed or off the screen.
        for (;;) {
            std::size_t q;
            if (d == 2) {
                if (p < w || !open(q = p - w)) return;
                px[q] = value;
                push(q, x, 1);
                // The comma operator puts both the push and the turn under the condition. The test
                // of x keeps q - 1 from being the last pixel of the neighbouring row.
                if (x != 0 && open(q - 1)) push(q, x, 2), d = 0;
            } else if (d == 0) {
                if (x == 0 || !open(q = p - 1)) return;
                px[q] = value;
                // The column is lowered inside the call, so the entry and everything after it see
                // the column of q. Column and index must move together, because the index alone
                // does not show where a row ends.
                push(q, --x, 2);
                if (q + w < n && open(q + w)) push(q, x, 0), d = 3;
            } else if (d == 3) {
                if ((q = p + w) >= n || !open(q)) return;
                px[q] = value;
                push(q, x, 0);
                if (x != w - 1 && open(q + 1)) push(q, x, 3), d = 1;
            } else {
                if (x == w - 1 || !open(q = p + 1)) return;
                px[q] = value;
                push(q, ++x, 3);
                // The check of q against w comes first: q is unsigned, and q - w in the first row
                // would wrap to a huge index.
                if (q >= w && open(q - w)) push(q, x, 1), d = 2;
            }
            p = q;
        }
    }
    std::uint32_t run(std::size_t start, bool start_test) {
        // A closed start leaves pixels and stack untouched and counts no halvings.
        if (!open(start)) return 0;
        if (start_test) {
            for (const long long o : {static_cast<long long>(w), -static_cast<long long>(w), 1LL, -1LL}) {
                const long long i = static_cast<long long>(start) + o;
                // A neighbour outside the buffer is skipped rather than taken as closed, so a seed
                // in the first or last row can still pass.
                if (i >= 0 && i < static_cast<long long>(n) && !open(static_cast<std::size_t>(i))) return 0;
            }
        }
        // Painted before the pushes, because with a stack of 4 slots the fourth push already
        // overflows and its compaction reads the pixels.
        px[start] = value;
        // Pushed in this order, direction 0 is taken off first and 3 last. The order shows in the
        // stack slots, so it is part of what the kernel must match.
        for (const std::uint16_t d : {3, 1, 2, 0}) push(start, start % w, d);
        while (top > 0) {
            const vscreen_fill_entry e = stack[--top];
            walk(e.index, e.column, e.direction & 3);
        }
        return panics;
    }
};

// The fill through kernel (fill_region_kernel's arguments) against the
// plain walk.
template <typename FillKernel>
void check_against_plain_walk(FillKernel kernel) {
    // Open ground, sparse and dense walls, corridors along rows and along
    // columns, walled rectangles and ground open on one side only, on screens
    // across several blocks of 8 x 512 pixels, with stacks small enough to
    // overflow and to be halved again and again. The pixels, the panics and
    // the stack's slots must all come out alike.
    std::mt19937 rng(77);
    int overflowing = 0;
    int halved = 0;
    for (int round = 0; round < 300; ++round) {
        // Every fourth round may be up to 4700 pixels wide but at most 40 high; the others stay
        // within 140 x 120. Widths and heights go down to 1, where a row or column has no
        // neighbours.
        const bool big = round % 4 == 0;
        const int w = 1 + static_cast<int>(rng() % (big ? 4700 : 140));
        const int h = 1 + static_cast<int>(rng() % (big ? 40 : 120));
        const bool across = rng() % 2 == 1;
        // Either 4 to 63 slots or 4 to 3003. Only stacks above 500 slots can get by with
        // compaction, so both ranges are needed to reach both outcomes of an overflow.
        const std::size_t cap = 4 + rng() % (rng() % 3 == 0 ? 60 : 3000);
        const int kind = static_cast<int>(rng() % 7);
        const std::uint32_t ground = across ? kGround : cls(1 + rng() % 3);
        std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
        // Kind 1 scatters few walls and kind 2 many. The other kinds start with none: 0 stays
        // open, 3 and 6 lay corridors along rows and columns, 4 adds rectangles afterwards and 5
        // puts walls in the right half only.
        const double walls = kind == 1 ? 0.03 : kind == 2 ? 0.35 : 0.0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool wall = std::uniform_real_distribution<>(0, 1)(rng) < walls;
                if (kind == 3) wall = y % 3 == 2 && x != ((y / 3) % 2 == 0 ? w - 1 : 0);
                if (kind == 5) wall = x > w / 2 && rng() % 3 == 0;
                if (kind == 6) wall = x % 3 == 2 && y != ((x / 3) % 2 == 0 ? h - 1 : 0);
                // The low bits vary from 0 to 2, so in a fill up to a boundary about a third of
                // the ground already equals ground | 1, the fill value, and is closed. In a fill
                // over a class the low bits make no difference.
                std::uint32_t v = wall ? kWall | (rng() & 0xFF) : ground | (rng() % 3);
                // The fill value itself now and then, which is not open.
                if (!wall && rng() % 97 == 0) v = across ? kInk : ground | 1u;
                px[static_cast<std::size_t>(y) * w + x] = v;
            }
        }
        if (kind == 4) {
            for (int r = 0; r < 25; ++r) {
                const int x0 = static_cast<int>(rng() % w);
                const int y0 = static_cast<int>(rng() % h);
                // Clipped to the screen, so a rectangle is 1 to 40 pixels a side and may overlap
                // others.
                const int x1 = std::min(w, x0 + 1 + static_cast<int>(rng() % 40));
                const int y1 = std::min(h, y0 + 1 + static_cast<int>(rng() % 40));
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) px[static_cast<std::size_t>(y) * w + x] = kWall;
                }
            }
        }
        // Over a class the value is of class 30, not the ground's 20. Up to a boundary it is of
        // the ground's own class, which exercises the comparison of whole pixel values.
        const std::uint32_t value = across ? kInk : ground | 1u;
        const std::uint32_t boundary = across ? kGround : kWall;
        // Any pixel may be the start, also a wall or one already of the fill value; both sides
        // must then do nothing.
        const auto start = static_cast<std::uint32_t>(rng() % px.size());
        const std::uint32_t flags =
            (across ? VSCREEN_FILL_ACROSS : 0u) | (rng() % 5 == 0 ? VSCREEN_FILL_START_TEST : 0u);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << w << " x " << h << " kind " << kind
                                        << " stack " << cap << " flags " << flags);

        // Copied before the kernel runs, since the kernel paints px in place.
        std::vector<std::uint32_t> want = px;
        std::vector<vscreen_fill_entry> want_stack(cap);
        PlainFill plain{want.data(),
                        static_cast<std::size_t>(w),
                        want.size(),
                        want_stack.data(),
                        cap,
                        0,
                        value,
                        boundary,
                        across,
                        0,
                        0};
        const std::uint32_t want_panics = plain.run(start, (flags & VSCREEN_FILL_START_TEST) != 0);

        std::vector<vscreen_fill_entry> got_stack(cap);
        std::uint32_t panics = 12345;
        const std::uint32_t got = kernel(px.data(), w, h, got_stack.data(),
                                         static_cast<std::uint32_t>(cap * sizeof(vscreen_fill_entry)), value,
                                         boundary, start, &panics, flags);
        EXPECT_EQ(got, want_panics);
        EXPECT_EQ(panics, want_panics);
        const auto first = std::mismatch(px.begin(), px.end(), want.begin());
        EXPECT_TRUE(first.first == px.end()) << "first difference at pixel " << (first.first - px.begin());
        // All slots are compared, including those above the final top, where popped entries
        // remain. The kernel thus has to push in the same order and compact and halve at the same
        // moments. Slots never written are zero in both vectors.
        for (std::size_t k = 0; k < cap; ++k) {
            const vscreen_fill_entry a = got_stack[k];
            const vscreen_fill_entry b = want_stack[k];
            ASSERT_TRUE(a.index == b.index && a.direction == b.direction && a.column == b.column)
                << "stack slot " << k;
        }
        overflowing += plain.overflows > 0;
        halved += want_panics > 0;
    }
    // The cases reach the overflowing and the halving fills they are meant for.
    EXPECT_GT(overflowing, 75) << overflowing;
    EXPECT_GT(halved, 50) << halved;
}

TEST(RegionFill, KernelMatchesThePlainWalk) {
    check_against_plain_walk(fill_region_kernel);
}

// The public entry scans in the widest form; the narrower ones must hold
// too, being what a build for a processor without it runs.
using FillForms = vstest::FormTest;

TEST_P(FillForms, KernelMatchesThePlainWalk) {
    const Kernel form = GetParam();
    // The lambda binds the form as first argument, so that the shared check can call it just like
    // fill_region_kernel.
    check_against_plain_walk([form](std::uint32_t* pixels, int width, int height, vscreen_fill_entry* stack,
                                    std::uint32_t stack_bytes, std::uint32_t value, std::uint32_t class_top,
                                    std::uint32_t start, std::uint32_t* panics, std::uint32_t flags) {
        return zarn::vscreen::detail::fill_region(form, pixels, width, height, stack, stack_bytes, value,
                                                  class_top, start, panics, flags);
    });
}

INSTANTIATE_TEST_SUITE_P(Each, FillForms, testing::ValuesIn(zarn::vscreen::detail::kFillKernels),
                         vstest::form_name);

TEST(Recolouring, TileRepeatsFromTheOrigin) {
    Screen s(50, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) s.at(x, y) = (x + y) % 3 == 0 ? cls(9) : cls(10) | 0x55;
    }
    std::vector<std::uint32_t> tile(576);
    // Every tile pixel carries its own index in the low bits, so a shifted or transposed tile
    // shows up as a wrong value.
    for (std::uint32_t k = 0; k < 576; ++k) tile[k] = 0x20000000u | k;
    vscreen_color_region(s.unit(), 9, tile.data());
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) {
            // The tile is 24 x 24 and anchored at (0, 0): pixel (49, 29) takes column 1 of row 5,
            // which is tile[121].
            const std::uint32_t want = (x + y) % 3 == 0 ? tile[(y % 24) * 24 + x % 24] : cls(10) | 0x55;
            ASSERT_EQ(s.at(x, y), want) << x << "," << y;
        }
    }
    vscreen_replace_color(s.unit(), 0x10A, 0x01020304); // only the low 8 bits count
    // A third of the 1500 pixels were class 9 and are now class 32 from the tile, leaving 1000 of
    // class 10 to be replaced.
    EXPECT_EQ(s.painted(0x01020304).size(), 1000u);
}

// Shadow cases on a 30 x 30 screen of ground (class 20) with a 6 x 6 solid
// square (class 40) at columns 10-15, rows 10-15.
struct ShadowScreen {
    Screen s{30, 30};
    static constexpr std::uint32_t kShadow = 0x15000000; // class 21
    ShadowScreen() {
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x) s.at(x, y) = kGround;
        }
    }
    void square(int x0, int y0, int side) {
        for (int y = y0; y < y0 + side; ++y) {
            for (int x = x0; x < x0 + side; ++x) s.at(x, y) = cls(40);
        }
    }
    // Covers the whole window with ground class 20. Class 3 is the other class, which casts no
    // shadow and receives none.
    void shadows(int size) { vscreen_drop_shadows(s.unit(), 0, 0, 30, 30, 20, kShadow, 3, size); }
};

TEST(DropShadows, SizeOneGivesAOnePixelShadow) {
    ShadowScreen z;
    z.square(10, 10, 6);
    z.shadows(1);
    // Right of the square from its second row from the top down to its
    // bottom row; below it from its second column to the column right of it.
    std::vector<std::pair<int, int>> want;
    // The shadow falls towards lower rows and higher columns. Row 9 is shaded from column 11 to 16
    // and column 16 from row 10 to 14; the square's first column and last row cast nothing beyond
    // themselves.
    for (int x = 11; x <= 16; ++x) want.emplace_back(x, 9);
    for (int y = 10; y <= 14; ++y) want.emplace_back(16, y);
    std::sort(want.begin(), want.end(), [](auto a, auto b) {
        return std::pair{a.second, a.first} < std::pair{b.second, b.first};
    });
    EXPECT_EQ(z.s.painted(ShadowScreen::kShadow), want);
}

TEST(DropShadows, SizesAndRectangles) {
    {
        ShadowScreen z;
        z.square(10, 10, 6);
        // The size is judged as given, before large sizes are treated as 3: with 3 the sum would
        // be 7 and the rectangle would do.
        vscreen_drop_shadows(z.s.unit(), 5, 5, 12, 20, 20, ShadowScreen::kShadow, 3, 10);
        EXPECT_TRUE(z.s.painted(ShadowScreen::kShadow).empty()) << "10 + 4 is not below 12";
        // Columns 20 to 30 are asked for, and the last column of the window is 29.
        vscreen_drop_shadows(z.s.unit(), 20, 20, 11, 5, 20, ShadowScreen::kShadow, 3, 1);
        EXPECT_TRUE(z.s.painted(ShadowScreen::kShadow).empty()) << "rectangle leaves the window";
    }
    ShadowScreen five;
    ShadowScreen three;
    five.square(8, 8, 8);
    three.square(8, 8, 8);
    vscreen_drop_shadows(five.s.unit(), 2, 2, 20, 20, 20, ShadowScreen::kShadow, 3, 5);
    vscreen_drop_shadows(three.s.unit(), 2, 2, 20, 20, 20, ShadowScreen::kShadow, 3, 3);
    EXPECT_FALSE(three.s.painted(ShadowScreen::kShadow).empty());
    // Sizes above 3 give the same shadow as 3.
    EXPECT_EQ(five.s.painted(ShadowScreen::kShadow), three.s.painted(ShadowScreen::kShadow));

    ShadowScreen line;
    // A pixel casts a shadow only if its four edge neighbours are solid too, which holds nowhere
    // on a line one pixel wide, be it horizontal, vertical or diagonal.
    for (int x = 5; x < 25; ++x) line.s.at(x, 20) = cls(40);
    for (int y = 5; y < 18; ++y) line.s.at(15, y) = cls(40);
    for (int k = 0; k < 8; ++k) line.s.at(4 + k, 4 + k) = cls(40);
    line.shadows(3);
    EXPECT_TRUE(line.s.painted(ShadowScreen::kShadow).empty()) << "one-pixel lines cast none";
}

// The shadow rules transcribed apart in numpy, on random blobs of several
// classes, every size.
TEST(DropShadows, RandomShapesMatchNumpy) {
    constexpr int kW = 40;
    constexpr int kH = 32;
    std::mt19937 rng(77);
    // Blobs of class 40 and 3 (other) on ground 20, a few pixels already shadow.
    std::vector<std::uint32_t> base(kW * kH, kGround);
    for (int b = 0; b < 14; ++b) {
        const int x0 = static_cast<int>(rng() % kW);
        const int y0 = static_cast<int>(rng() % kH);
        const int w = 1 + static_cast<int>(rng() % 9);
        const int h = 1 + static_cast<int>(rng() % 9);
        // Blobs 4 and 9 are of the other class, 6 and 13 are existing shadow, and the rest each
        // have a class of their own. Later blobs cover earlier ones.
        const std::uint32_t c = b % 5 == 4 ? cls(3) : (b % 7 == 6 ? ShadowScreen::kShadow : cls(40 + b));
        for (int y = y0; y < std::min(kH, y0 + h); ++y) {
            for (int x = x0; x < std::min(kW, x0 + w); ++x) base[y * kW + x] = c;
        }
    }
    std::string values;
    for (const std::uint32_t v : base) values += std::to_string(v) + ",";
    for (int size = 1; size <= 3; ++size) {
        SCOPED_TRACE(size);
        Screen s(kW, kH);
        // Each size starts from the same base picture, not from the result of the size before.
        std::copy(base.begin(), base.end(), s.info().pixels);
        // The rectangle spans columns 1 to 38 and rows 2 to 30, the inclusive corners x0, y0, x1,
        // y1 of the script. The script may shade in place while scanning: shading turns ground
        // into shadow, and neither counts as solid, so later tests are unaffected.
        vscreen_drop_shadows(s.unit(), 1, 2, kW - 2, kH - 3, 20, ShadowScreen::kShadow, 3, size);
        const auto lines = zarn::test::python_lines(
            "import numpy as np\n"
            "W, H, n = " +
            std::to_string(kW) + ", " + std::to_string(kH) + ", " + std::to_string(size) +
            "\n"
            "a = np.array([" +
            values +
            "], dtype=np.uint64).reshape(H, W)\n"
            "G, O, S = 20, 3, " +
            std::to_string(ShadowScreen::kShadow) +
            "\n"
            "x0, y0, x1, y1 = 1, 2, W - 2, H - 2\n"
            "def solid(x, y):\n"
            "    v = int(a[y, x]); c = v >> 24\n"
            "    return c != G and c != O and v != S\n"
            "def shade(x, y):\n"
            "    if int(a[y, x]) >> 24 == G: a[y, x] = S\n"
            "for b in range(y0 + n + 1, y1 - n):\n"
            "    for i in range(x0 + n, x1 - n - 1):\n"
            "        P = lambda dx, dy: solid(i + dx, b + dy)\n"
            "        Z = lambda dx, dy: shade(i + dx, b + dy)\n"
            "        if not P(0, 0): continue\n"
            "        deep = P(1, -1)\n"
            "        if deep and P(2, -2): continue\n"
            "        if not (P(-1, 0) and P(1, 0) and P(0, -1) and P(0, 1)): continue\n"
            "        Z(1, -2); Z(2, -1)\n"
            "        ll, ur = P(-1, -1), P(1, 1)\n"
            "        if ll: Z(0, -2)\n"
            "        if ur: Z(2, 0)\n"
            "        Z(2, -2) if deep else Z(1, -1)\n"
            "        if n == 1 or not ll or not ur or not P(-1, 1): continue\n"
            "        for d in [(1, -3), (2, -3), (2, -2), (3, -1), (3, -2)]: Z(*d)\n"
            "        if deep: Z(3, -3)\n"
            "        if n == 2 or not (P(-2, 0) and P(-2, 1) and P(-1, 2) and P(0, 2)): continue\n"
            "        for d in [(2, -4), (3, -4), (4, -3)]: Z(*d)\n"
            "        if deep: Z(4, -4)\n"
            "print(','.join(str(int(v)) for v in a.ravel()))\n");
        ASSERT_EQ(lines.size(), 1u);
        std::string got;
        for (int k = 0; k < kW * kH; ++k)
            got += std::to_string(s.info().pixels[k]) + (k + 1 < kW * kH ? "," : "");
        EXPECT_EQ(got, lines[0]);
        // The base list ends in a comma, which is cut off to give it the form of got. Without this
        // check, a picture casting no shadow would let both sides agree trivially.
        EXPECT_NE(got, values.substr(0, values.size() - 1)) << "the shapes cast some shadow";
    }
}

} // namespace
