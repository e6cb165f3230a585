// The process's single directory scan with a wildcard pattern. Entries come
// back as the directory path (with its "/") followed by the name, never cut:
// a path that does not fit is refused.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "detail/messages.hpp"
#include "message_codes.h"
#include "qor_files.h"

namespace {

// Walks one directory at a time and returns the entries whose names match a pattern. qor_opendir
// stores the directory handle, the pattern and the path prefix in g_scan, qor_readdir puts the
// prefix before each match, and qor_closedir frees the scan for the next one. The end of the
// listing does not close it, so each successful open needs a close. This limit and the next leave
// out the terminator.
constexpr std::size_t kPatternMax = 79;
constexpr std::size_t kPathMax = 119;
constexpr std::uint32_t kScanOpen = zarn::user::msg::kDirectoryScanOpen;
constexpr std::uint32_t kNoScan = zarn::user::msg::kNoDirectoryScan;

// A null dir means no scan is open. path_len counts the trailing slash and is where an entry's
// name begins.
struct Scan {
    DIR* dir = nullptr;
    char pattern[kPatternMax + 1] = {};
    char path[kPathMax + 1] = {};
    int path_len = 0;
};

// Shared by the three scan calls without a lock, so calls from different threads must not overlap.
Scan g_scan;

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

extern "C" message_code qor_opendir(const char* dir, const char* pattern) noexcept {
    if (g_scan.dir != nullptr) return kScanOpen;
    if (dir == nullptr || pattern == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_opendir()");
    const std::size_t dir_len = std::strlen(dir);
    // The length test comes first, so dir[dir_len - 1] is not read for a zero length. "data" is
    // stored as "data/" with path_len 5.
    const bool add_slash = dir_len == 0 || dir[dir_len - 1] != '/';
    if (dir_len + (add_slash ? 1 : 0) > kPathMax) return errno_to_message_va(ENAMETOOLONG, 1, "%s", dir);
    if (std::strlen(pattern) > kPatternMax) return errno_to_message_va(ENAMETOOLONG, 1, "%s", pattern);
    DIR* d = ::opendir(dir);
    if (d == nullptr) return errno_to_message_va(errno, 1, "%s", dir);
    // The state is written only after every check and opendir have succeeded, so a refused call
    // leaves no scan open.
    g_scan.dir = d;
    std::memcpy(g_scan.pattern, pattern, std::strlen(pattern) + 1);
    std::memcpy(g_scan.path, dir, dir_len);
    if (add_slash) g_scan.path[dir_len] = '/';
    g_scan.path_len = static_cast<int>(dir_len + (add_slash ? 1 : 0));
    g_scan.path[g_scan.path_len] = '\0';
    return MESSAGE_SUCCESS;
}

extern "C" message_code qor_readdir(char* buf, int size, int* name_offset, std::uint16_t* found) noexcept {
    // Cleared first, so success with found still 0 means the end of the listing.
    if (found != nullptr) *found = 0;
    if (buf != nullptr && size > 0) buf[0] = '\0';
    if (g_scan.dir == nullptr) return errno_to_message_va(EBADF, 1, "%s", "qor_readdir()");
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // it has to be zero beforehand.
        errno = 0;
        const dirent* entry = ::readdir(g_scan.dir);
        if (entry == nullptr) {
            if (errno != 0) return errno_to_message_va(errno, 1, "%s", "qor_readdir()");
            return MESSAGE_SUCCESS;
        }
        if (is_dot_entry(entry->d_name) || !qor_fnmatch(g_scan.pattern, entry->d_name)) continue;
        const std::size_t name_len = std::strlen(entry->d_name);
        const std::size_t need = static_cast<std::size_t>(g_scan.path_len) + name_len + 1;
        // The entry has already been consumed, so the next call goes on with the one after it.
        // "data/" and "a.txt" need 5 + 5 + 1 = 11 bytes.
        if (buf == nullptr || size < 0 || need > static_cast<std::size_t>(size)) {
            return errno_to_message_va(ENAMETOOLONG, 1, "%s%s", g_scan.path, entry->d_name);
        }
        std::memcpy(buf, g_scan.path, static_cast<std::size_t>(g_scan.path_len));
        std::memcpy(buf + g_scan.path_len, entry->d_name, name_len + 1);
        if (name_offset != nullptr) *name_offset = g_scan.path_len;
        if (found != nullptr) *found = 1;
        return MESSAGE_SUCCESS;
    }
}

extern "C" message_code qor_closedir(void) noexcept {
    if (g_scan.dir == nullptr) return kNoScan;
    const int rc = ::closedir(g_scan.dir);
    const int err = errno;
    // Cleared even when closedir failed, so a new scan can be opened.
    g_scan.dir = nullptr;
    if (rc != 0) return errno_to_message_va(err, 1, "%s", "qor_closedir()");
    return MESSAGE_SUCCESS;
}

// Returns 1 for a match. Only "*" and "?" are special, and letter case counts.
extern "C" int qor_fnmatch(const char* pattern, const char* name) noexcept {
    if (pattern == nullptr || name == nullptr) return 0;
    // Iterative match; on a mismatch the last "*" takes one more character.
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* star_name = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            // Tried first with no characters. Only the latest star has to be remembered, because
            // earlier ones can keep their shortest match.
            star = p++;
            star_name = n;
        } else if (*p == '?' || *p == *n) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            // For "*ab" against "aab", the "b" fails on the second "a"; the star then takes the
            // first "a" and matching resumes at "ab".
            p = star + 1;
            n = ++star_name;
        } else {
            return 0;
        }
    }
    while (*p == '*') ++p;
    // With the name used up, only trailing stars may remain in the pattern, as they match nothing.
    return *p == '\0' ? 1 : 0;
}
