// The real-time ray display against a private X server: the Expose events
// a client owning the window reads, whole sweeps compared with a numpy
// polar rasterisation, markers, gaps, blank and end, the bad-configuration
// lines, and a screenshot of a window repainted from the events alone.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/rtray_wedge.hpp"
#include "../support/draw_test_env.hpp"
#include "vscreen.h"
#include "zarn/test/support.hpp"
#include "zarn/test/xvfb.hpp"

// Xlib's macros (None, Bool) come after GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "rtray.h"

namespace {

using zarn::test::python_lines;

// The top byte is a pixel's class. 0x30 is one that radar data may cover, and the low byte 5 stays
// recognisable when the image keeps only 8 bits.
constexpr std::uint32_t kBackground = 0x30000005u;
constexpr std::uint32_t kOnTop = 0x01000009u; // class 1 stays over radar data

// The program side: its own connection and window, every event read.
struct Client {
    Display* d = nullptr;
    Window w = 0;
    Client(const std::string& name, int width, int height) {
        // On failure d stays null and the window is never made, so each test checks d before using
        // the client.
        d = XOpenDisplay(name.c_str());
        if (d == nullptr) ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
        if (d == nullptr) return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
        // The window is not mapped here, so the server raises no Expose of its own; until a test
        // maps it, those read by events() were sent by the ray display.
        XSelectInput(d, w, ExposureMask);
        XSync(d, False);
    }
    ~Client() {
        if (d != nullptr) XCloseDisplay(d);
    }
    // Returns the Expose events queued since the last call and drops other types. The XSync first
    // makes the server handle all earlier requests, so events they caused are already queued when
    // XPending is asked; False keeps them instead of discarding. Tests also call this just to
    // empty the queue before the step they measure.
    std::vector<XExposeEvent> events() {
        XSync(d, False);
        std::vector<XExposeEvent> out;
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == Expose) out.push_back(ev.xexpose);
        }
        return out;
    }
};

// The inputs of insert_rtray_init other than the image and the screen. Value initialisation zeroes
// them, so a test sets only the fields it is about.
struct RaySetup {
    rtd_v1_vol_header volume{};
    rtray_config config{};
    std::uint32_t table[256] = {};
};

// A square plan view with the radar in the middle. The window spans twice range_km: 50 km on 200
// pixels is 100 km / 200 = 0.5 km a pixel, or 2 bins of 250 m.
RaySetup ppi(int size, double bin_step_cm, double first_bin_cm, double range_km, int depth) {
    RaySetup s;
    s.volume.bin_step_cm = static_cast<std::uint32_t>(bin_step_cm);
    s.volume.first_bin_cm = static_cast<std::uint32_t>(first_bin_cm);
    s.config.win_x = 0;
    s.config.win_y = 0;
    s.config.win_width = size;
    s.config.win_height = size;
    s.config.center_x = size / 2;
    // Counted upward from the bottom row. For 200 rows, 99.5 up is also 199 - 99.5 = 99.5 down,
    // which is why the helpers below can use 99.5 as a downward row.
    s.config.center_y = size / 2 - 0.5;
    s.config.max_range_km = range_km;
    s.config.max_height_km = 1;
    // Just under half a turn, as a full turn is 2^32 here, so gaps between the rays of most tests
    // are not cut.
    s.config.max_gap = 0x7fffffff;
    s.config.image_depth = depth;
    s.config.marker_pixel = 0x2000ff00u;
    // Grey levels in class 0x20: value 7 becomes 0x20070707. The low byte equals the data value,
    // which lets 8-bit images be checked too.
    for (int i = 0; i < 256; ++i) s.table[i] = 0x20000000u | (i << 16) | (i << 8) | i;
    s.table[0] = 0xfe000000u; // transparent
    return s;
}

// Builds a header whose angles are 16-bit fractions of a turn: 90 degrees is 16384 and 1 degree
// rounds to 182. Adding 720 lets slightly negative angles wrap, and the mask turns 360 into 0.
// Range-height rays carry the angles as elevations, plan-view rays as azimuths; the other pair
// stays 0.
rtd_v1_ray_header ray(double from_deg, double to_deg, int bins, bool rhi = false) {
    rtd_v1_ray_header r{};
    const auto b2 = [](double deg) {
        return static_cast<std::uint16_t>(std::lround(std::fmod(deg + 720, 360) * 65536 / 360) & 0xffff);
    };
    if (rhi) {
        r.start_el = b2(from_deg);
        r.end_el = b2(to_deg);
    } else {
        r.start_az = b2(from_deg);
        r.end_az = b2(to_deg);
    }
    r.bin_count = static_cast<std::int16_t>(bins);
    return r;
}

