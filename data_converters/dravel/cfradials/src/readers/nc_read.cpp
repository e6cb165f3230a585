// Checked reads of netCDF variables and attributes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "nc_read.hpp"

#include "zarn/common/unique_fd.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfr2::nc {
namespace {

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
    std::vector<char*> items;
    explicit StringBlock(std::size_t n) : items(n, nullptr) {}
    ~StringBlock() {
        if (!items.empty()) nc_free_string(items.size(), items.data());
    }
    StringBlock(const StringBlock&) = delete;
    StringBlock& operator=(const StringBlock&) = delete;
};

std::string up_to_nul(const char* begin, std::size_t length) {
    if (length == 0) return std::string();
    const void* nul = std::memchr(begin, '\0', length);
    return std::string(begin, nul ? static_cast<const char*>(nul) - begin : length);
}

// The header of a classic file as stored, read from its descriptor as far
// as each step needs it; every count and length must lie inside the file.
class classic_header {
public:
    classic_header(int fd, std::uint64_t file_size) : fd_(fd), file_size_(file_size) {}

    // Whether the file begins as a classic one (CDF-1, -2 or -5), whose
    // sizes of counts and offsets it then takes.
    bool begins_classic() {
        if (!have(4) || bytes_.compare(0, 3, "CDF") != 0) return false;
        const char version = bytes_[3];
        if (version != 1 && version != 2 && version != 5) return false;
        count_size_ = version == 5 ? 8 : 4;
        offset_size_ = version == 1 ? 4 : 8;
        return true;
    }

    // The variables, in the order of their ids: the header walked to its end.
    std::vector<classic_layout::variable> variables() {
        number(count_size_); // numrecs (or streaming)
        std::vector<std::uint64_t> dim_lengths;
        for (std::uint64_t d = list(kDimensionTag), i = 0; i < d; ++i) {
            name();
            dim_lengths.push_back(number(count_size_)); // 0: the record dimension
        }
        attributes();
        std::vector<classic_layout::variable> variables;
        for (std::uint64_t v = list(kVariableTag), i = 0; i < v; ++i) {
            name();
            const std::uint64_t dims = number(count_size_);
            if (dims > left() / count_size_) damaged("dimensions beyond the file");
            classic_layout::variable var;
            for (std::uint64_t k = 0; k < dims; ++k) {
                const std::uint64_t id = number(count_size_);
                var.dim_lengths.push_back(id < dim_lengths.size() ? dim_lengths[id] : 0);
            }
            attributes();
            var.type = static_cast<int>(number(4));
            type_size(static_cast<std::uint64_t>(var.type));
            number(count_size_); // vsize
            var.begin = number(offset_size_);
            variables.push_back(std::move(var));
        }
        return variables;
    }

private:
    // The tags of the three lists of the classic format.
    static constexpr std::uint64_t kDimensionTag = 0x0A, kVariableTag = 0x0B, kAttributeTag = 0x0C;

    // The bytes up to `end` read from the file, as far as it has them.
    bool have(std::uint64_t end) {
        char chunk[1 << 16];
        while (bytes_.size() < end && !at_end_) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                refuse(std::string("Cannot read the file: ") + std::strerror(errno), "nc_read", __LINE__);
            if (n <= 0) at_end_ = true;
            if (n > 0) bytes_.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes_.size() >= end;
    }

    [[noreturn]] void damaged(const char* what) const {
        refuse(std::string("Damaged classic header: ") + what + " at byte " + std::to_string(at_), "nc_read",
               __LINE__);
    }

    std::uint64_t left() const { return file_size_ > at_ ? file_size_ - at_ : 0; }

