// Test support of the screen library, beside the suite's own: a sandbox
// whose ZARN_INIT holds the test fonts (slot 0 the 6x13 font of xfonts-base
// converted with pcf2bdf, slots 1 and 3 small fonts of our own, slot 2
// empty), loaded by the first screen creation of the process; the library's
// message codes; BDF text of our own; programs run with changed variables;
// screens that destroy themselves; the names of the vectorised forms.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/kernels.hpp"
#include "vscreen.h"
#include "zarn/test/messages.hpp"
#include "zarn/test/support.hpp"

namespace vstest {

// The library's codes, written out: the tests do not take them from the
// table they check.
inline constexpr std::uint32_t kBadSize = 0x690001;
inline constexpr std::uint32_t kNoFont = 0x690002;
inline constexpr std::uint32_t kOutside = 0x690003;
inline constexpr std::uint32_t kBadRepeat = 0x690004;
inline constexpr std::uint32_t kFillPanics = 0x690005;
inline constexpr std::uint32_t kFontSyntax = 0x690006;
inline constexpr std::uint32_t kBadFlag = 0x690008;
inline constexpr std::uint32_t kNoUnit = 0x690009;
inline constexpr std::uint32_t kTooMany = 0x69000A;
inline constexpr std::uint32_t kBadLimits = 0x69000C;

// The process's sandbox directory (with a trailing slash) and its font
// directory, ZARN_INIT.
const std::string& sandbox_dir();
const std::string& font_dir();

// A fresh directory under the sandbox, with a trailing slash.
std::string fresh_dir(const std::string& name);

// One glyph of a BDF text: rows as written in the file (hex digits).
struct Glyph {
    int encoding;
    int advance;
    int width, height, x_offset, y_offset;
    std::vector<std::string> rows;
    std::string name = "g";
};

// A well-formed BDF file (STARTFONT 2.1, properties, glyphs, ENDFONT).
std::string bdf_text(int box_w, int box_h, int box_x, int box_y, int point_size,
                     const std::vector<Glyph>& glyphs);

// The two fonts of our own in slots 1 and 3.
std::string small_font_text();  // box 8 x 10, digit height 8
std::string double_font_text(); // box 16 x 16, 2 bytes a row, digit height 12

// Runs argv (no shell) in the test's environment with these variables
// changed (a value of "\x01" unsets one) and collects its output.
zarn::test::ProcessResult run(const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& changes = {});

// A screen destroyed at the end of the scope.
class Screen {
public:
    Screen(int width, int height);
    Screen(std::uint32_t* lent, int width, int height);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    int unit() const { return unit_; }
    vscreen_info& info() const { return vsi_c[unit_ - 1]; }
    std::uint32_t& at(int x, int y) const { return info().pixels[y * info().width + x]; }
    // The pixels equal to value, as (x, y) pairs in memory order.
    std::vector<std::pair<int, int>> painted(std::uint32_t value) const;

private:
    int unit_ = 0;
};

// The vectorised forms as parameters of tests, which skip a form this
// processor does not run; named for the test names.
class FormTest : public testing::TestWithParam<zarn::vscreen::detail::Kernel> {
protected:
    void SetUp() override {
        if (const char* why = zarn::vscreen::detail::why_not(GetParam())) GTEST_SKIP() << why;
    }
};
std::string form_name(const testing::TestParamInfo<zarn::vscreen::detail::Kernel>& info);

} // namespace vstest

// The forms are those of zarn::common, where GoogleTest looks for PrintTo.
namespace zarn::common {
// How GoogleTest prints a form.
void PrintTo(VectorForm k, std::ostream* out);
} // namespace zarn::common