// An image of any depth, read back as 32-bit values.
struct Image {
    int depth, width, height;
    std::vector<std::uint32_t> words;
    Image(int d, int w, int h) : depth(d), width(w), height(h), words(static_cast<std::size_t>(w) * h) {}
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()); }
    std::uint32_t at(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        if (depth == 32) return words[i];
        if (depth == 16) return reinterpret_cast<const std::uint16_t*>(words.data())[i];
        return reinterpret_cast<const std::uint8_t*>(words.data())[i];
    }
    // The size of the packed pixels, not of words: a 1024 x 1024 image of depth 8 gives 1048576
    // bytes, the amount the sweep writes to disk.
    std::size_t bytes() const {
        return static_cast<std::size_t>(width) * height * (depth == 32 ? 4 : depth == 16 ? 2 : 1);
    }
};

// w must be the screen's full width, as it is also the row length.
void fill(const dstest::Screen& s, int w, int h) {
    std::uint32_t* p = VscreenGetDataPointer(static_cast<int>(s.unit()), 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = kBackground;
}

using RtrayDisplay = zarn::test::XvfbSuite<24, 1100, 1100>;

// The pixels of a 32-bit image equal to value whose direction from the
// radar at (100, 99.5 downward) lies between two azimuths, 8 pixels or
// more from the radar.
int count_between(const Image& im, std::uint32_t value, double from_deg, double to_deg) {
    int n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // Close to the radar a pixel spans many degrees, so its azimuth would say little about
            // which ray painted it.
            if (im.at(x, y) != value || std::hypot(x - 100.0, 99.5 - y) < 8) continue;
            // With the arguments as (right, up) the angle runs clockwise from north: a pixel due
            // east gives 90. West comes out negative and is moved to 180 to 360 below.
            double az = std::atan2(x - 100.0, 99.5 - y) * 57.29577951308232;
            if (az < 0) az += 360;
            if (az >= from_deg && az <= to_deg) ++n;
        }
    return n;
}

// The pixel px pixels from the radar along an azimuth, in a 200 x 200 image. Azimuth 0 at 40
// pixels is x = 100, y = floor(99.5 - 40 + 0.5) = 60. Nothing checks the bounds, so px has to stay
// within the window.
std::uint32_t pixel_at(const Image& im, double az_deg, double px) {
    const double a = az_deg / 57.29577951308232;
    return im.at(static_cast<int>(std::floor(100 + px * std::sin(a) + 0.5)),
                 static_cast<int>(std::floor(99.5 - px * std::cos(a) + 0.5)));
}

// Degrees as a signed 32-bit fraction of a turn: 5 degrees is 59652324. Values of 180 or more do
// not fit.
std::int32_t deg_bin4(double deg) {
    return static_cast<std::int32_t>(std::lround(deg / 360 * 4294967296.0));
}

// The 200 x 200 plan view shared by several tests. The image starts as zeros, not as background,
// so a test must call init() and then insert_rtray_blank before it can expect kBackground. Data
// starts 10 bins or 5 pixels from the radar, and 400 bins reach 205 pixels, past the window's
// edge.
struct Small {
    dstest::Screen screen{200, 200};
    Image image{32, 200, 200};
    RaySetup s = ppi(200, 25000, 250000, 50, 32); // 2 bins a pixel, first bin 10
    std::vector<unsigned char> sevens = std::vector<unsigned char>(400, 7);
    std::vector<unsigned char> nines = std::vector<unsigned char>(400, 9);
    Small() { fill(screen, 200, 200); }
    // Can be called again to reconfigure with changed fields of s; the image, screen and table
    // stay the same objects.
    void init() { insert_rtray_init(image.data(), screen.unit(), &s.volume, &s.config, s.table); }
};

