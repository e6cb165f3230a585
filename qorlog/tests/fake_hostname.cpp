// A link seam for the host name: this definition in the test program takes
// precedence over the C library's for libqorlog, so a test can hand the
// logger a host name without touching the machine's.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fake_hostname.hpp"

const char* g_fake_hostname = nullptr;

extern "C" int gethostname(char* name, size_t len) noexcept {
    if (g_fake_hostname == nullptr) {
        using Fn = int (*)(char*, size_t);
        static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "gethostname"));
        return real(name, len);
    }
    // As glibc: copy what fits; a name that does not fit is an error.
    const size_t need = std::strlen(g_fake_hostname) + 1;
    std::memcpy(name, g_fake_hostname, need < len ? need : len);
    if (need > len) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}
