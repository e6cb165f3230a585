// Checked reads of netCDF variables and attributes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "nc_read.hpp"

#include <netcdf.h>

#include <cstring>
#include <limits>
#include <memory>

namespace cfr2::nc {
namespace {

std::string var_label(const netCDF::NcVar& var) {
    return "Variable \"" + var.getName() + "\"";
}

// The checks come first, so a mismatched shape or a non-numeric type is refused before any memory
// is allocated. `get` receives a buffer with room for the whole variable: shape (360, 1000) gives
// 360000 elements. A dimension of size zero gives an empty vector, and `get` is not called.
template <class T, class Get>
std::vector<T> read_all(const netCDF::NcVar& var, const std::vector<std::size_t>& want, const char* source,
                        Get get) {
    expect_shape(var, want, source);
    expect_numeric(var, source);
    std::vector<T> values(value_count(var, source));
    if (!values.empty()) get(values.data());
    return values;
}

// Frees the strings that nc_get_var_string / nc_get_att_string allocate.
struct StringBlock {
    // Every entry starts as null, so when a read throws before filling the block the destructor
    // still hands nc_free_string only nulls or strings the library allocated.
    std::vector<char*> items;
    explicit StringBlock(std::size_t n) : items(n, nullptr) {}
    ~StringBlock() {
        if (!items.empty()) nc_free_string(items.size(), items.data());
    }
    // A copy would hold the same pointers, and both destructors would free them.
    StringBlock(const StringBlock&) = delete;
    StringBlock& operator=(const StringBlock&) = delete;
};

// Keeps the bytes before the first NUL, or all `length` bytes when there is none: "ab" padded with
// two NULs to length 4 gives "ab". Padding with blanks is kept.
std::string up_to_nul(const char* begin, std::size_t length) {
    if (length == 0) return std::string();
    const void* nul = std::memchr(begin, '\0', length);
    return std::string(begin, nul ? static_cast<const char*>(nul) - begin : length);
}

} // namespace

input_file::input_file(const std::string& path, std::size_t buffer_bytes) {
    int id = -1;
    // nc__open takes the size by address and may write back the one it chose, so it gets a local
    // copy.
    std::size_t hint = buffer_bytes;
    // The binding's exception for the status, with the library's text. A
    // failed open is never repeated: HDF5 keeps state from it that a second
    // attempt frees again.
    netCDF::ncCheck(nc__open(path.c_str(), NC_NOWRITE, &hint, &id), __FILE__, __LINE__);
    // Reached only after a successful open. When ncCheck throws, the object was never constructed
    // and its destructor does not run, so no close is tried with the id -1.
    root_ = netCDF::NcGroup(id);
}

input_file::~input_file() {
    // Read only: nothing is lost when closing fails.
    if (!root_.isNull()) nc_close(root_.getId());
}

void refuse(const std::string& text, const char* source, int line) {
    throw netCDF::exceptions::NcException(text.c_str(), source, line);
}

std::vector<std::size_t> shape(const netCDF::NcVar& var) {
    std::vector<std::size_t> dims;
    for (const auto& dim : var.getDims()) dims.push_back(dim.getSize());
    return dims;
}

std::size_t value_count(const netCDF::NcVar& var, const char* source) {
    std::size_t count = 1;
    for (const std::size_t size : shape(var)) {
        // Tests by division before multiplying, so the product itself cannot wrap. The limit is
        // counted in doubles, the widest element read here, so the byte size of each buffer fits
        // as well. The test for zero avoids dividing by zero; such a dimension makes the count 0.
        if (size != 0 && count > std::numeric_limits<std::size_t>::max() / sizeof(double) / size)
            refuse(var_label(var) + " is too large", source, __LINE__);
        count *= size;
    }
    return count;
}

std::string shape_text(const std::vector<std::size_t>& dims) {
    std::string text = "(";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(dims[i]);
    }
    return text + ")";
}

void expect_shape(const netCDF::NcVar& var, const std::vector<std::size_t>& want, const char* source) {
    const auto have = shape(var);
    // The number of dimensions must match too: (360) is not (360, 1), and a scalar matches only an
    // empty `want`.
    if (have != want) {
        refuse(var_label(var) + " has shape " + shape_text(have) + ", expected " + shape_text(want), source,
               __LINE__);
    }
}

std::vector<double> read_doubles(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                                 const char* source) {
    // The pointer's type selects the getVar overload and with it the type the library converts to;
    // the other typed readers work the same way.
    return read_all<double>(var, want, source, [&](double* p) { var.getVar(p); });
}

std::vector<float> read_floats(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                               const char* source) {
    return read_all<float>(var, want, source, [&](float* p) { var.getVar(p); });
}

std::vector<short> read_shorts(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                               const char* source) {
    return read_all<short>(var, want, source, [&](short* p) { var.getVar(p); });
}