    std::uint64_t number(std::size_t size) {
        if (!have(at_ + size)) damaged("header ends");
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < size; ++k) v = (v << 8) | static_cast<unsigned char>(bytes_[at_ + k]);
        at_ += size;
        return v;
    }

    void skip(std::uint64_t n) {
        if (n > left()) damaged("header ends");
        at_ += n;
    }

    void name() {
        const std::uint64_t length = number(count_size_);
        if (length > NC_MAX_NAME) damaged("name longer than NC_MAX_NAME");
        skip((length + 3) / 4 * 4);
    }

    std::uint64_t type_size(std::uint64_t type) const {
        switch (type) {
        case NC_BYTE:
        case NC_CHAR:
        case NC_UBYTE:
            return 1;
        case NC_SHORT:
        case NC_USHORT:
            return 2;
        case NC_INT:
        case NC_FLOAT:
        case NC_UINT:
            return 4;
        case NC_DOUBLE:
        case NC_INT64:
        case NC_UINT64:
            return 8;
        default:
            damaged("unknown type");
        }
    }

    // A list: tag and count; each element takes at least 4 bytes.
    std::uint64_t list(std::uint64_t tag) {
        const std::uint64_t found = number(4);
        const std::uint64_t n = number(count_size_);
        if (found != tag && !(found == 0 && n == 0)) damaged("unexpected tag");
        if (n > left() / 4) damaged("count beyond the file");
        return n;
    }

    void attributes() {
        for (std::uint64_t a = list(kAttributeTag), i = 0; i < a; ++i) {
            name();
            const std::uint64_t size = type_size(number(4));
            const std::uint64_t n = number(count_size_);
            if (n > left() / size) damaged("attribute beyond the file");
            skip((n * size + 3) / 4 * 4);
        }
    }

    int fd_;
    std::uint64_t file_size_;
    std::string bytes_; // the file's first bytes, as far as read
    bool at_end_ = false;
    std::uint64_t at_ = 4; // the next byte of the header to read
    std::size_t count_size_ = 4;
    std::size_t offset_size_ = 4;
};

// Walks the header of a classic file (CDF-1, -2 or -5) as stored, before the
// library opens it: every count and length must lie inside the file and
// every name must fit NC_MAX_NAME. The library copies a stored name into
// its callers' NC_MAX_NAME buffers whatever its length, and allocates what
// a stored count says. Files of other formats pass. Returns the layout of a
// classic file's variables as stored, with the descriptor it was read from.
classic_layout check_classic_header(const std::string& path) {
    classic_layout layout;
    // What the system says of a file that cannot be read at all, before the
    // library puts its own words on it ("Unknown file format" for a folder).
    zarn::common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) refuse(std::strerror(errno), "nc_read", __LINE__);
    if (S_ISDIR(st.st_mode)) refuse(std::strerror(EISDIR), "nc_read", __LINE__);
    if (!S_ISREG(st.st_mode)) return layout; // the library reads it
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    classic_header header(fd.get(), file_size);
    if (!header.begins_classic()) return layout;
    layout.variables = header.variables();
    layout.file_size = file_size;
    layout.fd = std::move(fd);
    return layout;
}

using u128 = unsigned __int128;

