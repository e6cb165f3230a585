// Deleting single files and wildcard sets, and sorted lists of base names,
// all over the directory scan.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "detail/guard.hpp"
#include "detail/message_state.hpp"
#include "message_codes.h"
#include "qor_files.h"

namespace {

// Gathers matching paths through one directory scan, then either deletes them or joins their base
// names into one text. Both users hold the scan in a ScanGuard, collect with read_paths and close
// the scan before acting on the paths. Deletion goes in passes of at most kPerPass paths and scans
// again until a pass comes back short. sfilelist reads the whole set at once, and its sort
// direction reaches the comparison through g_ascending, which has to be set before the sort.
constexpr std::size_t kPerPass = 40;
std::uint16_t g_ascending = 1;

// sfilelist_compare: byte order, reversed for a descending list.
bool sfilelist_compare(const std::string& a, const std::string& b) {
    // Swapping the operands keeps the strict order std::sort requires; negating a < b would make
    // equal names compare as less.
    return g_ascending != 0 ? a < b : b < a;
}

// Holds the scan opened by one of these functions; closes it on every path.
class ScanGuard {
public:
    ScanGuard(const char* dir, const char* pattern) : rc_(qor_opendir(dir, pattern)) {}
    ~ScanGuard() { close(); }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;
    message_code opened() const { return rc_; }
    message_code close() {
        if (rc_ != MESSAGE_SUCCESS) return MESSAGE_SUCCESS;
        // Zero marks the scan as closed, which relies on MESSAGE_SUCCESS being nonzero; the
        // destructor then skips a second qor_closedir.
        rc_ = 0;
        return qor_closedir();
    }

private:
    message_code rc_;
};

// Reads up to limit matching paths of the open scan.
message_code read_paths(std::vector<std::string>& paths, std::size_t limit) {
    char buf[PATH_MAX];
    // The offset carries the scan position from one qor_readdir call to the next, so it must
    // outlive the loop body.
    int offset = 0;
    std::uint16_t found = 0;
    while (paths.size() < limit) {
        const message_code rc = qor_readdir(buf, sizeof buf, &offset, &found);
        if (rc != MESSAGE_SUCCESS) return rc;
        if (found == 0) break;
        paths.emplace_back(buf);
    }
    return MESSAGE_SUCCESS;
}

message_code delete_pass(const char* dir, const char* pattern, bool& more) {
    more = false;
    ScanGuard scan(dir, pattern);
    if (scan.opened() != MESSAGE_SUCCESS) return scan.opened();
    std::vector<std::string> paths;
    message_code rc = read_paths(paths, kPerPass);
    const message_code closed = scan.close();
    // A read error wins over a close error, and after either one nothing has been deleted.
    if (rc != MESSAGE_SUCCESS) return rc;
    if (closed != MESSAGE_SUCCESS) return closed;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        rc = qor_delete_file(it->c_str());
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    // A full pass may have left matches behind. With 85 matches the passes take 40, 40 and 5, and
    // the last one ends the loop.
    more = paths.size() == kPerPass;
    return MESSAGE_SUCCESS;
}

} // namespace

extern "C" message_code qor_delete_file(const char* path) noexcept {
    if (path == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_delete_file()");
    if (std::remove(path) != 0) return errno_to_message_va(errno, 1, "%s", path);
    return MESSAGE_SUCCESS;
}

extern "C" message_code qor_delete_file_wild(const char* dir, const char* pattern) noexcept {
    return zarn::user::detail::guarded("qor_delete_file_wild()", [&] {
        bool more = true;
        while (more) {
            const message_code rc = delete_pass(dir, pattern, more);
            if (rc != MESSAGE_SUCCESS) return rc;
        }
        return MESSAGE_SUCCESS;
    });
}

extern "C" char* sfilelist(const char* dir, const char* pattern, std::uint16_t ascending) noexcept {
    g_ascending = ascending;
    char where[zarn::user::detail::kModifierSize];
    std::snprintf(where, sizeof where, "sfilelist(%s, %s)", dir ? dir : "", pattern ? pattern : "");
    const auto list = [&]() -> char* {
        std::vector<std::string> names;
        ScanGuard scan(dir, pattern);
        if (scan.opened() == MESSAGE_SUCCESS) {
            std::vector<std::string> paths;
            const message_code rc = read_paths(paths, SIZE_MAX);
            scan.close();
            if (rc != MESSAGE_SUCCESS) {
                qor_signal(rc);
                return nullptr;
            }
            for (const std::string& path : paths) {
                // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole
                // path is the name.
                const std::string name = path.substr(path.find_last_of('/') + 1);
                const std::size_t dot = name.find('.');
                // Cuts at the first dot: "a.tar.gz" lists as "a", and a name without a dot is left
                // out.
                if (dot != std::string::npos) names.push_back(name.substr(0, dot));
            }
            std::sort(names.begin(), names.end(), sfilelist_compare);
        }
        std::string text;
        for (const std::string& name : names) {
            text += ' ';
            text += name;
        }
        // The caller owns this malloc block. Each name has a space before it, as in " a b", and no
        // names, or a scan that did not open, give an empty string rather than null.
        char* result = static_cast<char*>(std::malloc(text.size() + 1));
        if (result == nullptr) throw std::bad_alloc();
        std::memcpy(result, text.c_str(), text.size() + 1);
        return result;
    };
    return zarn::user::detail::guarded(where, list, [](message_code rc) -> char* {
        qor_signal(rc);
        return nullptr;
    });
}
