// File copies that never leave a half destination: the data go through a
// whole-file replacement of the destination, renamed into place once the
// copy is complete. A cancelled or failed copy removes the temporary file
// and reports why. Also the unbuffered device streams.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "detail/guard.hpp"
#include "message_codes.h"
#include "qor_files.h"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

namespace {

using zarn::common::Existing;
using zarn::common::FileReplacement;
using zarn::common::read_some;
using zarn::common::UniqueFd;

constexpr std::size_t kBlock = 4096;

message_code path_error(int err, const char* path) {
    return errno_to_message_va(err, 1, "%s", path);
}

// Opens the source and applies the overwrite rule, runs copy(source) and
// closes the source; a failed close of an otherwise good copy is reported.
template <class Copy>
message_code from_source(const char* dst, const char* src, bool overwrite, Copy&& copy) {
    UniqueFd source(::open(src, O_RDONLY | O_CLOEXEC));
    if (!source.ok()) return path_error(errno, src);
    if (!overwrite && ::access(dst, R_OK) == 0) return path_error(EEXIST, dst);
    message_code rc = copy(source.get());
    const int closed = source.close();
    if (closed != 0 && rc == MESSAGE_SUCCESS) rc = path_error(closed, src);
    return rc;
}

// Writes the destination through fill(target) and puts it in place when
// fill succeeds. Without overwrite a destination that appeared meanwhile is
// not replaced. The destination's failures are its errno code with dst.
template <class Fill>
message_code to_destination(const char* dst, bool overwrite, Fill&& fill) {
    try {
        FileReplacement target(dst);
        const message_code rc = fill(target);
        if (rc == MESSAGE_SUCCESS) target.commit(overwrite ? Existing::replace : Existing::keep);
        return rc;
    } catch (const std::system_error& e) {
        return path_error(e.code().value(), dst);
    }
}

message_code copy_blocks(int source, const char* src, const char* dst, FileReplacement& target,
                         qor_copy_progress progress) {
    char block[kBlock];
    for (bool first = true;; first = false) {
        const ssize_t got = read_some(source, block, sizeof block);
        if (got < 0) return path_error(errno, src);
        if (got == 0) {
            if (progress != nullptr) (void)progress();
            return MESSAGE_SUCCESS;
        }
        if (!first && progress != nullptr && progress() != 0) return path_error(ECANCELED, dst);
        target.write(std::string_view(block, static_cast<std::size_t>(got)));
    }
}

// The first count bytes of the source (fewer when it is shorter), read
// into data before anything is written.
message_code copy_start(int source, const char* src, char* data, std::size_t count, FileReplacement& target) {
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = read_some(source, data + have, count - have);
        if (got < 0) return path_error(errno, src);
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    target.write(std::string_view(data, have));
    return MESSAGE_SUCCESS;
}

} // namespace

extern "C" message_code qor_copy_file(const char* dst, const char* src, std::uint16_t overwrite,
                                      qor_copy_progress progress) noexcept {
    if (dst == nullptr || src == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_copy_file()");
    const bool replace = overwrite != 0;
    return zarn::user::detail::guarded("qor_copy_file()", [&] {
        return from_source(dst, src, replace, [&](int source) {
            return to_destination(dst, replace, [&](FileReplacement& target) {
                return copy_blocks(source, src, dst, target, progress);
            });
        });
    });
}

extern "C" message_code qor_copy_partial_file(const char* dst, const char* src, std::uint16_t overwrite,
                                              std::uint32_t count) noexcept {
    if (count == 0) return MESSAGE_SUCCESS;
    if (dst == nullptr || src == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "qor_copy_partial_file()");
    void* block = nullptr;
    message_code rc = qor_malloc(count, &block);
    if (rc != MESSAGE_SUCCESS) return iMessageMod_va(rc, 1, "%s", "qor_copy_partial_file()");
    const bool replace = overwrite != 0;
    rc = zarn::user::detail::guarded("qor_copy_partial_file()", [&] {
        return from_source(dst, src, replace, [&](int source) {
            return to_destination(dst, replace, [&](FileReplacement& target) {
                return copy_start(source, src, static_cast<char*>(block), count, target);
            });
        });
    });
    const message_code freed = qor_free(block);
    if (freed != MESSAGE_SUCCESS) qor_signal(iMessageMod_va(freed, 1, "%s", "qor_copy_partial_file"));
    return rc;
}

extern "C" message_code qor_init_serial(const char* path, FILE** out, std::uint16_t write) noexcept {
    if (path == nullptr || out == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_init_serial()");
    FILE* stream = std::fopen(path, write != 0 ? "w" : "r");
    if (stream == nullptr) return path_error(errno, path);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    *out = stream;
    return MESSAGE_SUCCESS;
}
