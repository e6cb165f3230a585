// Indentation of the text dumps of reports, stations and bulletins.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "obz_export.h"

namespace tzk::zarn::obz {

// Index of the per-stream word (std::ios_base::iword) that holds the number
// of blanks with which the dumps indent each line; 0 on a stream where it was
// never set. Allocated once when the library is loaded.
extern OBZ_API const int indent_idx;

} // namespace tzk::zarn::obz