// The first test of its suite, in a child: the display's state is as
// loaded. Before any init, and after one that fails, nothing is painted.
TEST_F(RtrayDisplay, BadConfigurationLinesAndNoPaintingUnconfigured) {
    const std::string name = display();
    // The checks inside throw, and the parent then looks at the exit status and at what the child
    // wrote.
    const auto r = zarn::test::run_in_child([&] {
        Client c(name, 200, 200);
        if (c.d == nullptr) throw std::runtime_error("no display");
        Small k;
        const std::vector<std::uint32_t> before = k.image.words;
        const rtd_v1_ray_header a = ray(0, 10, 400);
        // Before any init: nothing painted, nothing announced.
        insert_rtray_blank(c.d, c.w);
        insert_rtray(c.d, c.w, k.sevens.data(), &a);
        insert_rtray_end(c.d, c.w);
        if (k.image.words != before || !c.events().empty()) throw std::runtime_error("painted before init");
        // Several settings are wrong at once, each with its own message: one init has to report
        // them all instead of stopping at the first.
        k.s.config.win_width = 1;
        k.s.config.win_height = 0;
        k.s.config.max_range_km = 0.5;
        k.s.config.rhi_mode = 1;
        k.s.config.max_height_km = 0.5;
        k.s.config.min_height_km = 3;
        k.s.volume.bin_step_cm = 0;
        k.init();
        insert_rtray_blank(c.d, c.w);
        // The failed init must leave the display unconfigured, so the same three calls again
        // change no pixel and send no event.
        insert_rtray(c.d, c.w, k.sevens.data(), &a);
        insert_rtray_end(c.d, c.w);
        if (k.image.words != before || !c.events().empty()) throw std::runtime_error("painted unconfigured");
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // Width and height are reported separately, hence the repeated line. The bin step message goes
    // to standard output, so its order relative to the others is not checked.
    EXPECT_EQ(r.err, "Bad window size.\nBad window size.\nBad maximum range.\nBad maximum height.\n"
                     "Bad minimum height.\n");
    EXPECT_EQ(r.out, "Bad range bin step.\n");
}

TEST_F(RtrayDisplay, ExposeEventsOfBandsAndOfOneRectangle) {
    dstest::Screen screen(200, 200);
    fill(screen, 200, 200);
    Client c(display(), 200, 200);
    ASSERT_NE(c.d, nullptr);
    Image image(32, 200, 200);
    RaySetup s = ppi(200, 25000, 0, 50, 32);
    s.config.center_y = 99.5;
    insert_rtray_init(image.data(), screen.unit(), &s.volume, &s.config, s.table);
    insert_rtray_blank(c.d, c.w);
    auto blank = c.events();
    // Blanking announces the whole window as a single rectangle.
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_EQ(blank[0].x, 0);
    EXPECT_EQ(blank[0].width, 200);
    EXPECT_EQ(blank[0].height, 200);

    // Straight down (azimuth 180), a span of 0: three bands of 40 rows
    // overlapping by one from the radar's row 99.
    std::vector<unsigned char> data(400, 7);
    const rtd_v1_ray_header down = ray(180, 180, 400);
    insert_rtray(c.d, c.w, data.data(), &down);
    const auto bands = c.events();
    ASSERT_EQ(bands.size(), 3u);
    // Rows 100 to 140, 140 to 180 and 180 to 199: neighbours share a row, and the last band is cut
    // at the window's bottom, so its height is 20 instead of 41.
    const int ys[] = {100, 140, 180}, hs[] = {41, 41, 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bands[i].send_event);
        EXPECT_EQ(bands[i].count, 0);
        EXPECT_EQ(bands[i].window, c.w);
        // The line runs down column 100; the rectangle takes one more column on each side.
        EXPECT_EQ(bands[i].x, 99);
        EXPECT_EQ(bands[i].width, 3);
        EXPECT_EQ(bands[i].y, ys[i]);
        EXPECT_EQ(bands[i].height, hs[i]);
    }
    // The end announces the last ray's line again.
    insert_rtray_end(c.d, c.w);
    EXPECT_EQ(c.events().size(), 3u);

    // A first ray from 89 to 91 degrees fans back 1.5 widths, across the
    // radar's row: one rectangle.
    insert_rtray_blank(c.d, c.w);
    // Takes the blank's event out of the queue, so that only the ray's rectangle is counted.
    c.events();
    // 182 steps of 1 / 65536 turn are 0.99976 degrees. Spelled this way the header angles come out
    // as exactly 16384 - 182 and 16384 + 182.
    const rtd_v1_ray_header east = ray(90 - 182 * 360.0 / 65536, 90 + 182 * 360.0 / 65536, 400);
    insert_rtray(c.d, c.w, data.data(), &east);
    const auto one = c.events();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 99);
    EXPECT_EQ(one[0].width, 101);
    // The wedge is 2 degrees wide, so it starts 3 degrees back from 91, at 88. At 100 pixels that
    // is 3.5 rows above the radar's 99.5, row 96; the rectangle starts one row higher.
    EXPECT_EQ(one[0].y, 95);
    EXPECT_EQ(one[0].height, 7);
    insert_rtray_end(c.d, c.w);
}

// The reference: every pixel whose centre lies in a ray's wedge, within the
// data's range and the window, holds that bin's composed value; the rest is
// background. A pixel that differs must match the reference at a neighbour.
struct Sweep {
    // One case of the sweep: plan view or range-height view, and the image's bits a pixel.
    bool rhi;
    int depth;
};

