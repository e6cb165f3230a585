// Label layouts of time and numeric axes: the worked examples, faults, and
// time labels against Python's datetime.
#include <cstring>
#include <sstream>
#include <string>

#include "../support/draw_test_env.hpp"
#include "label_axis.hpp"

namespace {

// The time of day goes into isec as seconds since midnight; the fields not set here stay zero.
ymds_time at(int year, int mon, int day, int h, int m, int s) {
    ymds_time t{};
    t.iyear = static_cast<std::uint16_t>(year);
    t.imon = static_cast<std::uint16_t>(mon);
    t.iday = static_cast<std::uint16_t>(day);
    t.isec = static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
    return t;
}

// The buffer is filled with 'x' first, so an empty result means that getFaultString wrote the
// terminator itself.
std::string fault(const LabelAxis& a) {
    char buf[100];
    std::memset(buf, 'x', sizeof buf);
    a.getFaultString(buf, sizeof buf);
    return buf;
}

// 601 pixels have 600 gaps, so an hour runs at 6 seconds per pixel. The least spacing of 60 pixels
// is 360 seconds, which gives a step of 600. The first label, 10:10, comes 167 seconds after the
// start: 167 / 6 = 27.8, rounded to 28, and each step adds 100 pixels.
TEST(LabelAxes, TimeAxisOfAnHour) {
    const ymds_time start = at(2024, 3, 5, 10, 7, 13), end = at(2024, 3, 5, 11, 7, 13);
    const LabelAxisTime a(601, 60, &start, &end);
    char buf[32];
    EXPECT_EQ(a.getFaultString(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(a.stepSeconds, 600);
    EXPECT_EQ(a.labelForm, 1);
    ASSERT_EQ(a.getCount(), 6);
    const char* want[] = {"10:10", "10:20", "10:30", "10:40", "10:50", "11:00"};
    for (int i = 0; i < 6; ++i) {
        a.getOneLabel(i, buf, sizeof buf);
        EXPECT_STREQ(buf, want[i]);
        EXPECT_EQ(a.getOnePosition(i), 28 + 100 * i);
    }
    a.getLegendLabel(buf, sizeof buf);
    EXPECT_STREQ(buf, "Hours:Minutes");
    // A short buffer still gets a terminated text.
    a.getLegendLabel(buf, 6);
    EXPECT_STREQ(buf, "Hours");
    // The size counts the terminator, so 3 leaves room for two characters of "10:10".
    a.getOneLabel(0, buf, 3);
    EXPECT_STREQ(buf, "10");
}

TEST(LabelAxes, TimeLabelsAcrossMidnightAgreeWithDatetime) {
    struct Case {
        ymds_time start, end;
        int length, spacing;
    };
    // The spans cross into a leap day, cross into a new year, and start exactly on midnight, where
    // the first label must fall on the start itself.
    const Case cases[] = {
        {at(2024, 2, 28, 23, 59, 50), at(2024, 2, 29, 0, 0, 40), 500, 40},
        {at(2023, 12, 31, 20, 13, 0), at(2024, 1, 1, 9, 0, 0), 800, 50},
        {at(2024, 7, 1, 0, 0, 0), at(2024, 7, 1, 0, 30, 0), 300, 20},
    };
    for (const Case& c : cases) {
        const LabelAxisTime a(c.length, c.spacing, &c.start, &c.end);
        ASSERT_EQ(fault(a), "");
        std::ostringstream script;
        // The step is taken from the axis, so Python checks the labels, positions and count but
        // not the choice of step. It finds the first label by adding step - 1 and dropping the
        // remainder within the day: with a step of 3600, 20:13:00 becomes 21:12:59 and then
        // 21:00:00, while a start already on a step is kept.
        script << "import datetime as d\n"
               << "s = d.datetime(" << c.start.iyear << "," << c.start.imon << "," << c.start.iday
               << ") + d.timedelta(seconds=" << c.start.isec << ")\n"
               << "e = d.datetime(" << c.end.iyear << "," << c.end.imon << "," << c.end.iday
               << ") + d.timedelta(seconds=" << c.end.isec << ")\n"
               << "span = (e - s).total_seconds(); spp = span / (" << c.length - 1 << ")\n"
               << "step = " << a.stepSeconds << "\n"
               << "t = s + d.timedelta(seconds=step - 1)\n"
               << "sod = t.hour * 3600 + t.minute * 60 + t.second\n"
               << "t = t - d.timedelta(seconds=sod % step)\n"
               << "fmt = '%H:%M:%S' if step < 60 else '%H:%M' if step < 3600 else '%H'\n"
               << "while t <= e:\n"
               << "    print('%2d' % t.hour if step >= 3600 else t.strftime(fmt),"
               << " int((t - s).total_seconds() / spp + 0.5))\n"
               << "    t += d.timedelta(seconds=step)\n";
        const auto lines = zarn::test::python_lines(script.str());
        // Stops the test on a differing count, so that lines[i] below stays in range.
        ASSERT_EQ(static_cast<int>(lines.size()), a.getCount());
        for (int i = 0; i < a.getCount(); ++i) {
            char buf[32];
            a.getOneLabel(i, buf, sizeof buf);
            EXPECT_EQ(std::string(buf) + " " + std::to_string(a.getOnePosition(i)), lines[i]);
        }
    }
}

TEST(LabelAxes, NumericAxes) {
    // 9.9 over 100 gaps is 0.099 per pixel, so 20 pixels need 1.98 and the step is 2. The first
    // multiple inside is -2, at 1.7 / 0.099 = 17.2, rounded to 17.
    const LabelAxisFlt8 a(101, 20, -3.7, 6.2);
    EXPECT_EQ(fault(a), "");
    EXPECT_DOUBLE_EQ(a.valueStep, 2);
    EXPECT_STREQ(a.labelFormat, "%1.0f");
    ASSERT_EQ(a.getCount(), 5);
    const char* want[] = {"-2", "0", "2", "4", "6"};
    char buf[16];
    for (int i = 0; i < 5; ++i) {
        a.getOneLabel(i, buf, sizeof buf);
        EXPECT_STREQ(buf, want[i]);
    }
    EXPECT_EQ(a.getOnePosition(0), 17);
    // 0.5 over 99 gaps times 10 pixels is 0.0505, which gives a step of 0.1 and one decimal in the
    // format.
    const LabelAxisFlt8 b(100, 10, 1.23, 1.73);
    EXPECT_DOUBLE_EQ(b.valueStep, 0.1);
    EXPECT_STREQ(b.labelFormat, "%1.1f");
    ASSERT_EQ(b.getCount(), 5);
    b.getOneLabel(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "1.3");
    b.getOneLabel(4, buf, sizeof buf);
    EXPECT_STREQ(buf, "1.7");
}

TEST(LabelAxes, FaultsInTheirOrder) {
    const ymds_time t = at(2024, 3, 5, 10, 0, 0), later = at(2024, 3, 5, 10, 0, 5);
    struct Case {
        // Held by value, so numeric and time axes are cut down to their LabelAxis part; the fault
        // text has to come from that part.
        LabelAxis axis;
        const char* text;
        int length, spacing;
    };
    const Case cases[] = {
        {LabelAxis(), "Uninitialized", 2, 1},
        {LabelAxisFlt8(1, 0, 5, 5), "Invalid Length 1", 2, 1},
        {LabelAxisFlt8(50, 9, 5, 5), "Invalid Min Spacing 9", 50, 1},
        {LabelAxisFlt8(50, 10, 5, 5), "Invalid Span of        0", 50, 10},
        {LabelAxisTime(50, 10, &later, &t), "Invalid Time Span of -5 seconds", 50, 10},
        {LabelAxisTime(1, 10, &t, &later), "Invalid Length 1", 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fault(c.axis), c.text);
        char buf[8];
        // A fault returns 1 even when its text is cut; each text here is longer than the 7
        // characters that fit.
        EXPECT_EQ(c.axis.getFaultString(buf, sizeof buf), 1);
        EXPECT_EQ(std::strlen(buf), 7u);
        EXPECT_EQ(c.axis.getCount(), 0);
        EXPECT_EQ(c.axis.length, c.length);
        EXPECT_EQ(c.axis.minSpacing, c.spacing);
        EXPECT_EQ(c.axis.firstPosition, 0.0);
        EXPECT_EQ(c.axis.positionStep, 1.0);
    }
}

} // namespace
