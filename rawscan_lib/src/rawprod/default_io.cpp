// File names of ingest and RAW product files, and the library's default
// I/O callbacks: ingest files named after a base per task, RAW inputs from
// a list of paths, RAW outputs named after a base, each written to a
// temporary file that takes its name only when every write succeeded and
// listed in a side file that each output from the second on appends to.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "detail/checks.hpp"
#include "rawprod/raw_product.hpp"
#include "zarn/common/file_replacement.hpp"

namespace detail = zarn::rawscan::detail;
using detail::guarded;

struct default_ingest_io {
    std::vector<std::string> bases;
};

struct default_raw_io {
    bool has_base = false;
    std::string base;
    std::vector<std::string> names;
    int input_count = 0;
    int output_count = 0;
    int input_position = 0;
};

namespace {

// A stream that writes to a temporary file beside its target and renames
// it over the target when closed, only when every write and seek worked.
struct Replacement {
    // The path itself is replaced: a link planted there is not followed.
    explicit Replacement(const std::string& path)
        : file(path, 0, zarn::common::Entry::replace), fd(file.descriptor()) {}
    zarn::common::FileReplacement file;
    int fd = -1;
    bool failed = false;
};

ssize_t replacement_read(void* cookie, char* buf, size_t size) {
    auto* r = static_cast<Replacement*>(cookie);
    const ssize_t n = ::read(r->fd, buf, size);
    if (n < 0) r->failed = true;
    return n;
}

ssize_t replacement_write(void* cookie, const char* buf, size_t size) {
    auto* r = static_cast<Replacement*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(r->fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            r->failed = true;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

int replacement_seek(void* cookie, off64_t* offset, int whence) {
    auto* r = static_cast<Replacement*>(cookie);
    const off64_t at = ::lseek64(r->fd, *offset, whence);
    if (at < 0) {
        r->failed = true;
        return -1;
    }
    *offset = at;
    return 0;
}

// Commits (mode of a new file, flush, rename, directory flush) only when
// nothing failed; destroyed uncommitted, the temporary file goes.
int replacement_close(void* cookie) {
    auto* r = static_cast<Replacement*>(cookie);
    bool ok = !r->failed;
    if (ok) {
        try {
            r->file.set_mode(zarn::common::default_file_mode());
            r->file.commit();
        } catch (...) {
            ok = false;
        }
    }
    delete r;
    return ok ? 0 : -1;
}

// A seekable stream for writing path whole; nullptr when the temporary
// file cannot be made.
std::FILE* open_replacement(const std::string& path) noexcept {
    return guarded(static_cast<std::FILE*>(nullptr), [&]() -> std::FILE* {
        if (path.empty() || path.back() == '/') return nullptr;
        Replacement* r = nullptr;
        try {
            r = new Replacement(path);
        } catch (const std::system_error&) {
            return nullptr;
        }
        const cookie_io_functions_t io{replacement_read, replacement_write, replacement_seek,
                                       replacement_close};
        std::FILE* f = ::fopencookie(r, "w+", io);
        if (f == nullptr) delete r;
        return f;
    });
}

std::FILE* ingest_open(void* record, int type, int bytes, int sweep, int task, bool output) noexcept {
    auto* io = static_cast<default_ingest_io*>(record);
    if (io == nullptr) return nullptr;
    if (task < 0) task = 0;
    if (static_cast<std::size_t>(task) >= io->bases.size()) return nullptr;
    const std::string& base = io->bases[static_cast<std::size_t>(task)];
    std::string name;
    if (type != 0) {
        const char* suffix = raw_data_suffix(type, bytes);
        if (suffix == nullptr || sweep < 0 || sweep == 2147483647) return nullptr;
        char number[16];
        std::snprintf(number, sizeof number, "%02d", sweep + 1);
        if (!guarded(false, [&] {
                name = base + number + suffix;
                return true;
            }))
            return nullptr;
    }
    const std::string& path = type == 0 ? base : name;
    return output ? open_replacement(path) : std::fopen(path.c_str(), "r");
}

// The side file, appended to (lines of an earlier run on the same base
// stay): with the second name both names' lines, then each new name's.
// A link planted in its place is not followed: no lines are written then.
void append_side_file(const default_raw_io& io) noexcept {
    guarded(0, [&] {
        const int last = io.output_count - 1;
        std::string text;
        for (int i = last == 1 ? 0 : last; i <= last; ++i)
            text += "sPathName[" + std::to_string(i) + "] = " + io.names[static_cast<std::size_t>(i)] + "\n";
        const std::string name = io.base + ".meta";
        const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return 0;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return 0;
    });
}

std::FILE* raw_output(void* record, int letter, int per_sweep, int number, bool meta) noexcept {
    auto* io = static_cast<default_raw_io*>(record);
    if (io == nullptr || !io->has_base) return nullptr;
    if (io->output_count == 0 && io->input_count != 0) {
        io->names.clear();
        io->input_count = 0;
        io->input_position = 0;
    }
    if (io->base.empty() || letter > 25) return nullptr;
    std::string name;
    if (!guarded(false, [&] {
            name = io->base;
            if (letter >= 0) name += std::string("_") + static_cast<char>('A' + letter);
            if (per_sweep == 1 && number >= 0) {
                char digits[16];
                detail::sweep_number_text(digits, number);
                name += std::string("_") + digits;
            }
            io->names.push_back(name);
            return true;
        }))
        return nullptr;
    ++io->output_count;
    std::FILE* f = open_replacement(name);
    if (meta && io->output_count >= 2) append_side_file(*io);
    return f;
}

default_raw_io* new_raw_io(const char* const* paths, int n, const char* base) noexcept {
    return guarded(static_cast<default_raw_io*>(nullptr), [&] {
        auto* io = new default_raw_io;
        for (int i = 0; i < n; ++i) io->names.emplace_back(paths[i] != nullptr ? paths[i] : "");
        io->input_count = n;
        if (base != nullptr) {
            io->has_base = true;
            io->base = base;
        }
        return io;
    });
}

} // namespace

extern "C" {

const char* raw_data_suffix(int type, int bytes) noexcept {
    if (type < -1 || type > 31) return nullptr;
    const detail::TypeRow& row = detail::type_row(type);
    return bytes == 1 ? row.name : bytes == 2 ? row.name16 : nullptr;
}

default_ingest_io* default_ingest_io_new(const char* base) noexcept {
    return default_ingest_io_new_hybrid(&base, 1);
}

default_ingest_io* default_ingest_io_new_hybrid(const char* const* bases, int n) noexcept {
    if (bases == nullptr || n < 0) return nullptr;
    return guarded(static_cast<default_ingest_io*>(nullptr), [&] {
        auto* io = new default_ingest_io;
        for (int i = 0; i < n; ++i) {
            std::string b = bases[i] != nullptr ? bases[i] : "";
            if (b.empty() || b.back() != '.') b += '.';
            io->bases.push_back(std::move(b));
        }
        return io;
    });
}

void default_ingest_io_delete(default_ingest_io* io) noexcept {
    delete io;
}

FILE* default_ingest_input(void* io, int type, int bytes, int sweep, int task) noexcept {
    return ingest_open(io, type, bytes, sweep, task, false);
}

FILE* default_ingest_output(void* io, int type, int bytes, int sweep, int task) noexcept {
    return ingest_open(io, type, bytes, sweep, task, true);
}

default_raw_io* default_raw_io_new(const char* path) noexcept {
    if (path == nullptr) return nullptr;
    return new_raw_io(&path, 1, path);
}

default_raw_io* default_raw_io_new_hybrid(const char* const* paths, int n) noexcept {
    if (paths == nullptr || n < 0) return nullptr;
    return new_raw_io(paths, n, nullptr);
}

void default_raw_io_delete(default_raw_io* io) noexcept {
    delete io;
}

FILE* default_raw_input(void* record) noexcept {
    auto* io = static_cast<default_raw_io*>(record);
    if (io == nullptr || io->input_position >= io->input_count) return nullptr;
    const std::string& name = io->names[static_cast<std::size_t>(io->input_position++)];
    return std::fopen(name.c_str(), "r");
}

FILE* default_raw_output(void* io, int letter, int per_sweep, int number) noexcept {
    return raw_output(io, letter, per_sweep, number, true);
}

FILE* nometa_raw_output(void* io, int letter, int per_sweep, int number) noexcept {
    return raw_output(io, letter, per_sweep, number, false);
}

int default_raw_output_count(const default_raw_io* io) noexcept {
    return io == nullptr ? 0 : io->output_count;
}

const char* default_raw_output_name(const default_raw_io* io, int i) noexcept {
    if (io == nullptr || i < 0 || i >= io->output_count) return nullptr;
    return io->names[static_cast<std::size_t>(i)].c_str();
}

const char* default_raw_output_base(const default_raw_io* io) noexcept {
    if (io == nullptr || !io->has_base) return nullptr;
    return io->base.c_str();
}

} // extern "C"
