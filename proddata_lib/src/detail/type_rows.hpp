// The rows of the name tables by code.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "zarnproduct.hpp"

namespace tzk::zarn::detail {

// The row of the code, or the "NONE" row.
const ProductTypeRow& product_row(std::uint16_t code);
// The row of the code, or the "Null" row.
const DataTypeRow& data_row(std::uint16_t code);

} // namespace tzk::zarn::detail
