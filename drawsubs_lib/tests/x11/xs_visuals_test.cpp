// Visuals, colours and images against private X servers of depth 8
// (PseudoColor), 16 and 24: the choice against the visuals xdpyinfo lists,
// standard colormaps made by xstdcmap, the nearest colour against Python,
// image pixels and byte order, and one colour request a used index.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"
#include "zarn/test/xvfb.hpp"

// Xlib's macros (None, Bool) come after GoogleTest's headers.
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>

#include "xs_visuals.h"

namespace {

// What the library asks of Xlib, seen from here: every colour request and
// every image made, with a failing allocation and a forced byte order.
struct XSpy {
    // Counts every call that reaches the interposed XAllocColor, including calls the tests make
    // themselves, so counts are checked before a test asks for colours of its own.
    int alloc_calls = 0;
    // Holds each colour as it was asked for, copied before Xlib can change the structure.
    std::vector<XColor> requested;
    bool fail_alloc = false;
    // Xlib defines LSBFirst as 0 and MSBFirst as 1, so a negative value can mean "leave the
    // image's own order".
    int force_byte_order = -1;
} spy;

} // namespace

// This definition takes the place of Xlib's for callers whose symbol lookup finds the test program
// first, and passes the request on unless the spy is told to fail it.
extern "C" Status XAllocColor(Display* d, Colormap c, XColor* colour) {
    using Fn = Status (*)(Display*, Colormap, XColor*);
    // RTLD_NEXT searches the objects after this one. Looking the name up in the default order
    // could find this function again and recurse without end.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XAllocColor"));
    ++spy.alloc_calls;
    // The copy has to come before the real call, which overwrites the red, green and blue fields
    // with the values the server granted. It also comes before the forced failure, so refused
    // requests are recorded too.
    spy.requested.push_back(*colour);
    if (spy.fail_alloc) return 0;
    return real(d, c, colour);
}

extern "C" XImage* XCreateImage(Display* d, Visual* v, unsigned depth, int format, int offset, char* data,
                                unsigned width, unsigned height, int pad, int bytes_per_line) {
    using Fn = XImage* (*)(Display*, Visual*, unsigned, int, int, char*, unsigned, unsigned, int, int);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XCreateImage"));
    XImage* image = real(d, v, depth, format, offset, data, width, height, pad, bytes_per_line);
    // The order is changed only once Xlib has built the image, so whoever fills it afterwards sees
    // the forced order. A null result is handed back untouched.
    if (image != nullptr && spy.force_byte_order >= 0) image->byte_order = spy.force_byte_order;
    return image;
}

