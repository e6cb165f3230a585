// Points the loader of a test program at the tests' own plug-ins before its
// main runs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/plugin_dir.hpp"

namespace {

[[maybe_unused]] const bool g_pointed = (zarn::rayext::set_plugin_dir(RAYEXT_TEST_PLUGINS "/"), true);

} // namespace