std::vector<unsigned char> read_ubytes(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                                       const char* source) {
    return read_all<unsigned char>(var, want, source, [&](unsigned char* p) { var.getVar(p); });
}

std::vector<int> read_ints(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                           const char* source) {
    return read_all<int>(var, want, source, [&](int* p) { var.getVar(p); });
}

void expect_numeric(const netCDF::NcVar& var, const char* source) {
    // The atomic number types are numbered below NC_STRING, NC_CHAR among them.
    const nc_type type = var.getType().getId();
    // User-defined types have ids above NC_STRING, so this refuses them as well; the library would
    // copy their raw bytes instead of converting them.
    if (type == NC_CHAR || type <= NC_NAT || type >= NC_STRING)
        refuse(var_label(var) + " is not numeric", source, __LINE__);
}

double first_double(const netCDF::NcVar& var, const char* source) {
    // Must precede the read, since an empty variable has no element at index zero.
    if (value_count(var, source) == 0) refuse(var_label(var) + " holds no value", source, __LINE__);
    expect_numeric(var, source);
    // One zero per dimension: {0, 0} for a two-dimensional variable, an empty index for a scalar.
    const std::vector<std::size_t> origin(shape(var).size(), 0);
    double value = 0.0;
    var.getVar(origin, &value);
    return value;
}

std::string att_text(const netCDF::NcAtt& att, const char* source) {
    const auto type = att.getType().getTypeClass();
    const std::size_t length = att.getAttLength();
    if (type == netCDF::NcType::nc_CHAR) {
        std::string text;
        att.getValues(text);
        return up_to_nul(text.data(), text.size());
    }
    if (type == netCDF::NcType::nc_STRING) {
        if (length == 0) return std::string();
        // The library writes a pointer for each string of the attribute, so the block needs room
        // for all of them although only the first is returned.
        StringBlock block(length);
        att.getValues(block.items.data());
        return block.items[0] ? std::string(block.items[0]) : std::string();
    }
    refuse("Attribute \"" + att.getName() + "\" is not a text", source, __LINE__);
}

double att_double(const netCDF::NcAtt& att, const char* source) {
    const auto type = att.getType().getTypeClass();
    if (type == netCDF::NcType::nc_CHAR || type == netCDF::NcType::nc_STRING || att.getAttLength() == 0)
        refuse("Attribute \"" + att.getName() + "\" holds no number", source, __LINE__);
    // getValues writes the whole attribute, so a single double would be overrun by a longer one.
    std::vector<double> values(att.getAttLength());
    att.getValues(values.data());
    return values[0];
}

std::vector<std::string> read_texts(const netCDF::NcVar& var, std::size_t count, const char* source) {
    const auto type = var.getType().getTypeClass();
    const auto dims = shape(var);
    std::vector<std::string> texts;
    if (type == netCDF::NcType::nc_STRING) {
        // With a count of 1, both a scalar and a variable of shape (1) are accepted.
        const bool scalar_ok = dims.empty() && count == 1;
        if (!scalar_ok && dims != std::vector<std::size_t>{count})
            refuse(var_label(var) + " has shape " + shape_text(dims) + ", expected " + shape_text({count}) +
                       " strings",
                   source, __LINE__);
        if (count == 0) return texts;
        StringBlock block(count);
        // Variable ids are unique only within their group, hence the parent group's id and not the
        // file's.
        netCDF::ncCheck(nc_get_var_string(var.getParentGroup().getId(), var.getId(), block.items.data()),
                        source, __LINE__);
        for (char* item : block.items) texts.emplace_back(item ? item : "");
        return texts;
    }
    if (type == netCDF::NcType::nc_CHAR) {
        std::size_t slot = 0;
        // Shape (5, 32) with count 5 gives slots of 32 characters, and text 2 starts at character
        // 64. A one-dimensional variable is a single slot, so shape (3) with count 3 is refused.
        if (dims.size() == 2 && dims[0] == count) {
            slot = dims[1];
        } else if (dims.size() == 1 && count == 1) {
            slot = dims[0];
        } else {
            refuse(var_label(var) + " has shape " + shape_text(dims) + ", expected " + std::to_string(count) +
                       " character slots",
                   source, __LINE__);
        }
        std::vector<char> chars(value_count(var, source));
        if (!chars.empty()) var.getVar(chars.data());
        for (std::size_t i = 0; i < count; ++i)
            texts.push_back(slot == 0 ? std::string() : up_to_nul(chars.data() + i * slot, slot));
        return texts;
    }
    refuse(var_label(var) + " is not a text variable", source, __LINE__);
}

bool has_att(const netCDF::NcVar& var, const std::string& name) {
    // Searching the attribute map gives false for a missing name, where asking for the attribute
    // directly would throw.
    const auto atts = var.getAtts();
    return atts.find(name) != atts.end();
}

} // namespace cfr2::nc
