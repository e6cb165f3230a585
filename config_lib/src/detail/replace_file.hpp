// A file written whole or not at all: the text goes to a temporary file in
// the target's directory, which replaces the target once it is complete
// and on disk. A link to a file keeps the link and replaces the file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdio>
#include <string>

#include "message_codes.h"

namespace zarn::config::detail {

class ReplaceFile {
public:
    ReplaceFile() = default;
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Creates the temporary file (mode 0640 less the umask); 1 or the errno
    // code with path as modifier.
    message_code open(const char* path);
    std::FILE* stream() const { return stream_; }
    // Writes the rest out, syncs and renames into place; 1 or the errno code
    // with the path as modifier. The temporary file is gone either way.
    message_code commit();

private:
    void abandon() noexcept;

    std::string path_;   // as the caller gave it, for messages
    std::string target_; // the file replaced
    std::string temp_;
    std::FILE* stream_ = nullptr;
};

} // namespace zarn::config::detail