namespace {

using zarn::test::python_lines;
using zarn::test::run_program;

TEST(XsPlain, DepthsClassesAndByteSwaps) {
    // The values sit on both sides of each step: 8 still gives 8 bits and 9 gives 16, while 16
    // still gives 16 and 17 gives 32. Depth 0 falls in the lowest group.
    const unsigned depths[] = {0, 8, 9, 16, 17, 24, 32};
    const int images[] = {8, 8, 16, 16, 32, 32, 32};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(XsImageDepthFromVisualDepth(depths[i]), images[i]) << depths[i];
    // These are StaticGray, StaticColor and TrueColor. The next line takes the writable classes,
    // plus 6 and -1, which lie outside the X classes; 6 shows that being even is not enough.
    for (const int c : {0, 2, 4}) EXPECT_TRUE(XsReadOnlyMap(c)) << c;
    for (const int c : {1, 3, 5, 6, -1}) EXPECT_FALSE(XsReadOnlyMap(c)) << c;

    // Compares memory, not word values: on a little-endian host 0x04030201 lies as 01 02 03 04,
    // and the expected strings are written for that layout.
    const auto bytes = [](const std::vector<std::uint32_t>& v) {
        std::string s(reinterpret_cast<const char*>(v.data()), v.size() * 4);
        return s;
    };
    const std::vector<std::uint32_t> start = {0x04030201u, 0x08070605u};
    struct Case {
        unsigned depth, swap;
        int count;
        const char* want;
    };
    // The count is in 32-bit words at either depth: at depth 16 a count of 2 swaps four byte
    // pairs, at depth 24 it reverses two groups of four. With a count of 1 the second word must
    // stay as it was. Depth 8, a zero swap flag and a zero count each change nothing.
    const Case cases[] = {
        {16, 1, 2, "\x02\x01\x03\x04\x06\x05\x07\x08"}, {24, 1, 2, "\x04\x03\x02\x01\x08\x07\x06\x05"},
        {24, 1, 1, "\x04\x03\x02\x01\x05\x06\x07\x08"}, {24, 0, 2, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {8, 1, 2, "\x01\x02\x03\x04\x05\x06\x07\x08"},  {16, 1, 0, "\x01\x02\x03\x04\x05\x06\x07\x08"},
    };
    for (const Case& k : cases) {
        std::vector<std::uint32_t> v = start;
        XsFixColorArrayNew(k.depth, k.swap, v.data(), k.count);
        EXPECT_EQ(bytes(v), std::string(k.want, 8)) << k.depth << " " << k.swap << " " << k.count;
    }
}

TEST(XsPlain, NearestColourAgreesWithPython) {
    std::vector<color_def> table;
    // A fixed seed gives the same colours on every run, so a failing index can be reproduced.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of a generator modulo a power of
        // two repeat after short periods.
        return static_cast<std::uint8_t>((seed >> 16) & 0xff);
    };
    // Braced initialisers are evaluated left to right, so the three calls fill the components in a
    // fixed order.
    for (int i = 0; i < 40; ++i) table.push_back({next(), next(), next(), 0});
    table.push_back(table[7]); // an equal entry after an exact match
    std::vector<color_def> sought;
    for (int i = 0; i < 30; ++i) sought.push_back({next(), next(), next(), 0});
    // This colour is in the table at both 7 and 40, at distance 0 each time, so it checks that the
    // lower index is returned.
    sought.push_back(table[7]);
    std::ostringstream script;
    script << "t = [";
    // The unary plus promotes each component to int, so a byte-sized member is printed as digits
    // and not as a character.
    for (const color_def& c : table) script << "(" << +c.ired << "," << +c.igreen << "," << +c.iblue << "),";
    script << "]\ns = [";
    for (const color_def& c : sought) script << "(" << +c.ired << "," << +c.igreen << "," << +c.iblue << "),";
    // Computes the squared distance with weights 3, 4 and 2 for red, green and blue. Python's
    // index returns the first position holding the minimum, which is the tie rule the library is
    // held to.
    script << "]\nfor r, g, b in s:\n"
              "    d = [3 * (e[0] - r) ** 2 + 4 * (e[1] - g) ** 2 + 2 * (e[2] - b) ** 2 for e in t]\n"
              "    print(d.index(min(d)))\n";
    const auto want = python_lines(script.str());
    // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(want.size(), sought.size());
    for (std::size_t i = 0; i < sought.size(); ++i)
        EXPECT_EQ(XsFindNearestColor(&sought[i], table.data(), static_cast<int>(table.size())),
                  std::stoi(want[i]))
            << i;
    // Ties go to the lower index; an empty table gives 0.
    const color_def tie[2] = {{10, 0, 0, 0}, {0, 0, 10, 0}};
    const color_def mid = {5, 0, 6, 0}; // 3*25+2*36 = 147 against 3*25+2*16 = 107: the second
    EXPECT_EQ(XsFindNearestColor(&mid, tie, 2), 1);
    // Both entries are one step of red away from the sought colour, a distance of 3 each, so the
    // first has to win.
    const color_def even[2] = {{2, 0, 0, 0}, {0, 0, 0, 0}};
    const color_def one = {1, 0, 0, 0};
    EXPECT_EQ(XsFindNearestColor(&one, even, 2), 0);
    EXPECT_EQ(XsFindNearestColor(&one, even, 0), 0);
}

struct ListedVisual {
    unsigned long id;
    int cls;
    int depth;
};

// The visuals of screen 0 as xdpyinfo lists them, and the default's id.
std::vector<ListedVisual> xdpyinfo_visuals(const std::string& display, unsigned long& default_id) {
    const auto r = run_program({DRAWSUBS_XDPYINFO, "-display", display});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ListedVisual> out;
    std::istringstream in(r.out);
    // The position of a name is its X class number, from StaticGray at 0 to DirectColor at 5, so
    // the loop index can be stored as the class.
    const char* const names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                 "PseudoColor", "TrueColor", "DirectColor"};
    // Each line is tried against all the patterns. The leading blank in a pattern skips any
    // indentation, and a visual's class and depth lines are credited to the last id seen.
    for (std::string line; std::getline(in, line);) {
        unsigned long id = 0;
        char word[32] = {};
        int depth = 0;
        if (std::sscanf(line.c_str(), " default visual id: %lx", &id) == 1) default_id = id;
        // A new visual starts with class -1, which expected_choice passes over if no known class
        // name follows. The default visual's line does not match here, because the word "default"
        // comes before "visual id".
        if (std::sscanf(line.c_str(), " visual id: %lx", &id) == 1) out.push_back({id, -1, 0});
        // The check for an empty list is needed because back() on an empty vector is undefined.
        // The width of 31 leaves room for the terminating null in word.
        if (!out.empty() && std::sscanf(line.c_str(), " class: %31s", word) == 1)
            for (int c = 0; c < 6; ++c)
                if (std::strcmp(word, names[c]) == 0) out.back().cls = c;
        if (!out.empty() && std::sscanf(line.c_str(), " depth: %d planes", &depth) == 1)
            out.back().depth = depth;
        // Visuals of later screens would otherwise be mixed into the list.
        if (line.rfind("screen #1", 0) == 0) break;
    }
    return out;
}

