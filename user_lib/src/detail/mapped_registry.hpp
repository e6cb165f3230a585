// What other parts of the base library ask of the mapped-file registry.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <optional>

namespace zarn::user::detail {

// The size of the open (not cached) registry entry whose data is at data,
// or nothing when the registry did not hand that address out.
std::optional<std::int32_t> mapped_size(const void* data) noexcept;

} // namespace zarn::user::detail
