// Counts the allocations of the benchmark process by wrapping the C
// allocator's entry points (glibc's own are __libc_*). Under AddressSanitizer
// its allocator stays untouched and nothing is counted.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "alloc_count.hpp"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)

namespace polprocbench {
std::uint64_t allocations() noexcept {
    return 0;
}
bool counting() noexcept {
    return false;
}
} // namespace polprocbench

#else

namespace {
std::uint64_t g_allocations = 0;
}

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" void* malloc(std::size_t size) {
    ++g_allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    ++g_allocations;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    ++g_allocations;
    return __libc_realloc(p, size);
}

namespace polprocbench {
std::uint64_t allocations() noexcept {
    return g_allocations;
}
bool counting() noexcept {
    return true;
}
} // namespace polprocbench

#endif
