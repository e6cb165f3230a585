// The attachment and offset family, one row a member: each row lists the
// XtSetValues calls of the member in order, one widget a call, and the
// settings of each call in the order they are passed.
//
// Row grammar: calls separated by '|'; a call is "<widget 1-3>:" and its
// settings, each a side letter (l t r b) followed by
//   F        XmATTACH_FORM
//   w<side>  XmATTACH_WIDGET to the reference widget of that side
//   o<side>  XmATTACH_OPPOSITE_WIDGET to the reference widget of that side
//   p<n>     XmATTACH_WIDGET to placed widget n
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>

#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "xqor_attach.h"

namespace {

using Widgets = std::array<Widget, 3>;
using Refs = std::array<Widget, 4>;

// Maps a side letter to the index shared by the resource name tables, the reference widgets and
// the offset values: left 0, top 1, right 2, bottom 3. Every letter other than l, t and r counts
// as bottom, so a mistyped row is not reported but changes the bottom side.
int side_index(char c) {
    switch (c) {
    case 'l':
        return 0;
    case 't':
        return 1;
    case 'r':
        return 2;
    default:
        return 3;
    }
}

// The three tables must keep the order of side_index(), since they are read with its result and a
// swapped entry would set the wrong side.
const String kAttachment[4] = {XmNleftAttachment, XmNtopAttachment, XmNrightAttachment, XmNbottomAttachment};
const String kWidget[4] = {XmNleftWidget, XmNtopWidget, XmNrightWidget, XmNbottomWidget};
const String kOffset[4] = {XmNleftOffset, XmNtopOffset, XmNrightOffset, XmNbottomOffset};

// Interprets a row in one pass, sending one XtSetValues per call section. For "1:lwl twt|2:lp1 twt
// rF" widget 1 gets four arguments (left and top, each with its widget), and widget 2 gets five,
// its left side hanging on widget 1 and its right side on the form. Rows are not validated, so
// they must follow the grammar exactly. Unused slots of placed and refs are null, and a row must
// not name them.
void attach(const char* row, const Widgets& placed, const Refs& refs) {
    const char* p = row;
    while (*p != '\0') {
        // The digit is 1-based and the array 0-based, so '1' selects placed[0].
        const Widget w = placed[static_cast<std::size_t>(*p - '1')];
        p += 2; // "<n>:"
        // Eight entries suffice for four sides with two arguments each, provided that a call names
        // no side twice. Array and count start afresh for each widget.
        Arg args[8];
        Cardinal n = 0;
        while (*p != '\0' && *p != '|') {
            if (*p == ' ') {
                ++p;
                continue;
            }
            const int side = side_index(p[0]);
            switch (p[1]) {
            case 'F':
                // A form attachment needs no widget, so it takes one argument and two characters
                // of the row.
                XtSetArg(args[n], kAttachment[side], XmATTACH_FORM);
                ++n;
                p += 2;
                break;
            case 'p':
                XtSetArg(args[n], kAttachment[side], XmATTACH_WIDGET);
                ++n;
                // Here the third character is a widget number, not a side letter: in "lp1" the
                // left side is attached to placed[0]. This is how the members for two or three
                // widgets chain them together.
                XtSetArg(args[n], kWidget[side], placed[static_cast<std::size_t>(p[2] - '1')]);
                ++n;
                p += 3;
                break;
            default: // 'w' or 'o'
                XtSetArg(args[n], kAttachment[side],
                         p[1] == 'w' ? XmATTACH_WIDGET : XmATTACH_OPPOSITE_WIDGET);
                ++n;
                // The third character picks the reference by side, so "ror" reads refs[2]. Callers
                // must therefore put each reference widget in the slot of its side and fill the
                // others with nullptr.
                XtSetArg(args[n], kWidget[side], refs[static_cast<std::size_t>(side_index(p[2]))]);
                ++n;
                p += 3;
                break;
            }
        }
        // Attachment types and their widgets go to the form child in one call, so no side is set
        // to a widget attachment before its widget is named.
        XtSetValues(w, args, n);
        // Steps over the separator only. At the end of the row p stays on the terminator, which
        // ends the outer loop.
        if (*p == '|') ++p;
    }
}

// Sets only the sides named in order, which may hold at most four letters. The values are looked
// up by side, not by position in order: "rt" with {0, top, right, 0} sends right first and then
// top, each with its own value.
void offsets(Widget w, const char* order, const std::array<short, 4>& values) {
    Arg args[4];
    Cardinal n = 0;
    for (const char* p = order; *p != '\0'; ++p) {
        const int side = side_index(*p);
        // Widened from short to int, which keeps negative offsets negative.
        XtSetArg(args[n], kOffset[side], static_cast<int>(values[static_cast<std::size_t>(side)]));
        ++n;
    }
    XtSetValues(w, args, n);
}

} // namespace