// The rules, written out again over the listed visuals.
unsigned long expected_choice(const std::vector<ListedVisual>& list, int max_depth,
                              unsigned long default_id) {
    const ListedVisual* best = nullptr;
    // A limit of 0 skips the search, so the default is the answer whatever the server offers.
    if (max_depth != 0) {
        for (const ListedVisual& v : list) {
            // Only the read-only classes StaticGray, StaticColor and TrueColor can be chosen, and
            // only up to the depth limit.
            if (!(v.cls == 0 || v.cls == 2 || v.cls == 4) || v.depth > max_depth) continue;
            // A deeper visual wins outright. At equal depth TrueColor replaces whatever is held,
            // even another TrueColor, so the last one listed is kept; StaticColor replaces only
            // StaticGray, so of equal StaticColors the first is kept.
            if (best == nullptr || v.depth > best->depth ||
                (v.depth == best->depth && (v.cls == 4 || (v.cls == 2 && best->cls == 0))))
                best = &v;
        }
    }
    return best ? best->id : default_id;
}

template <int Depth>
class XsServer : public zarn::test::XvfbSuite<Depth, 64, 64> {
protected:
    void SetUp() override {
        zarn::test::XvfbSuite<Depth, 64, 64>::SetUp();
        // The base class can skip the test, and then there is no server to open a display on.
        if (this->IsSkipped()) return;
        d_ = XOpenDisplay(this->display().c_str());
        ASSERT_NE(d_, nullptr);
        // The spy is global and outlives a test, so it is cleared here and again in TearDown; a
        // forced failure or byte order must not leak into the next test.
        spy = XSpy{};
    }
    void TearDown() override {
        spy = XSpy{};
        // GoogleTest runs TearDown even after a skip or a fatal failure in SetUp, when the display
        // may still be null.
        if (d_ != nullptr) XCloseDisplay(d_);
    }

