// Step ladders, straight axes with ticks and labels, and axis titles.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detail/drawing.hpp"
#include "drawsubs.h"
#include "vscreen.h"

using zarn::drawsubs::detail::round_pixel;

namespace {

// The ladder must ascend, because the first step not below x is taken; beyond is the answer when x
// passes the last one. With GetStep60, 7 gives 10 and 45 gives 60.
template <std::size_t N>
int from_ladder(const int (&ladder)[N], int beyond, double x) {
    for (const int step : ladder) {
        if (step >= x) return step;
    }
    return beyond;
}

int GetStep60(double x) {
    static constexpr int kLadder[] = {1, 2, 3, 4, 5, 10, 20, 30};
    return from_ladder(kLadder, 60, x);
}

int GetStep24(double x) {
    static constexpr int kLadder[] = {1, 2, 3, 4, 6, 12};
    return from_ladder(kLadder, 24, x);
}

// Each Formatter gets a bare pointer and writes up to this many bytes, so its caller must pass a
// buffer of at least kLabelSize.
constexpr std::size_t kLabelSize = 32;
using Formatter = void (*)(int value, char* text);

void axis_label_int(int value, char* text) {
    std::snprintf(text, kLabelSize, "%d", value);
}

void axis_label_degrees(int value, char* text) {
    // The remainder keeps the sign of value, so negative angles are lifted by a full turn: -30
    // reads 330, and 360 reads 0.
    int d = value % 360;
    if (d < 0) d += 360;
    std::snprintf(text, kLabelSize, "%d", d);
}

void axis_label_hhmm(int value, char* text) {
    // Value is in minutes and the hours wrap at 24, so 1505 reads 0105.
    std::snprintf(text, kLabelSize, "%02d%02d", (value / 60) % 24, value % 60);
}

void axis_label_tenths(int value, char* text) {
    std::snprintf(text, kLabelSize, "%3.1f", value / 10.0);
}

// One axis; vertical exchanges x and y of the horizontal one.
void draw_axis(bool vertical, int start, int axis, int extent, double units_per_pixel, int first, int step,
               int offset, int count, unsigned flags, unsigned unit) {
    const int u = static_cast<int>(unit);
    Formatter format = axis_label_int;
    // When several label flags are set, hhmm wins over degrees and degrees over tenths; a vertical
    // axis ignores the tenths flag and prints integers.
    if ((flags & AXIS_LABEL_HHMM) != 0) {
        format = axis_label_hhmm;
    } else if ((flags & AXIS_LABEL_DEGREES) != 0) {
        format = axis_label_degrees;
    } else if (!vertical && (flags & AXIS_LABEL_TENTHS) != 0) {
        format = axis_label_tenths;
    }
    vscreen_font_info font{};
    vscreen_get_fontinfo(u, &font);
    const int h = font.digit_height;

    const bool plus = (flags & AXIS_TICKS_PLUS) != 0;
    const int direction = plus ? 1 : -1;
    // The digit height is added above or below by side and orientation: with h 10 a horizontal
    // axis has its labels 16 below or 7 above, a vertical one 7 to the left or 16 to the right.
    const int label_offset = vertical ? (plus ? h + 6 : -7) : (plus ? 7 : -(h + 6));

    int length = extent;
    int s = start;
    if ((flags & AXIS_CENTRE_TICKS) != 0) {
        // The line shrinks to the distance between first and last tick and is centred in the
        // extent: 5 ticks of step 10 at 0.5 units a pixel give a length of 81, so an extent of 201
        // starts 60 pixels later.
        length = round_pixel(static_cast<double>(count - 1) * step / units_per_pixel) + 1;
        s = start + (extent - length) / 2;
    }
    const auto line = [&](int along1, int across1, int along2, int across2) {
        if (vertical) {
            vscreen_draw_line(u, across1, along1, across2, along2);
        } else {
            vscreen_draw_line(u, along1, across1, along2, across2);
        }
    };
    line(s, axis, s + length - 1, axis);

    const int centre = start + extent / 2;
    // The flag bits from 8 upward carry a distance in pixels around the centre of the full extent;
    // ticks nearer than that are drawn without their label.
    const int gap = static_cast<int>(flags >> 8);
    for (int i = 0; i < count; ++i) {
        // The product and the sum with first are formed unsigned, so large values wrap instead of
        // overflowing a signed int. Each position is rounded from the whole sum, so rounding
        // errors do not add up along the axis.
        const auto sum =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(step));
        const int p = s + offset + round_pixel(sum / units_per_pixel);
        char text[kLabelSize];
        format(static_cast<int>(static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(sum)), text);
        const int w = vscreen_text_width(u, text);
        line(p, axis, p, axis + 5 * direction);
        if (gap > std::abs(centre - p)) continue;
        int q = p - w / 2;
        if (q < 0) q = 0;
        if ((flags & AXIS_KEEP_END_LABELS) != 0) {
            // End labels are pushed inside the extent: with start 100, extent 200 and a 30 pixel
            // text, the last one begins at 269 at most. For a single tick both limits apply and
            // the upper one has the last word.
            if (i == 0 && q < start + 1) q = start + 1;
            if (i == count - 1 && q > start + extent - w - 1) q = start + extent - w - 1;
        }
        const int n = static_cast<int>(std::strlen(text));
        if (vertical) {
            vscreen_draw_string_vert(u, axis + label_offset, q, text, n);
        } else {
            vscreen_draw_string(u, q, axis + label_offset, text, n);
        }
    }
}

