// Field readers: a (ray, gate) variable as rows of values, one row per ray.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_field.hpp"

#include "nc_read.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace {

// The sweep readers in cfr2 pass this one and the whole-file readers in cfr1 pass the other, so a
// refusal raised in a shared helper still names the reader that called it.
constexpr const char* kSweepSource = "cfr2field"; // the units refusals name: part of their text
constexpr const char* kWholeSource = "cfr1data";

// Turns the null variable that var_named gives for an absent name into a refusal, so callers can
// use the result without a null check.
netCDF::NcVar lookup(const netCDF::NcGroup& group, const std::string& name, const char* source) {
    const netCDF::NcVar var = cfr2::nc::var_named(group, name);
    if (var.isNull()) cfr2::nc::refuse("Variable \"" + name + "\" is missing", source, __LINE__);
    return var;
}

// "standard_name", else "long_name".
std::string long_name_of(const netCDF::NcVar& var, const char* source) {
    auto att = cfr2::nc::find_att(var, "standard_name");
    if (!att) att = cfr2::nc::find_att(var, "long_name");
    if (!att)
        cfr2::nc::refuse(cfr2::nc::var_label(var) + ": Both \"standard_name\" and \"long_name\" are missing!",
                         source, __LINE__);
    return cfr2::nc::att_text(*att, source);
}

// A required attribute, refused when missing.
std::string units_of(const netCDF::NcVar& var, const char* source) {
    return cfr2::nc::att_text(cfr2::nc::att_named(var, "units"), source);
}

// Reads a numeric attribute as T, converted by the library from its stored type. Text and empty
// attributes are refused first, since neither has a number to return.
template <class T>
T first_att_value(const netCDF::NcVar& var, const std::string& name, const char* source) {
    const netCDF::NcVarAtt att = cfr2::nc::att_named(var, name);
    const auto type = att.getType().getTypeClass();
    if (att.getAttLength() == 0 || type == netCDF::NcType::nc_CHAR || type == netCDF::NcType::nc_STRING)
        cfr2::nc::refuse(cfr2::nc::var_label(var) + ": attribute \"" + name + "\" holds no number", source,
                         __LINE__);
    // getValues writes every element of the attribute, so the buffer must have the full length
    // even though only the first value is returned.
    std::vector<T> values(att.getAttLength());
    att.getValues(values.data());
    return values[0];
}

// Shape checked before the rows are made, so that a variable that does not
// fit is refused before any memory is taken for it.
void check_shape(const netCDF::NcVar& var, std::size_t rows, std::size_t cols, const char* source) {
    cfr2::nc::expect_shape(var, {rows, cols}, source);
    cfr2::nc::value_count(var, source);
}

// Truncated toward zero to a 32-bit integer, low 8 bits kept. A value that
// has no 32-bit integer (NaN, infinite, out of range) gives 0.
std::uint8_t flag_from_double(double x) {
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // gives 0. The bounds lie one beyond the 32-bit limits and are excluded, because truncation
    // still brings 2147483647.9 to 2147483647. Without this test the cast below would be undefined
    // for such values.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
    // The step through uint32_t makes negative values wrap in a defined way: -1.9 truncates to -1,
    // becomes 0xFFFFFFFF and gives 255, while 300.7 gives 300 and then 44.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) & 0xFFu);
}

} // namespace