// Builds the numpy program that judges a sweep from the raw files in dir. cx and cy_down place the
// radar in pixels from the top left; bx and by are bins a pixel across and down; first_bin is in
// bins. Right of the radar is azimuth 90 in plan view but elevation 0 in range-height view, hence
// the two angle formulas. It expects 360 rays of 1000 bins, one a degree. The first output line
// holds the counts of bad, covered and exactly matching covered pixels; up to ten bad pixels
// follow.
std::string sweep_script(const std::string& dir, const Sweep& k, double cx, double cy_down, double bx,
                         double by, double first_bin, int size) {
    // A pixel that differs from the reference at its centre passes when it
    // equals the reference at a point within one pixel of it (half-pixel
    // steps), or, near the radar where wedges are narrower than a pixel,
    // the value of a ray whose wedge comes within one pixel (1.5 for the
    // diagonal); the ten pixels nearest the radar hold many rays each.
    return "import numpy as np\n"
           "n = " +
           std::to_string(size) +
           "\n"
           "dt = {8: np.uint8, 16: np.uint16, 32: np.uint32}[" +
           std::to_string(k.depth) +
           "]\n"
           "img = np.fromfile('" +
           dir +
           "/image.raw', dtype=dt).reshape(n, n).astype(np.int64)\n"
           "bg = np.fromfile('" +
           dir +
           "/bg.raw', dtype=np.uint32).reshape(n, n).astype(np.int64)\n"
           "data = np.fromfile('" +
           dir +
           "/data.raw', dtype=np.uint8).reshape(360, 1000).astype(np.int64)\n"
           "table = np.fromfile('" +
           dir +
           "/table.raw', dtype=np.uint32).astype(np.int64)\n"
           "mask = {8: 0xff, 16: 0xffff, 32: 0xffffffff}[" +
           std::to_string(k.depth) +
           "]\n"
           "def want(ys, xs, shift=0):\n"
           "    dx = (xs - " +
           std::to_string(cx) + ") * " + std::to_string(bx) +
           "\n"
           "    dy = (ys - " +
           std::to_string(cy_down) + ") * " + std::to_string(by) +
           "\n"
           "    r = np.hypot(dx, dy)\n"
           "    theta = np.degrees(np.arctan2(dy, dx))\n" +
           (k.rhi ? std::string("    ang = np.mod(-theta, 360.0)\n")
                  : std::string("    ang = np.mod(theta + 90.0, 360.0)\n")) +
           "    ray = (np.floor(ang).astype(np.int64) + shift) % 360\n"
           "    kk = np.floor(r - " +
           std::to_string(first_bin) +
           ").astype(np.int64)\n"
           "    inside = (kk >= 0) & (kk < 1000)\n"
           "    t = table[data[ray, np.clip(kk, 0, 999)]]\n"
           "    b = bg[np.clip(np.floor(ys + 0.5).astype(np.int64), 0, n - 1), np.clip(np.floor(xs + "
           "0.5).astype(np.int64), 0, n - 1)]\n"
           "    cls = b >> 24\n"
           "    show_bg = ((t >> 24) == 254) | (cls <= 2) | (cls == 11) | ~inside\n"
           "    px = np.hypot(dx / " +
           std::to_string(bx) + ", dy / " + std::to_string(by) +
           ")\n"
           "    return np.where(show_bg, b, t) & mask, inside & ~show_bg, ang, px\n"
           "ys, xs = np.mgrid[0:n, 0:n].astype(np.float64)\n"
           "centre, covered, _, _ = want(ys, xs)\n"
           "ok = img == centre\n"
           "by_, bx_ = np.nonzero(~ok)\n"
           "v = img[by_, bx_]\n"
           "y0 = by_.astype(np.float64)\n"
           "x0 = bx_.astype(np.float64)\n"
           "good = np.zeros(len(v), dtype=bool)\n"
           "for oy in (-1.0, -0.5, 0.0, 0.5, 1.0):\n"
           "    for ox in (-1.0, -0.5, 0.0, 0.5, 1.0):\n"
           "        good |= want(y0 + oy, x0 + ox)[0] == v\n"
           "_, _, ang, px = want(y0, x0)\n"
           "reach = np.degrees(1.5 / np.maximum(px, 1e-9))\n"
           "for shift in [s for s in range(-10, 11) if s != 0]:\n"
           "    lo = np.floor(ang) + shift\n"
           "    gap = np.where(shift > 0, lo - ang, ang - (lo + 1))\n"
           "    good |= (want(y0, x0, shift)[0] == v) & (gap <= reach)\n"
           "good |= px < 10\n"
           "print(int((~good).sum()), int(covered.sum()), int((covered & ok).sum()))\n"
           "for i in np.nonzero(~good)[0][:10]: print('%d %d img=%x want=%x' % (bx_[i], by_[i], v[i], "
           "centre[by_[i], bx_[i]]))\n";
}

