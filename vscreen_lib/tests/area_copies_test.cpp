// Area copies, merges and zooms: against brute-force references over random
// rectangles that cross either screen's edges (the suite runs under ASan),
// the blend in each form the processor runs, and the worked cases of the
// operations.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;
using zarn::vscreen::detail::Kernel;

// Packs the class into the top byte and the colours into the three bytes below: px(20, 101, 0,
// 255) is 0x146500FF. Nothing is masked, so an argument above 255 would spill into the field above
// it.
std::uint32_t px(std::uint32_t cls, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return cls << 24 | r << 16 | g << 8 | b;
}

// Randomises the whole 32-bit word, so the class byte in the top 8 bits is random too.
void randomise(const Screen& s, std::mt19937& rng) {
    const vscreen_info& i = s.info();
    for (std::uint32_t k = 0; k < i.width * i.height; ++k) i.pixels[k] = static_cast<std::uint32_t>(rng());
}

// Returns a copy, so a snapshot taken before an operation keeps the old pixels when the screen is
// drawn on.
std::vector<std::uint32_t> pixels_of(const Screen& s) {
    return {s.info().pixels, s.info().pixels + s.info().width * s.info().height};
}

// A plain model of a window, row y starting at element y * w. The tests work out the expected
// picture on it with one bounds test per pixel, then compare it with what the library drew.
struct Grid {
    int w, h;
    std::vector<std::uint32_t> p;
    bool in(long long x, long long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // Does no bounds check: call in() first, since x = w would quietly name pixel 0 of the next
    // row.
    std::uint32_t& at(long long x, long long y) { return p[static_cast<std::size_t>(y * w + x)]; }
};

Grid grid_of(const Screen& s) {
    return {static_cast<int>(s.info().width), static_cast<int>(s.info().height), pixels_of(s)};
}

// The fixed seed makes a failing round repeat on every run. Positions run from -20 to 39 and sizes
// from 0 to 44 against windows of 37x23 and 29x31, so rectangles cross each edge, miss a window
// altogether or are empty.
TEST(AreaCopies, RandomRectanglesStayInsideBothScreens) {
    std::mt19937 rng(5);
    Screen a(37, 23);
    Screen b(29, 31);
    for (int round = 0; round < 300; ++round) {
        randomise(a, rng);
        randomise(b, rng);
        const int sx = static_cast<int>(rng() % 60) - 20;
        const int sy = static_cast<int>(rng() % 60) - 20;
        const int dx = static_cast<int>(rng() % 60) - 20;
        const int dy = static_cast<int>(rng() % 60) - 20;
        const int w = static_cast<int>(rng() % 45);
        const int h = static_cast<int>(rng() % 45);
        // Both models are taken before the call: src supplies the expected colours and later
        // proves the source unchanged, while want starts as the destination's old content, so
        // pixels outside the rectangle must keep their values.
        const Grid src = grid_of(a);
        Grid want = grid_of(b);
        // 300 rounds give each of the three operations 100. The factors and target sizes below are
        // drawn in every round, whether or not the operation uses them.
        const int op = round % 3;
        const int xf = 1 + static_cast<int>(rng() % 4);
        const int yf = 1 + static_cast<int>(rng() % 3);
        const int dw = 1 + static_cast<int>(rng() % 40);
        const int dh = 1 + static_cast<int>(rng() % 40);
        SCOPED_TRACE(testing::Message() << "op " << op << " src " << sx << "," << sy << " " << w << "x" << h
                                        << " dst " << dx << "," << dy);
        if (op == 0) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // A pixel is copied when both its ends lie in their windows. Clipping at one
                    // window must therefore not shift the pairing: with sx = -2, source column 0
                    // still lands on dx + 2.
                    if (src.in(sx + x, sy + y) && want.in(dx + x, dy + y)) {
                        want.at(dx + x, dy + y) = src.p[static_cast<std::size_t>((sy + y) * src.w + sx + x)];
                    }
                }
            }
            VscreenCopyArea(a.unit(), b.unit(), sx, sy, w, h, dx, dy);
        } else if (op == 1) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (!src.in(sx + x, sy + y)) continue;
                    // Each source pixel becomes a block of xf by yf pixels, clipped pixel by
                    // pixel. With dx = -1 and xf = 3 the first block covers columns -1 to 1, and
                    // columns 0 and 1 must still be drawn.
                    for (int k = 0; k < yf; ++k) {
                        for (int m = 0; m < xf; ++m) {
                            const long long X = dx + static_cast<long long>(x) * xf + m;
                            const long long Y = dy + static_cast<long long>(y) * yf + k;
                            if (want.in(X, Y))
                                want.at(X, Y) = src.p[static_cast<std::size_t>((sy + y) * src.w + sx + x)];
                        }
                    }
                }
            }
            vscreen_copy_area_rep(a.unit(), b.unit(), sx, sy, w, h, dx, dy, xf, yf);
        } else {
            // Without this guard w = 0 would give c = min(0, -1) = -1, the column left of the
            // rectangle, which may well lie inside the source.
            if (w > 0 && h > 0) {
                for (int j = 0; j < dh; ++j) {
                    for (int i = 0; i < dw; ++i) {
                        // Samples near the middle of each target pixel's share of the source,
                        // rounding down. The cap matters when w is 1: w / 2 is then 0, and the
                        // last target pixel would get dw / dw = 1, one past the rectangle.
                        const int c = std::min(((i + 1) * w - w / 2) / dw, w - 1);
                        const int r = std::min(((j + 1) * h - h / 2) / dh, h - 1);
                        if (src.in(sx + c, sy + r) && want.in(dx + i, dy + j)) {
                            want.at(dx + i, dy + j) =
                                src.p[static_cast<std::size_t>((sy + r) * src.w + sx + c)];
                        }
                    }
                }
            }
            vscreen_copy_area_ratio(a.unit(), b.unit(), sx, sy, w, h, dx, dy, dw, dh);
        }
        // Comparing the whole window also catches pixels written outside the rectangle. The
        // assertion ends the test at the first bad round, whose parameters the trace prints.
        ASSERT_EQ(pixels_of(b), want.p);
        ASSERT_EQ(pixels_of(a), src.p) << "the source is untouched";
    }
}

