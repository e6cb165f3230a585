// Label layouts of time and numeric axes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "label_axis.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drawsubs.h"

namespace {

// A bounded copy that always leaves a terminated text.
void copy_text(char* buf, int len, const char* text) {
    // A negative len would turn into a huge size in the cast below.
    if (buf == nullptr || len <= 0) return;
    std::snprintf(buf, static_cast<std::size_t>(len), "%s", text);
}

} // namespace

// The fault text starts filled, so an axis counts as faulty until a derived constructor clears it
// as its last step; an early return there keeps the reason readable.
LabelAxis::LabelAxis() noexcept
    : length(2), minSpacing(1), count(0), firstPosition(0.0), positionStep(1.0), faultText{} {
    std::snprintf(faultText, sizeof faultText, "%s", "Uninitialized");
}

// The result depends on the first byte of faultText alone, so a null buf can be passed just to
// test the axis.
int LabelAxis::getFaultString(char* buf, int len) const noexcept {
    copy_text(buf, len, faultText);
    return faultText[0] != '\0' ? 1 : 0;
}

// Rounds to the nearest pixel, also for negative positions. The index is not checked against
// count.
int LabelAxis::getOnePosition(int i) const noexcept {
    return static_cast<int>(std::floor(i * positionStep + firstPosition + 0.5));
}

// On success length is at least 2, which the derived constructors need because they divide by
// length - 1.
bool LabelAxis::check_length_and_spacing(int len, int spacing) noexcept {
    if (len < 2) {
        std::snprintf(faultText, sizeof faultText, "Invalid Length %d", len);
        return false;
    }
    length = len;
    if (spacing < 10) {
        std::snprintf(faultText, sizeof faultText, "Invalid Min Spacing %d", spacing);
        return false;
    }
    minSpacing = spacing;
    return true;
}

// Start falls on pixel 0 and end on pixel length - 1. For 12:05 to 13:05 with length 601 and
// spacing 60, a pixel is 6 seconds and the step 600, so six labels run from 12:10 to 13:00, the
// first at pixel 50 and the others 100 apart.
LabelAxisTime::LabelAxisTime(int len, int spacing, const ymds_time* start, const ymds_time* end) noexcept
    : firstTime{}, stepSeconds(1), labelForm(0) {
    if (!check_length_and_spacing(len, spacing)) return;
    const int span = iymds_subtract(end, start);
    if (span <= 0) {
        std::snprintf(faultText, sizeof faultText, "Invalid Time Span of %d seconds", span);
        return;
    }
    const double seconds_per_pixel = static_cast<double>(span) / (length - 1);
    stepSeconds = GetSecondStep(minSpacing * seconds_per_pixel);
    labelForm = stepSeconds >= 3600 ? 2 : stepSeconds >= 60 ? 1 : 0;
    firstTime = *start;
    // Adding step - 1 and then cutting to a multiple rounds up: 12:05:00 becomes 12:14:59, then
    // 12:10:00. A start already on a multiple stays.
    ymds_add_seconds(stepSeconds - 1, &firstTime);
    const auto step = static_cast<std::uint32_t>(stepSeconds);
    firstTime.isec = firstTime.isec / step * step;
    const int n = iymds_subtract(end, &firstTime);
    // Division truncates toward zero, so without the test a first label just past the end would
    // still count as one.
    count = n < 0 ? 0 : n / stepSeconds + 1;
    firstPosition = iymds_subtract(&firstTime, start) / seconds_per_pixel;
    positionStep = stepSeconds / seconds_per_pixel;
    std::memset(faultText, 0, sizeof faultText);
}

void LabelAxisTime::getOneLabel(int i, char* buf, int len) const noexcept {
    if (buf == nullptr || len <= 0) return;
    ymds_time t = firstTime;
    // The label time is built from firstTime on a copy, so labels can be asked for in any order.
    ymds_add_seconds(i * stepSeconds, &t);
    char text[16];
    if (labelForm == 0) {
        copy_text(buf, len, shhmmss_r(t.isec, text));
    } else if (labelForm == 1) {
        copy_text(buf, len, shhmm_r(t.isec, text));
    } else {
        std::snprintf(buf, static_cast<std::size_t>(len), "%2d", static_cast<int>(t.isec / 3600));
    }
}

void LabelAxisTime::getLegendLabel(char* buf, int len) const noexcept {
    copy_text(buf, len,
              labelForm == 0   ? "Hours:Minutes:Seconds"
              : labelForm == 1 ? "Hours:Minutes"
                               : "Hours");
}

LabelAxisFlt8::LabelAxisFlt8(int len, int spacing, double low, double high) noexcept
    : firstValue(0.0), valueStep(0.01), labelFormat{} {
    if (!check_length_and_spacing(len, spacing)) return;
    const double span = high - low;
    // Written as a negation so that a NaN span is refused too.
    if (!(span >= 0.01)) {
        std::snprintf(faultText, sizeof faultText, "Invalid Span of %8.4g", span);
        return;
    }
    const double units_per_pixel = span / (length - 1);
    int power = 0;
    valueStep = GetLogStep(minSpacing * units_per_pixel, &power);
    if (power < 0) {
        // The decimals follow the step's exponent: power -2 builds %1.2f, enough for steps such as
        // 0.05.
        std::snprintf(labelFormat, sizeof labelFormat, "%%1.%df", -power);
    } else {
        std::snprintf(labelFormat, sizeof labelFormat, "%s", "%1.0f");
    }
    const double r = std::fmod(low, valueStep);
    // Rounds low up to a multiple of the step; fmod keeps the sign of low, hence the two cases.
    // With step 2, 3 gives 4 and -3 gives -2.
    firstValue = r > 0 ? low - r + valueStep : r < 0 ? low - r : low;
    count = high < firstValue ? 0 : static_cast<int>(std::floor((high - firstValue) / valueStep)) + 1;
    positionStep = valueStep / units_per_pixel;
    firstPosition = (firstValue - low) / units_per_pixel;
    std::memset(faultText, 0, sizeof faultText);
}

void LabelAxisFlt8::getOneLabel(int i, char* buf, int len) const noexcept {
    if (buf == nullptr || len <= 0) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is empty until the constructor accepts the span, so a refused axis yields an
    // empty text.
    std::snprintf(buf, static_cast<std::size_t>(len), labelFormat, i * valueStep + firstValue);
#pragma GCC diagnostic pop
}
