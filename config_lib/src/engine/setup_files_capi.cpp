// The extern "C" entries of setup_files.h: arguments checked, then the
// work inside the guard.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>

#include "detail/guard.hpp"
#include "detail/setup_files.hpp"
#include "setup_files.h"

using namespace zarn::config;

namespace {

// Builds the EINVAL message for an entry that refuses its arguments. The name goes in through
// "%s", so it is taken as text and not as a format.
message_code invalid_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

} // namespace

extern "C" message_code lim_loadPath(const char* path, const char* structName, void* record,
                                     lim_limits_fn limits) noexcept {
    // Only path and limits are refused here; structName and record go on to load_path as they
    // came. This check stands outside the guard.
    if (path == nullptr || limits == nullptr) return invalid_argument("lim_loadPath()");
    // The lambda holds the parameters by reference, so it may run only while this call is active.
    // The entry is noexcept: an exception that got past the guard would end the process.
    return detail::guarded("lim_loadPath()",
                           [&] { return detail::load_path(path, structName, record, limits); });
}

extern "C" message_code lim_loadFileDir(const char* dir, const char* file, const char* structName,
                                        void* record, lim_limits_fn limits) noexcept {
    // A null dir or file is not refused here, unlike the path of lim_loadPath; load_file_dir
    // receives both unchanged.
    if (limits == nullptr) return invalid_argument("lim_loadFileDir()");
    return detail::guarded("lim_loadFileDir()",
                           [&] { return detail::load_file_dir(dir, file, structName, record, limits); });
}

extern "C" message_code lim_loadFile(const char* file, const char* structName, void* record,
                                     lim_limits_fn limits) noexcept {
    // kConfigVariable takes the place of dir. A null limits is therefore reported under the name
    // lim_loadFileDir().
    return lim_loadFileDir(detail::kConfigVariable, file, structName, record, limits);
}

extern "C" message_code lim_loadMemory(lim_text_buffer* buffer, const char* structName, void* record,
                                       lim_limits_fn limits) noexcept {
    // buffer is not checked here and reaches load_memory even when null.
    if (limits == nullptr) return invalid_argument("lim_loadMemory()");
    return detail::guarded("lim_loadMemory()",
                           [&] { return detail::load_memory(buffer, structName, record, limits); });
}

extern "C" message_code lim_savePath(const char* path, const char* structName, void* record,
                                     lim_limits_fn limits) noexcept {
    if (path == nullptr || limits == nullptr) return invalid_argument("lim_savePath()");
    return detail::guarded("lim_savePath()",
                           [&] { return detail::save_path(path, structName, record, limits); });
}

extern "C" message_code lim_saveFileDir(const char* dir, const char* file, const char* structName,
                                        void* record, lim_limits_fn limits) noexcept {
    // As in the load entry, dir and file pass unchecked and only limits is required.
    if (limits == nullptr) return invalid_argument("lim_saveFileDir()");
    return detail::guarded("lim_saveFileDir()",
                           [&] { return detail::save_file_dir(dir, file, structName, record, limits); });
}

extern "C" message_code lim_saveFile(const char* file, const char* structName, void* record,
                                     lim_limits_fn limits) noexcept {
    return lim_saveFileDir(detail::kConfigVariable, file, structName, record, limits);
}

extern "C" message_code lim_diffStructs(const void* a, const void* b, const char* structName,
                                        lim_limits_fn limits, const char* format, FILE* out) noexcept {
    // Both records and limits are required, while structName, format and out reach diff_structs
    // unchecked.
    if (a == nullptr || b == nullptr || limits == nullptr) return invalid_argument("lim_diffStructs()");
    return detail::guarded("lim_diffStructs()",
                           [&] { return detail::diff_structs(a, b, structName, limits, format, out); });
}

// Returns a plain int, not a message code, and runs without the guard, so config_file_mtime must
// let no exception out.
extern "C" int mtimeZarnConfigFile(const char* file) noexcept {
    return detail::config_file_mtime(file);
}