    void choice_follows_xdpyinfo() {
        unsigned long default_id = 0;
        const auto listed = xdpyinfo_visuals(this->display(), default_id);
        ASSERT_FALSE(listed.empty());
        for (const int max : {0, 1, 8, 15, 16, 24, 32}) {
            Colormap cmap = 0;
            XVisualInfo info{};
            Visual* v = XsGetDesiredVisual(d_, max, &cmap, &info);
            ASSERT_NE(v, nullptr);
            const unsigned long want = expected_choice(listed, max, default_id);
            EXPECT_EQ(XVisualIDFromVisual(v), want) << "max depth " << max;
            EXPECT_EQ(info.visualid, want);
            EXPECT_EQ(info.visual, v);
            // Passing 0 as the default id makes expected_choice return 0 when no visual qualifies,
            // since 0 is not a valid id. That separates falling back to the default visual, which
            // goes with the default colormap, from choosing the same visual by the rules, which
            // has to come with another colormap.
            if (want == default_id && (max == 0 || expected_choice(listed, max, 0) == 0))
                EXPECT_EQ(cmap, DefaultColormap(d_, DefaultScreen(d_))) << max;
            else
                EXPECT_NE(cmap, DefaultColormap(d_, DefaultScreen(d_))) << max;
        }
    }

    // A 3 x 2 picture of three indexes, one of them white.
    void image_of_picture(int want_bits) {
        // Indexes 1, 2 and 9 fill six pixels, with repeats both side by side and on separate rows.
        static unsigned char pixels[6] = {1, 2, 2, 1, 9, 1};
        PICINFO pic{};
        pic.pixels = pixels;
        pic.width = 3;
        pic.height = 2;
        pic.palette[1][0] = 255, pic.palette[1][1] = 255, pic.palette[1][2] = 255;
        pic.palette[2][0] = 255;
        pic.palette[9][2] = 128;
        XImage* image = nullptr;
        XsCreateAndFillImage(d_, &pic, &image);
        ASSERT_NE(image, nullptr);
        // One request per distinct index, not per pixel. This has to be checked before the loop
        // below, whose own XAllocColor calls are counted as well.
        EXPECT_EQ(spy.alloc_calls, 3);
        ASSERT_FALSE(spy.requested.empty());
        // The first pixel has index 1, and its component 255 shifted left by 8 is 65280.
        EXPECT_EQ(spy.requested[0].red, 65280);
        EXPECT_EQ(spy.requested[0].blue, 65280);
        // Rows carry no padding: three pixels take 3 bytes at 8 bits, 6 at 16 and 12 at 32.
        EXPECT_EQ(image->bytes_per_line, 3 * want_bits / 8);
        EXPECT_EQ(image->depth, DefaultDepth(d_, DefaultScreen(d_)));
        const Colormap cmap = DefaultColormap(d_, DefaultScreen(d_));
        for (int i = 0; i < 6; ++i) {
            XColor c{};
            c.red = static_cast<unsigned short>(pic.palette[pixels[i]][0] << 8);
            c.green = static_cast<unsigned short>(pic.palette[pixels[i]][1] << 8);
            c.blue = static_cast<unsigned short>(pic.palette[pixels[i]][2] << 8);
            c.flags = DoRed | DoGreen | DoBlue;
            // Asking again for the same colour in the same colormap yields the pixel value already
            // allocated for it, so the result can be compared with what the image holds.
            ASSERT_NE(XAllocColor(d_, cmap, &c), 0);
            // The index runs along rows of three: 4 is column 1 of row 1, the pixel with index 9.
            EXPECT_EQ(XGetPixel(image, i % 3, i / 3), c.pixel) << i;
        }
        // A second picture replaces the first (its destroy frees it).
        XsCreateAndFillImage(d_, &pic, &image);
        ASSERT_NE(image, nullptr);
        XDestroyImage(image);
    }

    Display* d_ = nullptr;
};

