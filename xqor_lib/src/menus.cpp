// Option menus, simple menus, button and text rows and their setters. Every
// child is named after the caller's prefix so that resource files reach it;
// only the resources named here are set.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "detail/widgets.hpp"
#include "xqor.h"

using xqor::detail::LocalString;
using xqor::detail::name_arg;
using xqor::detail::tag;

namespace {

// The longest simple menu whose labels come from one text.
constexpr int kMaxTextLabels = 40;

// Puts a visible word in place of a null label, which XmStringCreateLocalized could not take.
const char* or_missing(const char* label) {
    return label != nullptr ? label : "Missing";
}

// prefix + suffix in a caller's buffer, cut to fit.
template <std::size_t N>
char* join(char (&out)[N], const char* prefix, const char* suffix) {
    // snprintf ends the text with a null even when it cuts it; N is deduced from the array, so out
    // must be a real array and not a pointer.
    std::snprintf(out, N, "%s%s", prefix, suffix);
    return out;
}

// The indexed push buttons of a pulldown: prefix, "btn", i.
void add_buttons(Widget pulldown, const char* prefix, Widget* out, int count, bool labelled,
                 const char* const* labels, XtCallbackProc cb) {
    // The index serves three purposes: it numbers the widget name, selects the label and is the
    // client data of cb. For i = 2 the callback receives 2 as its client data.
    for (int i = 0; i < count; ++i) {
        Widget b = nullptr;
        // When labelled is set, a null array or a null entry gives "Missing". Otherwise no label
        // is set and the resource files or the widget name supply it.
        if (labelled) {
            LocalString s(or_missing(labels != nullptr ? labels[i] : nullptr));
            Arg args[1];
            XtSetArg(args[0], XmNlabelString, s.arg());
            b = XmCreatePushButton(pulldown, pstridx(pstrcat(prefix, "btn"), i), args, 1);
        } else {
            b = XmCreatePushButton(pulldown, pstridx(pstrcat(prefix, "btn"), i), nullptr, 0);
        }
        // A caller that passes an array must provide room for count widgets; null means it does
        // not want them.
        if (out != nullptr) out[i] = b;
        if (cb != nullptr)
            XtAddCallback(b, XmNactivateCallback, cb, reinterpret_cast<XtPointer>(std::intptr_t{i}));
        XtManageChild(b);
    }
}

// Builds the pulldown with its buttons first and then the option menu that shows it. The menu is
// returned unmanaged, and the pulldown can be reached through its XmNsubMenuId.
Widget option_menu(Widget parent, const char* prefix, Widget* buttons, int count, bool labelled,
                   const char* const* labels, XtCallbackProc cb) {
    // The names stay in local arrays, independent of the pstrcat calls in add_buttons. Each holds
    // 79 characters, so a prefix of up to 76 keeps its whole suffix.
    char opt[80];
    char pdw[80];
    join(opt, prefix, "opt");
    join(pdw, prefix, "pdw");
    Widget pulldown = XmCreatePulldownMenu(parent, pdw, nullptr, 0);
    add_buttons(pulldown, prefix, buttons, count, labelled, labels, cb);
    // An empty label is set explicitly, so the option menu shows no caption beside its button.
    XmString empty = XmStringCreateSimple(name_arg(""));
    Arg args[2];
    XtSetArg(args[0], XmNlabelString, empty);
    XtSetArg(args[1], XmNsubMenuId, pulldown);
    Widget menu = XmCreateOptionMenu(parent, opt, args, 2);
    // Freed only after the menu has been created and has taken its copy.
    XmStringFree(empty);
    return menu;
}

// Labels of the buttons "button_<i>" of a simple menu; null labels are left.
void label_simple(Widget menu, int count, const char* const* labels, bool sensitive) {
    for (int i = 0; i < count; ++i) {
        // A null entry skips its button without shifting the others: labels[2] belongs to button_2
        // whatever stands before it.
        if (labels[i] == nullptr) continue;
        char name[32];
        // Simple menus name their push and toggle buttons button_0, button_1 and so on, so this
        // spelling must stay as it is.
        std::snprintf(name, sizeof name, "button_%d", i);
        Widget b = XtNameToWidget(menu, name);
        // A number without a button is passed over, so count may be larger than the number of
        // buttons.
        if (b == nullptr) continue;
        LocalString s(labels[i]);
        // Sensitivity is only ever switched on here; with false the button keeps its present
        // state.
        if (sensitive) {
            XtVaSetValues(b, XmNlabelString, s.arg(), XmNsensitive, True, nullptr);
        } else {
            XtVaSetValues(b, XmNlabelString, s.arg(), nullptr);
        }
    }
}

// Common part of the simple pulldown menus. The toolkit creates the buttons itself and passes the
// button number to cb as client data. post_from is the number of the cascade button in the parent
// menu bar that posts the menu.
Widget simple_pulldown(Widget parent, const char* name, int post_from, unsigned char* kinds, int count,
                       XtCallbackProc cb) {
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNbuttonCount, count);
    ++n;
    XtSetArg(args[n], XmNsimpleCallback, cb);
    ++n;
    XtSetArg(args[n], XmNpostFromButton, post_from);
    ++n;
    // kinds must hold count elements, one for each entry. Without it the resource is not set and
    // all entries become push buttons.
    if (kinds != nullptr) {
        XtSetArg(args[n], XmNbuttonType, kinds);
        ++n;
    }
    // Only the first n arguments are filled, three without kinds and four with it.
    return XmCreateSimplePulldownMenu(parent, name_arg(name), args, n);
}

