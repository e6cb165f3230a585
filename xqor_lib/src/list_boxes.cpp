// The list boxes: a single-selection scrolled list above an exit button,
// optionally under an option menu of up to 25 choices, reporting to one
// callback with the tags "lst", "end" and "opt". The variants differ in
// whether a selection ends the box and whether the library then destroys it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <libintl.h>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "detail/widgets.hpp"
#include "xqor.h"

using xqor::detail::LocalString;
using xqor::detail::tag;

namespace {

// Turns the client data of a callback back into the record; it holds only for handlers registered
// by build_flb, which passes its record there.
xsflb_rec* flb(XtPointer rec) {
    return static_cast<xsflb_rec*>(rec);
}
// The same for records of build_folb, whose layout is a different one.
xsfolb_rec* folb(XtPointer rec) {
    return static_cast<xsfolb_rec*>(rec);
}

// After the caller's callback has returned: the box and its record go.
void close_box(xsflb_rec* r) {
    // Unmanaging takes the box off the screen at once, while Xt puts off the real destruction
    // until the running callbacks have returned. The record is freed last because frm is read from
    // it.
    XtUnmanageChild(r->frm);
    XtDestroyWidget(r->frm);
    XtFree(reinterpret_cast<char*>(r));
}

// One selection makes two calls with the same widget and call data, first "lst" and then "end".
// The record is read again after each call, so the caller's callback must not free it.
void flb_lst_end_close(Widget w, XtPointer rec, XtPointer call) {
    flb(rec)->callback(w, tag("lst"), call);
    flb(rec)->callback(w, tag("end"), call);
    close_box(flb(rec));
}

// Reports "end" before closing, so the callback can still read the list and the record.
void flb_end_close(Widget w, XtPointer rec, XtPointer call) {
    flb(rec)->callback(w, tag("end"), call);
    close_box(flb(rec));
}

// Leaves box and record alive, so the user can select again and the callback may run many times.
void flb_lst(Widget w, XtPointer rec, XtPointer call) {
    flb(rec)->callback(w, tag("lst"), call);
}

// Releases nothing: the widgets and the record stay with the caller after "end".
void flb_end(Widget w, XtPointer rec, XtPointer call) {
    flb(rec)->callback(w, tag("end"), call);
}

enum class Container { Form, Dialog };

// A title has an effect only for a dialog; a form ignores it. With a null title the resource is
// not set, which leaves it to the resource files.
Widget make_container(Widget parent, const char* prefix, Container kind, const char* title) {
    char* name = pstrcat(prefix, "frm");
    if (kind == Container::Form) return XmCreateForm(parent, name, nullptr, 0);
    if (title == nullptr) return XmCreateFormDialog(parent, name, nullptr, 0);
    // Must live until the dialog has been created, since args holds only the pointer to the
    // string.
    LocalString t(title);
    Arg args[1];
    XtSetArg(args[0], XmNdialogTitle, t.arg());
    return XmCreateFormDialog(parent, name, args, 1);
}

// Returns the list itself. XmCreateScrolledList puts a scrolled window around it, and that window,
// reached with XtParent, is what the builders place in the form.
Widget make_list(Widget frm, const char* prefix, XtCallbackProc handler, XtPointer rec) {
    Widget lst = XmCreateScrolledList(frm, pstrcat(prefix, "lst"), nullptr, 0);
    XtAddCallback(lst, XmNsingleSelectionCallback, handler, rec);
    return lst;
}

void set_list_policies(Widget lst) {
    // The single-selection callback added in make_list runs only under this policy; under another
    // one the box would report no selection. XmSTATIC keeps the scroll bar in view even when all
    // items fit.
    XtVaSetValues(lst, XmNselectionPolicy, XmSINGLE_SELECT, XmNscrollBarDisplayPolicy, XmSTATIC, nullptr);
}

// With a null label no label resource is set, so the text comes from the resource files or,
// failing that, from the widget's name.
Widget make_exit(Widget frm, const char* prefix, const char* label, XtCallbackProc handler, XtPointer rec) {
    Widget ebt = nullptr;
    if (label != nullptr) {
        LocalString s(label);
        Arg args[1];
        XtSetArg(args[0], XmNlabelString, s.arg());
        ebt = XmCreatePushButton(frm, pstrcat(prefix, "ebt"), args, 1);
    } else {
        ebt = XmCreatePushButton(frm, pstrcat(prefix, "ebt"), nullptr, 0);
    }
    XtVaSetValues(ebt, XmNalignment, XmALIGNMENT_CENTER, nullptr);
    XtAddCallback(ebt, XmNactivateCallback, handler, rec);
    return ebt;
}

void place_exit(Widget ebt) {
    XsAttach1FXFF(ebt);
    XsOffsetsLXRB(ebt, 5, 5, 5);
}

// Shared by every plain list box; the variants differ only in the arguments. The form is left
// unmanaged, so nothing appears until the caller manages frm.
xsflb_rec* build_flb(Widget parent, const char* prefix, const char* exit_label, XtCallbackProc cb,
                     Container kind, XtCallbackProc on_list, XtCallbackProc on_exit) {
    // XtMalloc ends the program when memory runs out, so no null check is needed. It does not
    // clear the record, hence each field is assigned.
    auto* r = reinterpret_cast<xsflb_rec*>(XtMalloc(sizeof(xsflb_rec)));
    r->callback = cb;
    r->frm = make_container(parent, prefix, kind, nullptr);
    r->lst = make_list(r->frm, prefix, on_list, r);
    r->ebt = make_exit(r->frm, prefix, exit_label, on_exit, r);
    // The form's child is the scrolled window, so attachments set on the list itself would have no
    // effect.
    Widget window = XtParent(r->lst);
    // The window is attached to the exit button, which therefore has to exist first.
    XsAttach1FFFB(window, r->ebt);
    XsOffsetsLTRB(window, 5, 5, 5, 5);
    place_exit(r->ebt);
    set_list_policies(r->lst);
    XtManageChild(r->lst);
    XtManageChild(r->ebt);
    return r;
}

// As build_flb, with an option menu above the list. As there, the form is left for the caller to
// manage.
xsfolb_rec* build_folb(Widget parent, const char* prefix, const char* title, bool translated_exit, int count,
                       XtCallbackProc cb, Container kind, XtCallbackProc on_opt, XtCallbackProc on_list,
                       XtCallbackProc on_exit) {
    auto* r = reinterpret_cast<xsfolb_rec*>(XtMalloc(sizeof(xsfolb_rec)));
    r->callback = cb;
    r->frm = make_container(parent, prefix, kind, title);
    r->pdw = XmCreatePulldownMenu(r->frm, pstrcat(prefix, "pdw"), nullptr, 0);
    // The bound keeps the loop inside the btn array. A larger count is cut without notice, and
    // entries from count upward are never written.
    for (int i = 0; i < count && i < XSFOLB_MAX_OPTIONS; ++i) {
        r->btn[i] = XmCreatePushButton(r->pdw, pstridx(pstrcat(prefix, "btn"), i), nullptr, 0);
        // The client data is the record and not an index, so the caller's callback tells the
        // choices apart by comparing its widget with btn[i].
        XtAddCallback(r->btn[i], XmNactivateCallback, on_opt, r);
        XtManageChild(r->btn[i]);
    }
    XmString blank = XmStringCreateSimple(const_cast<char*>(" "));
    Arg args[2];
    XtSetArg(args[0], XmNlabelString, blank);
    XtSetArg(args[1], XmNsubMenuId, r->pdw);
    // The pulldown has to exist before the option menu, which receives it as its submenu.
    r->opt = XmCreateOptionMenu(r->frm, pstrcat(prefix, "opt"), args, 2);
    // The option menu keeps its own copy of the label, so the string can go.
    XmStringFree(blank);
    r->lst = make_list(r->frm, prefix, on_list, r);
    set_list_policies(r->lst);
    // The program's own default domain, not the library's common one.
    const char* exit_label = translated_exit ? dcgettext(nullptr, "Exit", LC_MESSAGES) : nullptr;
    r->ebt = make_exit(r->frm, prefix, exit_label, on_exit, r);

    XsAttach1FFFX(r->opt);
    XsOffsetsLXRB(r->opt, 5, 5, 0);
    Widget window = XtParent(r->lst);
    // The window sits between the option menu and the exit button, so both must have been created
    // by now.
    XsAttach1FTFB(window, r->opt, r->ebt);
    XsOffsetsLTRB(window, 5, 5, 5, 5);
    place_exit(r->ebt);
    XtManageChild(r->opt);
    XtManageChild(r->lst);
    XtManageChild(r->ebt);
    return r;
}

} // namespace

