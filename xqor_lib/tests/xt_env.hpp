// What the widget tests share: one toolkit application on the suite's
// private X server, a fresh form under its shell for every test, event
// pumping, and calls made from inside event dispatch (where the toolkit
// defers destruction, as it does for a real click).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <functional>
#include <string>

// GoogleTest before the X headers, whose macros (None, Bool) it would meet.
#include "zarn/test/xvfb.hpp"

#include <X11/Intrinsic.h>

namespace xqor_test {

class XtSuite : public zarn::test::XvfbSuite<24, 640, 480> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs the pending events and requests until nothing is left.
    static void pump();
    // Runs body from inside the toolkit's event dispatch.
    static void in_dispatch(const std::function<void()>& body);
    // The label text of a label or button, "" when it has none.
    static std::string label_of(Widget w);

    static inline XtAppContext app_ = nullptr;
    static inline Display* dpy_ = nullptr;
    static inline Widget top_ = nullptr;
    Widget form_ = nullptr;
};

} // namespace xqor_test