// The field still shows text set by the program. The thinner shadow marks it as display only;
// XsSetEditable sets the opposite values with a shadow of 2.
void set_output_only(Widget text) {
    XtVaSetValues(text, XmNeditable, False, XmNcursorPositionVisible, False, XmNshadowThickness, 1, nullptr);
}

// With null text the label resource stays unset, so the resource files or the widget name decide.
// An empty text is set as it is and gives an empty label.
Widget make_label(Widget parent, const char* name, const char* text) {
    if (text == nullptr) return XmCreateLabel(parent, name_arg(name), nullptr, 0);
    LocalString s(text);
    Arg args[1];
    XtSetArg(args[0], XmNlabelString, s.arg());
    return XmCreateLabel(parent, name_arg(name), args, 1);
}

// Sizes in the order height, width, the reverse of the parameters of sized.
struct BarSize {
    int bar_height;
    int bar_width;
    int button_height;
    int button_width;
};

// Label, menu bar with a pulldown of buttons behind a pixmap cascade
// button, and a text field; only the cascade button is managed.
void pulldown_with_text(Widget parent, const char* label, bool with_label, Widget* w, const char* prefix,
                        int count, const char* const* labels, const BarSize& size, XtCallbackProc btn_cb,
                        XtCallbackProc txt_cb, bool output_only) {
    // The slots of w are fixed: 0 label, 1 menu bar, 2 cascade button, 3 pulldown, 4 text field.
    // Callers manage the label, the bar and the field themselves, so the order is part of the
    // interface.
    w[0] = make_label(parent, pstrcat(prefix, "lab"), with_label ? or_missing(label) : nullptr);
    w[1] = XmCreateMenuBar(parent, pstrcat(prefix, "bar"), nullptr, 0);
    // With resizing off the bar keeps the size given here instead of fitting itself to its button.
    XtVaSetValues(w[1], XmNresizeHeight, False, XmNresizeWidth, False, XmNmarginHeight, 0, XmNmarginWidth, 0,
                  XmNheight, size.bar_height, XmNwidth, size.bar_width, nullptr);
    // Created before the cascade button although it has the higher slot, because the button needs
    // it as its submenu.
    w[3] = XmCreatePulldownMenu(w[1], pstrcat(prefix, "pdw"), nullptr, 0);
    // with_label also decides about the button labels: a variant that takes a label takes labels
    // for the buttons too, and a null among them becomes "Missing".
    add_buttons(w[3], prefix, nullptr, count, with_label, labels, btn_cb);
    w[2] = XmCreateCascadeButton(w[1], pstrcat(prefix, "cas"), nullptr, 0);
    // Without XmNrecomputeSize set to False the button would fit itself to its pixmap and lose the
    // given size. The code sets no pixmap, which leaves that to the resource files or the caller.
    XtVaSetValues(w[2], XmNlabelType, XmPIXMAP, XmNrecomputeSize, False, XmNheight, size.button_height,
                  XmNwidth, size.button_width, XmNsubMenuId, w[3], nullptr);
    w[4] = XmCreateTextField(parent, pstrcat(prefix, "txt"), nullptr, 0);
    // A null txt_cb makes the field display only even when output_only is false. button_with_text
    // differs here: it leaves such a field editable.
    if (txt_cb != nullptr && !output_only) {
        XtAddCallback(w[4], XmNactivateCallback, txt_cb, nullptr);
        // The callback runs on Enter and again when the focus leaves, so one entry can be reported
        // twice and the callback must bear the repetition.
        XtAddCallback(w[4], XmNlosingFocusCallback, txt_cb, nullptr);
    } else {
        set_output_only(w[4]);
    }
    XtManageChild(w[2]);
}

