// Small helpers shared by the builders: compound strings that free
// themselves, and names and tags handed to the toolkit's char* arguments.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <Xm/Xm.h>

namespace xqor::detail {

// A compound string of the locale's encoding, freed at the end of scope.
class LocalString {
public:
    explicit LocalString(const char* text) : s_(XmStringCreateLocalized(const_cast<char*>(text))) {}
    LocalString(const LocalString&) = delete;
    LocalString& operator=(const LocalString&) = delete;
    ~LocalString() { XmStringFree(s_); }
    XtArgVal arg() const { return reinterpret_cast<XtArgVal>(s_); }

private:
    XmString s_;
};

inline char* name_arg(const char* name) {
    return const_cast<char*>(name);
}
inline XtPointer tag(const char* t) {
    return const_cast<char*>(t);
}

} // namespace xqor::detail
