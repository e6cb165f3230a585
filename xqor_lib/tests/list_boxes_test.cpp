// The list boxes: names, layout and policies read back, and for every
// variant what a selection and the exit button report and whether the box
// is then gone, driven from inside event dispatch as a click would be.
#include "xt_env.hpp"

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <libintl.h>
#include <map>
#include <string>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "xqor.h"
#include "zarn/test/support.hpp"

namespace {

// One callback as it arrived. The call pointer is kept to compare identities and must not be
// followed later, since the list's data lives only as long as the call.
struct Seen {
    std::string widget;
    std::string tag;
    XtPointer call;
    int position; // of the list's call data, read while it lives
};
std::vector<Seen> seen;

// The call data is read as a list structure only if the widget is a list, and a button is recorded
// with position 0. The tag must be a C string, as it is copied into the entry.
void record(Widget w, XtPointer tag, XtPointer call) {
    const int position = XmIsList(w) ? static_cast<XmListCallbackStruct*>(call)->item_position : 0;
    seen.push_back({XtName(w), static_cast<const char*>(tag), call, position});
}

// Joins each entry as widget=tag in order of arrival, for example "flst=lst", so one comparison
// covers the callers, their tags and their order.
std::vector<std::string> tags() {
    std::vector<std::string> out;
    for (const auto& s : seen) out.push_back(s.widget + "=" + s.tag);
    return out;
}

// Runs as a destroy callback. The flag belongs to the test and has to outlive the widget it
// watches.
void mark_gone(Widget, XtPointer flag, XtPointer) {
    *static_cast<bool*>(flag) = true;
}

// Xt puts off the final phase of a destruction that is requested during event dispatch. Selections
// and presses therefore run inside in_dispatch, and pump follows before a test looks at the
// destroy flags.
class ListBoxes : public xqor_test::XtSuite {
protected:
    // Selects the first item as a click would.
    void select_first(Widget list) {
        // The final True makes the list call its selection callbacks. With False the item would be
        // selected silently and nothing recorded.
        in_dispatch([&] { XmListSelectPos(list, 1, True); });
        pump();
    }
    void press(Widget button) {
        in_dispatch([&] {
            // Calls the button's callbacks directly with zeroed data, so the event pointer is null
            // and the button need not be on the screen.
            XmPushButtonCallbackStruct cbs{};
            cbs.reason = XmCR_ACTIVATE;
            XtCallCallbacks(button, XmNactivateCallback, &cbs);
        });
        pump();
    }
    static void fill(Widget list) {
        char words[] = "alpha beta gamma";
        XsStrToList(list, words);
    }
    // Clears the flag before it is attached, so one flag can serve several boxes in turn.
    static void watch(Widget frm, bool* gone) {
        *gone = false;
        XtAddCallback(frm, XmNdestroyCallback, mark_gone, gone);
    }
};

// What one variant should do. The exit_closes value is tested only where a selection leaves the
// box standing, because a closed box has no button left to press.
struct FlbCase {
    const char* name;
    xsflb_rec* (*build)(Widget parent);
    bool dialog;
    std::vector<std::string> on_select;
    bool select_closes;
    bool exit_closes;
};

// The lambdas capture nothing and so convert to one plain function pointer type, which hides that
// some creators take an extra label. A variant that closes on selection reports "lst" and then
// "end", the others "lst" alone.
const FlbCase kFlb[] = {
    {"XsCreateFLB",
     [](Widget p) { return XsCreateFLB(p, "f", record); },
     false,
     {"flst=lst", "flst=end"},
     true,
     true},
    {"XsCreateFLBMultiLang",
     [](Widget p) { return XsCreateFLBMultiLang(p, "f", "Schluss", record); },
     false,
     {"flst=lst", "flst=end"},
     true,
     true},
    {"XsCreateFLBNoExit",
     [](Widget p) { return XsCreateFLBNoExit(p, "f", record); },
     false,
     {"flst=lst"},
     false,
     true},
    {"XsCreateFLBNoExitMultiLang",
     [](Widget p) { return XsCreateFLBNoExitMultiLang(p, "f", "Schluss", record); },
     false,
     {"flst=lst"},
     false,
     true},
    {"XsCreateFLBNoDestroy",
     [](Widget p) { return XsCreateFLBNoDestroy(p, "f", record); },
     false,
     {"flst=lst"},
     false,
     false},
    {"XsCreateFLBNoDestroyMultiLang",
     [](Widget p) { return XsCreateFLBNoDestroyMultiLang(p, "f", "Schluss", record); },
     false,
     {"flst=lst"},
     false,
     false},
    {"XsCreateDFLB",
     [](Widget p) { return XsCreateDFLB(p, "f", record); },
     true,
     {"flst=lst", "flst=end"},
     true,
     true},
};

// Compares the four attachments and offsets of a form's child, in the order left, top, right,
// bottom. A null neighbour or a negative top offset means that this value is not checked.
void expect_attached(Widget w, unsigned char left, unsigned char top, unsigned char right,
                     unsigned char bottom, Widget top_widget, Widget bottom_widget, int lo, int to, int ro,
                     int bo, const char* what) {
    // XtVaGetValues writes through untyped pointers, so the variables must have the size of their
    // resources: unsigned char for attachments and int for offsets.
    unsigned char a[4] = {};
    Widget tw = nullptr, bw = nullptr;
    int o[4] = {};
    XtVaGetValues(w, XmNleftAttachment, &a[0], XmNtopAttachment, &a[1], XmNrightAttachment, &a[2],
                  XmNbottomAttachment, &a[3], XmNtopWidget, &tw, XmNbottomWidget, &bw, XmNleftOffset, &o[0],
                  XmNtopOffset, &o[1], XmNrightOffset, &o[2], XmNbottomOffset, &o[3], nullptr);
    EXPECT_EQ(a[0], left) << what;
    EXPECT_EQ(a[1], top) << what;
    EXPECT_EQ(a[2], right) << what;
    EXPECT_EQ(a[3], bottom) << what;
    if (top_widget != nullptr) {
        EXPECT_EQ(tw, top_widget) << what;
    }
    if (bottom_widget != nullptr) {
        EXPECT_EQ(bw, bottom_widget) << what;
    }
    EXPECT_EQ(o[0], lo) << what;
    if (to >= 0) {
        EXPECT_EQ(o[1], to) << what;
    }
    EXPECT_EQ(o[2], ro) << what;
    EXPECT_EQ(o[3], bo) << what;
}

TEST_F(ListBoxes, PlainBoxesNamesLayoutAndPolicies) {
    for (const auto& c : kFlb) {
        xsflb_rec* r = c.build(form_);
        EXPECT_STREQ(XtName(r->frm), "ffrm") << c.name;
        EXPECT_EQ(XtIsSubclass(XtParent(r->frm), xmDialogShellWidgetClass), c.dialog) << c.name;
        EXPECT_FALSE(XtIsManaged(r->frm));
        EXPECT_EQ(r->callback, record);
        EXPECT_STREQ(XtName(r->lst), "flst");
        EXPECT_STREQ(XtName(r->ebt), "febt");
        EXPECT_TRUE(XtIsManaged(r->lst) && XtIsManaged(r->ebt));
        // The list sits in a scrolled window, so the form is two parents up. For the same reason
        // the attachments are checked on the list's parent, which is the form's own child.
        EXPECT_EQ(XtParent(XtParent(r->lst)), r->frm);
        unsigned char policy = 0, bars = 0, align = 0;
        XtVaGetValues(r->lst, XmNselectionPolicy, &policy, XmNscrollBarDisplayPolicy, &bars, nullptr);
        XtVaGetValues(r->ebt, XmNalignment, &align, nullptr);
        EXPECT_EQ(policy, XmSINGLE_SELECT);
        EXPECT_EQ(bars, XmSTATIC);
        EXPECT_EQ(align, XmALIGNMENT_CENTER);
        expect_attached(XtParent(r->lst), XmATTACH_FORM, XmATTACH_FORM, XmATTACH_FORM, XmATTACH_WIDGET,
                        nullptr, r->ebt, 5, 5, 5, 5, c.name);
        expect_attached(r->ebt, XmATTACH_FORM, XmATTACH_NONE, XmATTACH_FORM, XmATTACH_FORM, nullptr, nullptr,
                        5, -1, 5, 5, c.name);
        // The variant's name decides whether a label was passed in and is to be expected on the
        // button.
        if (std::string(c.name).find("MultiLang") != std::string::npos) {
            EXPECT_EQ(label_of(r->ebt), "Schluss");
        }
        // A dialog form is destroyed through its shell, so that no empty shell is left behind. The
        // record is separate memory and is freed after its last use.
        XtDestroyWidget(c.dialog ? XtParent(r->frm) : r->frm);
        XtFree(reinterpret_cast<char*>(r));
    }
}

TEST_F(ListBoxes, PlainBoxesSelectionAndExit) {
    for (const auto& c : kFlb) {
        bool gone = false;
        xsflb_rec* r = c.build(form_);
        // The list needs an item before position 1 can be selected.
        fill(r->lst);
        // The widgets are copied out first, so the record is not read again once a callback may
        // have closed the box.
        Widget frm = r->frm;
        watch(frm, &gone);
        Widget lst = r->lst;
        Widget ebt = r->ebt;
        seen.clear();
        select_first(lst);
        EXPECT_EQ(tags(), c.on_select) << c.name;
        // The loop takes the first entry as its reference, so an empty record ends the test here.
        ASSERT_FALSE(seen.empty());
        // The list's own selection data, unchanged, for both calls.
        for (const auto& s : seen) {
            EXPECT_EQ(s.call, seen[0].call);
            EXPECT_EQ(s.position, 1);
        }
        EXPECT_EQ(gone, c.select_closes) << c.name;
        // Only variants that survived the selection go on to the exit button.
        if (gone) continue;
        seen.clear();
        press(ebt);
        // The exit button reports "end" in the variants that stay open as well; they differ only
        // in whether the box then goes.
        EXPECT_EQ(tags(), (std::vector<std::string>{"febt=end"})) << c.name;
        EXPECT_EQ(gone, c.exit_closes) << c.name;
        // Reached by the variants that neither selection nor exit destroys, so the test has to
        // clear up the widgets and the record.
        if (!gone) {
            XtDestroyWidget(c.dialog ? XtParent(frm) : frm);
            XtFree(reinterpret_cast<char*>(r));
        }
    }
}

TEST_F(ListBoxes, OptionFormsCapAndNames) {
    // Asks for 30 buttons to reach the limit: obtn0 to obtn24 exist, and obtn25 must be missing.
    xsfolb_rec* r = XsCreateDFOLB(form_, "o", 30, record);
    EXPECT_STREQ(XtName(r->frm), "ofrm");
    EXPECT_TRUE(XtIsSubclass(XtParent(r->frm), xmDialogShellWidgetClass));
    EXPECT_STREQ(XtName(r->opt), "oopt");
    EXPECT_STREQ(XtName(r->pdw), "opdw");
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(XtNameToWidget(r->pdw, ("obtn" + std::to_string(i)).c_str()), r->btn[i]);
        EXPECT_TRUE(XtIsManaged(r->btn[i]));
    }
    EXPECT_EQ(XtNameToWidget(r->pdw, "obtn25"), nullptr);
    // The option menu's own label is a single blank, not an empty text.
    EXPECT_EQ(label_of(r->opt), " ");
    Widget sub = nullptr;
    XtVaGetValues(r->opt, XmNsubMenuId, &sub, nullptr);
    EXPECT_EQ(sub, r->pdw);
    EXPECT_TRUE(XtIsManaged(r->opt) && XtIsManaged(r->lst) && XtIsManaged(r->ebt));
    // The -1 leaves the top offset unchecked, while the bottom, attached to nothing, must have
    // offset 0.
    expect_attached(r->opt, XmATTACH_FORM, XmATTACH_FORM, XmATTACH_FORM, XmATTACH_NONE, nullptr, nullptr, 5,
                    -1, 5, 0, "option menu");
    // The list fills the space between the two others: its top hangs on the option menu and its
    // bottom on the exit button.
    expect_attached(XtParent(r->lst), XmATTACH_FORM, XmATTACH_WIDGET, XmATTACH_FORM, XmATTACH_WIDGET, r->opt,
                    r->ebt, 5, 5, 5, 5, "list");
    expect_attached(r->ebt, XmATTACH_FORM, XmATTACH_NONE, XmATTACH_FORM, XmATTACH_FORM, nullptr, nullptr, 5,
                    -1, 5, 5, "exit");
    XtDestroyWidget(XtParent(r->frm));
    XtFree(reinterpret_cast<char*>(r));

