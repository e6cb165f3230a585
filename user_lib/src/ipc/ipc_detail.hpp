// What the IPC wrappers of the base library share.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>

namespace zarn::user::detail {

// The ZARN_KEYS value and the name as the key path joins them, each cut
// to what the key path keeps.
std::string key_path(const char* keys, const char* name);

} // namespace zarn::user::detail
