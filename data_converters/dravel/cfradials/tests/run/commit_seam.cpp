// A link seam of the converter's end-to-end tests, linked only into the
// test build of the program (cfr2volume_seamed): the calls that finish a
// file (fsync, rename, fallocate) can kill the process before or
// after they run, or fail with a chosen errno, and the size of the files it
// writes can be limited, so that a test stops a run at a chosen point.
//
//   CFR_SEAM="<call> <action> <part of the path>"
//     call:   fsync | fsync-dir | rename | fallocate (the path of its
//             descriptor, a folder's for fsync-dir, or the new name of a
//             rename)
//     action: kill-before | kill-after | fail-EIO | fail-ENOSPC | fail-EDQUOT
//   CFR_SEAM_FSIZE=<bytes>: writes beyond that size fail with EFBIG.
//
// None of these calls is intercepted by the sanitizers, so the program's own
// definitions here take their place; the real ones are found with dlsym.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Seam {
    std::string call;
    std::string action;
    std::string part;
};

const Seam& seam() {
    static const Seam s = [] {
        Seam out;
        if (const char* v = std::getenv("CFR_SEAM")) {
            const std::string text = v;
            const auto a = text.find(' ');
            const auto b = a == std::string::npos ? a : text.find(' ', a + 1);
            if (b != std::string::npos) {
                out.call = text.substr(0, a);
                out.action = text.substr(a + 1, b - a - 1);
                out.part = text.substr(b + 1);
            }
        }
        return out;
    }();
    return s;
}

// Applied at start-up, before main.
[[maybe_unused]] const bool g_size_limit = [] {
    if (const char* v = std::getenv("CFR_SEAM_FSIZE")) {
        const rlim_t bytes = std::strtoull(v, nullptr, 10);
        const rlimit limit{bytes, bytes};
        ::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return true;
}();

std::string path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[4096];
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// 0: go on with the real call; else the errno to fail with.
int before(const char* call, const std::string& path) {
    const Seam& s = seam();
    if (s.call != call || path.find(s.part) == std::string::npos) return 0;
    if (s.action == "kill-before") ::kill(::getpid(), SIGKILL);
    if (s.action == "fail-EIO") return EIO;
    if (s.action == "fail-ENOSPC") return ENOSPC;
    if (s.action == "fail-EDQUOT") return EDQUOT;
    return 0;
}

void after(const char* call, const std::string& path) {
    const Seam& s = seam();
    if (s.call == call && s.action == "kill-after" && path.find(s.part) != std::string::npos)
        ::kill(::getpid(), SIGKILL);
}

template <class Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    const std::string path = path_of(fd);
    struct stat st {};
    const char* call = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync-dir" : "fsync";
    if (const int err = before(call, path)) {
        errno = err;
        return -1;
    }
    const int r = next(fd);
    after(call, path);
    return r;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (const int err = before("rename", to)) {
        errno = err;
        return -1;
    }
    const int r = next(from, to);
    after("rename", to);
    return r;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (const int err = before("rename", to)) {
        errno = err;
        return -1;
    }
    const int r = next(from_dir, from, to_dir, to, flags);
    after("rename", to);
    return r;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t len) {
    static const auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    const std::string path = path_of(fd);
    if (const int err = before("fallocate", path)) {
        errno = err;
        return -1;
    }
    const int r = next(fd, mode, offset, len);
    after("fallocate", path);
    return r;
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t len) {
    return fallocate(fd, mode, offset, len);
}
