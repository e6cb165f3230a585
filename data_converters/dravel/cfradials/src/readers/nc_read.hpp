// Checked reads of netCDF variables and attributes for the CfRadial readers:
// every shape is compared with what the reader expects before a buffer is
// sized or filled, and values go through the library's type conversion.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarn/common/unique_fd.hpp"

#include <netcdf>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfr2::nc {

// The variables of a classic file as its header stores them, in the order
// of their ids, and a descriptor of the file they were read from.
struct classic_layout {
    struct variable {
        int type = 0;                           // nc_type
        std::vector<std::uint64_t> dim_lengths; // 0: the record dimension
        std::uint64_t begin = 0;                // offset of the first value
    };
    std::vector<variable> variables;
    std::uint64_t file_size = 0;
    zarn::common::UniqueFd fd; // not open: not a classic file
};

// A netCDF file open for reading, closed when the object dies. Classic files
// are read through a buffer of `buffer_bytes` (the library's default reads
// 8 KiB at a time). A failed open raises the binding's exception for the
// library's status, as netCDF::NcFile does.
class input_file {
public:
    input_file(const std::string& path, std::size_t buffer_bytes);
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file();

    const netCDF::NcGroup& root() const noexcept { return root_; }

    // Where the values of a (rows, cols) variable of 16-bit integers lie in
    // a classic file, when they lie there one row after the other (a
    // variable outside the record dimension, whole inside the file): the
    // offset of the first value, stored big-endian. None otherwise, and
    // for files of other formats.
    std::optional<std::uint64_t> stored_shorts(const netCDF::NcVar& var, std::size_t rows,
                                               std::size_t cols) const;
    // out.size() bytes of the file from `offset`; false when they cannot
    // all be read.
    bool read_stored(std::uint64_t offset, std::span<std::byte> out) const;
    // The buffer that packed values are read through, kept from field to
    // field so that its memory is not taken anew each time.
    std::vector<short>& slab_buffer() const noexcept { return slab_buffer_; }

private:
    netCDF::NcGroup root_;
    classic_layout classic_;
    mutable std::vector<short> slab_buffer_;
};

// A refusal of the readers' own (the file holds what they do not read), as
// opposed to an error of the netCDF library.
class refusal : public netCDF::exceptions::NcException {
public:
    using NcException::NcException;
};

// Raises refusal(text, source, line).
[[noreturn]] void refuse(const std::string& text, const char* source, int line);

// "Variable \"name\"", as refusals begin.
std::string var_label(const netCDF::NcVar& var);

// The name of the variable's type as ncdump writes it ("short", "float").
std::string type_name(const netCDF::NcVar& var);

// Sizes of the variable's dimensions, in order (empty for a scalar).
std::vector<std::size_t> shape(const netCDF::NcVar& var);

// Number of values of the variable (1 for a scalar); refuses an overflow.
std::size_t value_count(const netCDF::NcVar& var, const char* source);

// "(360, 1000)"
std::string shape_text(const std::vector<std::size_t>& dims);

// Refuses a variable whose shape is not exactly `want`.
void expect_shape(const netCDF::NcVar& var, const std::vector<std::size_t>& want, const char* source);

// Refuses a variable that holds no numbers (characters, strings, user-defined
// types): reading those as numbers takes paths of the library that leak.
void expect_numeric(const netCDF::NcVar& var, const char* source);

// All values of a variable of shape `want`, converted by the library.
std::vector<double> read_doubles(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                                 const char* source);
std::vector<float> read_floats(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                               const char* source);
std::vector<short> read_shorts(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                               const char* source);
std::vector<unsigned char> read_ubytes(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                                       const char* source);
std::vector<int> read_ints(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                           const char* source);

// All values of a variable of shape `want`, converted by the library to T,
// into `out`, which must hold exactly that many.
template <class T>
void read_into(const netCDF::NcVar& var, const std::vector<std::size_t>& want, const char* source,
               std::span<T> out) {
    expect_shape(var, want, source);
    expect_numeric(var, source);
    if (value_count(var, source) != out.size())
        refuse("Variable \"" + var.getName() + "\" does not fit its buffer", source, __LINE__);
    if (!out.empty()) var.getVar(out.data());
}

// Checks a (rows, cols) variable and rows first_row .. first_row +
// row_count - 1 of it as read_slabs reads them; false when there is no value
// to read.
bool check_rows(const netCDF::NcVar& var, std::size_t rows, std::size_t cols, std::size_t first_row,
                std::size_t row_count, const char* source);