// Holds the sweep shared by the two suites below; each case sets up its own screen, client and
// image.
class RtraySweepTest : public zarn::test::XvfbSuite<24, 1100, 1100> {
protected:
    // Paints 360 rays of one degree, checks the events on the way, then has numpy compare the
    // finished image with its own rasterisation. Init and blank come first, so nothing from an
    // earlier depth is left to paint into, and the end comes before the image is saved.
    void sweep(const Sweep& k) {
        constexpr int n = 1024;
        dstest::Screen screen(n, n);
        // Most of the screen is kBackground, which data may cover; the 50 x 50 square of kOnTop to
        // the lower right of the radar must show through the sweep.
        std::uint32_t* bg = VscreenGetDataPointer(static_cast<int>(screen.unit()), 0, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                bg[y * n + x] = (x >= 600 && x < 650 && y >= 600 && y < 650) ? kOnTop : kBackground;
        Client c(display(), n, n);
        ASSERT_NE(c.d, nullptr);
        Image image(k.depth, n, n);
        // 1000 bins of 250 m from 2.5 km; the window spans 500 km.
        RaySetup s = ppi(n, 25000, 250000, 250, k.depth);
        if (k.rhi) {
            s.config.rhi_mode = 1;
            s.config.max_height_km = 125; // twice as fine upward
            s.config.min_height_km = -125;
        }
        // Bins 500 to 509 hold 0, the transparent entry, and leave a ring of background. The
        // others stay within 10 to 209: ray 3, bin 80 is (21 + 2) % 200 + 10 = 33. At depth 8 no
        // painted value can therefore be mistaken for the screen's 5 or 9.
        std::vector<unsigned char> data(360 * 1000);
        for (int i = 0; i < 360; ++i)
            for (int b = 0; b < 1000; ++b)
                data[i * 1000 + b] =
                    static_cast<unsigned char>(b >= 500 && b < 510 ? 0 : (i * 7 + b / 40) % 200 + 10);
        insert_rtray_init(image.data(), screen.unit(), &s.volume, &s.config, s.table);
        insert_rtray_blank(c.d, c.w);
        std::size_t events = 0;
        for (int i = 0; i < 360; ++i) {
            // Ray i ends on the same 16-bit angle at which ray i + 1 starts, and the last end,
            // 360, wraps to 0, so the sweep closes without a gap.
            const rtd_v1_ray_header h = ray(i, i + 1, 1000, k.rhi);
            insert_rtray(c.d, c.w, &data[static_cast<std::size_t>(i) * 1000], &h);
            for (const XExposeEvent& e : c.events()) {
                ++events;
                // Marks an event sent by a client and not raised by the server. A count of 0 tells
                // the receiver that no further Expose of the same series follows.
                ASSERT_TRUE(e.send_event);
                ASSERT_EQ(e.count, 0);
                ASSERT_GE(e.x, 0);
                ASSERT_LE(e.x + e.width, n);
            }
        }
        insert_rtray_end(c.d, c.w);
        EXPECT_GE(events, 360u);

        zarn::test::TempDir dir("rtray-sweep");
        // The files are raw memory in the machine's byte order, which np.fromfile assumes as well.
        // Only the image depends on the depth; the screen and the table are 32-bit in each case.
        zarn::test::write_file(dir.path("image.raw"),
                               std::string(reinterpret_cast<const char*>(image.data()), image.bytes()));
        zarn::test::write_file(dir.path("bg.raw"),
                               std::string(reinterpret_cast<const char*>(bg), n * n * 4u));
        zarn::test::write_file(dir.path("data.raw"), std::string(data.begin(), data.end()));
        zarn::test::write_file(dir.path("table.raw"),
                               std::string(reinterpret_cast<const char*>(s.table), sizeof s.table));
        // Bins a pixel: 500 km in centimetres over 1024 pixels and 25000 cm a bin is 1.953125. The
        // range-height view spans only 250 km vertically, so by is half of that.
        const double bx = 250.0 * 200000 / n / 25000;
        const double by = k.rhi ? 250.0 * 100000 / n / 25000 : bx;
        const auto out =
            python_lines(sweep_script(dir.dir(), k, n / 2, n - 1 - (n / 2 - 0.5), bx, by, 10, n));
        ASSERT_GE(out.size(), 1u);
        long bad = 0, covered = 0, painted = 0;
        // The script failing early or printing something else stops the test here, before the zero
        // counts could pass for a good result.
        ASSERT_EQ(std::sscanf(out[0].c_str(), "%ld %ld %ld", &bad, &covered, &painted), 3) << out[0];
        std::string where;
        for (std::size_t i = 1; i < out.size(); ++i) where += out[i] + "\n";
        // Where a radial and an angular boundary meet within a pixel, a
        // pixel may hold the value of the diagonal neighbour's bin.
        EXPECT_LE(bad, 20) << "pixels off the reference by more than a pixel, first ones:\n" << where;
        EXPECT_GT(covered, 400000); // the sweep covers most of the picture
        // Counts exact matches at the pixel centre only. The neighbour rule forgives pixels along
        // boundaries, so this keeps a picture from passing on tolerance alone.
        EXPECT_GT(painted, covered * 8 / 10);
    }
};

// Empty subclasses that give GoogleTest two suite names over the same sweep().
class RtraySweepPpi : public RtraySweepTest {};
class RtraySweepRhi : public RtraySweepTest {};

TEST_F(RtraySweepPpi, PlanViewAtEveryDepth) {
    for (const int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        sweep({false, depth});
    }
}

TEST_F(RtraySweepRhi, RangeHeightViewAtEveryDepth) {
    for (const int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        sweep({true, depth});
    }
}

TEST_F(RtrayDisplay, MarkerIsReplacedByTheDataItCovered) {
    Client c(display(), 200, 200);
    ASSERT_NE(c.d, nullptr);
    Small k;
    k.s.config.show_marker = 1;
    k.init();
    // Green, unlike the grey table entries and the background, so any pixel of this value can only
    // be a marker.
    const std::uint32_t marker = k.s.config.marker_pixel;
    insert_rtray_blank(c.d, c.w);
    const rtd_v1_ray_header a = ray(0, 10, 400), b = ray(10, 20, 400);
    insert_rtray(c.d, c.w, k.sevens.data(), &a);
    // The marker lies along the ray's end angle, 10 degrees; halfway through the wedge the data
    // itself shows.
    EXPECT_EQ(pixel_at(k.image, 10, 40), marker);
    EXPECT_EQ(pixel_at(k.image, 5, 40), k.s.table[7]);
    // A new init keeps the pending markers: the next ray still replaces them.
    k.init();
    insert_rtray(c.d, c.w, k.nines.data(), &b);
    // Covers the old marker's line at 10 degrees but stops short of the new one at 20.
    EXPECT_EQ(count_between(k.image, marker, 0, 15), 0) << "the first ray's marker stayed";
    EXPECT_EQ(pixel_at(k.image, 20, 40), marker);
    EXPECT_EQ(pixel_at(k.image, 15, 40), k.s.table[9]);
    // The near part's marker lies inside the first bins.
    EXPECT_EQ(pixel_at(k.image, 20, 3), marker);
    insert_rtray_end(c.d, c.w);
    EXPECT_EQ(count_between(k.image, marker, 0, 360), 0) << "markers left after the end";
    EXPECT_EQ(pixel_at(k.image, 20, 40), k.s.table[9]);
    // At 3 pixels the radar's first bin, 5 pixels out, has not begun: no data lies under this
    // marker, so removing it has to bring back the screen's background.
    EXPECT_EQ(pixel_at(k.image, 20, 3), kBackground);
    c.events();
}

TEST_F(RtrayDisplay, GapIsCutAndThePreviousLineAnnounced) {
    Client c(display(), 200, 200);
    ASSERT_NE(c.d, nullptr);
    Small k;
    // The jump from 1 to 30 degrees is larger than this, so the second wedge reaches back only 5
    // degrees from its end, to 26. That leaves 20 as background and paints 28.
    k.s.config.max_gap = deg_bin4(5);
    k.init();
    insert_rtray_blank(c.d, c.w);
    const rtd_v1_ray_header a = ray(0, 1, 400), b = ray(30, 31, 400);
    insert_rtray(c.d, c.w, k.sevens.data(), &a);
    // Drops the first ray's own events, so what is read later was sent by the second call.
    c.events();
    insert_rtray(c.d, c.w, k.nines.data(), &b);
    EXPECT_EQ(pixel_at(k.image, 20, 40), kBackground);
    EXPECT_EQ(pixel_at(k.image, 28, 40), k.s.table[9]);
    EXPECT_EQ(pixel_at(k.image, 0.5, 40), k.s.table[7]);

    // The previous ray's line (1 degree), then the cut wedge from 31 degrees.
    using namespace zarn::drawsubs::detail;
    // Describes the same window to the wedge code directly. In 200 rows the radar's 99.5 is the
    // same counted up or down, so both centre pairs hold equal numbers.
    RtrayGeometry g;
    g.win_width = g.win_height = 200;
    g.center_x = 100, g.center_y = 99.5, g.center_sx = 100, g.center_sy = 99.5;
    g.screen_width = 200;
    set_corners(g);
    std::vector<RepaintRect> want;
    const auto keep = [&](const RepaintRect& r) { want.push_back(r); };
    // Turns an azimuth, 0 at north, into the 32-bit angle with 0 at east by taking off a quarter
    // turn. For 1 degree, 182 - 16384 wraps to 0xC0B6, and the shift makes 0xC0B60000. The
    // unsigned cast comes first, so the wrap is well defined.
    const std::uint32_t one = static_cast<std::uint32_t>(ray(0, 1, 0).end_az - 0x4000) << 16;
    const std::uint32_t c31 = static_cast<std::uint32_t>(ray(0, 31, 0).end_az - 0x4000) << 16;
    // A span of 0 gives the bare line of the previous ray. The two calls follow the order in which
    // the events are expected, as the comparison goes index by index.
    rtray_wedge_rects(g, one, 0, keep);
    rtray_wedge_rects(g, c31, -deg_bin4(5), keep);
    const auto got = c.events();
    // Stops on a different count, so the loop cannot index past the end of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].width, want[i].width) << i;
        EXPECT_EQ(got[i].height, want[i].height) << i;
    }
    insert_rtray_end(c.d, c.w);
    c.events();
}

