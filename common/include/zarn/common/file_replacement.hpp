// Files written whole or not at all: the new content goes to a temporary
// file ".<name>.XXXXXX" in the target's directory, which commit() flushes to
// disk and renames over the target. A reader never sees half a file, and a
// write that fails (or an object destroyed before commit) leaves the target
// as it was and no temporary file behind.
//
//   zarn::common::FileReplacement out(path);  // throws std::system_error
//   out.write(text);
//   out.commit();                             // now `path` holds `text`
//
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "zarn/common/unique_fd.hpp"

namespace zarn::common {

// What commit() does when the target exists by then.
enum class Existing {
    replace, // renamed over it
    keep,    // refused with EEXIST; the target is left alone
};

// One new content for one path. A path that is a symbolic link has the
// file it names replaced, the link stays. A path that exists and is no
// regular file (a FIFO, a device) is written in place instead, since it
// cannot be replaced. The new file gets the permissions of the file it
// replaces, or 0666 less the umask. Every step throws std::system_error
// whose text says what failed ("cannot write <file>: <reason>"), its code
// the errno.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& path);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Uncommitted: removes the temporary file.
    ~FileReplacement();

    void write(std::string_view bytes);
    // The permissions commit() gives the file instead (setup files, which
    // may hold passwords, are not for everyone).
    void set_mode(mode_t mode) noexcept { mode_ = mode; }
    // Sets the permissions, flushes the file to disk, closes it and renames
    // it over the target (closes it alone when written in place).
    void commit(Existing existing = Existing::replace);

    bool in_place() const noexcept { return in_place_; }
    // The file being written: the temporary file, or the path in place.
    const std::string& file() const noexcept { return file_; }

private:
    std::string target_; // the path renamed over: the path, or the file its link names
    std::string file_;
    UniqueFd fd_;
    mode_t mode_ = 0;
    bool in_place_ = false;
    bool committed_ = false;
};

// FileReplacement(path), write(bytes), commit().
void replace_file(const std::string& path, std::string_view bytes);

// The permissions a new file gets: 0666 less the process umask.
mode_t default_file_mode() noexcept;

} // namespace zarn::common
