// The rotating log file shared by processes: one append a line, the file's
// own size, one rotation at a time under a lock beside the log.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "shared_rotating_file_sink.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <spdlog/common.h>
#include <spdlog/details/os.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace qorlog::detail {

namespace {

constexpr int kOpenTries = 5; // as spdlog's file sinks: a file being set up
constexpr unsigned kOpenIntervalMs = 10;

int open_log(const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string rotated_name(const std::string& path, std::size_t index) {
    return spdlog::sinks::rotating_file_sink_mt::calc_filename(path, index);
}

// The rotation lock, held while it lives. It is opened afresh for each
// rotation, so that no process shares its lock with a forked child. When
// it cannot be had (a lock file that is not ours to open), the rotation
// goes ahead without it: looking at the file again still keeps most
// processes from rotating it twice.
class rotation_lock {
public:
    explicit rotation_lock(const std::string& path) {
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~rotation_lock() {
        if (fd_ >= 0) ::close(fd_); // releases the lock
    }
    rotation_lock(const rotation_lock&) = delete;
    rotation_lock& operator=(const rotation_lock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

shared_rotating_file_sink::shared_rotating_file_sink(std::string path, std::size_t max_size,
                                                     std::size_t max_files)
    : path_(std::move(path)), max_size_(max_size), max_files_(max_files) {
    if (max_size_ == 0) spdlog::throw_spdlog_ex("rotating sink constructor: max_size arg cannot be zero");
    for (int tries = 0; tries < kOpenTries && fd_ < 0; ++tries) {
        if (tries > 0) spdlog::details::os::sleep_for_millis(kOpenIntervalMs);
        spdlog::details::os::create_dir(spdlog::details::os::dir_name(path_));
        fd_ = open_log(path_);
    }
    if (fd_ < 0) spdlog::throw_spdlog_ex("Failed opening file " + path_ + " for writing", errno);
}

shared_rotating_file_sink::~shared_rotating_file_sink() {
    if (fd_ >= 0) ::close(fd_);
}

std::string shared_rotating_file_sink::lock_path(const std::string& path) {
    return path + ".lock";
}

void shared_rotating_file_sink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    write_line(formatted.data(), formatted.size());
}

void shared_rotating_file_sink::write_line(const char* data, std::size_t size) {
    const off_t now = follow_path();
    // An empty file takes the line whatever its size, as spdlog's sink does.
    if (now > 0 && static_cast<std::size_t>(now) + size > max_size_) rotate(size);
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) spdlog::throw_spdlog_ex("Failed writing to file " + path_, n < 0 ? errno : EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

off_t shared_rotating_file_sink::follow_path() {
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) return 0;
    struct stat named {};
    const bool moved = ::stat(path_.c_str(), &named) != 0
                           ? errno == ENOENT
                           : named.st_dev != mine.st_dev || named.st_ino != mine.st_ino;
    // A file that cannot be reopened is written on: better a line in the
    // rotated file than none.
    if (moved && reopen() && ::fstat(fd_, &mine) != 0) return 0;
    return mine.st_size;
}

bool shared_rotating_file_sink::reopen() {
    const int fd = open_log(path_);
    if (fd < 0) return false;
    ::close(fd_);
    fd_ = fd;
    return true;
}

void shared_rotating_file_sink::rotate(std::size_t incoming) {
    const rotation_lock lock(lock_path(path_));
    // Another process may have rotated the file while this one waited.
    const off_t now = follow_path();
    if (now <= 0 || static_cast<std::size_t>(now) + incoming <= max_size_) return;
    if (max_files_ == 0) {
        // No older file is kept: the file starts anew.
        if (::ftruncate(fd_, 0) != 0) {}
    } else if (shift_files()) {
        reopen();
    }
}

// "log" to "log.1", "log.1" to "log.2" ... the last one is replaced. A
// rename that fails stops the shift, and the lines go on to the full file;
// the next rotation goes on from the first file still in place.
bool shared_rotating_file_sink::shift_files() const {
    for (std::size_t i = max_files_; i > 0; --i) {
        const std::string from = rotated_name(path_, i - 1);
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) continue;
        if (::rename(from.c_str(), rotated_name(path_, i).c_str()) != 0) return false;
    }
    return true;
}

} // namespace qorlog::detail