TEST_F(RtrayDisplay, EmptyRayClearsItsWedgeAndBlankRestoresAll) {
    Client c(display(), 200, 200);
    ASSERT_NE(c.d, nullptr);
    Small k;
    k.init();
    insert_rtray_blank(c.d, c.w);
    const rtd_v1_ray_header a = ray(40, 50, 400), empty = ray(40, 50, 0);
    insert_rtray(c.d, c.w, k.sevens.data(), &a);
    ASSERT_EQ(pixel_at(k.image, 45, 40), k.s.table[7]);
    insert_rtray_end(c.d, c.w);
    // With a bin count of 0 there is no data to point at, and null is accepted. The wedge itself
    // is still repainted, now with the screen's background.
    insert_rtray(c.d, c.w, nullptr, &empty);
    EXPECT_EQ(pixel_at(k.image, 45, 40), kBackground);
    EXPECT_EQ(pixel_at(k.image, 45, 80), kBackground);
    insert_rtray(c.d, c.w, k.sevens.data(), &a);
    c.events();
    // Called with a ray still pending, without insert_rtray_end: the blank must clear the image
    // all the same.
    insert_rtray_blank(c.d, c.w);
    const auto ev = c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].width, 200);
    EXPECT_EQ(ev[0].height, 200);
    // Compared as a plain bool, so a mismatch does not print 40000 words.
    EXPECT_TRUE(k.image.words == std::vector<std::uint32_t>(200 * 200, kBackground));
}

