// SPDX-License-Identifier: LicenseRef-Ostrane
#include "xt_env.hpp"

#include <X11/Shell.h>
#include <Xm/Label.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

// Motif and Xt keep per-display caches and leave some of their own blocks
// behind for the life of the process. They are named by the toolkit
// functions that allocate them, not by library, so that a block the dialog
// library allocates itself (XtMalloc called from its own code) and loses
// is still reported; the toolkit has no frame pointers, so the full unwinder
// is needed to see those functions.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_XtCreateWidget\n"
           "leak:_XtAppCreateShell\n"
           "leak:XtOpenDisplay\n"
           "leak:XtOwnSelection\n"
           "leak:XtDisownSelection\n"
           "leak:XtAddGrab\n"
           "leak:XmGetXmDisplay\n"
           "leak:XmFontListAppendEntry\n"
           "leak:_XmPushWidgetExtData\n"
           "leak:_XmTargetsToIndex\n"
           "leak:_XmInitTargetsTable\n";
}

namespace xqor_test {

namespace {
std::function<void()>* pending_body = nullptr;

void run_body(Widget, XtPointer, XEvent* event, Boolean*) {
    if (event->type == ClientMessage && pending_body != nullptr) (*pending_body)();
}
} // namespace

void XtSuite::SetUpTestSuite() {
    XvfbSuite::SetUpTestSuite();
    if (!server().running()) return;
    XtToolkitInitialize();
    app_ = XtCreateApplicationContext();
    int argc = 0;
    dpy_ = XtOpenDisplay(app_, display().c_str(), "xqortest", "XqorTest", nullptr, 0, &argc, nullptr);
    if (dpy_ == nullptr) return;
    top_ = XtVaAppCreateShell("xqortest", "XqorTest", applicationShellWidgetClass, dpy_, XmNwidth, 300,
                              XmNheight, 300, XmNmappedWhenManaged, False, nullptr);
    XtAddEventHandler(top_, NoEventMask, True, run_body, nullptr);
    XtRealizeWidget(top_);
    pump();
}

void XtSuite::TearDownTestSuite() {
    if (app_ != nullptr) XtDestroyApplicationContext(app_);
    app_ = nullptr;
    dpy_ = nullptr;
    top_ = nullptr;
    XvfbSuite::TearDownTestSuite();
}

void XtSuite::SetUp() {
    XvfbSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(dpy_, nullptr) << "the toolkit cannot open " << display();
    form_ = XmCreateForm(top_, const_cast<char*>("testform"), nullptr, 0);
}

void XtSuite::TearDown() {
    if (form_ != nullptr) XtDestroyWidget(form_);
    form_ = nullptr;
    if (dpy_ != nullptr) pump();
}

void XtSuite::pump() {
    XSync(dpy_, False);
    while (XtAppPending(app_) & (XtIMXEvent | XtIMAlternateInput)) XtAppProcessEvent(app_, XtIMXEvent);
}

void XtSuite::in_dispatch(const std::function<void()>& body) {
    std::function<void()> copy = body;
    pending_body = &copy;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy_;
    ev.xclient.window = XtWindow(top_);
    ev.xclient.format = 32;
    XtDispatchEvent(&ev);
    pending_body = nullptr;
}

std::string XtSuite::label_of(Widget w) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    if (s == nullptr) return "";
    char* text = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    XmStringFree(s);
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

} // namespace xqor_test