// Source and destination share one screen here, so a copy in the wrong order would read pixels it
// had already overwritten. The expected result is that of a copy through a separate buffer.
TEST(AreaCopies, OverlappingCopiesWithinOneScreenAreExact) {
    std::mt19937 rng(9);
    Screen s(16, 12);
    struct Move {
        int sx, sy, w, h, dx, dy;
    } moves[] = {
        {2, 3, 8, 5, 2, 2}, // one row lower
        {2, 3, 8, 5, 2, 4}, // one row higher: rows from the top down
        {2, 3, 8, 5, 4, 3}, // two pixels right in the same rows
        {2, 3, 8, 5, 1, 5}, {5, 5, 11, 7, 0, 0}, {0, 0, 16, 12, 3, 2},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << m.sx << "," << m.sy << " -> " << m.dx << "," << m.dy);
        randomise(s, rng);
        // Keeps the pixels as they were before the move, and every read below comes from it;
        // reading want instead would model the smearing this test must detect. It is not const
        // because Grid::at is a non-const member.
        Grid before = grid_of(s);
        Grid want = before;
        for (int y = 0; y < m.h; ++y) {
            for (int x = 0; x < m.w; ++x) {
                if (before.in(m.sx + x, m.sy + y) && want.in(m.dx + x, m.dy + y)) {
                    want.at(m.dx + x, m.dy + y) = before.at(m.sx + x, m.sy + y);
                }
            }
        }
        VscreenCopyArea(s.unit(), s.unit(), m.sx, m.sy, m.w, m.h, m.dx, m.dy);
        EXPECT_EQ(pixels_of(s), want.p);
    }
}