// Takes width before height and leaves room for the button in the bar: sized(60, 30) gives a bar
// 60 wide and 30 high with a button 56 wide and 24 high.
BarSize sized(int width, int height) {
    return {height, width, height - 6, width - 4};
}
// Not the result of sized: sized(20, 26) would make the button 20 high, while it is 24 here.
constexpr BarSize kFixedBar{26, 20, 24, 16};

// Fills w with label, button and text in slots 0 to 2 and manages none of them. A null label is
// not replaced by "Missing" here; the label resource is then left unset.
void button_with_text(Widget parent, const char* label, bool with_label, Widget* w, const char* prefix,
                      XtCallbackProc btn_cb, XtCallbackProc txt_cb, bool output_only) {
    w[0] = make_label(parent, pstrcat(prefix, "lab"), with_label ? label : nullptr);
    w[1] = XmCreatePushButton(parent, pstrcat(prefix, "btn"), nullptr, 0);
    w[2] = XmCreateText(parent, pstrcat(prefix, "txt"), nullptr, 0);
    if (btn_cb != nullptr) XtAddCallback(w[1], XmNactivateCallback, btn_cb, nullptr);
    // output_only wins over txt_cb. With neither, the text stays editable and reports nothing.
    if (output_only) {
        set_output_only(w[2]);
    } else if (txt_cb != nullptr) {
        XtAddCallback(w[2], XmNactivateCallback, txt_cb, nullptr);
        XtAddCallback(w[2], XmNlosingFocusCallback, txt_cb, nullptr);
    }
}

// Adds the tag "btn" so that one callback can serve both widgets; rec is the record that
// XsCreateBTNTXT registered.
void btntxt_button(Widget w, XtPointer rec, XtPointer call) {
    static_cast<xsbtntxt_rec*>(rec)->callback(w, tag("btn"), call);
}

// Serves Enter as well as loss of focus; the callback can tell them apart by the reason in the
// call data.
void btntxt_text(Widget w, XtPointer rec, XtPointer call) {
    static_cast<xsbtntxt_rec*>(rec)->callback(w, tag("txt"), call);
}

} // namespace

// The buttons get no label from the code. cb receives the button's index as client data, and
// buttons may be null.
extern "C" Widget XsCreateOptMnu(Widget parent, const char* prefix, Widget* buttons, int count,
                                 XtCallbackProc cb) noexcept {
    return option_menu(parent, prefix, buttons, count, false, nullptr, cb);
}

// A null labels array does not fall back to the resource files: each button then reads "Missing".
extern "C" Widget XsCreateOptMnuMultiLang(Widget parent, const char* prefix, Widget* buttons, int count,
                                          const char* const* labels, XtCallbackProc cb) noexcept {
    return option_menu(parent, prefix, buttons, count, true, labels, cb);
}

extern "C" Widget XsCreateOText(Widget parent, const char* name) noexcept {
    Widget t = XmCreateText(parent, name_arg(name), nullptr, 0);
    set_output_only(t);
    return t;
}

// The single-line counterpart of XsCreateOText, made from the XmTextField widget, which takes the
// XmTextField functions.
extern "C" Widget XsCreateOText1(Widget parent, const char* name) noexcept {
    Widget t = XmCreateTextField(parent, name_arg(name), nullptr, 0);
    set_output_only(t);
    return t;
}