// What the header of a classic file (CDF-1, CDF-2 or CDF-5) says the file
// holds, from the layout of the classic format: the header itself, the
// variables outside the record dimension and numrecs records. Names and
// attribute values are padded to 4 bytes, as are variable sizes (but the
// record of a file with one record variable).
u128 classic_size_claimed(int id, int format) {
    const bool cdf5 = format == NC_FORMAT_CDF5;
    const u128 non_neg = cdf5 ? 8 : 4;
    const u128 offset = format == NC_FORMAT_CLASSIC ? 4 : 8;
    const auto pad4 = [](u128 n) { return (n + 3) / 4 * 4; };
    const auto check = [](int status) { netCDF::ncCheck(status, __FILE__, __LINE__); };
    const auto type_size = [&](nc_type type) {
        std::size_t size = 0;
        check(nc_inq_type(id, type, nullptr, &size));
        return static_cast<u128>(size);
    };
    const auto name_size = [&](const char* name) { return non_neg + pad4(std::strlen(name)); };
    const auto atts_size = [&](int var, int natts) {
        u128 size = 4 + non_neg;
        for (int a = 0; a < natts; ++a) {
            char name[NC_MAX_NAME + 1] = {};
            nc_type type = NC_NAT;
            std::size_t length = 0;
            check(nc_inq_attname(id, var, a, name));
            check(nc_inq_att(id, var, name, &type, &length));
            size += name_size(name) + 4 + non_neg + pad4(length * type_size(type));
        }
        return size;
    };

    int ndims = 0, nvars = 0, ngatts = 0, unlimited = -1;
    check(nc_inq(id, &ndims, &nvars, &ngatts, &unlimited));
    std::size_t numrecs = 0;
    if (unlimited >= 0) check(nc_inq_dimlen(id, unlimited, &numrecs));

    u128 header = 4 + non_neg + 4 + non_neg;
    for (int d = 0; d < ndims; ++d) {
        char name[NC_MAX_NAME + 1] = {};
        check(nc_inq_dimname(id, d, name));
        header += name_size(name) + non_neg;
    }
    header += atts_size(NC_GLOBAL, ngatts) + 4 + non_neg;

    u128 fixed = 0, record = 0;
    int record_vars = 0;
    for (int v = 0; v < nvars; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        int vdims = 0, natts = 0;
        check(nc_inq_var(id, v, name, &type, &vdims, nullptr, &natts));
        std::vector<int> dimids(static_cast<std::size_t>(std::max(vdims, 0)));
        check(nc_inq_vardimid(id, v, dimids.data()));
        header += name_size(name) + non_neg + non_neg * static_cast<unsigned>(vdims) + atts_size(v, natts) +
                  4 + non_neg + offset;
        u128 values = 1;
        bool is_record = false;
        for (const int dim : dimids) {
            if (dim == unlimited) {
                is_record = true;
                continue;
            }
            std::size_t length = 0;
            check(nc_inq_dimlen(id, dim, &length));
            values *= length;
            if (values > (u128(1) << 80)) values = u128(1) << 80; // far beyond any file
        }
        const u128 bytes = values * type_size(type);
        if (is_record) {
            record += bytes;
            ++record_vars;
            if (record_vars > 1 || v + 1 < nvars) record = record - bytes + pad4(bytes);
        } else {
            fixed += pad4(bytes);
        }
    }
    return header + fixed + record * numrecs;
}

// Refuses a classic file shorter than its header says, before anything is
// sized from the header: the library reads zeros past the end of the file
// and would give records that are not there.
void check_classic_size(int id, const std::string& path) {
    int format = 0;
    netCDF::ncCheck(nc_inq_format(id, &format), __FILE__, __LINE__);
    if (format != NC_FORMAT_CLASSIC && format != NC_FORMAT_64BIT_OFFSET && format != NC_FORMAT_CDF5) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const u128 claimed = classic_size_claimed(id, format);
    // The last variable of a file need not be padded.
    if (claimed <= static_cast<u128>(st.st_size) + 3) return;
    const std::string claimed_text =
        claimed > (u128(1) << 63) ? "more than 2^63" : std::to_string(static_cast<std::uint64_t>(claimed));
    refuse("The file holds " + std::to_string(st.st_size) + " bytes, fewer than the " + claimed_text +
               " its header describes (truncated or damaged)",
           "nc_read", __LINE__);
}

} // namespace

input_file::input_file(const std::string& path, std::size_t buffer_bytes) {
    int id = -1;
    std::size_t hint = buffer_bytes;
    // The binding's exception for the status, with the library's text. A
    // failed open is never repeated: HDF5 keeps state from it that a second
    // attempt frees again.
    classic_ = check_classic_header(path);
    netCDF::ncCheck(nc__open(path.c_str(), NC_NOWRITE, &hint, &id), __FILE__, __LINE__);
    try {
        check_classic_size(id, path);
    } catch (...) {
        nc_close(id); // no destructor runs for an object not made
        throw;
    }
    root_ = netCDF::NcGroup(id);
}

input_file::~input_file() {
    // Read only: nothing is lost when closing fails.
    if (!root_.isNull()) nc_close(root_.getId());
}