// One-sided RHI: the horizontal scale is twice as fine. A ray of more than
// 1024 bins is marked over its first 1024 only.
TEST_F(RtrayDisplay, OneSidedRangeHeightAndLongMarker) {
    constexpr int n = 600;
    Client c(display(), n, n);
    ASSERT_NE(c.d, nullptr);
    dstest::Screen screen(n, n);
    std::uint32_t* bg = VscreenGetDataPointer(static_cast<int>(screen.unit()), 0, 0);
    std::fill(bg, bg + n * n, kBackground);
    // 30 km over 600 px: 10000 cm a pixel, 4 bins of 25 m a pixel.
    std::vector<unsigned char> data(1200, 7);
    const auto reach = [&](bool one_sided) {
        Image image(32, n, n);
        RaySetup s = ppi(n, 2500, 0, 30, 32);
        s.config.center_x = 10;
        s.config.rhi_mode = 1;
        s.config.rhi_one_sided = one_sided ? 1 : 0;
        s.config.max_height_km = 30;
        s.config.min_height_km = -30;
        insert_rtray_init(image.data(), screen.unit(), &s.volume, &s.config, s.table);
        insert_rtray_blank(c.d, c.w);
        const rtd_v1_ray_header h = ray(0, 0, 400, true); // elevation 0: to the right
        insert_rtray(c.d, c.w, data.data(), &h);
        insert_rtray_end(c.d, c.w);
        // Empties the queue before the next run on the same connection.
        c.events();
        int x = 10;
        while (x < n && image.at(x, 300) == s.table[7]) ++x;
        return x - 10;
    };
    const int two = reach(false), one = reach(true);
    EXPECT_NEAR(two, 100, 2); // 400 bins of 4 a pixel
    EXPECT_NEAR(one, 200, 2);

    Image image(32, n, n);
    RaySetup s = ppi(n, 2500, 0, 30, 32);
    s.config.center_x = 10;
    // Counted up from the bottom, 300.5 is 599 - 300.5 = 298.5 down, which rounds to row 299, the
    // row computed below.
    s.config.center_y = 300.5;
    s.config.show_marker = 1;
    insert_rtray_init(image.data(), screen.unit(), &s.volume, &s.config, s.table);
    insert_rtray_blank(c.d, c.w);
    // Start and end are equal, so the ray has no width of its own. The marker's 1024 bins at 4 a
    // pixel end 256 pixels out: 250 lies inside, 280 beyond.
    const rtd_v1_ray_header h = ray(90, 90, 1200);
    insert_rtray(c.d, c.w, data.data(), &h);
    const int row = n - 1 - 300;                               // the radar's row, downward
    EXPECT_EQ(image.at(10 + 250, row), s.config.marker_pixel); // bin 1000
    // A span under one step gives only the marker line: beyond it nothing.
    EXPECT_EQ(image.at(10 + 280, row), kBackground); // bin 1120
    insert_rtray_end(c.d, c.w);
    c.events();
}

