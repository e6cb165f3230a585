// The library's name of the suite's one field accessor
// (zarn/layout_fields.hpp), kept for the tests that read records by offset.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarn/layout_fields.hpp"

namespace zarn::misc::detail {

using byte = unsigned char;
using zarn::layout::get;
using zarn::layout::put;

} // namespace zarn::misc::detail