// The four pixel pairs each meet a different rule: an ordinary source, source class 254, source
// class 255, and a destination of class 11, which none of the merges may change.
TEST(Merges, ClassRulesAndBlends) {
    Screen src(4, 1);
    Screen dst(4, 1);
    // Blends round down: at 50 percent the first pair's red is (50 * 200 + 50 * 101) / 100 = 150
    // and its blue 127. merge1 blends class 255 like an ordinary colour, whereas merge3 scales the
    // destination by 180 / 256, turning 255, 100, 7 into 179, 70, 4.
    const std::uint32_t s[4] = {px(20, 101, 0, 255), px(254, 1, 2, 3), px(255, 0, 0, 0), px(30, 9, 9, 9)};
    const std::uint32_t d[4] = {px(12, 200, 100, 0), px(12, 5, 5, 5), px(12, 255, 100, 7), px(11, 1, 1, 1)};
    struct Case {
        const char* what;
        int op;
        std::uint32_t percent;
        std::uint32_t want[4];
    } cases[] = {
        {"merge1 50", 1, 50, {px(12, 150, 50, 127), px(12, 5, 5, 5), px(12, 127, 50, 3), px(11, 1, 1, 1)}},
        {"merge1 150 acts as 100",
         1,
         150,
         {px(12, 101, 0, 255), px(12, 5, 5, 5), px(12, 0, 0, 0), px(11, 1, 1, 1)}},
        {"merge1 -1 acts as 100",
         1,
         static_cast<std::uint32_t>(-1),
         {px(12, 101, 0, 255), px(12, 5, 5, 5), px(12, 0, 0, 0), px(11, 1, 1, 1)}},
        {"merge1 0 keeps dst", 1, 0, {d[0], d[1], d[2], d[3]}},
        {"merge3 darkens on 255", 3, 0, {s[0], d[1], px(12, 179, 70, 4), d[3]}},
        {"merge3 nodark", 4, 0, {s[0], d[1], d[2], d[3]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A merge writes into dst, so both rows are restored before each case; otherwise a case
        // would start from the previous one's result.
        std::memcpy(src.info().pixels, s, sizeof s);
        std::memcpy(dst.info().pixels, d, sizeof d);
        if (c.op == 1) VscreenCopyAreaMerge1(src.unit(), dst.unit(), 4, 1, 0, 0, c.percent);
        if (c.op == 3) VscreenCopyAreaMerge3(src.unit(), dst.unit(), 4, 1, 0, 0);
        if (c.op == 4) VscreenCopyAreaMerge3NoDark(src.unit(), dst.unit(), 4, 1, 0, 0);
        EXPECT_EQ(pixels_of(dst), std::vector<std::uint32_t>(c.want, c.want + 4));
    }
}

TEST(Merges, SixteenBitMasksBlendPerField) {
    Screen src(1, 1);
    Screen dst(1, 1);
    XVisualInfo v{};
    v.depth = 16;
    v.red_mask = 0xF800;
    v.green_mask = 0x07E0;
    v.blue_mask = 0x001F;
    // The visual is set on the destination unit alone, and the expected fields below use its
    // masks.
    VscreenSetVisualInfo(dst.unit(), &v);
    src.at(0, 0) = 0x14000000u | 0xFFFF;
    dst.at(0, 0) = 0x20000000u | (10u << 11) | (20u << 5) | 3u;
    // At 25 percent red is 0.75 * 10 + 0.25 * 31 = 15.25, kept as 15; green is 30.75, kept as 30;
    // blue is exactly 10. The expected pixel is 0x20007BCA.
    VscreenCopyAreaMerge1(src.unit(), dst.unit(), 1, 1, 0, 0, 25);
    // Each field (q * d + p * s) / 100 under its mask, the class kept.
    const std::uint64_t r = (75u * (10u << 11) + 25u * 0xF800u) / 100u & 0xF800u;
    // The division comes before the mask, which cuts off the fraction: 98400 / 100 = 984 is 30.75
    // steps of 32, and the mask leaves 960. Unmasked, the remaining 24 would run into the blue
    // field.
    const std::uint64_t g = (75u * (20u << 5) + 25u * 0x07E0u) / 100u & 0x07E0u;
    const std::uint64_t b = (75u * 3u + 25u * 0x1Fu) / 100u & 0x1Fu;
    EXPECT_EQ(dst.at(0, 0), 0x20000000u | static_cast<std::uint32_t>(r | g | b));
}

TEST(Merges, RectanglesAreClipped) {
    std::mt19937 rng(3);
    Screen src(10, 10);
    Screen dst(8, 6);
    // In turn the 10x10 source overhangs the bottom, the left, and the right and top corner of the
    // 8x6 window, misses it entirely (columns -20 to -11), and touches it at the single pixel (7,
    // 5).
    for (const auto& [dx, dy] : {std::pair{0, -3}, {-4, 2}, {5, 4}, {-20, 0}, {7, 5}}) {
        randomise(src, rng);
        // Source class 0x40 and destination class 0x30 avoid the special classes, so merge3 must
        // replace whole words and clipping alone decides the result.
        for (std::uint32_t k = 0; k < 100; ++k)
            src.info().pixels[k] = 0x40000000u | (src.info().pixels[k] & 0xFFFFFF);
        for (std::uint32_t k = 0; k < 48; ++k) dst.info().pixels[k] = 0x30000000u | k;
        Grid want = grid_of(dst);
        const Grid s = grid_of(src);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                if (want.in(dx + x, dy + y))
                    want.at(dx + x, dy + y) = s.p[static_cast<std::size_t>(y * 10 + x)];
            }
        }
        VscreenCopyAreaMerge3(src.unit(), dst.unit(), 10, 10, dx, dy);
        EXPECT_EQ(pixels_of(dst), want.p) << dx << "," << dy;
        // merge1 needs the destination's original pixels again, as the merge3 call above has
        // overwritten them.
        for (std::uint32_t k = 0; k < 48; ++k) dst.info().pixels[k] = 0x30000000u | k;
        VscreenCopyAreaMerge1(src.unit(), dst.unit(), 10, 10, dx, dy, 100);
        // At 100 percent merge1 takes the source's colours but keeps the destination's class. The
        // merge3 expectation therefore serves again once class 0x30 is put back; pixels outside
        // the rectangle have it already.
        for (std::uint32_t k = 0; k < 48; ++k) want.p[k] = (want.p[k] & 0xFFFFFF) | 0x30000000u;
        EXPECT_EQ(pixels_of(dst), want.p) << dx << "," << dy;
    }
    // The worked case: destination y -3 and height 10 merges source rows 3
    // to 9 into destination rows 0 to 6.
    Screen tall(1, 10);
    Screen low(1, 7);
    // The low byte holds the row number, so each pixel of the result tells which source row it
    // came from.
    for (int y = 0; y < 10; ++y) tall.at(0, y) = 0x40000000u | static_cast<std::uint32_t>(y);
    for (int y = 0; y < 7; ++y) low.at(0, y) = 0x30000000u;
    VscreenCopyAreaMerge3NoDark(tall.unit(), low.unit(), 1, 10, 0, -3);
    for (int y = 0; y < 7; ++y) EXPECT_EQ(low.at(0, y), 0x40000000u | static_cast<std::uint32_t>(y + 3));
}