namespace cfr1 {

field::field(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows, std::size_t cols)
    : field(file, var_name, rows, cols, 0, rows) {}

namespace {

// All three attributes are required. The scale and offset are read as float and then widened, so a
// scale stored as the double 0.01 is used with float precision. Both unpack and packing_of go
// through here, so they work with the same numbers.
packing read_packing(const netCDF::NcVar& var) {
    packing p;
    p.fill = first_att_value<short>(var, "_FillValue", kWholeSource);
    p.scale_factor = first_att_value<float>(var, "scale_factor", kWholeSource);
    p.add_offset = first_att_value<float>(var, "add_offset", kWholeSource);
    return p;
}

// Checks the variable as a field; with take, streams the unpacked values of
// the rows asked for. Returns whether the type has values (unpacked).
bool unpack(const netCDF::NcVar& var, std::size_t rows, std::size_t cols, std::size_t first_row,
            std::size_t row_count, const cfr2::take_values* take) {
    // Stands for a missing gate in the unpacked rows, whatever fill value the file uses.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const auto type = var.getType().getTypeClass();
    if (type == netCDF::NcType::nc_SHORT) {
        // The attributes and the shape are checked before the test of take, so a call without take
        // refuses the same variables as a call that reads values.
        const packing p = read_packing(var);
        const short fill = p.fill;
        const double scale_factor = p.scale_factor;
        const double add_offset = p.add_offset;
        check_shape(var, rows, cols, kWholeSource);
        if (take == nullptr) return true;
        std::vector<double> values;
        cfr2::nc::read_slabs<short>(var, rows, cols, first_row, row_count, kWholeSource,
                                    [&](std::size_t at, std::span<const short> in) {
                                        // One buffer serves all slabs and is overwritten by the
                                        // next, so take must copy what it wants to keep. The fill
                                        // test is made on the stored integer, before scaling. With
                                        // scale 0.5 and offset -32, a stored 100 gives 18.
                                        values.resize(in.size());
                                        double* o = values.data();
                                        for (const short v : in)
                                            *o++ = v == fill ? kNaN : v * scale_factor + add_offset;
                                        (*take)(at, values);
                                    });
        return true;
    }
    // Doubles are read as floats too. The fill value is read with the same type, so a stored value
    // and the attribute round alike and still compare equal. A NaN fill never compares equal, but
    // such gates pass through as NaN anyway. No scale or offset is applied in this branch.
    if (type == netCDF::NcType::nc_FLOAT || type == netCDF::NcType::nc_DOUBLE) {
        const auto fill = first_att_value<float>(var, "_FillValue", kWholeSource);
        check_shape(var, rows, cols, kWholeSource);
        if (take == nullptr) return true;
        std::vector<double> values;
        cfr2::nc::read_slabs<float>(var, rows, cols, first_row, row_count, kWholeSource,
                                    [&](std::size_t at, std::span<const float> in) {
                                        values.resize(in.size());
                                        double* o = values.data();
                                        for (const float v : in)
                                            *o++ = v == fill ? kNaN : static_cast<double>(v);
                                        (*take)(at, values);
                                    });
        return true;
    }
    // Any other type gives a field without rows; no sweep can be cut from it.
    return false;
}

} // namespace

field::field(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows, std::size_t cols,
             std::size_t first_row, std::size_t row_count)
    : name(var_name) {
    const netCDF::NcVar var = lookup(file, var_name, kWholeSource);
    long_name = long_name_of(var, kWholeSource);
    units = units_of(var, kWholeSource);
    type = cfr2::nc::type_name(var);
    // First pass without take: it checks type, attributes and shape, and allocates no rows. With
    // row_count 0 the constructor stops after it, which gives a field that only describes the
    // variable.
    unpacked = unpack(var, rows, cols, first_row, row_count, nullptr);
    if (!unpacked || row_count == 0) return;
    // The table is sized for the requested rows only, and `at` counts values from the first of
    // them. With 1000 gates, the slab starting at the third requested row arrives with `at` 2000,
    // whichever row of the file that is.
    data_buf = cfr2::row_table<double>(row_count, cols, [&](std::span<double> out) {
        const cfr2::take_values fill_rows = [&](std::size_t at, std::span<const double> in) {
            std::copy(in.begin(), in.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        };
        unpack(var, rows, cols, first_row, row_count, &fill_rows);
    });
}

// Needs neither a long name nor units, unlike the constructors. The result of unpack is dropped,
// so for a type that is not unpacked take is simply never called.
void field::stream(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows,
                   std::size_t cols, std::size_t first_row, std::size_t row_count,
                   const cfr2::take_values& take) {
    const netCDF::NcVar var = lookup(file, var_name, kWholeSource);
    unpack(var, rows, cols, first_row, row_count, &take);
}

std::optional<packing> field::packing_of(const netCDF::NcGroup& file, const std::string& var_name,
                                         std::size_t rows, std::size_t cols) {
    const netCDF::NcVar var = lookup(file, var_name, kWholeSource);
    // The type is tested before the attributes, so a float field without scale_factor gives no
    // packing instead of a refusal.
    if (var.getType().getTypeClass() != netCDF::NcType::nc_SHORT) return std::nullopt;
    const packing p = read_packing(var);
    check_shape(var, rows, cols, kWholeSource);
    return p;
}

// Fill and scaling are not applied to these integers; a caller that needs real values takes the
// numbers from packing_of and must heed the swapped flag first.
void field::stream_packed(const netCDF::NcGroup& file, const std::string& var_name, std::size_t rows,
                          std::size_t cols, std::size_t first_row, std::size_t row_count,
                          const take_packed& take, const cfr2::nc::input_file* stored) {
    const netCDF::NcVar var = lookup(file, var_name, kWholeSource);
    cfr2::nc::read_packed_slabs(var, rows, cols, first_row, row_count, kWholeSource, stored, take);
}

} // namespace cfr1

namespace cfr2 {

// Makes the same checks as the constructor that reads values, but data_buf stays empty, so its
// size says nothing about the rows of the variable.
field::field(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols,
             no_values_t)
    : name(var_name) {
    const netCDF::NcVar var = lookup(group, var_name, kSweepSource);
    check_shape(var, rows, cols, kSweepSource);
    nc::expect_numeric(var, kSweepSource);
    long_name = long_name_of(var, kSweepSource);
    units = units_of(var, kSweepSource);
}

field::field(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows, std::size_t cols)
    : name(var_name) {
    const netCDF::NcVar var = lookup(group, var_name, kSweepSource);
    // Values are converted to double by the library whatever their stored
    // type, so a field never holds undefined values.
    check_shape(var, rows, cols, kSweepSource);
    nc::expect_numeric(var, kSweepSource);
    // The library writes straight into the table's own storage, without a second buffer. Unlike
    // cfr1::field, no fill value or scale is looked up here.
    data_buf = row_table<double>(rows, cols, [&](std::span<double> out) {
        nc::read_into(var, {rows, cols}, kSweepSource, out);
    });
    long_name = long_name_of(var, kSweepSource);
    units = units_of(var, kSweepSource);
}

void field::stream(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows,
                   std::size_t cols, const take_values& take) {
    const netCDF::NcVar var = lookup(group, var_name, kSweepSource);
    check_shape(var, rows, cols, kSweepSource);
    nc::read_slabs<double>(var, rows, cols, 0, rows, kSweepSource, take);
}

namespace {

// The subtraction is reached only when first_row is at most have, so it cannot wrap, whereas
// first_row + row_count could. With 360 rows, a start of 300 allows 60 rows and refuses 61. A
// field without rows allows only an empty slice at 0.
void check_slice(const cfr1::field& whole, std::size_t first_row, std::size_t row_count) {
    const std::size_t have = whole.data_buf.size();
    if (first_row > have || row_count > have - first_row) {
        nc::refuse("Field \"" + whole.name + "\" has " + std::to_string(have) + " rows, rays " +
                       std::to_string(first_row) + " to " + std::to_string(first_row + row_count) +
                       " (exclusive) are outside it",
                   kSweepSource, __LINE__);
    }
}

} // namespace

field::field(const cfr1::field& whole, std::size_t first_row, std::size_t row_count)
    : name(whole.name), long_name(whole.long_name), units(whole.units) {
    check_slice(whole, first_row, row_count);
    data_buf = row_table<double>(whole.data_buf, first_row, row_count);
}

// The source's type and unpacked flag are not carried over, so a field whose type was not read
// arrives here merely as one without rows.
field::field(cfr1::field&& sweep_rows)
    : name(std::move(sweep_rows.name)), long_name(std::move(sweep_rows.long_name)),
      units(std::move(sweep_rows.units)), data_buf(std::move(sweep_rows.data_buf)) {}

// Flags have no units member, and a flag variable without units is accepted.
uint8_flag::uint8_flag(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows,
                       std::size_t cols, no_values_t)
    : name(var_name) {
    const netCDF::NcVar var = lookup(group, var_name, kSweepSource);
    check_shape(var, rows, cols, kSweepSource);
    nc::expect_numeric(var, kSweepSource);
    long_name = long_name_of(var, kSweepSource);
}

uint8_flag::uint8_flag(const netCDF::NcGroup& group, const std::string& var_name, std::size_t rows,
                       std::size_t cols)
    : name(var_name) {
    const netCDF::NcVar var = lookup(group, var_name, kSweepSource);
    check_shape(var, rows, cols, kSweepSource);
    nc::expect_numeric(var, kSweepSource);
    // Unsigned bytes already have the result's type, so they go directly into the table with no
    // pass through double.
    if (var.getType().getTypeClass() == netCDF::NcType::nc_UBYTE) {
        data_buf = row_table<std::uint8_t>(rows, cols, [&](std::span<std::uint8_t> out) {
            nc::read_into(var, {rows, cols}, kSweepSource, std::span<unsigned char>(out));
        });
    } else {
        // Other numeric types are read as doubles and truncated.
        data_buf = row_table<std::uint8_t>(rows, cols, [&](std::span<std::uint8_t> out) {
            // Converting slab by slab avoids a whole table of doubles, which would take eight
            // times the memory of the flags. Each slab is written at its own offset `at`.
            nc::read_slabs<double>(var, rows, cols, 0, rows, kSweepSource,
                                   [&](std::size_t at, std::span<const double> in) {
                                       std::uint8_t* o = out.data() + at;
                                       for (const double v : in) *o++ = flag_from_double(v);
                                   });
        });
    }
    long_name = long_name_of(var, kSweepSource);
}

} // namespace cfr2