extern "C" Widget XsCreateBtnsPdw(Widget parent, const char* name, int post_from, int count,
                                  XtCallbackProc cb) noexcept {
    return simple_pulldown(parent, name, post_from, nullptr, count, cb);
}

// The labels are set after creation, by button name. A null array leaves the labels of the
// resource files.
extern "C" Widget XsCreateBtnsPdwMultiLang(Widget parent, const char* name, int post_from, int count,
                                           const char* const* labels, XtCallbackProc cb) noexcept {
    Widget menu = simple_pulldown(parent, name, post_from, nullptr, count, cb);
    if (labels != nullptr) label_simple(menu, count, labels, false);
    return menu;
}

// kinds needs one element for each of the count entries, for instance XmPUSHBUTTON or XmSEPARATOR.
extern "C" Widget XsCreateTBtnsPdw(Widget parent, const char* name, int post_from, unsigned char* kinds,
                                   int count, XtCallbackProc cb) noexcept {
    return simple_pulldown(parent, name, post_from, kinds, count, cb);
}

// label_count is separate from count because separators and titles in kinds count as entries but
// are not named button_<i>. With three entries of which the second is a separator, the labels go
// to button_0 and button_1, so label_count is 2.
extern "C" Widget XsCreateTBtnsPdwMultiLang(Widget parent, const char* name, int post_from,
                                            unsigned char* kinds, int count, int label_count,
                                            const char* const* labels, XtCallbackProc cb) noexcept {
    Widget menu = simple_pulldown(parent, name, post_from, kinds, count, cb);
    // Passing true also makes each labelled button sensitive, which the other simple menus do not
    // do.
    if (labels != nullptr) label_simple(menu, label_count, labels, true);
    return menu;
}

// A popup has no cascade button that posts it, so the post-from resource is not set; the caller
// positions and manages the menu itself.
extern "C" Widget XsCreateBtnsPop(Widget parent, const char* name, int count, XtCallbackProc cb) noexcept {
    Arg args[2];
    XtSetArg(args[0], XmNbuttonCount, count);
    XtSetArg(args[1], XmNsimpleCallback, cb);
    return XmCreateSimplePopupMenu(parent, name_arg(name), args, 2);
}

extern "C" Widget XsCreateBtnsPopMultiLang(Widget parent, const char* name, int count,
                                           const char* const* labels, XtCallbackProc cb) noexcept {
    Widget menu = XsCreateBtnsPop(parent, name, count, cb);
    if (labels != nullptr) label_simple(menu, count, labels, false);
    return menu;
}

// Button 0 posts the menu, which fits a bar with a single cascade button such as that of
// XsCreateBtnBar.
extern "C" Widget XsCreateBtn1Pdw(Widget parent, const char* prefix, int count, XtCallbackProc cb) noexcept {
    char name[56];
    // The buffer holds 55 characters, so a prefix longer than 52 would lose part of "pdw" and
    // resource files would not match the name.
    return XsCreateBtnsPdw(parent, join(name, prefix, "pdw"), 0, count, cb);
}

extern "C" Widget XsCreatePBTN(Widget parent, const char* name, XtCallbackProc cb) noexcept {
    Widget b = XmCreatePushButton(parent, name_arg(name), nullptr, 0);
    if (cb != nullptr) XtAddCallback(b, XmNactivateCallback, cb, nullptr);
    return b;
}

// An empty label counts as none, unlike in make_label: the button then shows the text of the
// resource files or its own name.
extern "C" Widget XsCreatePBTNMultiLang(Widget parent, const char* name, const char* label,
                                        XtCallbackProc cb) noexcept {
    Widget b = nullptr;
    if (label != nullptr && label[0] != '\0') {
        LocalString s(label);
        Arg args[1];
        XtSetArg(args[0], XmNlabelString, s.arg());
        b = XmCreatePushButton(parent, name_arg(name), args, 1);
    } else {
        b = XmCreatePushButton(parent, name_arg(name), nullptr, 0);
    }
    if (cb != nullptr) XtAddCallback(b, XmNactivateCallback, cb, nullptr);
    return b;
}