// The merges pixel by pixel as their rules read, on a copy of the screens:
// rows in increasing y, pixels in increasing x, each reading the pixels as
// they are at that moment (so a merge of a screen into itself reads what
// it wrote before).
std::uint32_t merged(int op, std::uint32_t s, std::uint32_t d, std::uint32_t percent, const XVisualInfo& v) {
    const std::uint32_t sc = s >> 24;
    // These two rules come before the choice of operation because they hold for all three: a
    // destination class up to 11 is protected, and source class 254 is transparent.
    if ((d >> 24) <= 11 || sc == 254) return d;
    const std::uint64_t masks[3] = {v.red_mask, v.green_mask, v.blue_mask};
    if (op == 1) {
        const std::uint64_t p = percent > 100 ? 100 : percent;
        std::uint64_t out = d & 0xFF000000u;
        // Fields are blended in place, without shifting them down. Red 200 and 101 at 50 percent
        // give 150.5 << 16, whose half would land in the green byte if the mask did not remove it.
        // Bits below the class that no mask covers come out as zero.
        for (const std::uint64_t m : masks) out |= ((100 - p) * (d & m) + p * (s & m)) / 100 & m;
        return static_cast<std::uint32_t>(out);
    }
    // Class 254 has already returned, so any class but 255 replaces the whole word, class
    // included.
    if (sc != 255) return s;
    if (op == 4) return d;
    std::uint64_t out = d & 0xFF000000u;
    for (const std::uint64_t m : masks) out |= (d & m) * 180 / 256 & m;
    return static_cast<std::uint32_t>(out);
}

