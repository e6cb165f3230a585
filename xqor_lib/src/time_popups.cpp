// The time-entry popups: a move-only transient shell holding a form of step
// buttons, a text field and an OK button, every one reporting to the
// caller's callback with its action code. Stepping, checking and popping
// down are the caller's.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "xqor.h"

namespace {

// Both pointers refer to string literals, so a Step can be copied freely and its code stays valid
// as client data for as long as the button lives.
struct Step {
    const char* name;
    const char* code;
};

// Columns of step buttons, increment then decrement.
constexpr Step kHoursUp{"hhincbtn", "hi"}, kHoursDown{"hhdecbtn", "hd"};
constexpr Step kMinutesUp{"mmincbtn", "mi"}, kMinutesDown{"mmdecbtn", "md"};
constexpr Step kSecondsUp{"ssincbtn", "si"}, kSecondsDown{"ssdecbtn", "sd"};
constexpr Step kDayUp{"ddincbtn", "di"}, kDayDown{"dddecbtn", "dd"};
constexpr Step kMonthUp{"moincbtn", "ni"}, kMonthDown{"modecbtn", "nd"};
constexpr Step kYearUp{"yyincbtn", "yi"}, kYearDown{"yydecbtn", "yd"};

// The kind decides the form's name and width, the set of step buttons, the layout and whether
// there is a none button. Seconds and SecondsNone differ in that button alone.
enum class Kind { HoursMinutes, Seconds, SecondsNone, Date };

// The XmCreate functions take the widget name as a plain char pointer; the cast fits that
// signature and gives no licence to write to the literal.
char* name_of(const char* s) {
    return const_cast<char*>(s);
}
// Xt keeps this pointer, not a copy of the text, and hands it to the callback as client_data. It
// must therefore outlive the widget, which a literal does; the callback must not write through it.
XtPointer code_of(const char* s) {
    return const_cast<char*>(s);
}

// The widgets of one popup while build puts it together. The struct is a local there, but the
// widgets belong to the Xt tree and stay after it is gone.
struct Popup {
    Widget form = nullptr;
    Step order[10] = {}; // the step buttons' names and codes, in creation order
    // steps[i] is made from order[i]; entries from count on stay null.
    Widget steps[10] = {};
    int count = 0;
    Widget text = nullptr;
    Widget ok = nullptr;
    Widget none = nullptr;
};

// Sends two to five resource pairs in a single XtSetValues, so that the form sees an attachment
// together with the widget it refers to. The first null name ends the list: a button in the top
// left corner passes two pairs, the OK button of attach_seconds all five.
void set(Widget w, const char* r1, XtArgVal v1, const char* r2, XtArgVal v2, const char* r3 = nullptr,
         XtArgVal v3 = 0, const char* r4 = nullptr, XtArgVal v4 = 0, const char* r5 = nullptr,
         XtArgVal v5 = 0) {
    Arg args[5];
    Cardinal n = 0;
    const char* names[5] = {r1, r2, r3, r4, r5};
    const XtArgVal values[5] = {v1, v2, v3, v4, v5};
    for (int i = 0; i < 5 && names[i] != nullptr; ++i) {
        // XtSetArg is a macro that may evaluate its first argument twice, so n is stepped on a
        // line of its own.
        XtSetArg(args[n], const_cast<char*>(names[i]), values[i]);
        ++n;
    }
    XtSetValues(w, args, n);
}

// XtArgVal is an integer wide enough for a pointer, and set takes every value in that form.
XtArgVal as_arg(Widget w) {
    return reinterpret_cast<XtArgVal>(w);
}

// The move-only shell and its form, titled when a title is given.
Widget create_form(Kind kind, Widget parent, Widget* shell, const char* shell_name, const char* title) {
    // These defaults serve both seconds kinds; the other two kinds replace them below.
    const char* form_name = "hhmmsspop";
    int width = 145;
    if (kind == Kind::HoursMinutes) {
        form_name = "hhmmpop";
        width = 95;
    } else if (kind == Kind::Date) {
        form_name = "hhmmddmoyypop";
        width = 240;
    }

    *shell = XtCreatePopupShell(shell_name, transientShellWidgetClass, parent, nullptr, 0);
    // Without the MWM_FUNC_ALL bit the value lists the functions to offer, here moving alone; with
    // that bit it would list the ones to take away. It is a hint, which the window manager has to
    // honour.
    XtVaSetValues(*shell, XmNmwmFunctions, MWM_FUNC_MOVE, nullptr);

    // The plain entry points pass a null title and the MultiLang ones never do, so this branch
    // separates the two families. Here the dialog title is left to the resource files.
    if (title == nullptr) {
        Widget form = XmCreateForm(*shell, name_of(form_name), nullptr, 0);
        XtVaSetValues(form, XmNwidth, width, nullptr);
        return form;
    }
    // The compound string is owned here. The form keeps its own copy of the title, so it can be
    // freed once the form exists.
    XmString t = XmStringCreateLocalized(const_cast<char*>(title));
    Arg args[2];
    XtSetArg(args[0], XmNdialogTitle, t);
    XtSetArg(args[1], XmNwidth, width);
    Widget form = XmCreateForm(*shell, name_of(form_name), args, 2);
    XmStringFree(t);
    return form;
}

// The step buttons of the kind, in the order they are made.
int step_order(Kind kind, Step (&order)[10]) {
    // Yields 4 buttons for HoursMinutes, 6 for the two seconds kinds and 10 for Date, which fills
    // the array exactly. The attach functions address the buttons by these positions, so a change
    // of order here must be made there too.
    int n = 0;
    order[n++] = kHoursUp;
    order[n++] = kHoursDown;
    order[n++] = kMinutesUp;
    order[n++] = kMinutesDown;
    // Date shows day, month and year in place of seconds.
    if (kind == Kind::Date) {
        order[n++] = kDayUp;
        order[n++] = kDayDown;
        order[n++] = kMonthUp;
        order[n++] = kMonthDown;
        order[n++] = kYearUp;
        order[n++] = kYearDown;
    } else if (kind != Kind::HoursMinutes) {
        order[n++] = kSecondsUp;
        order[n++] = kSecondsDown;
    }
    return n;
}

// The step buttons, the text field, OK and (for SecondsNone) the none
// button, each reporting its code to cb.
void create_children(Popup& p, Kind kind, const char* ok_text, const char* text_name, XtCallbackProc cb) {
    // The count has to be known first: both loops here and the managing loop in build run up to
    // it.
    p.count = step_order(kind, p.order);
    for (int i = 0; i < p.count; ++i)
        p.steps[i] = XmCreatePushButton(p.form, name_of(p.order[i].name), nullptr, 0);

    p.text = XmCreateTextField(p.form, name_of(text_name), nullptr, 0);
    // A label passed as an argument overrides the resource files. With a null ok_text the label
    // comes from those files or, failing them, from the widget's name.
    if (ok_text != nullptr) {
        XmString label = XmStringCreateLocalized(const_cast<char*>(ok_text));
        Arg args[1];
        XtSetArg(args[0], XmNlabelString, label);
        p.ok = XmCreatePushButton(p.form, name_of("hhmmokbtn"), args, 1);
        XmStringFree(label);
    } else {
        p.ok = XmCreatePushButton(p.form, name_of("hhmmokbtn"), nullptr, 0);
    }
    if (kind == Kind::SecondsNone) p.none = XmCreatePushButton(p.form, name_of("nonebtn"), nullptr, 0);

    // The text field activates when Return is pressed in it, so the callback hears "txt" then and
    // "ok" for the button.
    XtAddCallback(p.text, XmNactivateCallback, cb, code_of("txt"));
    XtAddCallback(p.ok, XmNactivateCallback, cb, code_of("ok"));
    // p.none stays null for the other three kinds, and Xt must not be given a null widget.
    if (p.none != nullptr) XtAddCallback(p.none, XmNactivateCallback, cb, code_of("no"));
    for (int i = 0; i < p.count; ++i)
        XtAddCallback(p.steps[i], XmNactivateCallback, cb, code_of(p.order[i].code));
}

constexpr XtArgVal kForm = XmATTACH_FORM;
constexpr XtArgVal kWidget = XmATTACH_WIDGET;

// Two columns of steps, then the text field and OK below them.
void attach_hours_minutes(const Popup& p) {
    const Widget* s = p.steps; // hours up, hours down, minutes up, minutes down
    // The four letters stand for left, top, right and bottom: F is the form, X leaves the side
    // alone, L or T takes the widget passed. So s[3] goes right of s[1], below s[2] and against
    // the form's right edge.
    XsAttach1FFXX(s[0]);
    XsAttach1FTXX(s[1], s[0]);
    XsAttach1LFFX(s[2], s[0]);
    XsAttach1LTFX(s[3], s[1], s[2]);
    XsAttach1FTFX(p.text, s[1]);
    XsAttach1FTFF(p.ok, p.text);
}

// Hours and minutes from the left, seconds at the right; then the text
// field, the none button if any, and OK.
void attach_seconds(const Popup& p) {
    // The seconds column is tied to the right edge and not to the minutes, so spare width falls
    // between those two columns.
    const Widget* s = p.steps; // hh+ hh- mm+ mm- ss+ ss-
    set(s[0], XmNleftAttachment, kForm, XmNtopAttachment, kForm);
    set(s[1], XmNleftAttachment, kForm, XmNtopAttachment, kWidget, XmNtopWidget, as_arg(s[0]));
    set(s[2], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[0]), XmNtopAttachment, kForm);
    set(s[3], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[1]), XmNtopAttachment, kWidget,
        XmNtopWidget, as_arg(s[2]));
    set(s[4], XmNrightAttachment, kForm, XmNtopAttachment, kForm);
    set(s[5], XmNrightAttachment, kForm, XmNtopAttachment, kWidget, XmNtopWidget, as_arg(s[4]));
    set(p.text, XmNleftAttachment, kForm, XmNrightAttachment, kForm, XmNtopAttachment, kWidget, XmNtopWidget,
        as_arg(s[1]));
    // The none button, when present, goes between the text field and OK; OK then hangs below it
    // instead of below the text.
    if (p.none != nullptr)
        set(p.none, XmNleftAttachment, kForm, XmNrightAttachment, kForm, XmNtopAttachment, kWidget,
            XmNtopWidget, as_arg(p.text));
    set(p.ok, XmNleftAttachment, kForm, XmNrightAttachment, kForm, XmNbottomAttachment, kForm,
        XmNtopAttachment, kWidget, XmNtopWidget, as_arg(p.none != nullptr ? p.none : p.text));
}

