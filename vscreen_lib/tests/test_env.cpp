// Test support of the screen library; see test_env.hpp.
#include "test_env.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "message_codes.h"

namespace vstest {

namespace {

// Sets up the process for the screen tests and supplies the helpers they share. A global
// GoogleTest environment builds a sandbox, fills its font directory and creates one screen so that
// the fonts load before the first test; the two path strings are empty until then. The other
// helpers stand on that state: fresh_dir makes directories inside the sandbox, bdf_text composes
// the font files, run starts programs with an adjusted environment, and Screen ties a unit to a
// scope.
zarn::test::Sandbox* g_box = nullptr;
std::string g_sandbox;
std::string g_fonts;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        g_box = new zarn::test::Sandbox;
        g_sandbox = g_box->dir() + "/";
        g_fonts = g_sandbox + "fonts/";
        std::filesystem::create_directories(g_fonts);
        ::setenv("ZARN_INIT", g_fonts.c_str(), 1); // put back with the sandbox's variables

        // The font files must be complete before the first screen creation further down, because
        // that is when they are read.
        const auto conv = run({VSCREEN_PCF2BDF, "-o", g_fonts + "font0.bdf",
                               std::string(VSCREEN_XFONTS_DIR) + "/6x13-ISO8859-1.pcf.gz"});
        ASSERT_EQ(conv.status, 0) << "pcf2bdf: " << conv.err;
        zarn::test::write_file(g_fonts + "font1.bdf", small_font_text());
        zarn::test::write_file(g_fonts + "font3.bdf", double_font_text());

        user_lib_nls_init();
        vscreen_lib_nls_init();
        // The first creation loads the fonts; nothing may be reported.
        zarn::test::Messages messages;
        int unit = 0;
        ASSERT_EQ(vscreen_create_image(0, nullptr, 1, 1, &unit), MESSAGE_SUCCESS);
        ASSERT_EQ(vscreen_destroy_image(unit), MESSAGE_SUCCESS);
        // GoogleTest evaluates the streamed text only when the assertion fails, so front() is not
        // reached with an empty list.
        ASSERT_TRUE(messages.entries().empty()) << messages.entries().front().text;
    }

    void TearDown() override {
        delete g_box;
        g_box = nullptr;
    }
};

// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest owns the
// object from then on, so nothing here deletes it.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string hex_row(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

} // namespace

const std::string& sandbox_dir() {
    return g_sandbox;
}

const std::string& font_dir() {
    return g_fonts;
}

