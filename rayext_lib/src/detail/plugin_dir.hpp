// The plug-in directory is a build setting; the tests point the loader at
// a folder of their own plug-ins instead.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::rayext {

// Where xh_init looks from now on (with a trailing slash; kept, not
// copied). For tests only: the shipped library does not export it.
void set_plugin_dir(const char* dir) noexcept;

} // namespace zarn::rayext