// Only the bar is returned; the cascade button is its child, named prefix and "btn".
extern "C" Widget XsCreateBtnBar(Widget parent, const char* prefix) noexcept {
    Widget bar = XmCreateMenuBar(parent, pstrcat(prefix, "bar"), nullptr, 0);
    XtVaSetValues(bar, XmNresizeHeight, False, XmNresizeWidth, False, XmNmarginHeight, 0, XmNmarginWidth, 0,
                  XmNheight, 30, XmNwidth, 20, nullptr);
    Widget cas = XmCreateCascadeButton(bar, pstrcat(prefix, "btn"), nullptr, 0);
    XtVaSetValues(cas, XmNheight, 24, XmNwidth, 14, nullptr);
    return bar;
}

// widgets receives the five slots described in pulldown_with_text. With a null txt_cb the field is
// display only.
extern "C" void XsCreatePDW_TXT(Widget parent, xspdwtxt_widgets widgets, const char* prefix, int count,
                                XtCallbackProc btn_cb, XtCallbackProc txt_cb) noexcept {
    pulldown_with_text(parent, nullptr, false, widgets, prefix, count, nullptr, kFixedBar, btn_cb, txt_cb,
                       false);
}

extern "C" void XsCreatePDW_TXTMultiLang(Widget parent, const char* label, xspdwtxt_widgets widgets,
                                         const char* prefix, int count, const char* const* labels,
                                         XtCallbackProc btn_cb, XtCallbackProc txt_cb) noexcept {
    pulldown_with_text(parent, label, true, widgets, prefix, count, labels, kFixedBar, btn_cb, txt_cb, false);
}

// The field is always display only, so there is no text callback; width and height are those of
// the bar, and the button is made smaller by sized.
extern "C" void XsCreateSize_PDW_TXT(Widget parent, xspdwtxt_widgets widgets, const char* prefix, int count,
                                     int width, int height, XtCallbackProc btn_cb) noexcept {
    pulldown_with_text(parent, nullptr, false, widgets, prefix, count, nullptr, sized(width, height), btn_cb,
                       nullptr, true);
}

extern "C" void XsCreateSize_PDW_TXTMultiLang(Widget parent, const char* label, xspdwtxt_widgets widgets,
                                              const char* prefix, int count, const char* const* labels,
                                              int width, int height, XtCallbackProc btn_cb) noexcept {
    pulldown_with_text(parent, label, true, widgets, prefix, count, labels, sized(width, height), btn_cb,
                       nullptr, true);
}

extern "C" void XsCreateBTN_TXT(Widget parent, xsbtn_txt_widgets widgets, const char* prefix,
                                XtCallbackProc btn_cb, XtCallbackProc txt_cb) noexcept {
    button_with_text(parent, nullptr, false, widgets, prefix, btn_cb, txt_cb, false);
}

extern "C" void XsCreateBTN_TXTMultiLang(Widget parent, const char* label, xsbtn_txt_widgets widgets,
                                         const char* prefix, XtCallbackProc btn_cb,
                                         XtCallbackProc txt_cb) noexcept {
    button_with_text(parent, label, true, widgets, prefix, btn_cb, txt_cb, false);
}

// The text is filled by the program alone, usually from btn_cb, which gets null as client data.
extern "C" void XsCreateBTN_OTXT(Widget parent, xsbtn_txt_widgets widgets, const char* prefix,
                                 XtCallbackProc btn_cb) noexcept {
    button_with_text(parent, nullptr, false, widgets, prefix, btn_cb, nullptr, true);
}

extern "C" void XsCreateBTN_OTXTMultiLang(Widget parent, const char* label, xsbtn_txt_widgets widgets,
                                          const char* prefix, XtCallbackProc btn_cb) noexcept {
    button_with_text(parent, label, true, widgets, prefix, btn_cb, nullptr, true);
}