// Five columns of steps (the year at the right), the text field and OK.
void attach_date(const Popup& p) {
    // Even positions form the top row and odd ones the bottom row. Each row is chained from the
    // left up to the month, while the year hangs on the right edge, so spare width falls before
    // the year.
    const Widget* s = p.steps; // creation order: hh+ hh- mm+ mm- dd+ dd- mo+ mo- yy+ yy-
    set(s[0], XmNleftAttachment, kForm, XmNtopAttachment, kForm);
    set(s[2], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[0]), XmNtopAttachment, kForm);
    set(s[4], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[2]), XmNtopAttachment, kForm);
    set(s[6], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[4]), XmNtopAttachment, kForm);
    set(s[8], XmNrightAttachment, kForm, XmNtopAttachment, kForm);
    set(s[1], XmNleftAttachment, kForm, XmNtopAttachment, kWidget, XmNtopWidget, as_arg(s[0]));
    set(s[3], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[1]), XmNtopAttachment, kWidget,
        XmNtopWidget, as_arg(s[2]));
    set(s[5], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[3]), XmNtopAttachment, kWidget,
        XmNtopWidget, as_arg(s[4]));
    set(s[7], XmNleftAttachment, kWidget, XmNleftWidget, as_arg(s[5]), XmNtopAttachment, kWidget,
        XmNtopWidget, as_arg(s[6]));
    set(s[9], XmNrightAttachment, kForm, XmNtopAttachment, kWidget, XmNtopWidget, as_arg(s[8]));
    set(p.text, XmNleftAttachment, kForm, XmNrightAttachment, kForm, XmNtopAttachment, kWidget, XmNtopWidget,
        as_arg(s[1]));
    set(p.ok, XmNleftAttachment, kForm, XmNrightAttachment, kForm, XmNbottomAttachment, kForm,
        XmNtopAttachment, kWidget, XmNtopWidget, as_arg(p.text));
}