    xsfolb_rec* none = XsCreateFOLB(form_, "z", 0, record);
    // Starts at 99 so that a read that delivers nothing cannot pass for an empty menu.
    Cardinal n = 99;
    XtVaGetValues(none->pdw, XmNnumChildren, &n, nullptr);
    EXPECT_EQ(n, 0u);
    XtDestroyWidget(none->frm);
    XtFree(reinterpret_cast<char*>(none));
}

TEST_F(ListBoxes, OptionFormChoiceSelectionAndExit) {
    bool gone = false;
    xsfolb_rec* r = XsCreateFOLB(form_, "o", 5, record);
    fill(r->lst);
    watch(r->frm, &gone);
    seen.clear();
    // The tag is "opt" for each button, so only the widget's name tells which entry was chosen.
    // Choosing one leaves the form open.
    press(r->btn[3]);
    EXPECT_EQ(tags(), (std::vector<std::string>{"obtn3=opt"}));
    EXPECT_FALSE(gone);
    seen.clear();
    select_first(r->lst);
    EXPECT_EQ(tags(), (std::vector<std::string>{"olst=lst", "olst=end"}));
    EXPECT_TRUE(gone);

    // A second form is needed because the selection destroyed the first. Watching it resets the
    // flag, so the earlier destruction cannot satisfy the last check.
    r = XsCreateFOLB(form_, "o", 2, record);
    watch(r->frm, &gone);
    seen.clear();
    press(r->ebt);
    EXPECT_EQ(tags(), (std::vector<std::string>{"oebt=end"}));
    EXPECT_TRUE(gone);
}

