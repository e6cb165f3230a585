// Descriptor owner and the retrying reads and writes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/unique_fd.hpp"

#include <cerrno>

#include <unistd.h>

namespace zarn::common {

// Owns a descriptor and moves bytes through one, repeating a read or write that a signal
// interrupted before it moved anything. read_to_end builds on read_some, so it sees only data, end
// of file or a lasting error. The functions that return int give 0 or an errno value.
void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() noexcept {
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0) return 0;
    // Linux releases the descriptor even when close reports EINTR.
    return errno;
}

ssize_t read_some(int fd, void* buf, std::size_t n) noexcept {
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

// Appends to out, so earlier content stays, and after an error out still holds what was read
// before it.
int read_to_end(int fd, std::string& out) {
    char buf[8192];
    for (;;) {
        const ssize_t got = read_some(fd, buf, sizeof buf);
        if (got < 0) return errno;
        if (got == 0) return 0;
        out.append(buf, static_cast<std::size_t>(got));
    }
}

} // namespace zarn::common