std::optional<std::uint64_t> input_file::stored_shorts(const netCDF::NcVar& var, std::size_t rows,
                                                       std::size_t cols) const {
    if (!classic_.fd.ok() || var.getParentGroup().getId() != root_.getId()) return std::nullopt;
    const int varid = var.getId();
    if (varid < 0 || static_cast<std::size_t>(varid) >= classic_.variables.size()) return std::nullopt;
    const classic_layout::variable& stored = classic_.variables[static_cast<std::size_t>(varid)];
    // A record variable (a stored length 0) interleaves its rows with the
    // other record variables; it is left to the library.
    if (stored.type != NC_SHORT || var.getType().getId() != NC_SHORT ||
        stored.dim_lengths != std::vector<std::uint64_t>{rows, cols} || rows == 0 || cols == 0)
        return std::nullopt;
    const u128 bytes = u128(rows) * cols * sizeof(short);
    if (stored.begin > classic_.file_size || bytes > classic_.file_size - stored.begin) return std::nullopt;
    return stored.begin;
}

bool input_file::read_stored(std::uint64_t offset, std::span<std::byte> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(classic_.fd.get(), out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void refuse(const std::string& text, const char* source, int line) {
    throw refusal(text.c_str(), source, line);
}

std::string var_label(const netCDF::NcVar& var) {
    return "Variable \"" + var.getName() + "\"";
}

std::string type_name(const netCDF::NcVar& var) {
    char name[NC_MAX_NAME + 1] = {};
    const int group = var.getParentGroup().getId();
    if (nc_inq_type(group, var.getType().getId(), name, nullptr) != NC_NOERR) return "unknown";
    return name;
}

std::vector<std::size_t> shape(const netCDF::NcVar& var) {
    std::vector<std::size_t> dims;
    for (const auto& dim : var.getDims()) dims.push_back(dim.getSize());
    return dims;
}

std::size_t value_count(const netCDF::NcVar& var, const char* source) {
    std::size_t count = 1;
    for (const std::size_t size : shape(var)) {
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
    if (have != want) {
        refuse(var_label(var) + " has shape " + shape_text(have) + ", expected " + shape_text(want), source,
               __LINE__);
    }
}

std::vector<double> read_doubles(const netCDF::NcVar& var, const std::vector<std::size_t>& want,
                                 const char* source) {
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

bool check_rows(const netCDF::NcVar& var, std::size_t rows, std::size_t cols, std::size_t first_row,
                std::size_t row_count, const char* source) {
    expect_shape(var, {rows, cols}, source);
    expect_numeric(var, source);
    if (first_row > rows || row_count > rows - first_row)
        refuse("Variable \"" + var.getName() + "\" has no rows " + std::to_string(first_row) + " to " +
                   std::to_string(first_row + row_count),
               source, __LINE__);
    return value_count(var, source) != 0 && row_count != 0;
}

void expect_numeric(const netCDF::NcVar& var, const char* source) {
    // The atomic number types are numbered below NC_STRING, NC_CHAR among them.
    const nc_type type = var.getType().getId();
    if (type == NC_CHAR || type <= NC_NAT || type >= NC_STRING)
        refuse(var_label(var) + " is not numeric (type " + type_name(var) + ")", source, __LINE__);
}

double first_double(const netCDF::NcVar& var, const char* source) {
    if (value_count(var, source) == 0) refuse(var_label(var) + " holds no value", source, __LINE__);
    expect_numeric(var, source);
    const std::vector<std::size_t> origin(shape(var).size(), 0);
    double value = 0.0;
    var.getVar(origin, &value);
    return value;
}

namespace {

// "Variable \"v\": attribute \"a\"" for an attribute of a variable,
// "Attribute \"a\"" for a group's.
std::string att_label(const netCDF::NcAtt& att) {
    if (const auto* of_var = dynamic_cast<const netCDF::NcVarAtt*>(&att))
        return var_label(of_var->getParentVar()) + ": attribute \"" + att.getName() + "\"";
    return "Attribute \"" + att.getName() + "\"";
}

} // namespace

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
        StringBlock block(length);
        att.getValues(block.items.data());
        return block.items[0] ? std::string(block.items[0]) : std::string();
    }
    refuse(att_label(att) + " is not a text", source, __LINE__);
}

double att_double(const netCDF::NcAtt& att, const char* source) {
    const auto type = att.getType().getTypeClass();
    if (type == netCDF::NcType::nc_CHAR || type == netCDF::NcType::nc_STRING || att.getAttLength() == 0)
        refuse(att_label(att) + " holds no number", source, __LINE__);
    std::vector<double> values(att.getAttLength());
    att.getValues(values.data());
    return values[0];
}

std::vector<std::string> read_texts(const netCDF::NcVar& var, std::size_t count, const char* source) {
    const auto type = var.getType().getTypeClass();
    const auto dims = shape(var);
    std::vector<std::string> texts;
    if (type == netCDF::NcType::nc_STRING) {
        const bool scalar_ok = dims.empty() && count == 1;
        if (!scalar_ok && dims != std::vector<std::size_t>{count})
            refuse(var_label(var) + " has shape " + shape_text(dims) + ", expected " + shape_text({count}) +
                       " strings",
                   source, __LINE__);
        if (count == 0) return texts;
        StringBlock block(count);
        netCDF::ncCheck(nc_get_var_string(var.getParentGroup().getId(), var.getId(), block.items.data()),
                        source, __LINE__);
        for (char* item : block.items) texts.emplace_back(item ? item : "");
        return texts;
    }
    if (type == netCDF::NcType::nc_CHAR) {
        std::size_t slot = 0;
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

netCDF::NcVar var_named(const netCDF::NcGroup& group, const std::string& name) {
    int id = -1;
    if (!group.isNull()) {
        const int status = nc_inq_varid(group.getId(), name.c_str(), &id);
        if (status == NC_NOERR) return netCDF::NcVar(group, id);
        if (status == NC_ENOTVAR) return netCDF::NcVar();
    }
    return group.getVar(name);
}

netCDF::NcGroupAtt att_named(const netCDF::NcGroup& group, const std::string& name) {
    int number = -1;
    if (!group.isNull()) {
        const int status = nc_inq_attid(group.getId(), NC_GLOBAL, name.c_str(), &number);
        if (status == NC_NOERR) return netCDF::NcGroupAtt(group, number);
        if (status == NC_ENOTATT) return netCDF::NcGroupAtt();
    }
    return group.getAtt(name);
}

netCDF::NcVarAtt att_named(const netCDF::NcVar& var, const std::string& name) {
    int number = -1;
    if (!var.isNull()) {
        const netCDF::NcGroup group = var.getParentGroup();
        const int status = nc_inq_attid(group.getId(), var.getId(), name.c_str(), &number);
        if (status == NC_NOERR) return netCDF::NcVarAtt(group, var, number);
        if (status == NC_ENOTATT)
            refuse(var_label(var) + ": attribute \"" + name + "\" not found", "nc_read", __LINE__);
    }
    return var.getAtt(name); // the binding's error for what the library refuses
}

std::optional<netCDF::NcVarAtt> find_att(const netCDF::NcVar& var, const std::string& name) {
    int number = -1;
    if (!var.isNull()) {
        const netCDF::NcGroup group = var.getParentGroup();
        const int status = nc_inq_attid(group.getId(), var.getId(), name.c_str(), &number);
        if (status == NC_NOERR) return netCDF::NcVarAtt(group, var, number);
        if (status == NC_ENOTATT) return std::nullopt;
    }
    const auto atts = var.getAtts();
    const auto it = atts.find(name);
    if (it == atts.end()) return std::nullopt;
    return it->second;
}

bool has_att(const netCDF::NcVar& var, const std::string& name) {
    return find_att(var, name).has_value();
}

} // namespace cfr2::nc
