// Whole-or-nothing replacement of a setup file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/replace_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::config::detail {

namespace {

// Read and write for the owner, read for the group, less what the umask takes away: under umask
// 077 the file gets 0600.
constexpr mode_t kMode = 0640;
constexpr int kTempTries = 100;

// Cuts at the last slash: "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

// Without a successful commit() this drops the temporary file; after one, nothing is left to do.
ReplaceFile::~ReplaceFile() {
    abandon();
}

message_code ReplaceFile::open(const char* path) {
    path_ = path;
    target_ = path;
    struct stat st {};
    // lstat sees the link itself. Following it makes the later rename replace the file behind the
    // link and keep the link. With a dangling link (ENOENT) target_ stays the link's own path.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            target_ = real;
            std::free(real);
        } else if (errno != ENOENT) {
            return errno_to_message_va(errno, 1, "%s", path);
        }
    }
    // The temporary file sits beside the target because rename cannot cross file systems.
    const std::string dir = directory_of(target_);
    static unsigned counter = 0;
    int fd = -1;
    for (int i = 0; i < kTempTries && fd < 0; ++i) {
        temp_ = dir + "/.setup." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        // O_EXCL refuses a name already in use; EEXIST then moves on to the next counter value,
        // and any other error ends the search.
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        // No file was created under this name, so abandon() must not unlink it.
        temp_.clear();
        return errno_to_message_va(err, 1, "%s", path);
    }
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
        const int err = errno;
        ::close(fd);
        abandon();
        return errno_to_message_va(err, 1, "%s", path);
    }
    return MESSAGE_SUCCESS;
}

// Needs a successful open() first, since stream_ is used unchecked. The first error is kept and
// the later steps are skipped, except the close.
message_code ReplaceFile::commit() {
    int err = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno != 0 ? errno : EIO;
    // The data must reach the disk before the rename makes them visible under the target's name.
    if (err == 0 && ::fsync(::fileno(stream_)) != 0) err = errno;
    const int closed = std::fclose(stream_);
    // fclose releases the stream even when it fails, so abandon() must not close it again.
    stream_ = nullptr;
    if (err == 0 && closed != 0) err = errno;
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        abandon();
        return errno_to_message_va(err, 1, "%s", path_.c_str());
    }
    temp_.clear();
    return MESSAGE_SUCCESS;
}

// Can be called repeatedly: the cleared stream and name turn a second call into a no-op.
void ReplaceFile::abandon() noexcept {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace zarn::config::detail