extern "C" xsflb_rec* XsCreateFLB(Widget parent, const char* prefix, XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, nullptr, cb, Container::Form, flb_lst_end_close, flb_end_close);
}

extern "C" xsflb_rec* XsCreateFLBMultiLang(Widget parent, const char* prefix, const char* exit_label,
                                           XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, exit_label, cb, Container::Form, flb_lst_end_close, flb_end_close);
}

// A selection is reported and leaves the box open; only the exit button closes it and frees the
// record, after which the caller's pointer is no longer valid.
extern "C" xsflb_rec* XsCreateFLBNoExit(Widget parent, const char* prefix, XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, nullptr, cb, Container::Form, flb_lst, flb_end_close);
}

extern "C" xsflb_rec* XsCreateFLBNoExitMultiLang(Widget parent, const char* prefix, const char* exit_label,
                                                 XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, exit_label, cb, Container::Form, flb_lst, flb_end_close);
}

// Neither handler releases anything, so the caller has to destroy frm and free the record with
// XtFree.
extern "C" xsflb_rec* XsCreateFLBNoDestroy(Widget parent, const char* prefix, XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, nullptr, cb, Container::Form, flb_lst, flb_end);
}

extern "C" xsflb_rec* XsCreateFLBNoDestroyMultiLang(Widget parent, const char* prefix, const char* exit_label,
                                                    XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, exit_label, cb, Container::Form, flb_lst, flb_end);
}

