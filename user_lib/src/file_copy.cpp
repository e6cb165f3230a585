// File copies that never leave a half destination: the data go to a
// temporary file in the destination's directory, renamed into place once
// the copy is complete. A cancelled or failed copy removes the temporary
// file and reports why. Also the unbuffered device streams.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "message_codes.h"
#include "qor_files.h"

namespace {

// Copies a file through a Target, which collects the bytes under a temporary name and publishes
// them in commit. Both copy functions go through open_source, Target::open, write and commit in
// that order, and an error skips the remaining steps. Cleanup rests on destructors: Fd closes its
// descriptor, and Target removes a temporary file that was not committed, on early returns and
// exceptions alike. qor_init_serial stands apart and just opens an unbuffered stream.
constexpr std::size_t kBlock = 4096;
// How many temporary names are tried before open() gives up with EEXIST.
constexpr int kTempTries = 100;

message_code path_error(int err, const char* path) {
    return errno_to_message_va(err, 1, "%s", path);
}

// Sole owner of a descriptor, with -1 for none. Copying is disabled because two owners would close
// the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        // A close error is dropped here; where it matters, close() is called instead.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now; false (errno set) when closing reported an error.
    bool close() {
        const int fd = fd_;
        // Cleared before closing, so the destructor does not close the number again even if
        // close() fails.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// "a/b" gives "a", "/b" gives "/" and "b" gives ".". The temporary file has to share the
// destination's directory because rename does not work across file systems.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The destination being written: a temporary file beside it, or the
// destination itself when it is no regular file (a device, a FIFO).
class Target {
public:
    // Keeps the dst pointer, not a copy, so the string must outlive the object.
    Target(const char* dst, bool overwrite) : dst_(dst), overwrite_(overwrite) {}
    ~Target() { abandon(); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    message_code open() {
        struct stat st {};
        const bool exists = ::stat(dst_, &st) == 0;
        // Such a destination is opened directly and temp_ stays empty, which makes commit only
        // close it and abandon remove nothing. Bytes already written to it cannot be taken back.
        if (exists && !S_ISREG(st.st_mode)) {
            fd_.reset(::open(dst_, O_WRONLY | O_TRUNC | O_CLOEXEC));
            return fd_.ok() ? MESSAGE_SUCCESS : path_error(errno, dst_);
        }
        final_ = dst_;
        struct stat lst {};
        if (exists && ::lstat(dst_, &lst) == 0 && S_ISLNK(lst.st_mode)) {
            // A link to a file: the file is replaced, the link stays.
            char* target = ::realpath(dst_, nullptr);
            if (target == nullptr) return path_error(errno, dst_);
            final_ = target;
            std::free(target);
        }
        const std::string dir = directory_of(final_);
        // Together with the process id, the counter gives each attempt in this process a different
        // name.
        static unsigned counter = 0;
        for (int i = 0; i < kTempTries; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/.qor_copy.%ld.%u", static_cast<long>(::getpid()), counter++);
            temp_ = dir + name;
            // O_EXCL refuses a name that already exists, so a file left by another run is not
            // overwritten. The mode 0666 is reduced by the umask.
            fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_.ok()) break;
            // Saved at once, since the calls that follow may change errno.
            const int err = errno;
            // Cleared because this object did not create the file, and abandon would otherwise
            // delete someone else's.
            temp_.clear();
            if (err != EEXIST) return path_error(err, dst_);
        }
        if (!fd_.ok()) return path_error(EEXIST, dst_);
        // An overwritten file keeps its permissions.
        if (exists) (void)::fchmod(fd_.get(), st.st_mode & 07777);
        return MESSAGE_SUCCESS;
    }

    message_code write(const char* data, std::size_t n) {
        while (n > 0) {
            // write() may take fewer bytes than asked, so the loop advances by what was accepted
            // and repeats when a signal interrupts it.
            const ssize_t done = ::write(fd_.get(), data, n);
            if (done < 0) {
                if (errno == EINTR) continue;
                return path_error(errno, dst_);
            }
            data += done;
            n -= static_cast<std::size_t>(done);
        }
        return MESSAGE_SUCCESS;
    }

    // Puts the complete copy in place.
    message_code commit() {
        // Closed before the rename, because some file systems report a failed write only at close,
        // and such a copy must not be put in place.
        if (!fd_.close()) return path_error(errno, dst_);
        if (temp_.empty()) return MESSAGE_SUCCESS;
        const char* final_path = final_.c_str();
        // Without overwrite, the kernel tests and renames in one step, so a destination that
        // appeared after open_source looked is still refused.
        int rc = overwrite_ ? ::rename(temp_.c_str(), final_path)
                            : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_path, RENAME_NOREPLACE);
        if (rc != 0 && !overwrite_ && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the flag: a hard link also refuses to replace.
            rc = ::link(temp_.c_str(), final_path);
        }
        // On failure temp_ stays set, and abandon removes the file. On success the unlink below
        // drops the second name left by the link fallback; after a rename that name is already
        // gone.
        if (rc != 0) return path_error(errno, dst_);
        ::unlink(temp_.c_str());
        temp_.clear();
        return MESSAGE_SUCCESS;
    }

    // Can run repeatedly, and does nothing after a successful commit, which leaves no descriptor
    // and no temporary name.
    void abandon() {
        fd_.reset();
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

private:
    const char* dst_;
    bool overwrite_;
    Fd fd_;
    std::string final_; // the path renamed into: dst, or the file a link names
    std::string temp_;
};

// Opens the source, then applies the overwrite rule.
message_code open_source(const char* dst, const char* src, bool overwrite, Fd& source) {
    // The source comes first, so a missing source is reported before the destination is touched.
    source.reset(::open(src, O_RDONLY | O_CLOEXEC));
    if (!source.ok()) return path_error(errno, src);
    if (!overwrite && ::access(dst, R_OK) == 0) return path_error(EEXIST, dst);
    return MESSAGE_SUCCESS;
}

// Returns 0 at end of file and -1 with errno set on failure; interrupted reads are repeated.
ssize_t read_some(int fd, char* buf, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

message_code copy_blocks(Fd& source, const char* src, const char* dst, Target& target,
                         qor_copy_progress progress) {
    char block[kBlock];
    for (bool first = true;; first = false) {
        const ssize_t got = read_some(source.get(), block, sizeof block);
        if (got < 0) return path_error(errno, src);
        if (got == 0) {
            // The last call's result is ignored, as there is nothing left to cancel.
            if (progress != nullptr) (void)progress();
            return MESSAGE_SUCCESS;
        }
        // Called before each block but the first. With full reads, 10000 bytes come as 4096, 4096
        // and 1808, giving two calls here and one at the end. A nonzero answer stops the copy, and
        // the Target's destructor cleans up.
        if (!first && progress != nullptr && progress() != 0) return path_error(ECANCELED, dst);
        const message_code rc = target.write(block, static_cast<std::size_t>(got));
        if (rc != MESSAGE_SUCCESS) return rc;
    }
}

} // namespace

extern "C" message_code qor_copy_file(const char* dst, const char* src, std::uint16_t overwrite,
                                      qor_copy_progress progress) noexcept {
    if (dst == nullptr || src == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_copy_file()");
    try {
        Fd source;
        message_code rc = open_source(dst, src, overwrite != 0, source);
        if (rc != MESSAGE_SUCCESS) return rc;
        Target target(dst, overwrite != 0);
        rc = target.open();
        if (rc == MESSAGE_SUCCESS) rc = copy_blocks(source, src, dst, target, progress);
        if (rc == MESSAGE_SUCCESS) rc = target.commit();
        // A close error on the source is reported only if nothing failed earlier, so the first
        // cause is kept.
        if (!source.close() && rc == MESSAGE_SUCCESS) rc = path_error(errno, src);
        return rc;
    } catch (const std::bad_alloc&) {
        return errno_to_message_va(ENOMEM, 1, "%s", "qor_copy_file()");
    }
}

extern "C" message_code qor_copy_partial_file(const char* dst, const char* src, std::uint16_t overwrite,
                                              std::uint32_t count) noexcept {
    // Zero bytes succeed before any argument is looked at, and no destination is created.
    if (count == 0) return MESSAGE_SUCCESS;
    if (dst == nullptr || src == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "qor_copy_partial_file()");
    void* block = nullptr;
    // Room for the whole count is taken at once, so memory use grows with count, unlike the
    // block-wise full copy.
    message_code rc = qor_malloc(count, &block);
    if (rc != MESSAGE_SUCCESS) return iMessageMod_va(rc, 1, "%s", "qor_copy_partial_file()");
    try {
        Fd source;
        rc = open_source(dst, src, overwrite != 0, source);
        Target target(dst, overwrite != 0);
        if (rc == MESSAGE_SUCCESS) rc = target.open();
        std::size_t have = 0;
        auto* data = static_cast<char*>(block);
        // Reads until count is reached or the source ends. A 300-byte source with count 1000
        // leaves have at 300 and still succeeds.
        while (rc == MESSAGE_SUCCESS && have < count) {
            const ssize_t got = read_some(source.get(), data + have, count - have);
            if (got < 0)
                rc = path_error(errno, src);
            else if (got == 0)
                break;
            else
                have += static_cast<std::size_t>(got);
        }
        if (rc == MESSAGE_SUCCESS) rc = target.write(data, have);
        if (rc == MESSAGE_SUCCESS) rc = target.commit();
        if (!source.close() && rc == MESSAGE_SUCCESS) rc = path_error(errno, src);
    } catch (const std::bad_alloc&) {
        rc = errno_to_message_va(ENOMEM, 1, "%s", "qor_copy_partial_file()");
    }
    // Reached on success, failure and exception alike. A failure to free is only signalled, so it
    // does not hide the result of the copy.
    const message_code freed = qor_free(block);
    if (freed != MESSAGE_SUCCESS) qor_signal(iMessageMod_va(freed, 1, "%s", "qor_copy_partial_file"));
    return rc;
}

extern "C" message_code qor_init_serial(const char* path, FILE** out, std::uint16_t write) noexcept {
    if (path == nullptr || out == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_init_serial()");
    FILE* stream = std::fopen(path, write != 0 ? "w" : "r");
    if (stream == nullptr) return path_error(errno, path);
    // Has to come before any other operation on the stream. The caller owns the stream and closes
    // it.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    *out = stream;
    return MESSAGE_SUCCESS;
}