void build(Kind kind, Widget parent, Widget* shell, const char* shell_name, const char* title,
           const char* ok_text, Widget* text, const char* text_name, XtCallbackProc cb) {
    // All widgets are created before the first attachment, since attachments name sibling widgets,
    // and attached before they are managed, so that the form lays them out with its rules
    // complete. Both *shell and *text are written unconditionally, so neither pointer may be null.
    Popup p;
    p.form = create_form(kind, parent, shell, shell_name, title);
    create_children(p, kind, ok_text, text_name, cb);
    *text = p.text;
    switch (kind) {
    case Kind::HoursMinutes:
        attach_hours_minutes(p);
        break;
    case Kind::Seconds:
    case Kind::SecondsNone:
        attach_seconds(p);
        break;
    case Kind::Date:
        attach_date(p);
        break;
    }

    // Children are managed before their form, which spares a new layout for each one. The shell is
    // left popped down.
    for (int i = 0; i < p.count; ++i) XtManageChild(p.steps[i]);
    XtManageChild(p.text);
    XtManageChild(p.ok);
    if (p.none != nullptr) XtManageChild(p.none);
    XtManageChild(p.form);
}

} // namespace

// With null title and OK text, both are left to the resource files. As a noexcept function, it
// ends the program if an exception reaches it.
extern "C" void XsCreateHHmmPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::HoursMinutes, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

extern "C" void XsCreateHHmmssPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                  const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Seconds, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

// The one entry point that makes the none button, whose code is "no".
extern "C" void XsCreateHHmmssNonePop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                      const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::SecondsNone, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

extern "C" void XsCreateHHmmddmoyyPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                      const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Date, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

// A null title is replaced by a literal, so create_form takes its titled branch in any case. A
// null ok_text is passed on as it is and leaves the OK label to the resources.
extern "C" void XsCreateHHmmPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                         const char* title, const char* ok_text, Widget* text,
                                         const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::HoursMinutes, parent, shell, shell_name, title != nullptr ? title : "", ok_text, text,
          text_name, cb);
}

extern "C" void XsCreateHHmmssPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                           const char* title, const char* ok_text, Widget* text,
                                           const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Seconds, parent, shell, shell_name, title != nullptr ? title : "", ok_text, text, text_name,
          cb);
}

// The same handling of title and OK text, for the form with ten step buttons.
extern "C" void XsCreateHHmmddmoyyPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                               const char* title, const char* ok_text, Widget* text,
                                               const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Date, parent, shell, shell_name, title != nullptr ? title : "", ok_text, text, text_name, cb);
}