// The program's side in full: a mapped window repainted only from the
// Expose events, then a screenshot of the root window.
TEST_F(RtrayDisplay, WindowRepaintedFromTheEventsMatchesTheImage) {
    constexpr int n = 256;
    Client c(display(), n, n);
    ASSERT_NE(c.d, nullptr);
    // With 24-bit colour the low three bytes of an image word are the window's red, green and
    // blue, which the final comparison relies on.
    ASSERT_EQ(DefaultDepth(c.d, DefaultScreen(c.d)), 24);
    dstest::Screen screen(n, n);
    std::uint32_t* bg = VscreenGetDataPointer(static_cast<int>(screen.unit()), 0, 0);
    for (int i = 0; i < n * n; ++i) bg[i] = 0x30204060u;
    Image image(32, n, n);
    RaySetup s = ppi(n, 25000, 250000, 64, 32);
    // Replaces the whole table, the transparent entry 0 included, so each bin paints. Red carries
    // the data value, and blue is always 0x80, unlike the background's 0x60.
    for (int i = 0; i < 256; ++i) s.table[i] = 0x20000000u | (static_cast<std::uint32_t>(i) << 16) | 0x80u;
    insert_rtray_init(image.data(), screen.unit(), &s.volume, &s.config, s.table);
    // Wraps the image's own memory without copying, so each XPutImage sends what the rays have
    // painted so far. 32 bits a pixel and n * 4 bytes a row match the layout of words.
    XImage* xi = XCreateImage(c.d, DefaultVisual(c.d, DefaultScreen(c.d)), 24, ZPixmap, 0,
                              reinterpret_cast<char*>(image.data()), n, n, 32, n * 4);
    ASSERT_NE(xi, nullptr);
    const GC gc = XCreateGC(c.d, c.w, 0, nullptr);
    // From here on the server may add Expose events of its own; repaint treats them like the
    // others.
    XMapWindow(c.d, c.w);
    // Copies just the announced rectangles, from and to the same position. A painted pixel that no
    // event covers therefore stays stale in the window and is counted below.
    const auto repaint = [&] {
        for (const XExposeEvent& e : c.events())
            XPutImage(c.d, c.w, gc, xi, e.x, e.y, e.x, e.y, static_cast<unsigned>(e.width),
                      static_cast<unsigned>(e.height));
    };
    insert_rtray_blank(c.d, c.w);
    repaint();
    std::vector<unsigned char> data(1000);
    // 120 rays of 3 degrees make one full turn. The largest value is 119 + 9 = 128, which fits a
    // byte.
    for (int i = 0; i < 120; ++i) {
        for (int b = 0; b < 1000; ++b) data[b] = static_cast<unsigned char>(i + b / 100);
        const rtd_v1_ray_header h = ray(i * 3, i * 3 + 3, 1000);
        insert_rtray(c.d, c.w, data.data(), &h);
        repaint();
    }
    insert_rtray_end(c.d, c.w);
    repaint();
    // The screenshot is taken by another process, so the drawing must have reached the server
    // before that starts.
    XSync(c.d, False);

    zarn::test::TempDir dir("rtray-shot");
    const auto shot = zarn::test::run_program(
        {DRAWSUBS_XWD, "-root", "-silent", "-display", display(), "-out", dir.path("root.xwd")});
    ASSERT_EQ(shot.status, 0) << shot.err;
    // The window was created at the root's top left corner without a border, so cropping n x n at
    // +0+0 cuts it out. The result is plain 3-byte pixels.
    const auto conv = zarn::test::run_program({DRAWSUBS_CONVERT, "xwd:" + dir.path("root.xwd"), "-crop",
                                               std::to_string(n) + "x" + std::to_string(n) + "+0+0", "-depth",
                                               "8", "rgb:" + dir.path("root.rgb")});
    ASSERT_EQ(conv.status, 0) << conv.err;
    const std::string rgb = zarn::test::read_file(dir.path("root.rgb"));
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(n * n * 3));
    int differ = 0;
    for (int i = 0; i < n * n; ++i) {
        // The top byte is the class and has no counterpart on screen; only the colour bytes are
        // compared.
        const std::uint32_t v = image.words[i];
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * i;
        if (p[0] != ((v >> 16) & 0xff) || p[1] != ((v >> 8) & 0xff) || p[2] != (v & 0xff)) ++differ;
    }
    EXPECT_EQ(differ, 0) << "window pixels not repainted from the events";
    // A few pixels by name: background inside the first bin, data beyond.
    const auto rgb_at = [&](int x, int y) {
        // Packs the three bytes as 0xRRGGBB, so they compare directly with the colours above.
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * n + x);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // Two rows up is within the 5 pixels before the first bin, so the background shows.
    EXPECT_EQ(rgb_at(n / 2, n / 2 - 2), 0x204060);
    EXPECT_EQ(rgb_at(n / 2 + 20, n / 2) & 0xff, 0x80);
    // XDestroyImage would free the pixel buffer, which belongs to image.words; detaching it first
    // prevents a double free.
    xi->data = nullptr;
    XDestroyImage(xi);
    XFreeGC(c.d, gc);
}

} // namespace
