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

enum class Kind { HoursMinutes, Seconds, SecondsNone, Date };

char* name_of(const char* s) {
    return const_cast<char*>(s);
}
XtPointer code_of(const char* s) {
    return const_cast<char*>(s);
}

struct Popup {
    Widget form = nullptr;
    Widget steps[10] = {};
    int count = 0;
    Widget text = nullptr;
    Widget ok = nullptr;
    Widget none = nullptr;
};

void set(Widget w, const char* r1, XtArgVal v1, const char* r2, XtArgVal v2, const char* r3 = nullptr,
         XtArgVal v3 = 0, const char* r4 = nullptr, XtArgVal v4 = 0, const char* r5 = nullptr,
         XtArgVal v5 = 0) {
    Arg args[5];
    Cardinal n = 0;
    const char* names[5] = {r1, r2, r3, r4, r5};
    const XtArgVal values[5] = {v1, v2, v3, v4, v5};
    for (int i = 0; i < 5 && names[i] != nullptr; ++i) {
        XtSetArg(args[n], const_cast<char*>(names[i]), values[i]);
        ++n;
    }
    XtSetValues(w, args, n);
}

XtArgVal as_arg(Widget w) {
    return reinterpret_cast<XtArgVal>(w);
}

void build(Kind kind, Widget parent, Widget* shell, const char* shell_name, const char* title,
           const char* ok_text, Widget* text, const char* text_name, XtCallbackProc cb) {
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
    XtVaSetValues(*shell, XmNmwmFunctions, MWM_FUNC_MOVE, nullptr);

    Popup p;
    if (title != nullptr) {
        XmString t = XmStringCreateLocalized(const_cast<char*>(title));
        Arg args[2];
        XtSetArg(args[0], XmNdialogTitle, t);
        XtSetArg(args[1], XmNwidth, width);
        p.form = XmCreateForm(*shell, name_of(form_name), args, 2);
        XmStringFree(t);
    } else {
        p.form = XmCreateForm(*shell, name_of(form_name), nullptr, 0);
        XtVaSetValues(p.form, XmNwidth, width, nullptr);
    }

    Step order[10];
    int n = 0;
    order[n++] = kHoursUp;
    order[n++] = kHoursDown;
    order[n++] = kMinutesUp;
    order[n++] = kMinutesDown;
    if (kind != Kind::HoursMinutes) {
        if (kind == Kind::Date) {
            order[n++] = kDayUp;
            order[n++] = kDayDown;
            order[n++] = kMonthUp;
            order[n++] = kMonthDown;
            order[n++] = kYearUp;
            order[n++] = kYearDown;
        } else {
            order[n++] = kSecondsUp;
            order[n++] = kSecondsDown;
        }
    }
    for (int i = 0; i < n; ++i) p.steps[i] = XmCreatePushButton(p.form, name_of(order[i].name), nullptr, 0);
    p.count = n;

    p.text = XmCreateTextField(p.form, name_of(text_name), nullptr, 0);
    *text = p.text;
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

    XtAddCallback(p.text, XmNactivateCallback, cb, code_of("txt"));
    XtAddCallback(p.ok, XmNactivateCallback, cb, code_of("ok"));
    if (p.none != nullptr) XtAddCallback(p.none, XmNactivateCallback, cb, code_of("no"));
    for (int i = 0; i < n; ++i) XtAddCallback(p.steps[i], XmNactivateCallback, cb, code_of(order[i].code));

    Widget* s = p.steps; // hours up, hours down, minutes up, minutes down, ...
    const XtArgVal form = XmATTACH_FORM;
    const XtArgVal widget = XmATTACH_WIDGET;
    switch (kind) {
    case Kind::HoursMinutes:
        XsAttach1FFXX(s[0]);
        XsAttach1FTXX(s[1], s[0]);
        XsAttach1LFFX(s[2], s[0]);
        XsAttach1LTFX(s[3], s[1], s[2]);
        XsAttach1FTFX(p.text, s[1]);
        XsAttach1FTFF(p.ok, p.text);
        break;
    case Kind::Seconds:
    case Kind::SecondsNone:
        set(s[0], XmNleftAttachment, form, XmNtopAttachment, form);
        set(s[1], XmNleftAttachment, form, XmNtopAttachment, widget, XmNtopWidget, as_arg(s[0]));
        set(s[2], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[0]), XmNtopAttachment, form);
        set(s[3], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[1]), XmNtopAttachment, widget,
            XmNtopWidget, as_arg(s[2]));
        set(s[4], XmNrightAttachment, form, XmNtopAttachment, form);
        set(s[5], XmNrightAttachment, form, XmNtopAttachment, widget, XmNtopWidget, as_arg(s[4]));
        set(p.text, XmNleftAttachment, form, XmNrightAttachment, form, XmNtopAttachment, widget, XmNtopWidget,
            as_arg(s[1]));
        if (p.none != nullptr)
            set(p.none, XmNleftAttachment, form, XmNrightAttachment, form, XmNtopAttachment, widget,
                XmNtopWidget, as_arg(p.text));
        set(p.ok, XmNleftAttachment, form, XmNrightAttachment, form, XmNbottomAttachment, form,
            XmNtopAttachment, widget, XmNtopWidget, as_arg(p.none != nullptr ? p.none : p.text));
        break;
    case Kind::Date:
        // Creation order: hh+ hh- mm+ mm- dd+ dd- mo+ mo- yy+ yy-.
        set(s[0], XmNleftAttachment, form, XmNtopAttachment, form);
        set(s[2], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[0]), XmNtopAttachment, form);
        set(s[4], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[2]), XmNtopAttachment, form);
        set(s[6], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[4]), XmNtopAttachment, form);
        set(s[8], XmNrightAttachment, form, XmNtopAttachment, form);
        set(s[1], XmNleftAttachment, form, XmNtopAttachment, widget, XmNtopWidget, as_arg(s[0]));
        set(s[3], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[1]), XmNtopAttachment, widget,
            XmNtopWidget, as_arg(s[2]));
        set(s[5], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[3]), XmNtopAttachment, widget,
            XmNtopWidget, as_arg(s[4]));
        set(s[7], XmNleftAttachment, widget, XmNleftWidget, as_arg(s[5]), XmNtopAttachment, widget,
            XmNtopWidget, as_arg(s[6]));
        set(s[9], XmNrightAttachment, form, XmNtopAttachment, widget, XmNtopWidget, as_arg(s[8]));
        set(p.text, XmNleftAttachment, form, XmNrightAttachment, form, XmNtopAttachment, widget, XmNtopWidget,
            as_arg(s[1]));
        set(p.ok, XmNleftAttachment, form, XmNrightAttachment, form, XmNbottomAttachment, form,
            XmNtopAttachment, widget, XmNtopWidget, as_arg(p.text));
        break;
    }

    for (int i = 0; i < n; ++i) XtManageChild(p.steps[i]);
    XtManageChild(p.text);
    XtManageChild(p.ok);
    if (p.none != nullptr) XtManageChild(p.none);
    XtManageChild(p.form);
}

} // namespace

extern "C" void XsCreateHHmmPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::HoursMinutes, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

extern "C" void XsCreateHHmmssPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                  const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Seconds, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

extern "C" void XsCreateHHmmssNonePop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                      const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::SecondsNone, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

extern "C" void XsCreateHHmmddmoyyPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                      const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Date, parent, shell, shell_name, nullptr, nullptr, text, text_name, cb);
}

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

extern "C" void XsCreateHHmmddmoyyPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                               const char* title, const char* ok_text, Widget* text,
                                               const char* text_name, XtCallbackProc cb) noexcept {
    build(Kind::Date, parent, shell, shell_name, title != nullptr ? title : "", ok_text, text, text_name, cb);
}
