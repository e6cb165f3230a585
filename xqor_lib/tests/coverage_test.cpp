// Coverage texts against Python's "%.1f" of the same angles narrowed to
// float, their translation from a catalogue built in the build tree, and
// where the initialisation binds the common text domain.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xqor.h"
#include "zarn/test/support.hpp"

namespace {

// Takes ownership of a text allocated with malloc. The std::string copy is made before the smart
// pointer frees the original, and a null result turns into "(null)", so it fails a comparison
// instead of crashing.
std::string text(char* t) {
    std::unique_ptr<char, decltype(&std::free)> owned(t, &std::free);
    return t != nullptr ? t : "(null)";
}

struct Case {
    short mode;
    short count;
    // Wherever the count is positive, it equals the size of this list. An empty list goes only
    // with a count of zero or below.
    std::vector<std::uint32_t> angles;
};

// A full circle is 65536 units, so 16384 is 90 degrees. Only the lower 16 bits count: 0xABCD4000
// is again 0x4000, or 90 degrees. Modes 0, -1, 3 and 5 give N/A in both texts.
const std::vector<Case> kCases = {
    {1, 3, {1, 2, 3}},
    {4, 0, {}},
    {4, 5, {1, 2, 3, 4, 5}},
    {2, 0, {}},
    {7, -2, {}},
    {3, 1, {16384}},
    {5, 1, {16384}},
    {0, 0, {}},
    {-1, 0, {}},
    {2, 1, {16384}},
    {7, 1, {65535}},
    {1, 1, {65535}},
    {4, 1, {0xABCD4000u}},
    {2, 3, {63716, 1820, 3641}},       // about 350, 10 and 20 degrees
    {1, 4, {49152, 49153, 8192, 100}}, // below the horizon and above
    {4, 2, {0x7FFFFFFFu, 0x80000000u}},
};

// Python's view of one case, written from the rules of the texts.
std::string python_script() {
    // The minimum is seeded with 360 and the maximum with 0, or with 270 and -90 for elevations,
    // so an empty list prints just these seeds. Elevations above 270 degrees have 360 taken off:
    // 49153 is about 270.005 and becomes about -89.995.
    std::ostringstream s;
    s << "import struct\n"
         "f = lambda x: struct.unpack('f', struct.pack('f', x))[0]\n"
         "def az(m, n, a):\n"
         "    if m == 1: return 'Az:Sector'\n"
         "    if m == 4: return 'Az:Full Circle'\n"
         "    if m not in (2, 7): return 'Az:N/A'\n"
         "    v = [f((x & 0xffff) / 182.04444444444445) for x in a[:max(n, 0)]]\n"
         "    lo, hi = min(v + [360.0]), max(v + [0.0])\n"
         "    return 'Az:One angle at %.1f' % lo if n == 1 else 'Az:%d angles from %.1f to %.1f' % (n, lo, "
         "hi)\n"
         "def el(m, n, a):\n"
         "    if m == 2: return 'El:Sector'\n"
         "    if m == 7: return 'El:Full Circle'\n"
         "    if m not in (1, 4): return 'El:N/A'\n"
         "    d = lambda x: x - 360 if x > 270 else x\n"
         "    v = [f(d((x & 0xffff) / 182.04444444444445)) for x in a[:max(n, 0)]]\n"
         "    lo, hi = min(v + [270.0]), max(v + [-90.0])\n"
         "    return 'El:One angle at %.1f' % lo if n == 1 else 'El:%d angles from %.1f to %.1f' % (n, lo, "
         "hi)\n";
    for (const auto& c : kCases) {
        s << "a = [";
        for (auto a : c.angles) s << a << ",";
        s << "]\nprint(az(" << c.mode << ", " << c.count << ", a))\nprint(el(" << c.mode << ", " << c.count
          << ", a))\n";
    }
    return s.str();
}

TEST(Coverage, TextsAgreeWithPython) {
    const auto lines = zarn::test::python_lines(python_script());
    // Stops here on a short output, as the loop indexes the lines without a check of its own.
    ASSERT_EQ(lines.size(), 2 * kCases.size());
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const auto& c = kCases[i];
        EXPECT_EQ(text(sazimuth_text(c.mode, c.count, c.angles.data())), lines[2 * i]) << i;
        EXPECT_EQ(text(selevation_text(c.mode, c.count, c.angles.data())), lines[2 * i + 1]) << i;
    }
}

TEST(Coverage, EdgeTextsAsDocumented) {
    const std::uint32_t one_az[] = {16384};
    EXPECT_EQ(text(sazimuth_text(2, 1, one_az)), "Az:One angle at 90.0");
    // The lowest angle is not the first: these are about 350, 10 and 20 degrees, so the range has
    // to come from a search.
    const std::uint32_t three[] = {63716, 1820, 3641};
    EXPECT_EQ(text(sazimuth_text(7, 3, three)), "Az:3 angles from 10.0 to 350.0");
    // 65535 is about 359.995 degrees, which becomes -0.005 and keeps its sign when rounded to one
    // decimal.
    const std::uint32_t below[] = {65535};
    EXPECT_EQ(text(selevation_text(4, 1, below)), "El:One angle at -0.0");
    EXPECT_EQ(text(sazimuth_text(2, 0, nullptr)), "Az:0 angles from 360.0 to 0.0");
    EXPECT_EQ(text(selevation_text(1, 0, nullptr)), "El:0 angles from 270.0 to -90.0");
    EXPECT_EQ(text(sazimuth_text(2, -2, nullptr)), "Az:-2 angles from 360.0 to 0.0");
    // The full circle is answered from the mode alone, so a count of 9 with a null array reads
    // nothing.
    EXPECT_EQ(text(sazimuth_text(4, 9, nullptr)), "Az:Full Circle");
}

TEST(Coverage, TranslatedFromTheCatalogue) {
    // Locale, environment and text domain belong to the whole process, so they are changed in a
    // child only.
    const auto r = zarn::test::run_in_child([] {
        // gettext ignores LANGUAGE in the plain C locale. Status 77 carries the missing locale out
        // to the parent, which skips.
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::exit(77);
        ::setenv("LANGUAGE", "de", 1);
        ::setenv("ZARN_ROOT", zarn::test::build_root().c_str(), 1);
        xqor_lib_nls_init();
        const std::uint32_t three[] = {63716, 1820, 3641};
        std::printf("%s|%s|%s", text(sazimuth_text(4, 0, nullptr)).c_str(),
                    text(sazimuth_text(2, 3, three)).c_str(), text(selevation_text(1, 1, three)).c_str());
    });
    if (r.status == 77) GTEST_SKIP() << "no C.UTF-8 locale";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Az:Vollkreis|Az:3 Winkel von 10.0 bis 350.0|El:Ein Winkel bei -10.0");
}

TEST(Coverage, DomainBoundBelowTheRoot) {
    auto bound = [](const char* root) {
        return zarn::test::run_in_child([root] {
            if (root != nullptr) {
                ::setenv("ZARN_ROOT", root, 1);
            } else {
                ::unsetenv("ZARN_ROOT");
            }
            // A null directory only asks for the current binding. The answer is copied because a
            // later binding may replace the string behind the pointer.
            const std::string before = bindtextdomain("ostrane-wr-common-", nullptr);
            xqor_lib_nls_init();
            const std::string after = bindtextdomain("ostrane-wr-common-", nullptr);
            std::printf("%s", after == before ? "unchanged" : after.c_str());
        });
    };
    EXPECT_EQ(bound("/opt/site").out, "/opt/site/bin/nls/");
    EXPECT_EQ(bound(nullptr).out, "unchanged");
}

} // namespace