// The merges of random pixels against merged(), the first through merge1.
template <typename Merge1>
void check_random_merges(Merge1 merge1) {
    // The generator is local and its seed fixed, so every caller, and thus every blend form, is
    // tested on the same sequence of rounds.
    std::mt19937 rng(17);
    // Classes at the edges of the rules, and any other.
    const std::uint32_t classes[] = {0, 1, 11, 12, 13, 20, 128, 251, 253, 254, 255};
    const auto pixel = [&] {
        // About a quarter of the pixels take any class at random; the rest come from the list, so
        // the edges 11/12 and 253/254/255 turn up often.
        const std::uint32_t c = rng() % 4 == 0 ? rng() >> 24 : classes[rng() % std::size(classes)];
        return c << 24 | (rng() & 0xFFFFFF);
    };
    struct Masks {
        unsigned long r, g, b;
    } visuals[] = {
        {0xFF0000, 0xFF00, 0xFF}, // the default: the fast row blend
        {0xFF, 0xFF00, 0xFF0000}, // bytes the other way round
        {0xF800, 0x07E0, 0x001F}, // 5-6-5
        {0xFF00, 0xFF0000, 0x3F}, // not all whole bytes
        {0xFF0000, 0xFF00, 0},    // one field missing
    };
    const std::uint32_t percents[] = {0, 1, 33, 50, 99, 100, 101, 255, 0xFFFFFFFFu};
    Screen a(41, 7);
    Screen b(37, 9);
    // The visual, the same-screen choice, the operation and the source of the percentage repeat
    // every 5, 7, 3 and 2 rounds. These share no factor, so 210 rounds go through every
    // combination and 600 meet each at least twice.
    for (int round = 0; round < 600; ++round) {
        const Masks& mk = visuals[round % std::size(visuals)];
        XVisualInfo v{};
        v.depth = 24;
        v.red_mask = mk.r;
        v.green_mask = mk.g;
        v.blue_mask = mk.b;
        const bool same = round % 7 == 3;
        const Screen& src = a;
        const Screen& dst = same ? a : b;
        VscreenSetVisualInfo(dst.unit(), &v);
        for (const Screen* s : {&a, &b}) {
            for (std::uint32_t k = 0; k < s->info().width * s->info().height; ++k)
                s->info().pixels[k] = pixel();
        }
        const int op = round % 3 == 0 ? 1 : (round % 3 == 1 ? 3 : 4);
        const std::uint32_t percent = round % 2 == 0 ? percents[rng() % std::size(percents)] : rng() % 120;
        // Sizes go up to 45x10, beyond both windows (41x7 and 37x9), and offsets start at -10 and
        // -3, so the rectangles get clipped at the source's as well as the destination's edges.
        const int w = 1 + static_cast<int>(rng() % 45);
        const int h = 1 + static_cast<int>(rng() % 10);
        const int dx = static_cast<int>(rng() % 50) - 10;
        const int dy = static_cast<int>(rng() % 14) - 3;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " op " << op << " " << w << "x" << h << " at " << dx << "," << dy
                     << " percent " << percent << (same ? " same screen" : ""));
        Grid s_want = grid_of(src);
        Grid d_want = grid_of(dst);
        // A reference, not a copy: when a screen is merged into itself, writes to target must show
        // up in later reads of s_want. With dx = 1 and dy = 0, pixel 2 then merges with the new
        // pixel 1.
        Grid& target = same ? s_want : d_want;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (!s_want.in(x, y) || !target.in(dx + x, dy + y)) continue;
                std::uint32_t& d = target.at(dx + x, dy + y);
                d = merged(op, s_want.at(x, y), d, percent, v);
            }
        }
        // The passed-in merge1 is used for operation 1 alone; operations 3 and 4 go through the
        // public entries whichever form is being tested.
        if (op == 1) merge1(src.unit(), dst.unit(), w, h, dx, dy, percent);
        if (op == 3) VscreenCopyAreaMerge3(src.unit(), dst.unit(), w, h, dx, dy);
        if (op == 4) VscreenCopyAreaMerge3NoDark(src.unit(), dst.unit(), w, h, dx, dy);
        ASSERT_EQ(pixels_of(dst), target.p);
        // On a shared screen the source is the target, which the assertion above has already
        // compared.
        if (!same) {
            ASSERT_EQ(pixels_of(src), s_want.p) << "the source is untouched";
        }
    }
}

