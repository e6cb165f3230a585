// Whole-file replacement through a temporary file and rename.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/file_replacement.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::common {

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Renames without replacing: RENAME_NOREPLACE, or on file systems without
// it a hard link, which refuses to replace as well.
int rename_keeping(const std::string& from, const std::string& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

FileReplacement::FileReplacement(const std::string& path) : target_(path), mode_(default_file_mode()) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!fd_.ok()) fail(errno, "cannot open " + path);
        file_ = path;
        in_place_ = true;
        return;
    }
    if (exists) mode_ = st.st_mode & 0777;
    struct stat lst {};
    if (exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) fail(errno, "cannot follow the link " + path);
        target_ = real;
        std::free(real);
    }
    file_ = directory_of(target_) + "/." + name_of(target_) + ".XXXXXX";
    fd_.reset(::mkostemp(file_.data(), O_CLOEXEC));
    if (!fd_.ok()) {
        const int err = errno;
        file_.clear();
        fail(err, "cannot create a temporary file beside " + path);
    }
}

FileReplacement::~FileReplacement() {
    fd_.reset();
    if (!committed_ && !in_place_ && !file_.empty()) ::unlink(file_.c_str());
}

void FileReplacement::write(std::string_view bytes) {
    if (const int err = write_all(fd_.get(), bytes)) fail(err, "cannot write " + file_);
}

void FileReplacement::commit(Existing existing) {
    if (!in_place_) {
        if (::fchmod(fd_.get(), mode_) != 0) fail(errno, "cannot set the mode of " + file_);
        if (::fsync(fd_.get()) != 0) fail(errno, "cannot flush " + file_);
    }
    if (const int err = fd_.close()) fail(err, "cannot close " + file_);
    if (in_place_) {
        committed_ = true;
        return;
    }
    const int err = existing == Existing::replace
                        ? (::rename(file_.c_str(), target_.c_str()) == 0 ? 0 : errno)
                        : rename_keeping(file_, target_);
    if (err != 0) fail(err, "cannot rename " + file_ + " to " + target_);
    committed_ = true;
}

void replace_file(const std::string& path, std::string_view bytes) {
    FileReplacement file(path);
    file.write(bytes);
    file.commit();
}

mode_t default_file_mode() noexcept {
    // The suite creates no threads: reading the mask this way is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace zarn::common