TEST_F(ListBoxes, DialogOptionFormsStay) {
    bool gone = false;
    xsfolb_rec* r = XsCreateDFOLB(form_, "d", 3, record);
    fill(r->lst);
    watch(r->frm, &gone);
    seen.clear();
    // The selection still reports "lst" and "end", but here "end" destroys nothing. That is why
    // the exit button and an option button can be pressed on the same form afterwards.
    select_first(r->lst);
    press(r->ebt);
    press(r->btn[2]);
    EXPECT_EQ(tags(), (std::vector<std::string>{"dlst=lst", "dlst=end", "debt=end", "dbtn2=opt"}));
    EXPECT_FALSE(gone);
    XtDestroyWidget(XtParent(r->frm));
    XtFree(reinterpret_cast<char*>(r));
}

// "Exit" comes from the program's default domain, not the common one.
TEST_F(ListBoxes, DialogTitleAndExitInTheDefaultDomain) {
    zarn::test::TempDir dir;
    const std::string po = dir.path("de.po");
    // The entry with the empty msgid is the catalogue header; its charset tells gettext how the
    // translations are encoded.
    zarn::test::write_file(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "msgid \"Exit\"\nmsgstr \"Ende\"\n");
    // gettext looks for language/LC_MESSAGES/domain.mo below the bound directory, here
    // de/LC_MESSAGES/xqortest.mo.
    const std::string mo_dir = dir.path("de/LC_MESSAGES");
    ASSERT_EQ(zarn::test::run_program({"/bin/mkdir", "-p", mo_dir}).status, 0);
    const auto made =
        zarn::test::run_program({XQOR_MSGFMT, "--check-format", "-o", mo_dir + "/xqortest.mo", po});
    ASSERT_EQ(made.status, 0) << made.err;
    // Both names are copied before anything is set, since the returned pointers refer to storage
    // that later calls may change.
    const std::string old_domain = textdomain(nullptr);
    const std::string old_locale = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    zarn::test::EnvScope env;
    env.set("LANGUAGE", "de");
    bindtextdomain("xqortest", dir.dir().c_str());
    textdomain("xqortest");
    // The box must be built while the test domain is current, because its exit label is translated
    // at creation. Domain and locale can then be put back before the label is read.
    xsfolb_rec* r = XsCreateDFOLBMultiLang(form_, "t", "Auswahl", 2, record);
    textdomain(old_domain.c_str());
    std::setlocale(LC_ALL, old_locale.c_str());
    EXPECT_EQ(label_of(r->ebt), "Ende");
    XmString title = nullptr;
    XtVaGetValues(r->frm, XmNdialogTitle, &title, nullptr);
    // The unparsed text is newly allocated and released with XtFree, while the compound string
    // needs XmStringFree.
    char* t = static_cast<char*>(
        XmStringUnparse(title, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(t, "Auswahl");
    XtFree(t);
    XmStringFree(title);
    XtDestroyWidget(XtParent(r->frm));
    XtFree(reinterpret_cast<char*>(r));
}

// A real click on an item of a shown dialog box ends and destroys it.
TEST_F(ListBoxes, ClickedItemEndsTheDialogBox) {
    bool gone = false;
    xsflb_rec* r = XsCreateDFLB(form_, "c", record);
    fill(r->lst);
    watch(r->frm, &gone);
    bool shell_gone = false;
    // The shell gets a flag of its own, as a destroyed form does not prove that its shell went
    // too.
    watch(XtParent(r->frm), &shell_gone);
    // Managing the form pops up its dialog shell. The list must have a window before its id can be
    // passed to the click program.
    XtManageChild(r->frm);
    pump();
    char id[32];
    std::snprintf(id, sizeof id, "%lu", XtWindow(r->lst));
    zarn::test::RunOptions options;
    options.env = std::map<std::string, std::string>{{"DISPLAY", display()}};
    seen.clear();
    // The pointer goes to 8, 6 inside the list window, which lies on the first item. The recorded
    // position 1 confirms the hit.
    const auto click = zarn::test::run_program(
        {XQOR_XDOTOOL, "mousemove", "--sync", "--window", id, "8", "6", "click", "1"}, options);
    ASSERT_EQ(click.status, 0) << click.err;
    // The click only queued events for this program; the callbacks run while they are dispatched
    // here.
    pump();
    EXPECT_EQ(tags(), (std::vector<std::string>{"clst=lst", "clst=end"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].position, 1);
    EXPECT_EQ(seen[1].position, 1);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(shell_gone) << "the dialog shell goes with its form";
}

} // namespace
