// Checked reads of netCDF variables and attributes for the CfRadial readers:
// every shape is compared with what the reader expects before a buffer is
// sized or filled, and values go through the library's type conversion.
// SPDX-License-Identifier: MIT
#pragma once

#include <netcdf>

#include <cstddef>
#include <string>
#include <vector>

namespace cfr2::nc {

// Raises NcException(text, source, line).
[[noreturn]] void refuse(const std::string& text, const char* source, int line);

// Sizes of the variable's dimensions, in order (empty for a scalar).
std::vector<std::size_t> shape(const netCDF::NcVar& var);

// Number of values of the variable (1 for a scalar); refuses an overflow.
std::size_t value_count(const netCDF::NcVar& var, const char* source);

// "(360, 1000)"
std::string shape_text(const std::vector<std::size_t>& dims);

// Refuses a variable whose shape is not exactly `want`.
void expect_shape(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                  const char* source);

// All values of a variable of shape `want`, converted by the library.
std::vector<double> read_doubles(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                                 const char* source);
std::vector<float> read_floats(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                               const char* source);
std::vector<short> read_shorts(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                               const char* source);
std::vector<unsigned char> read_ubytes(const netCDF::NcVar& var,
                                       const std::vector<std::size_t>& want, const char* source);
std::vector<int> read_ints(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                           const char* source);

// The first value of a variable (scalar or not); refuses an empty one.
double first_double(const netCDF::NcVar& var, const char* source);

// The text of a character or string attribute (a string attribute's first
// string); refuses any other type.
std::string att_text(const netCDF::NcAtt& att, const char* source);

// The first value of a numeric attribute, converted by the library;
// refuses an empty or text attribute.
double att_double(const netCDF::NcAtt& att, const char* source);

// `count` texts of a variable: a string variable holding `count` strings,
// or a character variable of `count` slots of its last dimension (a scalar
// slot when count is 1 and the variable is one-dimensional); each slot's
// text ends at its first NUL. Refuses other types and shapes.
std::vector<std::string> read_texts(const netCDF::NcVar& var, std::size_t count,
                                    const char* source);

// Does the variable (or group) have this attribute?
bool has_att(const netCDF::NcVar& var, const std::string& name);

}  // namespace cfr2::nc
