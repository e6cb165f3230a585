// Whole-file replacement through a temporary file and rename.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "whole_file.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfr2::io {

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

} // namespace

replacement::replacement(const std::string& target) : target_(target) {
    const std::filesystem::path t(target);
    std::filesystem::path dir = t.parent_path();
    // A bare name such as "state" has an empty parent path; the temporary file must share the
    // target's directory because rename cannot cross file systems.
    if (dir.empty()) dir = ".";
    path_ = (dir / ("." + t.filename().string() + ".XXXXXX")).string();
    // Fills in the X's of path_ in place, so the later rename and unlink use the real name.
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) fail(errno, "cannot create a temporary file beside " + target);
}

replacement::~replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
}

void replacement::write(std::string_view bytes) {
    write_all(fd_, bytes, path_);
}

void replacement::commit(mode_t mode) {
    // mkostemp creates the file as 0600; the mask drops file type bits, so 0100644 gives 0644.
    if (::fchmod(fd_, mode & 07777) != 0) fail(errno, "cannot set the mode of " + path_);
    // Flushed before the rename, so that a crash cannot leave the target's name on unwritten
    // content.
    if (::fsync(fd_) != 0) fail(errno, "cannot flush " + path_);
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the number again if close fails.
    fd_ = -1;
    if (::close(fd) != 0) fail(errno, "cannot close " + path_);
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        fail(errno, "cannot rename " + path_ + " to " + target_);
    committed_ = true;
}

void replace_file(const std::string& target, std::string_view bytes, mode_t mode) {
    replacement file(target);
    file.write(bytes);
    file.commit(mode);
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot write " + what);
        }
        // After a short write of 4 out of 10 bytes, the next pass writes the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

mode_t default_file_mode() {
    // umask() reports the mask only by setting one, hence the second call; 022 yields 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace cfr2::io