TEST(Merges, RandomPixelsOfEveryClassFollowThePlainRules) {
    check_random_merges(VscreenCopyAreaMerge1);
}

// The public entry runs the widest form; each narrower one must hold too,
// being what a processor without the wider forms runs.
using BlendForms = vstest::FormTest;

TEST_P(BlendForms, RandomPixelsOfEveryClassFollowThePlainRules) {
    const Kernel form = GetParam();
    // The lambda fixes the form and leaves the parameter list of the public entry, which is how
    // check_random_merges calls it.
    check_random_merges([form](int src, int dst, int w, int h, int dx, int dy, std::uint32_t percent) {
        zarn::vscreen::detail::copy_area_merge1(form, src, dst, w, h, dx, dy, percent);
    });
}

INSTANTIATE_TEST_SUITE_P(Each, BlendForms, testing::ValuesIn(zarn::vscreen::detail::kBlendKernels),
                         vstest::form_name);

TEST(Zoom, RepeatFactorsAndLimits) {
    Screen src(2000, 2);
    Screen dst(5000, 4);
    for (std::uint32_t k = 0; k < 4000; ++k) src.info().pixels[k] = k + 1;
    // 2000 pixels at factor 3 would need 6000 columns, but the destination has 5000. The expected
    // rows stop after 1666 whole blocks, 4998 columns. Column 4997 closes block 1665, whose value
    // is 1666 since the source counts from 1; with yf = 2, rows 2 and 3 show source row 1.
    vscreen_copy_area_rep(src.unit(), dst.unit(), 0, 0, 2000, 2, 0, 0, 3, 2);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(dst.at(4997, y), static_cast<std::uint32_t>((y / 2) * 2000 + 1666)) << "1666 source pixels";
        EXPECT_EQ(dst.at(4998, y), 0u) << "rows of 4998 pixels";
    }
    Messages messages;
    const auto before = pixels_of(dst);
    // Each of the three calls has one value out of range: a column factor of 0, a row factor of
    // 101 and a target width of 5001. Each must raise its own message and draw nothing.
    vscreen_copy_area_rep(src.unit(), dst.unit(), 0, 0, 10, 1, 0, 0, 0, 1);
    vscreen_copy_area_rep(src.unit(), dst.unit(), 0, 0, 10, 1, 0, 0, 1, 101);
    vscreen_copy_area_ratio(src.unit(), dst.unit(), 0, 0, 10, 1, 0, 0, 5001, 1);
    EXPECT_EQ(messages.codes(),
              (std::vector<std::uint32_t>{vstest::kBadRepeat, vstest::kBadRepeat, vstest::kBadRepeat}));
    EXPECT_EQ(pixels_of(dst), before);
}

