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
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace netCDF {
class NcGroup;
}

namespace cfr2::nc {
class input_file;
}

namespace cfr2 {

// Tag of the constructors that check a variable as the reader would read it
// (attributes, type, shape) and leave the rows empty.
struct no_values_t {};
inline constexpr no_values_t no_values{};

// Receives values of a field a few rows at a time: the index of the first
// value (counted from the first row asked for) and the values.
using take_values = std::function<void(std::size_t, std::span<const double>)>;

} // namespace cfr2

namespace cfr1 {

// How a moment stored as 16-bit integers is unpacked: the fill value gives
// NaN, any other stored v gives v x scale_factor + add_offset.
struct packing {
    short fill = 0;
    double scale_factor = 1.0; // the stored float widened
    double add_offset = 0.0;
};
// Stored integers of a packed field: the index of the first (counted from
// the first row asked for), the values, and whether each value has its two
// bytes swapped (as a classic file stores them, on a little-endian machine).
using take_packed = std::function<void(std::size_t, std::span<const short>, bool)>;

// A moment of a whole CfRadial 1 file, unpacked to doubles: int16 fields by
// scale_factor and add_offset, float and double fields as floats; the fill
// value becomes NaN. A variable of another type gives a field without rows.
struct field {
    std::string name;
    std::string long_name; // "standard_name", else "long_name"
    std::string units;
    cfr2::row_table<double> data_buf;
    bool unpacked = false; // int16, float or double: a type whose values are read
    std::string type;      // of the variable, as ncdump names it

    // rows x cols values of `var_name` in `file`; the variable must be
    // (time, range) shaped with exactly that many values.
    field(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows, std::size_t cols);
    // Only rows first_row .. first_row + row_count - 1 of that variable
    // (the rays of one sweep); row_count 0 reads no values.
    field(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows, std::size_t cols,
          std::size_t first_row, std::size_t row_count);

    // The values those rows would hold, unpacked, handed to `take` a few
    // rows at a time instead of being kept. Nothing for a field that is not
    // `unpacked`.
    static void stream(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows,
                       std::size_t cols, std::size_t first_row, std::size_t row_count,
                       const cfr2::take_values& take);

    // The packing of a moment variable stored as 16-bit integers (checked
    // as a field of rows x cols); none for a variable of another type.
    static std::optional<packing> packing_of(const netCDF::NcGroup& file, const std::string& var_name,
                                             std::size_t rows, std::size_t cols);
    // The stored integers of those rows, a few rows at a time; `stored`,
    // when given, is the open file of `file`, which may read them as stored.
    static void stream_packed(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows,
                              std::size_t cols, std::size_t first_row, std::size_t row_count,
                              const take_packed& take, const cfr2::nc::input_file* stored = nullptr);
};

} // namespace cfr1

namespace cfr2 {

// A data field of one sweep as rows of doubles.
struct field {
    std::string name;
    std::string long_name; // "standard_name", else "long_name"
    std::string units;
    row_table<double> data_buf;

    // From a CfRadial 2 sweep group: rows x cols values, read as doubles.
    field(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols);
    field(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols,
          no_values_t);
    // Rows first_row .. first_row + row_count - 1 of a whole-file field;
    // refused when the slice does not lie inside the whole-file rows.
    field(const cfr1::field& whole, std::size_t first_row, std::size_t row_count);
    // All rows of a field read for one sweep, taken over without a copy.
    explicit field(cfr1::field&& sweep_rows);

    // The values of the group's field, a few rows at a time (checked as the
    // constructor checks them).
    static void stream(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows,
                       std::size_t cols, const take_values& take);
};

// An 8-bit flag field of one sweep (unsigned bytes, or doubles truncated to
// their low 8 bits: 1.9 gives 1, 257.0 gives 1).
struct uint8_flag {
    std::string name;
    std::string long_name; // "standard_name", else "long_name"
    row_table<std::uint8_t> data_buf;

    uint8_flag(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols);
    uint8_flag(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols,
               no_values_t);
};

} // namespace cfr2
