// Files written whole: the new content goes to a temporary file in the
// target's directory and is renamed over the target, so that a reader never
// sees half a file and a failed write leaves the old file as it was.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace cfr2::io {

// A temporary file ".<name>.XXXXXX" beside `target` that replaces `target` on
// commit(); destroyed uncommitted, it is removed. Every step throws
// std::system_error naming what failed.
class replacement {
public:
    explicit replacement(const std::string& target);
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;
    ~replacement();

    void write(std::string_view bytes);
    // Gives the file the permissions `mode`, flushes it to disk, closes it and
    // renames it over the target.
    void commit(mode_t mode);

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

// replacement(target), write(bytes), commit(mode).
void replace_file(const std::string& target, std::string_view bytes, mode_t mode);

// Writes all of `bytes` to the open descriptor `fd`, retrying short writes;
// throws std::system_error "cannot write <what>" on failure.
void write_all(int fd, std::string_view bytes, const std::string& what);

// The permissions a newly created file gets: 0666 less the process umask.
mode_t default_file_mode();

} // namespace cfr2::io
