// The time-entry popups: their widget trees and names, widths, callbacks
// with the action codes, the window frame's functions and title read back
// from the server with xprop, and the vertical order of the None popup.
#include "xt_env.hpp"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "xqor.h"
#include "zarn/test/support.hpp"

namespace {

// Shared by all tests in the file and not reset between them, so a test that compares it must
// clear it first.
std::vector<std::string> calls;

// Logs one activation as "name=code". The client data must be a NUL-terminated string, since it is
// read as one; the call data is ignored, which lets a test pass null for it.
void record(Widget w, XtPointer client, XtPointer) {
    calls.push_back(std::string(XtName(w)) + "=" + static_cast<const char*>(client));
}

using Builder = void (*)(Widget, Widget*, const char*, Widget*, const char*, XtCallbackProc);

// One row of the table that drives TreesNamesWidthsAndCodes. The name serves only to label
// failures.
struct Popup {
    const char* name;
    Builder build;
    const char* form;
    int width;
    // Compared whole with the log, so one list fixes the number of children, their order, their
    // names and their codes.
    std::vector<std::string> children; // creation order, with codes
};

const std::vector<std::string> kHm = {"hhincbtn=hi", "hhdecbtn=hd", "mmincbtn=mi",
                                      "mmdecbtn=md", "time=txt",    "hhmmokbtn=ok"};
const std::vector<std::string> kHms = {"hhincbtn=hi", "hhdecbtn=hd", "mmincbtn=mi", "mmdecbtn=md",
                                       "ssincbtn=si", "ssdecbtn=sd", "time=txt",    "hhmmokbtn=ok"};
// Creation order is not layout order: nonebtn comes last here, yet NonePopupRunsTopToBottom
// expects it above hhmmokbtn.
const std::vector<std::string> kHmsNone = {"hhincbtn=hi", "hhdecbtn=hd",  "mmincbtn=mi",
                                           "mmdecbtn=md", "ssincbtn=si",  "ssdecbtn=sd",
                                           "time=txt",    "hhmmokbtn=ok", "nonebtn=no"};
const std::vector<std::string> kDate = {"hhincbtn=hi", "hhdecbtn=hd", "mmincbtn=mi", "mmdecbtn=md",
                                        "ddincbtn=di", "dddecbtn=dd", "moincbtn=ni", "modecbtn=nd",
                                        "yyincbtn=yi", "yydecbtn=yd", "time=txt",    "hhmmokbtn=ok"};

// The rows copy the lists above, which must stay defined before this table so that they are filled
// when it is initialised.
const Popup kPopups[] = {
    {"XsCreateHHmmPop", XsCreateHHmmPop, "hhmmpop", 95, kHm},
    {"XsCreateHHmmssPop", XsCreateHHmmssPop, "hhmmsspop", 145, kHms},
    {"XsCreateHHmmssNonePop", XsCreateHHmmssNonePop, "hhmmsspop", 145, kHmsNone},
    {"XsCreateHHmmddmoyyPop", XsCreateHHmmddmoyyPop, "hhmmddmoyypop", 240, kDate},
};

// Every test builds its popups under the suite's shared top_ and destroys them itself, so none is
// left for the next test.
class Popups : public xqor_test::XtSuite {
protected:
    // xprop's view of the properties of a shell's window.
    std::string xprop(Widget shell, const char* property) {
        // The shell must be realized by now, since XtWindow gives no window before that. 32
        // characters hold "0x", 16 hex digits and the terminator.
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", XtWindow(shell));
        const auto r = zarn::test::run_program({XQOR_XPROP, "-display", display(), "-id", id, property});
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(Popups, TreesNamesWidthsAndCodes) {
    for (const auto& p : kPopups) {
        Widget shell = nullptr, text = nullptr;
        p.build(top_, &shell, "timepop", &text, "time", record);
        ASSERT_NE(shell, nullptr) << p.name;
        EXPECT_TRUE(XtIsSubclass(shell, transientShellWidgetClass)) << p.name;
        EXPECT_STREQ(XtName(shell), "timepop");
        EXPECT_EQ(XtParent(shell), top_);
        EXPECT_FALSE(XtIsRealized(shell)) << p.name << " is not popped up";
        int functions = 0;
        // Xt stores a value of the resource's own size through the pointer, so the variable's type
        // has to match the resource: int here, Dimension for the width below.
        XtVaGetValues(shell, XmNmwmFunctions, &functions, nullptr);
        EXPECT_EQ(functions, 4);

        WidgetList kids = nullptr;
        Cardinal n = 0;
        // Xt hands out the shell's own child array, not a copy, so it is not freed here.
        XtVaGetValues(shell, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
        // Stops the test before kids[0] is read from an empty list.
        ASSERT_EQ(n, 1u);
        Widget form = kids[0];
        EXPECT_STREQ(XtName(form), p.form);
        EXPECT_TRUE(XtIsManaged(form));
        Dimension width = 0;
        XtVaGetValues(form, XmNwidth, &width, nullptr);
        EXPECT_EQ(width, p.width) << p.name;

        // Reuses kids and n, which is why the form was saved in its own variable first.
        XtVaGetValues(form, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
        std::vector<std::string> order;
        // Without this the second popup's log would still start with the first one's entries.
        calls.clear();
        for (Cardinal i = 0; i < n; ++i) {
            EXPECT_TRUE(XtIsManaged(kids[i])) << XtName(kids[i]);
            order.push_back(XtName(kids[i]));
            // Runs the callback list directly, without an event or a window, so it works on a
            // popup that was never shown.
            XtCallCallbacks(kids[i], XmNactivateCallback, nullptr);
        }
        EXPECT_EQ(calls, p.children) << p.name;
        EXPECT_EQ(XtNameToWidget(form, "time"), text);
        EXPECT_TRUE(XmIsTextField(text));
        // No label given: Motif shows the name.
        EXPECT_EQ(label_of(XtNameToWidget(form, "hhmmokbtn")), "hhmmokbtn");
        XtDestroyWidget(shell);
    }
}

// Names are no key: a second call with the same parent and names must build a new shell and text
// field, not hand back the first pair.
TEST_F(Popups, SameNamesTwiceGiveTwoPopups) {
    Widget s1 = nullptr, t1 = nullptr, s2 = nullptr, t2 = nullptr;
    XsCreateHHmmPop(top_, &s1, "pop", &t1, "time", record);
    XsCreateHHmmPop(top_, &s2, "pop", &t2, "time", record);
    EXPECT_NE(s1, s2);
    EXPECT_NE(t1, t2);
    XtDestroyWidget(s1);
    XtDestroyWidget(s2);
}

TEST_F(Popups, MultiLangTitleAndOkLabelFrameMovesOnly) {
    Widget shell = nullptr, text = nullptr;
    XsCreateHHmmssPopMultiLang(top_, &shell, "timepop", "Zeit setzen", "Übernehmen", &text, "time", record);
    Widget form = XtNameToWidget(shell, "hhmmsspop");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(label_of(XtNameToWidget(form, "hhmmokbtn")), "Übernehmen");
    Dimension width = 0;
    XtVaGetValues(form, XmNwidth, &width, nullptr);
    EXPECT_EQ(width, 145);
    // The properties read below belong to the shell's window, which exists only once the popup is
    // realized.
    XtPopup(shell, XtGrabNone);
    // xprop reads over a connection of its own, so this client's requests must have reached the
    // server before it runs.
    pump();
    const std::string hints = xprop(shell, "_MOTIF_WM_HINTS");
    // flags (functions given), then functions: move only.
    EXPECT_NE(hints.find("= 0x1, 0x4,"), std::string::npos) << hints;
    EXPECT_NE(xprop(shell, "WM_NAME").find("Zeit setzen"), std::string::npos);
    XtPopdown(shell);
    XtDestroyWidget(shell);
}

TEST_F(Popups, NonePopupRunsTopToBottom) {
    Widget shell = nullptr, text = nullptr;
    XsCreateHHmmssNonePop(top_, &shell, "timepop", &text, "time", record);
    // Realizing the popup makes the form lay out its children; the positions compared below are
    // meaningful only after that.
    XtPopup(shell, XtGrabNone);
    pump();
    Widget form = XtNameToWidget(shell, "hhmmsspop");
    // Gives a child's y within the form, so values of siblings compare directly. Xt writes a
    // Position, which is widened to int only on return.
    auto y_of = [&](const char* name) {
        Position y = 0;
        XtVaGetValues(XtNameToWidget(form, name), XmNy, &y, nullptr);
        return static_cast<int>(y);
    };
    EXPECT_LT(y_of("hhincbtn"), y_of("hhdecbtn"));
    EXPECT_LT(y_of("ssincbtn"), y_of("ssdecbtn"));
    EXPECT_LT(y_of("hhdecbtn"), y_of("time"));
    EXPECT_LT(y_of("time"), y_of("nonebtn"));
    EXPECT_LT(y_of("nonebtn"), y_of("hhmmokbtn"));
    Position x_ss = 0, x_hh = 0;
    XtVaGetValues(XtNameToWidget(form, "ssincbtn"), XmNx, &x_ss, nullptr);
    XtVaGetValues(XtNameToWidget(form, "hhincbtn"), XmNx, &x_hh, nullptr);
    EXPECT_EQ(x_hh, 0);
    EXPECT_GT(x_ss, x_hh);
    XtPopdown(shell);
    XtDestroyWidget(shell);
}

// Real pointer and key events through the server, as the operator makes them.
TEST_F(Popups, ClicksAndReturnReachTheCallback) {
    Widget shell = nullptr, text = nullptr;
    XsCreateHHmmddmoyyPop(top_, &shell, "timepop", &text, "time", record);
    XtPopup(shell, XtGrabNone);
    pump();
    Widget form = XtNameToWidget(shell, "hhmmddmoyypop");
    // Runs one xdotool command on the suite's display, then pumps so that the resulting events are
    // dispatched before the next command. A failed ASSERT leaves only this lambda; the test goes
    // on and the log comparison then shows the missing entry.
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), XQOR_XDOTOOL);
        zarn::test::RunOptions options;
        options.env = std::map<std::string, std::string>{{"DISPLAY", display()}};
        const auto r = zarn::test::run_program(args, options);
        ASSERT_EQ(r.status, 0) << r.err;
        pump();
    };
    auto id = [](Widget w) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lu", XtWindow(w));
        return std::string(buf);
    };
    calls.clear();
    // With --window the point 4,4 counts from the button's own corner, wherever the popup stands,
    // and --sync holds the click back until the pointer has moved.
    xdotool(
        {"mousemove", "--sync", "--window", id(XtNameToWidget(form, "moincbtn")), "4", "4", "click", "1"});
    xdotool(
        {"mousemove", "--sync", "--window", id(XtNameToWidget(form, "hhmmokbtn")), "4", "4", "click", "1"});
    // The click puts the keyboard focus in the text field so that Return goes there. It logs
    // nothing itself: four commands, three expected entries.
    xdotool({"mousemove", "--sync", "--window", id(text), "4", "4", "click", "1"});
    xdotool({"key", "Return"});
    EXPECT_EQ(calls, (std::vector<std::string>{"moincbtn=ni", "hhmmokbtn=ok", "time=txt"}));
    XtPopdown(shell);
    XtDestroyWidget(shell);
}

// Every side of every child: what the popup's table attaches, and nothing
// on the sides it leaves.
TEST_F(Popups, AttachmentsOfEveryChild) {
    // Only children that have a row are checked. A side missing from a row is itself an
    // expectation, namely that the side is unattached.
    const struct {
        Builder build;
        const char* form;
        std::vector<std::string> rows; // "widget side=target ..."; target "form" or a sibling
    } cases[] = {
        {XsCreateHHmmPop,
         "hhmmpop",
         {"hhincbtn left=form top=form", "hhdecbtn left=form top=hhincbtn",
          "mmincbtn left=hhincbtn top=form right=form", "mmdecbtn left=hhdecbtn top=mmincbtn right=form",
          "time left=form top=hhdecbtn right=form", "hhmmokbtn top=time left=form right=form bottom=form"}},
        {XsCreateHHmmssNonePop,
         "hhmmsspop",
         {"hhincbtn left=form top=form", "hhdecbtn left=form top=hhincbtn", "mmincbtn left=hhincbtn top=form",
          "mmdecbtn left=hhdecbtn top=mmincbtn", "ssincbtn right=form top=form",
          "ssdecbtn right=form top=ssincbtn", "time left=form right=form top=hhdecbtn",
          "nonebtn left=form right=form top=time", "hhmmokbtn left=form right=form bottom=form top=nonebtn"}},
        {XsCreateHHmmssPop, "hhmmsspop", {"hhmmokbtn left=form right=form bottom=form top=time"}},
        {XsCreateHHmmddmoyyPop,
         "hhmmddmoyypop",
         {"hhincbtn left=form top=form", "mmincbtn left=hhincbtn top=form", "ddincbtn left=mmincbtn top=form",
          "moincbtn left=ddincbtn top=form", "yyincbtn right=form top=form",
          "hhdecbtn left=form top=hhincbtn", "mmdecbtn left=hhdecbtn top=mmincbtn",
          "dddecbtn left=mmdecbtn top=ddincbtn", "modecbtn left=dddecbtn top=moincbtn",
          "yydecbtn right=form top=yyincbtn", "time left=form right=form top=hhdecbtn",
          "hhmmokbtn left=form right=form bottom=form top=time"}},
    };
    // Each word serves twice: as the key in a row and as the start of the resource names, as in
    // "leftAttachment" and "leftWidget".
    const char* sides[4] = {"left", "top", "right", "bottom"};
    for (const auto& c : cases) {
        Widget shell = nullptr, text = nullptr;
        c.build(top_, &shell, "timepop", &text, "time", record);
        Widget form = XtNameToWidget(shell, c.form);
        for (const auto& row : c.rows) {
            const std::string name = row.substr(0, row.find(' '));
            Widget w = XtNameToWidget(form, name.c_str());
            ASSERT_NE(w, nullptr) << name;
            for (const char* side : sides) {
                // The leading space and the "=" make the key match only a whole side word, never
                // part of a widget name.
                const std::string key = std::string(" ") + side + "=";
                std::string target;
                if (const auto at = row.find(key); at != std::string::npos) {
                    const auto from = at + key.size();
                    // For "hhdecbtn left=form top=hhincbtn" and left, the key is found at 8, from
                    // is 14 and the next space is at 18, giving the 4 characters "form". For top,
                    // from is 23 and no space follows; the count is then huge and substr stops at
                    // the end of the row, giving "hhincbtn".
                    target = row.substr(from, row.find(' ', from) - from);
                }
                // 99 equals none of the three expected values, so a resource that was never
                // written fails the comparison instead of passing by chance.
                unsigned char attachment = 99;
                Widget other = nullptr;
                // The temporary strings live until the end of this statement, so their c_str
                // pointers stay valid throughout the call.
                XtVaGetValues(w, (std::string(side) + "Attachment").c_str(), &attachment,
                              (std::string(side) + "Widget").c_str(), &other, nullptr);
                const unsigned char want = target.empty()     ? XmATTACH_NONE
                                           : target == "form" ? XmATTACH_FORM
                                                              : XmATTACH_WIDGET;
                EXPECT_EQ(attachment, want) << c.form << " " << name << " " << side;
                // The sibling matters only for a widget attachment; for a form or absent
                // attachment the value of other is not examined.
                if (want == XmATTACH_WIDGET) {
                    EXPECT_EQ(other, XtNameToWidget(form, target.c_str())) << name << side;
                }
            }
        }
        XtDestroyWidget(shell);
    }
}

} // namespace