TEST(Zoom, RatioWorkedCases) {
    Screen src(4, 3);
    Screen dst(6, 2);
    for (std::uint32_t k = 0; k < 12; ++k) src.info().pixels[k] = k;
    vscreen_copy_area_ratio(src.unit(), dst.unit(), 0, 0, 4, 3, 0, 0, 6, 2);
    // For w = 4 and dw = 6 the column is ((i + 1) * 4 - 2) / 6, that is 2, 6, 10, 14, 18, 22 over
    // 6. The rows are ((j + 1) * 3 - 1) / 2 = 1 and 2, so source row 0 is not sampled.
    const std::uint32_t cols[6] = {0, 1, 1, 2, 3, 3};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(dst.at(i, j), (j + 1) * 4 + cols[i]) << i << "," << j;
    }
    Screen wide(10, 1);
    Screen four(4, 1);
    for (std::uint32_t k = 0; k < 10; ++k) wide.info().pixels[k] = k;
    // Shrinking 10 columns to 4 samples (10 - 5) / 4 = 1, then 15 / 4 = 3, 25 / 4 = 6 and 35 / 4 =
    // 8.
    vscreen_copy_area_ratio(wide.unit(), four.unit(), 0, 0, 10, 1, 0, 0, 4, 1);
    EXPECT_EQ(pixels_of(four), (std::vector<std::uint32_t>{1, 3, 6, 8}));
}

TEST(Zoom, ExpandPixels) {
    const std::uint32_t in[3] = {7, 8, 9};
    std::uint32_t out[10];
    std::fill(std::begin(out), std::end(out), 0xEE);
    // The third argument counts the extra copies: -1 writes nothing, 0 writes each pixel once and
    // 2 writes it three times. The 0xEE after the last expected pixel shows that writing stopped
    // there.
    vscreen_expand_pixels(in, 3, -1, out);
    EXPECT_EQ(out[0], 0xEEu);
    vscreen_expand_pixels(in, 3, 0, out);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 4), (std::vector<std::uint32_t>{7, 8, 9, 0xEE}));
    vscreen_expand_pixels(in, 3, 2, out);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 10),
              (std::vector<std::uint32_t>{7, 7, 7, 8, 8, 8, 9, 9, 9, 0xEE}));
}

// Checks one vscreen_expand_image call against the plain rule that target pixel (X, Y) shows
// source pixel (ox + X / f, oy + Y / f). Pixel is the type of the buffer elements and bits the
// depth passed to the call.
template <typename Pixel>
void expand_case(int bits, int factor, int ox, int oy, int src_w, int src_h, int dst_w, int dst_h) {
    std::vector<Pixel> src(static_cast<std::size_t>(src_w * src_h));
    // Values start at 1 and the largest source below has 42 pixels, so they are distinct and
    // cannot be mistaken for the filler 0xEE.
    for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<Pixel>(k + 1);
    // The 8 extra elements lie behind the target block and must still hold the filler afterwards,
    // which exposes a write past its end.
    std::vector<Pixel> dst(static_cast<std::size_t>(dst_w * dst_h) + 8, static_cast<Pixel>(0xEE));
    vscreen_expand_image(src.data(), src_w, src_h, dst.data(), dst_w, dst_h, ox, oy, factor, bits);
    // Factors outside 1 to 5 are clamped, not refused: 7 acts as 5 and 0 as 1.
    const int f = std::clamp(factor, 1, 5);
    const bool nothing = ox < 0 || oy < 0 || ox >= src_w || oy >= src_h;
    // What remains of the source beyond the origin, enlarged, may fall short of the target. A 4x4
    // source from (1, 1) at factor 5 fills 15 of 20 columns, and the others keep their old
    // content.
    const int cols = nothing ? 0 : std::min((src_w - ox) * f, dst_w);
    const int rows = nothing ? 0 : std::min((src_h - oy) * f, dst_h);
    for (int Y = 0; Y < dst_h; ++Y) {
        for (int X = 0; X < dst_w; ++X) {
            const Pixel want = X < cols && Y < rows
                                   ? src[static_cast<std::size_t>((oy + Y / f) * src_w + ox + X / f)]
                                   : static_cast<Pixel>(0xEE);
            ASSERT_EQ(dst[static_cast<std::size_t>(Y * dst_w + X)], want) << X << "," << Y;
        }
    }
    for (std::size_t k = static_cast<std::size_t>(dst_w * dst_h); k < dst.size(); ++k) {
        ASSERT_EQ(dst[k], static_cast<Pixel>(0xEE)) << "past the block";
    }
}