std::string fresh_dir(const std::string& name) {
    // One counter serves all names and lasts for the process, so asking for "pil" twice gives two
    // directories, such as pil-1/ and pil-2/.
    static int serial = 0;
    const std::string dir = g_sandbox + name + "-" + std::to_string(++serial) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

// point_size is in tenths of a point: 80 gives SIZE 8 and POINT_SIZE 80. Ascent and descent come
// from the box, so height 10 with offset -2 gives 8 and 2. Glyph rows are copied unchecked: the
// caller supplies one for each unit of height, padded to whole bytes, so a width of 12 takes four
// hex digits.
std::string bdf_text(int box_w, int box_h, int box_x, int box_y, int point_size,
                     const std::vector<Glyph>& glyphs) {
    std::ostringstream s;
    s << "STARTFONT 2.1\nFONT -test-" << box_w << "x" << box_h << "\nSIZE " << point_size / 10 << " 75 75\n"
      << "FONTBOUNDINGBOX " << box_w << ' ' << box_h << ' ' << box_x << ' ' << box_y << "\n"
      << "STARTPROPERTIES 3\nPOINT_SIZE " << point_size << "\nFONT_ASCENT " << box_h + box_y
      << "\nFONT_DESCENT " << -box_y << "\nENDPROPERTIES\nCHARS " << glyphs.size() << "\n";
    for (const Glyph& g : glyphs) {
        s << "STARTCHAR " << g.name << "\nENCODING " << g.encoding << "\nSWIDTH 500 0\nDWIDTH " << g.advance
          << " 0\nBBX " << g.width << ' ' << g.height << ' ' << g.x_offset << ' ' << g.y_offset
          << "\nBITMAP\n";
        for (const std::string& r : g.rows) s << r << "\n";
        s << "ENDCHAR\n";
    }
    s << "ENDFONT\n";
    return s.str();
}

std::string small_font_text() {
    return bdf_text(
        8, 10, 0, -2, 80,
        {
            {48, 7, 6, 10, 0, -2, {"00", "78", "84", "8C", "94", "A4", "C4", "84", "78", "00"}, "zero"},
            {65, 7, 5, 7, 1, 0, {"20", "50", "88", "F8", "88", "88", "88"}, "A"},
            {66, 7, 5, 7, 1, 0, {"F0", "88", "88", "F0", "88", "88", "F0"}, "B"},
            {67, 7, 5, 7, 1, 0, {"70", "88", "80", "80", "80", "88", "70"}, "C"},
            {103, 6, 5, 8, 0, -2, {"78", "88", "88", "88", "78", "08", "88", "70"}, "g"},
            {105, 3, 1, 7, 1, 0, {"80", "00", "80", "80", "80", "80", "80"}, "i"},
            {32, 4, 1, 1, 0, 0, {"00"}, "space"},
        });
}

std::string double_font_text() {
    std::vector<std::string> zero(16, "0000");
    // Rows 2 and 13 are the bars and rows 3 to 12 the two sides, while 0, 1, 14 and 15 stay blank.
    // That leaves 12 inked rows, the digit height the tests expect of this font.
    for (int i = 2; i < 14; ++i) zero[i] = i == 2 || i == 13 ? hex_row(0x3FC0, 4) : hex_row(0xC030, 4);
    return bdf_text(
        16, 16, 0, -3, 160,
        {
            {48, 14, 12, 16, 1, -3, zero, "zero"},
            {87,
             17,
             16,
             13,
             0,
             0,
             {"8001", "8001", "8001", "8181", "8181", "83C1", "83C1", "8661", "8661", "4C32", "5812", "3C00",
              "FFFF"},
             "W"},
            {76,
             11,
             9,
             12,
             1,
             0,
             {"8000", "8000", "8000", "8000", "8000", "8000", "8000", "8000", "8000", "8000", "FF80", "FF80"},
             "L"},
        });
}

zarn::test::ProcessResult run(const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // Splitting at the first '=' keeps any further ones in the value.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        // A marker value is used for unsetting so that an empty string can still set a variable to
        // empty.
        if (value == "\x01") {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    zarn::test::RunOptions options;
    options.env = env;
    return zarn::test::run_program(argv, options);
}

Screen::Screen(int width, int height) {
    // EXPECT rather than ASSERT, since a constructor cannot use the return inside GoogleTest's
    // fatal assertions; a test goes on after a failure here.
    EXPECT_EQ(vscreen_create_image(0, nullptr, width, height, &unit_), MESSAGE_SUCCESS);
}

Screen::Screen(std::uint32_t* lent, int width, int height) {
    EXPECT_EQ(vscreen_create_image(1, lent, width, height, &unit_), MESSAGE_SUCCESS);
}

Screen::~Screen() {
    // Units count from 1, as info() subtracts one to index vsi_c, so 0 can stand for no screen.
    if (unit_ != 0) vscreen_destroy_image(unit_);
}

// Compares all 32 bits of a pixel. The result is ordered by y, then x, and tests compare it
// directly with their own lists, which must be built in the same order.
std::vector<std::pair<int, int>> Screen::painted(std::uint32_t value) const {
    std::vector<std::pair<int, int>> p;
    const vscreen_info& s = info();
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            if (s.pixels[y * s.width + x] == value) p.emplace_back(static_cast<int>(x), static_cast<int>(y));
        }
    }
    return p;
}

namespace {

// These strings become parts of test names through form_name, so they must be distinct and hold
// only letters, digits or underscores. A new form needs its own case, or it shares "Unknown".
const char* name_of(zarn::vscreen::detail::Kernel k) {
    switch (k) {
    case zarn::vscreen::detail::Kernel::kPlain:
        return "Plain";
    case zarn::vscreen::detail::Kernel::kSse2:
        return "Sse2";
    case zarn::vscreen::detail::Kernel::kAvx2:
        return "Avx2";
    }
    return "Unknown";
}

} // namespace

std::string form_name(const testing::TestParamInfo<zarn::vscreen::detail::Kernel>& info) {
    return name_of(info.param);
}

} // namespace vstest

void zarn::common::PrintTo(VectorForm k, std::ostream* out) {
    *out << vstest::name_of(k);
}