class XsDepth8 : public XsServer<8> {};
class XsDepth16 : public XsServer<16> {};
class XsDepth24 : public XsServer<24> {};

TEST_F(XsDepth8, ChoiceFollowsXdpyinfo) {
    choice_follows_xdpyinfo();
}
TEST_F(XsDepth16, ChoiceFollowsXdpyinfo) {
    choice_follows_xdpyinfo();
}
TEST_F(XsDepth24, ChoiceFollowsXdpyinfo) {
    choice_follows_xdpyinfo();
}

TEST_F(XsDepth8, PseudoColorImageAndWhite) {
    image_of_picture(8);
    Colormap cmap = 0;
    XVisualInfo info{};
    // A limit of 0 selects the default visual, which on this server is PseudoColor.
    XsGetDesiredVisual(d_, 0, &cmap, &info);
    ASSERT_EQ(info.c_class, PseudoColor);
    // Clears the requests made for the picture, so that the count below covers only the white and
    // black lookups.
    spy = XSpy{};
    EXPECT_EQ(XsWhitePixel(d_, cmap, &info), XWhitePixel(d_, info.screen));
    EXPECT_EQ(XsBlackPixel(d_, cmap, &info), XBlackPixel(d_, info.screen));
    EXPECT_EQ(spy.alloc_calls, 0); // writable cells: the screen's own pixels
}

TEST_F(XsDepth16, ImageByteOrderBothWays) {
    image_of_picture(16);
    static unsigned char red[1] = {0};
    PICINFO pic{};
    pic.pixels = red;
    pic.width = 1;
    pic.height = 1;
    pic.palette[0][0] = 255; // 0xf800 in 5-6-5
    for (const int order : {LSBFirst, MSBFirst}) {
        // Set before the image is created, because the spy applies it inside XCreateImage.
        spy.force_byte_order = order;
        XImage* image = nullptr;
        XsCreateAndFillImage(d_, &pic, &image);
        ASSERT_NE(image, nullptr);
        const auto* b = reinterpret_cast<const unsigned char*>(image->data);
        if (order == MSBFirst) {
            EXPECT_EQ(b[0], 0xf8);
            EXPECT_EQ(b[1], 0x00);
        } else {
            EXPECT_EQ(b[0], 0x00);
            EXPECT_EQ(b[1], 0xf8);
        }
        XDestroyImage(image);
    }
}