// Besides ordinary enlargements, the cases cover origins just past the source's right and top
// edges, negative origins, clamped factors, and targets both smaller and larger than the enlarged
// source.
TEST(Zoom, ExpandImage) {
    struct Case {
        int factor, ox, oy, src_w, src_h, dst_w, dst_h;
    } cases[] = {
        {3, 0, 0, 5, 4, 8, 7},  {7, 1, 1, 4, 4, 20, 20}, {0, 2, 1, 6, 5, 6, 5},
        {2, 5, 0, 5, 3, 9, 9},  {2, 0, 3, 5, 3, 9, 9},   {4, 3, 2, 7, 6, 11, 3},
        {1, -1, 0, 5, 5, 5, 5}, {5, 0, -2, 5, 5, 5, 5},  {3, 4, 4, 5, 5, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << " origin " << c.ox << "," << c.oy);
        expand_case<std::uint8_t>(8, c.factor, c.ox, c.oy, c.src_w, c.src_h, c.dst_w, c.dst_h);
        // Depth 24 is run on one-byte elements and must give the same result as depth 8.
        expand_case<std::uint8_t>(24, c.factor, c.ox, c.oy, c.src_w, c.src_h, c.dst_w, c.dst_h);
        expand_case<std::uint16_t>(16, c.factor, c.ox, c.oy, c.src_w, c.src_h, c.dst_w, c.dst_h);
        expand_case<std::uint32_t>(32, c.factor, c.ox, c.oy, c.src_w, c.src_h, c.dst_w, c.dst_h);
    }
}

TEST(AreaCopies, InvalidUnitsAndEmptySizes) {
    Screen s(4, 4);
    Messages messages;
    // The invalid unit is the source in the first call and the destination in the second; each
    // call must report it exactly once.
    VscreenCopyArea(99, s.unit(), 0, 0, 1, 1, 0, 0);
    VscreenCopyAreaMerge1(s.unit(), 1, 1, 1, 0, 0, 50);
    EXPECT_EQ(messages.codes(), (std::vector<std::uint32_t>{vstest::kNoUnit, vstest::kNoUnit}));
    // Drops the two expected messages, so that the emptiness check below sees just the calls that
    // follow.
    messages.clear();
    const auto before = pixels_of(s);
    VscreenCopyArea(s.unit(), s.unit(), 0, 0, 0, 4, 1, 1);
    // The factor 200 here and the height 9999 below stand next to an empty size, so the calls must
    // return without a message instead of complaining about them.
    vscreen_copy_area_rep(s.unit(), s.unit(), 0, 0, 4, -1, 0, 0, 200, 1);
    vscreen_copy_area_ratio(s.unit(), s.unit(), 0, 0, 4, 4, 0, 0, 0, 9999);
    EXPECT_TRUE(messages.codes().empty()) << "sizes are checked before the factors";
    EXPECT_EQ(pixels_of(s), before);
}

} // namespace