// Closes like XsCreateFLB, on a selection as well as on exit, but in a dialog.
extern "C" xsflb_rec* XsCreateDFLB(Widget parent, const char* prefix, XtCallbackProc cb) noexcept {
    return build_flb(parent, prefix, nullptr, cb, Container::Dialog, flb_lst_end_close, flb_end_close);
}

extern "C" xsfolb_rec* XsCreateFOLB(Widget parent, const char* prefix, int count,
                                    XtCallbackProc cb) noexcept {
    return build_folb(parent, prefix, nullptr, false, count, cb, Container::Form, xsfolb_opt_cbf,
                      xsfolb_lst_cbf, xsfolb_ebt_cbf);
}

// Unlike XsCreateFOLB, its handlers keep the box after "end"; destroying frm and freeing the
// record is up to the caller.
extern "C" xsfolb_rec* XsCreateDFOLB(Widget parent, const char* prefix, int count,
                                     XtCallbackProc cb) noexcept {
    return build_folb(parent, prefix, nullptr, false, count, cb, Container::Dialog, xsdfolb_opt_cbf,
                      xsdfolb_lst_cbf, xsdfolb_ebt_cbf);
}

extern "C" xsfolb_rec* XsCreateDFOLBMultiLang(Widget parent, const char* prefix, const char* title, int count,
                                              XtCallbackProc cb) noexcept {
    return build_folb(parent, prefix, title, true, count, cb, Container::Dialog, xsdfolb_opt_cbf,
                      xsdfolb_lst_cbf, xsdfolb_ebt_cbf);
}

// A choice in the option menu never ends the box.
extern "C" void xsfolb_opt_cbf(Widget w, XtPointer rec, XtPointer call) noexcept {
    folb(rec)->callback(w, tag("opt"), call);
}

// The form variant ends on a selection. The local r stays valid across both calls only as long as
// the callback does not free the record.
extern "C" void xsfolb_lst_cbf(Widget w, XtPointer rec, XtPointer call) noexcept {
    xsfolb_rec* r = folb(rec);
    r->callback(w, tag("lst"), call);
    r->callback(w, tag("end"), call);
    XtDestroyWidget(r->frm);
    XtFree(reinterpret_cast<char*>(r));
}

extern "C" void xsfolb_ebt_cbf(Widget w, XtPointer rec, XtPointer call) noexcept {
    xsfolb_rec* r = folb(rec);
    r->callback(w, tag("end"), call);
    XtDestroyWidget(r->frm);
    XtFree(reinterpret_cast<char*>(r));
}

extern "C" void xsdfolb_opt_cbf(Widget w, XtPointer rec, XtPointer call) noexcept {
    folb(rec)->callback(w, tag("opt"), call);
}

// Sends "end" after "lst" like the form variant, yet keeps widgets and record, so the dialog can
// be used again.
extern "C" void xsdfolb_lst_cbf(Widget w, XtPointer rec, XtPointer call) noexcept {
    folb(rec)->callback(w, tag("lst"), call);
    folb(rec)->callback(w, tag("end"), call);
}

extern "C" void xsdfolb_ebt_cbf(Widget w, XtPointer rec, XtPointer call) noexcept {
    folb(rec)->callback(w, tag("end"), call);
}