int digit_height(int unit) {
    vscreen_font_info font{};
    vscreen_get_fontinfo(unit, &font);
    return font.digit_height;
}

} // namespace

// Gives a step of 1, 2 or 5 times a power of ten, not below x and at least 0.01. The exponent goes
// out through power, from which LabelAxisFlt8 takes its number of decimals.
extern "C" double GetLogStep(double x, int* power) noexcept {
    if (x <= 0.01) {
        *power = -2;
        return 0.01;
    }
    const double l = std::log10(x);
    int n = static_cast<int>(std::trunc(l));
    double f = l - n;
    // Truncation goes toward zero, so a negative logarithm is moved to the next lower exponent to
    // make f positive: 0.03 has -1.52, which becomes n -2 and f 0.48, hence 0.05.
    if (l < 0) {
        n -= 1;
        f += 1.0;
    }
    double factor = 1.0;
    // The limits lie just under the logarithms of 2 and 5, so the chosen factor does not fall
    // short of x; above 0.69 the next power of ten is used.
    if (f <= 0.3) {
        factor = 2.0;
    } else if (f <= 0.69) {
        factor = 5.0;
    } else {
        n += 1;
    }
    *power = n;
    return factor * std::pow(10.0, n);
}

extern "C" int GetGridStep(double units_per_pixel, double spacing, unsigned char ladder) noexcept {
    // The negated comparison also catches NaN. Callers take 0 as no step and must not divide by
    // it.
    if (!(units_per_pixel > 0)) return 0;
    const double x = units_per_pixel * spacing;
    if (!(x > 0)) return 0;
    // Ladder 1 counts minutes and changes to whole hours above 60: 90 becomes 1.5 hours, then 2,
    // giving 120.
    if (ladder == 1) return x <= 60 ? GetStep60(x) : 60 * GetStep24(x / 60);
    if (ladder == 2) {
        static constexpr int kAngles[] = {1, 2, 5, 10, 15, 30, 45, 90, 180};
        return from_ladder(kAngles, 360, x);
    }
    int power = 0;
    const int step = round_pixel(GetLogStep(x, &power));
    // Labels are integers, so fractional steps are raised to 1: an x of 0.15 gives 0.2, which
    // rounds to 0.
    return step < 1 ? 1 : step;
}

// Seconds, minutes and hours use their own ladders, so 100 gives 120 and 5000 gives 7200. The
// largest answer is 86400, even for a larger x.
extern "C" int GetSecondStep(double x) noexcept {
    if (x <= 60) return GetStep60(x);
    if (x <= 3600) return 60 * GetStep60(x / 60);
    return 3600 * GetStep24(x / 3600);
}

extern "C" void draw_vert_axis(int x, int y, int height, double units_per_pixel, int first, int step,
                               int offset, int count, unsigned flags, unsigned unit) noexcept {
    draw_axis(true, y, x, height, units_per_pixel, first, step, offset, count, flags, unit);
}

extern "C" void draw_horz_axis(int x, int y, int width, double units_per_pixel, int first, int step,
                               int offset, int count, unsigned flags, unsigned unit) noexcept {
    draw_axis(false, x, y, width, units_per_pixel, first, step, offset, count, flags, unit);
}

extern "C" void label_bottom(unsigned unit, const char* text, const int* origin, const int* size) noexcept {
    const int u = static_cast<int>(unit);
    const int h = digit_height(u);
    const int w = vscreen_text_width(u, text);
    // With h 10 the title is 30 below the frame, clear of tick labels that draw_axis puts 16 below
    // its line. A text wider than the frame overhangs both ends equally.
    vscreen_draw_string(u, origin[0] + (size[0] - w) / 2, origin[1] - (2 * h + 10), text,
                        static_cast<int>(std::strlen(text)));
}

extern "C" void label_left(unsigned unit, const char* text, const int* origin, const int* size) noexcept {
    const int u = static_cast<int>(unit);
    const int h = digit_height(u);
    const int w = vscreen_text_width(u, text);
    vscreen_draw_string_vert(u, origin[0] - (2 * h + 6), origin[1] + (size[1] - w) / 2, text,
                             static_cast<int>(std::strlen(text)));
}
