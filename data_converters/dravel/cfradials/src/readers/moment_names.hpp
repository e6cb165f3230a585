// Which CfRadial field names are converted and as which raw moment type:
// the reader lists the fields of a file by these names, the message
// assembly codes them by their type.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tzkcfr2pb {

// Raw moment type: 1..32 are moments (32 custom), 0 means "not converted".
using raw_data_type = std::int32_t;
inline constexpr raw_data_type MAX_RD = 33;
inline constexpr raw_data_type RD_CUSTOM = 32;

// Field name => raw type; names with type 0 are known and skipped silently.
extern const std::map<std::string, raw_data_type> raw_type_map;

} // namespace tzkcfr2pb