// The record is the client data of the three registrations, so it must live as long as btn and txt
// can still call back. Nothing here frees it; that is left to the caller, with XtFree.
extern "C" xsbtntxt_rec* XsCreateBTNTXT(Widget parent, const char* prefix, XtCallbackProc cb) noexcept {
    auto* rec = reinterpret_cast<xsbtntxt_rec*>(XtMalloc(sizeof(xsbtntxt_rec)));
    rec->lab = XmCreateLabel(parent, pstrcat(prefix, "lab"), nullptr, 0);
    rec->btn = XmCreatePushButton(parent, pstrcat(prefix, "btn"), nullptr, 0);
    rec->txt = XmCreateTextField(parent, pstrcat(prefix, "txt"), nullptr, 0);
    XtAddCallback(rec->btn, XmNactivateCallback, btntxt_button, rec);
    XtAddCallback(rec->txt, XmNactivateCallback, btntxt_text, rec);
    XtAddCallback(rec->txt, XmNlosingFocusCallback, btntxt_text, rec);
    // Set after the handlers are registered, which is early enough because they run only when
    // events are dispatched.
    rec->callback = cb;
    return rec;
}

// The widget copies the string while the values are set, so it may be freed on return. The same
// holds for the two setters that follow.
extern "C" void XsSetLabel(Widget w, const char* text) noexcept {
    LocalString s(text);
    XtVaSetValues(w, XmNlabelString, s.arg(), nullptr);
}

// Sets the text in the entry field of a selection box or prompt dialog, not the caption above it.
extern "C" void XsSetPromptText(Widget box, const char* text) noexcept {
    LocalString s(text);
    XtVaSetValues(box, XmNtextString, s.arg(), nullptr);
}

extern "C" void XsSetTitle(Widget w, const char* first, const char* second, const char* third) noexcept {
    char title[136];
    // Two spaces follow the first part and nothing separates the other two: "A", "B" and "C" give
    // "A  BC". Titles are cut after 135 characters, and none of the parts may be null.
    std::snprintf(title, sizeof title, "%s  %s%s", first, second, third);
    LocalString s(title);
    XtVaSetValues(w, XmNdialogTitle, s.arg(), nullptr);
}

// Cuts text into words in place, so it must be writable and is changed afterwards. With "Low High"
// and count 3, button_0 becomes Low, button_1 High, and button_2 keeps its label.
extern "C" void XsSetPdwBtnsLabs(Widget menu, char* text, short count) noexcept {
    // A count of 45 is handled as 40; buttons beyond that are left alone.
    const int n = count < kMaxTextLabels ? count : kMaxTextLabels;
    char* save = nullptr;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "button_%d", i);
        Widget b = XtNameToWidget(menu, name);
        // A word for every number, so the words stay with their buttons.
        const char* word = strtok_r(i == 0 ? text : nullptr, " ", &save);
        // Out of words: the remaining buttons keep their labels.
        if (b != nullptr && word != nullptr) XsSetLabel(b, word);
    }
}

// Undoes set_output_only, including the shadow, which returns to 2. It adds no callbacks.
extern "C" void XsSetEditable(Widget text) noexcept {
    XtVaSetValues(text, XmNeditable, True, XmNcursorPositionVisible, True, XmNshadowThickness, 2, nullptr);
}

extern "C" void XsSetNonEditable(Widget text) noexcept {
    set_output_only(text);
}

extern "C" void XsSetOption(Widget option_menu, Widget button) noexcept {
    Widget current = nullptr;
    XtVaGetValues(option_menu, XmNmenuHistory, &current, nullptr);
    // Writes only on a change, which spares the menu an update when the button is already the
    // current one. Setting the resource does not run the button's callback.
    if (current != button) XtVaSetValues(option_menu, XmNmenuHistory, button, nullptr);
}

// Changes text in place, so a literal must not be passed. Runs of spaces count as one separator:
// "a b  c" adds three items and returns 3.
extern "C" int XsStrToList(Widget list, char* text) noexcept {
    if (text == nullptr || text[0] == '\0') return 0;
    int added = 0;
    char* save = nullptr;
    for (char* word = strtok_r(text, " ", &save); word != nullptr; word = strtok_r(nullptr, " ", &save)) {
        XmString s = XmStringCreateSimple(word);
        // Position 0 means the end of the list, so the items keep the order of the words and
        // follow those already there.
        XmListAddItem(list, s, 0);
        // The list stores its own copy of the item, so each string is freed within its round.
        XmStringFree(s);
        ++added;
    }
    return added;
}
