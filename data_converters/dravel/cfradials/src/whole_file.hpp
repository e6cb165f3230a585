// Files written whole: a new content goes to a temporary file in the target's
// directory and is renamed over the target, so a reader never sees half a file
// and a failed write leaves the old file as it was.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace cfr2::io {

// Writes `bytes` to a temporary file beside `target` (".<name>.XXXXXX"), gives
// it the permissions `mode`, flushes it to disk and renames it over `target`.
// Throws std::system_error naming the failed step; the temporary file is then
// removed and `target` is left untouched.
void replace_file(const std::string& target, std::string_view bytes, mode_t mode);

// Writes all of `bytes` to the open descriptor `fd`, retrying short writes.
// Throws std::system_error on a failed write.
void write_all(int fd, std::string_view bytes, const std::string& what);

// The permissions a newly created file gets: 0666 less the process umask.
mode_t default_file_mode();

}  // namespace cfr2::io
