// Field readers: one netCDF data or flag variable held as rows, one row per
// ray, each row one value per gate (a row_table: indexed and iterated like a
// vector of vectors). cfr1::field holds a whole CfRadial 1 file (all rays of
// all sweeps), cfr2::field and cfr2::uint8_flag one sweep.
// Refusals raise netCDF::exceptions::NcException; netCDF errors pass through.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "row_table.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace netCDF {
class NcGroup;
}

namespace cfr1 {

// A moment of a whole CfRadial 1 file, unpacked to doubles: int16 fields by
// scale_factor and add_offset, float and double fields as floats; the fill
// value becomes NaN. A variable of another type gives a field without rows.
struct field {
    std::string name;
    std::string long_name; // "standard_name", else "long_name"
    std::string units;
    cfr2::row_table<double> data_buf;

    // rows x cols values of `var_name` in `file`; the variable must be
    // (time, range) shaped with exactly that many values.
    field(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows, std::size_t cols);
};

} // namespace cfr1

namespace cfr2 {

// Tag of the cutting constructors that move rows out of a whole-file field
// instead of copying them.
struct move_rows_t {};
inline constexpr move_rows_t move_rows{};

// A data field of one sweep as rows of doubles.
struct field {
    std::string name;
    std::string long_name; // "standard_name", else "long_name"
    std::string units;
    row_table<double> data_buf;

    // From a CfRadial 2 sweep group: rows x cols values, read as doubles.
    field(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols);
    // Rows first_row .. first_row + row_count - 1 of a whole-file field;
    // refused when the slice does not lie inside the whole-file rows.
    field(const cfr1::field& whole, std::size_t first_row, std::size_t row_count);
    // The same slice, its rows moved out of `whole` (left empty there)
    // without copying their values.
    field(cfr1::field& whole, std::size_t first_row, std::size_t row_count, move_rows_t);
};

// An 8-bit flag field of one sweep (unsigned bytes, or doubles truncated to
// their low 8 bits: 1.9 gives 1, 257.0 gives 1).
struct uint8_flag {
    std::string name;
    std::string long_name; // "standard_name", else "long_name"
    row_table<std::uint8_t> data_buf;

    uint8_flag(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols);
};

} // namespace cfr2