extern "C" void XsAttach1LTRX(Widget w1, Widget left, Widget top, Widget right) noexcept {
    attach("1:lwl twt rwr", {w1}, {left, top, right, nullptr});
}
extern "C" void XsAttach1LTFX(Widget w1, Widget left, Widget top) noexcept {
    attach("1:lwl twt rF", {w1}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach1LTFF(Widget w1, Widget left, Widget top) noexcept {
    attach("1:lwl twt rF bF", {w1}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach1LTXF(Widget w1, Widget left, Widget top) noexcept {
    attach("1:lwl twt bF", {w1}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach1LFFX(Widget w1, Widget left) noexcept {
    attach("1:lwl tF rF", {w1}, {left, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach1LTXX(Widget w1, Widget left, Widget top) noexcept {
    attach("1:lwl twt", {w1}, {left, top, nullptr, nullptr});
}
// Lines up the left edge of w1 with the left edge of the reference and puts w1 below top, unlike
// the LTXX member, which places it to the right of left.
extern "C" void XsAttach1OTXX(Widget w1, Widget left, Widget top) noexcept {
    attach("1:lol twt", {w1}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach1OOXX(Widget w1, Widget left, Widget top) noexcept {
    attach("1:lol tot", {w1}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach1XTRX(Widget w1, Widget top, Widget right) noexcept {
    attach("1:twt rwr", {w1}, {nullptr, top, right, nullptr});
}
extern "C" void XsAttach1FTRF(Widget w1, Widget top, Widget right) noexcept {
    attach("1:lF twt rwr bF", {w1}, {nullptr, top, right, nullptr});
}
extern "C" void XsAttach1XTFF(Widget w1, Widget top) noexcept {
    attach("1:twt rF bF", {w1}, {nullptr, top, nullptr, nullptr});
}
// Lines up the right edges of w1 and right, while the top of w1 still hangs below top.
extern "C" void XsAttach1XTOX(Widget w1, Widget top, Widget right) noexcept {
    attach("1:twt ror", {w1}, {nullptr, top, right, nullptr});
}
extern "C" void XsAttach1XTXX(Widget w1, Widget top) noexcept {
    attach("1:twt", {w1}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach1FTFX(Widget w1, Widget top) noexcept {
    attach("1:lF twt rF", {w1}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach1FTXX(Widget w1, Widget top) noexcept {
    attach("1:lF twt", {w1}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach1FTXF(Widget w1, Widget top) noexcept {
    attach("1:lF twt bF", {w1}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach1XTFX(Widget w1, Widget top) noexcept {
    attach("1:twt rF", {w1}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach1FTFF(Widget w1, Widget top) noexcept {
    attach("1:twt lF rF bF", {w1}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach1FFFX(Widget w1) noexcept {
    attach("1:lF tF rF", {w1}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach1FFXX(Widget w1) noexcept {
    attach("1:lF tF", {w1}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach1XFFX(Widget w1) noexcept {
    attach("1:tF rF", {w1}, {nullptr, nullptr, nullptr, nullptr});
}
// The reference goes in the fourth slot, the one "bwb" reads. The bottom of w1 then ends at the
// top of that widget instead of at the form's edge.
extern "C" void XsAttach1FFFB(Widget w1, Widget bottom) noexcept {
    attach("1:lF tF rF bwb", {w1}, {nullptr, nullptr, nullptr, bottom});
}
extern "C" void XsAttach1FTFB(Widget w1, Widget top, Widget bottom) noexcept {
    attach("1:lF twt rF bwb", {w1}, {nullptr, top, nullptr, bottom});
}
extern "C" void XsAttach1FXFF(Widget w1) noexcept {
    attach("1:lF rF bF", {w1}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach1FXXF(Widget w1) noexcept {
    attach("1:lF bF", {w1}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach1LXXF(Widget w1, Widget left) noexcept {
    attach("1:lwl bF", {w1}, {left, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach1XXXF(Widget w1) noexcept {
    attach("1:bF", {w1}, {nullptr, nullptr, nullptr, nullptr});
}
// Only w1 is attached to left; w2 follows w1. Both take their top from the same reference, so they
// form a row.
extern "C" void XsAttach2LTXX(Widget w1, Widget w2, Widget left, Widget top) noexcept {
    attach("1:lwl twt|2:lp1 twt", {w1, w2}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach2LFFX(Widget w1, Widget w2, Widget left) noexcept {
    attach("1:lwl tF|2:lp1 tF rF", {w1, w2}, {left, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach2LFXX(Widget w1, Widget w2, Widget left) noexcept {
    attach("1:lwl tF|2:lp1 tF", {w1, w2}, {left, nullptr, nullptr, nullptr});
}
// Built from the right: w2 is attached to right first, then w1 to the left of w2. The widgets
// still read w1, w2 from left to right.
extern "C" void XsAttach2XTRX(Widget w1, Widget w2, Widget top, Widget right) noexcept {
    attach("2:rwr twt|1:rp2 twt", {w1, w2}, {nullptr, top, right, nullptr});
}
extern "C" void XsAttach2LTRX(Widget w1, Widget w2, Widget left, Widget top, Widget right) noexcept {
    attach("1:lwl twt|2:lp1 twt rwr", {w1, w2}, {left, top, right, nullptr});
}
extern "C" void XsAttach2LTFX(Widget w1, Widget w2, Widget left, Widget top) noexcept {
    attach("1:lwl twt|2:lp1 twt rF", {w1, w2}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach2FTXX(Widget w1, Widget w2, Widget top) noexcept {
    attach("1:lF twt|2:lp1 twt", {w1, w2}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach2FTXF(Widget w1, Widget w2, Widget top) noexcept {
    attach("1:lF twt bF|2:lp1 twt bF", {w1, w2}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach2XTFX(Widget w1, Widget w2, Widget top) noexcept {
    attach("2:twt rF|1:rp2 twt", {w1, w2}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach2FTFX(Widget w1, Widget w2, Widget top) noexcept {
    attach("1:lF twt|2:lp1 twt rF", {w1, w2}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach2FTFF(Widget w1, Widget w2, Widget top) noexcept {
    attach("1:lF twt bF|2:lp1 twt rF bF", {w1, w2}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach2FFFX(Widget w1, Widget w2) noexcept {
    attach("1:lF tF|2:lp1 tF rF", {w1, w2}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach2FFXX(Widget w1, Widget w2) noexcept {
    attach("1:lF tF|2:lp1 tF", {w1, w2}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach2FXXF(Widget w1, Widget w2) noexcept {
    attach("1:lF bF|2:lp1 bF", {w1, w2}, {nullptr, nullptr, nullptr, nullptr});
}
// Unlike the FXXF member this does not chain the widgets. Both get only a bottom attachment, and
// their horizontal placement is left to other settings.
extern "C" void XsAttach2XXXF(Widget w1, Widget w2) noexcept {
    attach("1:bF|2:bF", {w1, w2}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach3FTXX(Widget w1, Widget w2, Widget w3, Widget top) noexcept {
    attach("1:lF twt|2:lp1 twt|3:lp2 twt", {w1, w2, w3}, {nullptr, top, nullptr, nullptr});
}
// A row anchored at the form's right edge, worked backwards: w3 meets the form, w2 ends at w3 and
// w1 ends at w2. The left sides are not touched, so the row grows leftwards.
extern "C" void XsAttach3XTFX(Widget w1, Widget w2, Widget w3, Widget top) noexcept {
    attach("3:twt rF|2:twt rp3|1:twt rp2", {w1, w2, w3}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach3FTXF(Widget w1, Widget w2, Widget w3, Widget top) noexcept {
    attach("1:lF twt bF|2:lp1 twt bF|3:lp2 twt bF", {w1, w2, w3}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach3FFXX(Widget w1, Widget w2, Widget w3) noexcept {
    attach("1:lF tF|2:lp1 tF|3:lp2 tF", {w1, w2, w3}, {nullptr, nullptr, nullptr, nullptr});
}
// Only w3 is tied to the form's right edge, so it takes up the width left over by w1 and w2.
extern "C" void XsAttach3FFFX(Widget w1, Widget w2, Widget w3) noexcept {
    attach("1:lF tF|2:lp1 tF|3:lp2 tF rF", {w1, w2, w3}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach3LFFX(Widget w1, Widget w2, Widget w3, Widget left) noexcept {
    attach("1:lwl tF|2:lp1 tF|3:lp2 tF rF", {w1, w2, w3}, {left, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach3FTFX(Widget w1, Widget w2, Widget w3, Widget top) noexcept {
    attach("1:lF twt|2:lp1 twt|3:lp2 twt rF", {w1, w2, w3}, {nullptr, top, nullptr, nullptr});
}
extern "C" void XsAttach3LTFX(Widget w1, Widget w2, Widget w3, Widget left, Widget top) noexcept {
    attach("1:lwl twt|2:lp1 twt|3:lp2 twt rF", {w1, w2, w3}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach3LTXX(Widget w1, Widget w2, Widget w3, Widget left, Widget top) noexcept {
    attach("1:lwl twt|2:lp1 twt|3:lp2 twt", {w1, w2, w3}, {left, top, nullptr, nullptr});
}
extern "C" void XsAttach3FXXF(Widget w1, Widget w2, Widget w3) noexcept {
    attach("1:lF bF|2:lp1 bF|3:lp2 bF", {w1, w2, w3}, {nullptr, nullptr, nullptr, nullptr});
}
extern "C" void XsAttach3XXXF(Widget w1, Widget w2, Widget w3) noexcept {
    attach("1:bF|2:bF|3:bF", {w1, w2, w3}, {nullptr, nullptr, nullptr, nullptr});
}

// Builds on the single-widget members. With count 3, list[0] is attached to the form's top,
// list[1] below list[0], list[2] below list[1], and finally the bottom of list[2] to the form.
extern "C" void XsAttach1nFFFB(Widget* list, short count) noexcept {
    if (count <= 0) {
        // Even with a count of 0 or less the first element is read, so list must hold at least one
        // widget.
        XsAttach1XXXF(list[0]);
        return;
    }
    XsAttach1FFFX(list[0]);
    for (short i = 1; i < count; ++i) XsAttach1FTFX(list[i], list[i - 1]);
    // Adds the bottom attachment in a separate call, leaving the sides set above as they are. With
    // count 1 this is list[0] again, which then fills the form on all four sides.
    XsAttach1XXXF(list[count - 1]);
}

// In this and the following members, the zeros only fill the slots of sides that the order string
// does not name. They are not sent, so those offsets keep their present values.
extern "C" void XsOffsetsLXXX(Widget w, short left) noexcept {
    offsets(w, "l", {left, 0, 0, 0});
}
extern "C" void XsOffsetsXTXX(Widget w, short top) noexcept {
    offsets(w, "t", {0, top, 0, 0});
}
extern "C" void XsOffsetsXXRX(Widget w, short right) noexcept {
    offsets(w, "r", {0, 0, right, 0});
}
extern "C" void XsOffsetsXXXB(Widget w, short bottom) noexcept {
    offsets(w, "b", {0, 0, 0, bottom});
}
extern "C" void XsOffsetsLTRB(Widget w, short left, short top, short right, short bottom) noexcept {
    offsets(w, "ltrb", {left, top, right, bottom});
}
// The top slot is a filler here; right and bottom must still stand in the third and fourth places.
extern "C" void XsOffsetsLXRB(Widget w, short left, short right, short bottom) noexcept {
    offsets(w, "lrb", {left, 0, right, bottom});
}
extern "C" void XsOffsetsLTXX(Widget w, short left, short top) noexcept {
    offsets(w, "lt", {left, top, 0, 0});
}
// The order string puts right before top, yet the values stay in side order.
extern "C" void XsOffsetsXTRX(Widget w, short top, short right) noexcept {
    offsets(w, "rt", {0, top, right, 0});
}
