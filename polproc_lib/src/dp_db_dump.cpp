// Ray dumps: the process-wide record of named scalars and per-bin arrays,
// and its text file, its numbers written as "%g" writes them in the "C"
// locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dp_db_dump.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>

#include "detail/c_text.hpp"
#include "detail/capi_guard.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/unique_fd.hpp"

extern "C" {
// The one record all functions here share. No lock guards it, so callers must not add, save or
// free at the same time.
struct dp_dump dp_dump = {0, 0, nullptr, 0, nullptr};
std::int32_t dp_db_ray_count = 0;
}

namespace {

using zarn::polproc::detail::c_copy;
using zarn::polproc::detail::c_grow;
using zarn::polproc::detail::guarded_void;

constexpr const char* kCreateFailed = "Failed to create ray dump file ";

// Grows a table of the record by one entry; false (table unchanged) when it
// cannot.
template <class T>
bool grow_by_one(T*& table, std::int32_t count) noexcept {
    const auto used = static_cast<std::uint64_t>(count);
    // The limit on count keeps the later increment of the int32 counter from overflowing.
    return count < INT32_MAX && c_grow(table, used, used + 1);
}

// Appends an array entry whose values come from values[0, count) through
// to_double; nothing when memory runs out.
template <class V>
void add_array(const char* name, const V* values, std::int32_t count) noexcept {
    // A negative count is let through and stored as an array of length 0, which still gets its
    // column.
    if (name == nullptr || (count > 0 && values == nullptr)) return;
    // Name and values are copied, so the caller may reuse its buffers at once; the copies belong
    // to the record until dp_db_dump_free.
    char* copy = c_copy(name);
    double* data = nullptr;
    if (count > 0) {
        data = static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)));
        if (data != nullptr) {
            for (std::int32_t i = 0; i < count; ++i) data[i] = static_cast<double>(values[i]);
        }
    }
    // The table grows only after both copies exist, and the counter moves last. A failure at any
    // point thus leaves the record's entries as they were, and free accepts the NULL of whichever
    // copy is missing.
    if (copy == nullptr || (count > 0 && data == nullptr) ||
        !grow_by_one(dp_dump.arrays, dp_dump.array_count)) {
        std::free(copy);
        std::free(data);
        return;
    }
    dp_dump.arrays[dp_dump.array_count++] = dp_dump_array{copy, count > 0 ? count : 0, data};
}

void append_g(std::string& out, double v) {
    out += zarn::common::number_text(v, 6);
}

// Lays out one "# name value" line per scalar, one "#" line with the array names, then a row per
// bin with a column per array. Shorter arrays are padded with NaN to keep the columns aligned.
std::string dump_text(const struct dp_dump& d) {
    std::string out;
    for (std::int32_t i = 0; i < d.param_count; ++i) {
        out += "# ";
        out += d.params[i].name;
        out += ' ';
        append_g(out, d.params[i].value);
        out += '\n';
    }
    out += "# ";
    std::int32_t longest = 0;
    for (std::int32_t k = 0; k < d.array_count; ++k) {
        out += "\t ";
        out += d.arrays[k].name;
        longest = std::max(longest, d.arrays[k].count);
    }
    out += '\n';
    // Rows up to and including the first one in which no array has a value.
    const double fill = std::numeric_limits<double>::quiet_NaN();
    // Arrays of 3 and 5 values give 6 rows, the last all NaN; without arrays a single empty row
    // remains.
    for (std::int32_t j = 0; j <= longest; ++j) {
        for (std::int32_t k = 0; k < d.array_count; ++k) {
            append_g(out, j < d.arrays[k].count ? d.arrays[k].values[j] : fill);
            out += '\t';
        }
        out += '\n';
        // Leaves before ++j could overflow when the longest array has INT32_MAX values.
        if (j == INT32_MAX) break;
    }
    return out;
}

// Ray 7 goes to /tmp/ray_7.dat, or to temp/ray_7.dat below the directory in ZARN_DATA. No
// directory is created here.
std::string dump_path(std::int32_t ray) {
    const char* data = std::getenv("ZARN_DATA");
    std::string path = data != nullptr ? std::string(data) + "/temp/ray_" : std::string("/tmp/ray_");
    return path + std::to_string(ray) + ".dat";
}

// Never through a link planted at the path.
void write_dump(const std::string& path, const std::string& text) {
    // An existing dump of the same number is emptied and overwritten; the mode 0666 is still cut
    // by the umask.
    const zarn::common::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.ok()) {
        // Building the message may allocate and change errno, which perror reads, so it is kept
        // and put back.
        const int err = errno;
        const std::string what = kCreateFailed + path + ":";
        errno = err;
        std::perror(what.c_str());
        return;
    }
    // Write errors go unreported, as a dump is for inspection only.
    zarn::common::write_all(fd.get(), text);
}

} // namespace

extern "C" {

// Resets the ray number and drops the pointers without freeing them, so entries still held must go
// through dp_db_dump_free first.
struct dp_dump* dp_db_dump_init(void) noexcept {
    dp_dump = {0, 0, nullptr, 0, nullptr};
    return &dp_dump;
}

void dp_db_dump_add_param(const char* name, double value) noexcept {
    if (name == nullptr) return;
    char* copy = c_copy(name);
    // As in add_array, the entry is written only once its name copy and its place in the table are
    // secured.
    if (copy == nullptr || !grow_by_one(dp_dump.params, dp_dump.param_count)) {
        std::free(copy);
        return;
    }
    dp_dump.params[dp_dump.param_count++] = dp_dump_param{copy, value};
}

void dp_db_dump_add_darray(const char* name, const double* values, std::int32_t count) noexcept {
    add_array(name, values, count);
}

void dp_db_dump_add_farray(const char* name, const float* values, std::int32_t count) noexcept {
    add_array(name, values, count);
}

void dp_db_dump_add_iarray(const char* name, const std::int32_t* values, std::int32_t count) noexcept {
    add_array(name, values, count);
}

// Writes the record but keeps its entries; without dp_db_dump_free the next dump would contain
// them again.
void dp_db_dump_save(void) noexcept {
    guarded_void([] {
        const std::string path = dump_path(dp_dump.ray_number);
        write_dump(path, dump_text(dp_dump));
    });
    // Advances even if the file could not be opened, so a failed ray leaves a gap in the
    // numbering. After INT32_MAX it starts again at 0.
    dp_dump.ray_number = dp_dump.ray_number == INT32_MAX ? 0 : dp_dump.ray_number + 1;
}

// Empties the record but leaves ray_number alone, so numbering runs on from ray to ray. With
// pointers and counts back at zero, entries can be added again and a second call does nothing.
void dp_db_dump_free(void) noexcept {
    for (std::int32_t i = 0; i < dp_dump.param_count; ++i) std::free(dp_dump.params[i].name);
    for (std::int32_t k = 0; k < dp_dump.array_count; ++k) {
        std::free(dp_dump.arrays[k].name);
        std::free(dp_dump.arrays[k].values);
    }
    std::free(dp_dump.params);
    std::free(dp_dump.arrays);
    dp_dump.params = nullptr;
    dp_dump.arrays = nullptr;
    dp_dump.param_count = 0;
    dp_dump.array_count = 0;
}

} // extern "C"
