// Label layouts of a time axis or a numeric axis, for display programs that
// draw the labels themselves. Construct, ask getFaultString; when it gives
// 0, ask getCount and each label's position and text.
// SPDX-License-Identifier: LicenseRef-Ostrane
#ifndef LABEL_AXIS_HPP
#define LABEL_AXIS_HPP

#include <cstdint>

#include "drawsubs_export.h"
#include "ymds_time.h"

class DRAWSUBS_API LabelAxis {
public:
    LabelAxis() noexcept;

    // 1 when the axis carries a fault text, copied into buf (always
    // terminated when len > 0); else 0.
    int getFaultString(char* buf, int len) const noexcept;
    int getCount() const noexcept { return count; }
    int getOnePosition(int i) const noexcept;

    std::int32_t length;
    std::int32_t minSpacing;
    std::int32_t count;
    double firstPosition;
    double positionStep;
    char faultText[80];

protected:
    // The length and spacing checks shared by the derived axes.
    bool check_length_and_spacing(int length, int minSpacing) noexcept;
};

class DRAWSUBS_API LabelAxisTime : public LabelAxis {
public:
    LabelAxisTime(int length, int minSpacing, const ymds_time* start, const ymds_time* end) noexcept;

    void getOneLabel(int i, char* buf, int len) const noexcept;
    void getLegendLabel(char* buf, int len) const noexcept;

    ymds_time firstTime;
    std::int32_t stepSeconds;
    std::int32_t labelForm; // 0 hh:mm:ss, 1 hh:mm, 2 hours
};

class DRAWSUBS_API LabelAxisFlt8 : public LabelAxis {
public:
    LabelAxisFlt8(int length, int minSpacing, double low, double high) noexcept;

    void getOneLabel(int i, char* buf, int len) const noexcept;

    double firstValue;
    double valueStep;
    char labelFormat[40];
};

#endif // LABEL_AXIS_HPP
