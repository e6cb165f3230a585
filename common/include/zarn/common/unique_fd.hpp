// The owner of one file descriptor, and reads and writes that carry on where
// a signal or the system cut them short.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zarn::common {

// Closes its descriptor when destroyed; -1 holds none. Moves, never copies.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool ok() const noexcept { return fd_ >= 0; }
    // Gives up ownership; the caller closes what it gets.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (ignoring what close says) and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes now: 0, or the errno close reported (the descriptor is closed
    // either way, so a failed close is never retried).
    int close() noexcept;

private:
    int fd_ = -1;
};

// read(2) retried when a signal interrupts it: the count read, 0 at the
// end, -1 with errno set.
ssize_t read_some(int fd, void* buf, std::size_t n) noexcept;

// Writes all of bytes, retrying interrupted and short writes: 0, or the
// errno of the write that failed.
int write_all(int fd, std::string_view bytes) noexcept;

// Appends what is left to read to out: 0, or the errno of the failed read.
int read_to_end(int fd, std::string& out);

} // namespace zarn::common