TEST_F(XsDepth24, ImagesAtThirtyTwoBitsAndTheirLimits) {
    image_of_picture(32);
    static unsigned char same[64];
    std::memset(same, 5, sizeof same);
    PICINFO pic{};
    pic.pixels = same;
    pic.width = 8;
    pic.height = 8;
    pic.palette[5][0] = 255; // 0xff0000
    for (const int order : {LSBFirst, MSBFirst}) {
        spy = XSpy{};
        spy.force_byte_order = order;
        XImage* image = nullptr;
        XsCreateAndFillImage(d_, &pic, &image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(spy.alloc_calls, 1); // one index in every pixel
        const auto* b = reinterpret_cast<const unsigned char*>(image->data);
        // The pixel 0x00ff0000 has its red byte third when the lowest byte comes first, and second
        // when the highest does.
        const unsigned char lsb[4] = {0, 0, 0xff, 0}, msb[4] = {0, 0xff, 0, 0};
        // Pixel 9 is column 1 of row 1, at byte 36 with rows of 32 bytes, so a wrong row length or
        // a fill that stops after the first row shows up.
        EXPECT_EQ(std::memcmp(b + 4 * 9, order == MSBFirst ? msb : lsb, 4), 0);
        XDestroyImage(image);
    }
    // No pixels: an image, no colour asked.
    spy = XSpy{};
    pic.height = 0;
    XImage* empty = nullptr;
    XsCreateAndFillImage(d_, &pic, &empty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(spy.alloc_calls, 0);
    // A negative size or one whose bytes do not fit: no image, no request.
    for (const auto& [w, h] :
         {std::pair{-1, 4}, std::pair{4, -1}, std::pair{0x7fffffff, 2}, std::pair{0x20000000, 0x20000000}}) {
        // The last two sizes overflow a 32-bit signed byte count: 0x20000000 pixels of 4 bytes
        // already make a row of 2^31 bytes, one more than an int can hold.
        pic.width = w;
        pic.height = h;
        XsCreateAndFillImage(d_, &pic, &empty);
        EXPECT_EQ(empty, nullptr) << w << "x" << h;
        EXPECT_EQ(spy.alloc_calls, 0);
    }
}

TEST_F(XsDepth24, FailedAllocationGivesBlackAndIsReported) {
    Colormap cmap = 0;
    XVisualInfo info{};
    XsGetDesiredVisual(d_, 24, &cmap, &info);
    ASSERT_EQ(info.c_class, TrueColor);
    // On TrueColor, white is every bit of the three masks set, and black is 0.
    EXPECT_EQ(XsWhitePixel(d_, cmap, &info), 0xffffffu & (info.red_mask | info.green_mask | info.blue_mask));
    EXPECT_EQ(XsBlackPixel(d_, cmap, &info), 0u);
    // The last request recorded is the one for black, which shows that on a read-only map black is
    // asked for as a colour and not taken from the screen.
    EXPECT_EQ(spy.requested.back().red, 0);
    // Switched on only after the successful lookups above; from here every request is counted,
    // recorded and refused.
    spy.fail_alloc = true;
    static unsigned char px[2] = {3, 4};
    PICINFO pic{};
    pic.pixels = px;
    pic.width = 2;
    pic.height = 1;
    pic.palette[3][1] = 200;
    XImage* image = nullptr;
    // The capture spans both calls, since the image and the white lookup each report their own
    // failure.
    testing::internal::CaptureStderr();
    XsCreateAndFillImage(d_, &pic, &image);
    const std::uint32_t white = XsWhitePixel(d_, cmap, &info);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(image, nullptr);
    // Index 3 asked for green 200, so black here is the fallback and not the requested colour.
    EXPECT_EQ(XGetPixel(image, 0, 0), XBlackPixel(d_, DefaultScreen(d_)));
    EXPECT_EQ(XGetPixel(image, 1, 0), XBlackPixel(d_, DefaultScreen(d_)));
    EXPECT_EQ(white, XBlackPixel(d_, DefaultScreen(d_)));
    EXPECT_NE(err.find("Cannot allocate 2 colors"), std::string::npos) << err;
    EXPECT_NE(err.find("white or black"), std::string::npos) << err;
    XDestroyImage(image);
}

// xstdcmap -default makes RGB_DEFAULT_MAP; of the entries naming the
// chosen visual the last wins, and a 0 there makes a private colormap.
TEST(XsStandardMap, LastEntryForTheVisualIsUsed) {
    zarn::test::XvfbOptions o;
    o.width = o.height = 64;
    o.extra = {"-extension", "GLX"};
    zarn::test::Xvfb x(o);
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.why_not();
    const auto made = run_program({DRAWSUBS_XSTDCMAP, "-display", x.display(), "-default"});
    ASSERT_EQ(made.status, 0) << made.err;
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    XStandardColormap* maps = nullptr;
    int count = 0;
    // Returns 0 when the property is missing, so this also shows that xstdcmap really set it.
    ASSERT_NE(XGetRGBColormaps(d, root, &maps, &count, XA_RGB_DEFAULT_MAP), 0);
    ASSERT_GE(count, 1);
    // Copied out because XFree releases the whole array.
    const XStandardColormap standard = maps[0];
    XFree(maps);
    Colormap cmap = 0;
    XVisualInfo info{};
    XsGetDesiredVisual(d, 24, &cmap, &info);
    // xstdcmap names the visual it found best; another one is passed over.
    if (info.visualid == standard.visualid)
        EXPECT_EQ(cmap, standard.colormap);
    else
        EXPECT_NE(cmap, standard.colormap);

    // Two separate colormaps for the same visual make it possible to tell by id which entry was
    // used.
    const Colormap first = XCreateColormap(d, root, info.visual, AllocNone);
    const Colormap other = XCreateColormap(d, root, info.visual, AllocNone);
    XStandardColormap two[2] = {standard, standard};
    // Both entries must name the chosen visual, which may differ from the one xstdcmap picked, or
    // they would be passed over.
    two[0].visualid = two[1].visualid = info.visualid;
    two[0].colormap = first;
    two[1].colormap = other;
    // Each call replaces the whole property. A count of 1 writes only the first entry, which gives
    // the result to compare with the two-entry case.
    XSetRGBColormaps(d, root, two, 1, XA_RGB_DEFAULT_MAP);
    XsGetDesiredVisual(d, 24, &cmap, &info);
    EXPECT_EQ(cmap, first);
    XSetRGBColormaps(d, root, two, 2, XA_RGB_DEFAULT_MAP);
    XsGetDesiredVisual(d, 24, &cmap, &info);
    EXPECT_EQ(cmap, other);
    two[1].colormap = 0;
    XSetRGBColormaps(d, root, two, 2, XA_RGB_DEFAULT_MAP);
    XsGetDesiredVisual(d, 24, &cmap, &info);
    EXPECT_NE(cmap, 0u);
    // An empty last entry must not make the search fall back to the earlier entry for the same
    // visual.
    EXPECT_NE(cmap, first);
    EXPECT_NE(cmap, DefaultColormap(d, DefaultScreen(d)));
    XCloseDisplay(d);
}

// Toolkit options leave argc and argv; the shell sits on the chosen visual
// and keeps the whole command line. In a child: Xt's state stays there.
TEST_F(XsDepth24, ApplicationShellOnTheChosenVisual) {
    const std::string name = display();
    const auto r = zarn::test::run_in_child([&] {
        // Writable arrays, because argv takes pointers to non-const char and string literals would
        // not convert.
        char a0[] = "prog", a1[] = "-display", a3[] = "-xrm", a4[] = "*background: red", a5[] = "keep";
        std::string dn = name;
        char* argv[] = {a0, a1, dn.data(), a3, a4, a5, nullptr};
        int argc = 6;
        XtAppContext app = nullptr;
        Colormap cmap = 0;
        XVisualInfo info{};
        Arg mine[1];
        XtSetArg(mine[0], XtNwidth, 10);
        Widget shell =
            XsAppInitialize(&app, "Prog", nullptr, 0, &argc, argv, nullptr, mine, 1, 24, &cmap, &info);
        // Failures are thrown instead of using GoogleTest's macros, whose results would stay in
        // the child; the parent judges by the exit status and the output.
        if (shell == nullptr || app == nullptr) throw std::runtime_error("no shell");
        // The two options and their values account for four of the six arguments, leaving the
        // program name and "keep".
        if (argc != 2 || std::strcmp(argv[0], "prog") != 0 || std::strcmp(argv[1], "keep") != 0)
            throw std::runtime_error("toolkit options left in argv");
        // Xt writes each value through the given address in the size of the resource, so these
        // variables must have the resource's own type; width has to be a Dimension, not an int.
        int depth = 0, shell_argc = 0;
        Visual* visual = nullptr;
        Dimension width = 0;
        XtVaGetValues(shell, XtNdepth, &depth, XtNvisual, &visual, XtNargc, &shell_argc, XtNwidth, &width,
                      nullptr);
        if (depth != info.depth || visual != info.visual) throw std::runtime_error("shell on another visual");
        if (shell_argc != 6) throw std::runtime_error("shell argc " + std::to_string(shell_argc));
        if (width != 10) throw std::runtime_error("caller's arguments lost");
        std::printf("ok\n");
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

} // namespace