// Rows first_row .. first_row + row_count - 1 of a (rows, cols) variable,
// converted by the library to T and read a few rows at a time through a
// small buffer: take(first, values) gets each run of whole rows with the
// index of its first value, counted from first_row.
template <class T, class Take>
void read_slabs(const netCDF::NcVar& var, std::size_t rows, std::size_t cols, std::size_t first_row,
                std::size_t row_count, const char* source, Take&& take) {
    constexpr std::size_t kSlabBytes = std::size_t{256} << 10; // stays in cache
    if (!check_rows(var, rows, cols, first_row, row_count, source)) return;
    const std::size_t slab_rows = std::max<std::size_t>(1, kSlabBytes / sizeof(T) / cols);
    std::vector<T> buffer(std::min(slab_rows, row_count) * cols);
    for (std::size_t done = 0; done < row_count; done += slab_rows) {
        const std::size_t n = std::min(slab_rows, row_count - done);
        var.getVar({first_row + done, 0}, {n, cols}, buffer.data());
        take(done * cols, std::span<const T>(buffer.data(), n * cols));
    }
}

// read_slabs of 16-bit integers, which take(first, values, swapped) gets
// as the library converts them (swapped false) or, where the classic file
// `stored` keeps them one row after the other, as the file stores them:
// read straight from it into the slab buffer, big-endian (swapped true on a
// little-endian machine: each value with its two bytes in the other order).
// The library would read them through a buffer of its own and swap them
// while copying them out of it.
template <class Take>
void read_packed_slabs(const netCDF::NcVar& var, std::size_t rows, std::size_t cols, std::size_t first_row,
                       std::size_t row_count, const char* source, const input_file* stored, Take&& take) {
    constexpr std::size_t kSlabBytes = std::size_t{256} << 10; // stays in cache
    constexpr bool kSwapped = std::endian::native == std::endian::little;
    if (!check_rows(var, rows, cols, first_row, row_count, source)) return;
    const std::optional<std::uint64_t> begin =
        stored != nullptr ? stored->stored_shorts(var, rows, cols) : std::nullopt;
    const std::size_t slab_rows = std::max<std::size_t>(1, kSlabBytes / sizeof(short) / cols);
    std::vector<short> local;
    std::vector<short>& buffer = stored != nullptr ? stored->slab_buffer() : local;
    if (buffer.size() < std::min(slab_rows, row_count) * cols)
        buffer.resize(std::min(slab_rows, row_count) * cols);
    for (std::size_t done = 0; done < row_count; done += slab_rows) {
        const std::size_t n = std::min(slab_rows, row_count - done);
        const std::span<short> values(buffer.data(), n * cols);
        // A read that fails or ends early (a file cut while it is read) is
        // left to the library, which answers it as it always has.
        if (begin && stored->read_stored(*begin + (first_row + done) * cols * sizeof(short),
                                         std::as_writable_bytes(values))) {
            take(done * cols, std::span<const short>(values), kSwapped);
        } else {
            var.getVar({first_row + done, 0}, {n, cols}, values.data());
            take(done * cols, std::span<const short>(values), false);
        }
    }
}

// The first value of a variable (scalar or not); refuses an empty one.
double first_double(const netCDF::NcVar& var, const char* source);

// The text of a character or string attribute (a string attribute's first
// string); refuses any other type, naming the attribute and its variable.
std::string att_text(const netCDF::NcAtt& att, const char* source);

// The first value of a numeric attribute, converted by the library;
// refuses an empty or text attribute.
double att_double(const netCDF::NcAtt& att, const char* source);

// `count` texts of a variable: a string variable holding `count` strings,
// or a character variable of `count` slots of its last dimension (a scalar
// slot when count is 1 and the variable is one-dimensional); each slot's
// text ends at its first NUL. Refuses other types and shapes.
std::vector<std::string> read_texts(const netCDF::NcVar& var, std::size_t count, const char* source);

// Look-ups by name that ask the library for the one id instead of listing,
// as the binding does at each look-up, every variable or attribute there
// is. Each gives what the binding's call gives: a name that is not there,
// or a look-up the library refuses, goes the binding's way, with its null
// object or its exception.
netCDF::NcVar var_named(const netCDF::NcGroup& group, const std::string& name);      // NcGroup::getVar
netCDF::NcGroupAtt att_named(const netCDF::NcGroup& group, const std::string& name); // NcGroup::getAtt
// The attribute `name` of `var`; a missing one is refused, naming both.
netCDF::NcVarAtt att_named(const netCDF::NcVar& var, const std::string& name);
// The attribute `name` of `var`, if it has one.
std::optional<netCDF::NcVarAtt> find_att(const netCDF::NcVar& var, const std::string& name);

// Does the variable (or group) have this attribute?
bool has_att(const netCDF::NcVar& var, const std::string& name);

} // namespace cfr2::nc
