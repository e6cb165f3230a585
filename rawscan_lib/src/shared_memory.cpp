// Memory of one sweep's data shared among its holders.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/shared_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace zarn::rawscan::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

SharedMemory* SharedMemory::make(std::size_t bytes) noexcept {
    auto* m = new (std::nothrow) SharedMemory;
    if (m == nullptr) return nullptr;
    void* p = nullptr;
    if (bytes >= kHugePage) {
        // Aligned to a huge page, and asked for huge pages over the whole
        // ones it spans (the rest keeps small pages).
        if (posix_memalign(&p, kHugePage, bytes) != 0) p = nullptr;
#if defined(MADV_HUGEPAGE)
        if (p != nullptr) madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    } else {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (p == nullptr) {
        delete m;
        return nullptr;
    }
    m->base_ = static_cast<unsigned char*>(p);
    m->size_ = bytes;
    return m;
}

SharedMemory::~SharedMemory() {
    std::free(base_);
}

void SharedMemory::unref(void* memory) noexcept {
    auto* m = static_cast<SharedMemory*>(memory);
    if (--m->refs_ == 0) delete m;
}

unsigned char* SharedMemory::take(std::size_t bytes, std::size_t align) noexcept {
    const auto base = reinterpret_cast<std::uintptr_t>(base_);
    const std::size_t at = ((base + used_ + align - 1) & ~std::uintptr_t{align - 1}) - base;
    if (at > size_ || bytes > size_ - at) return nullptr;
    used_ = at + bytes;
    return base_ + at;
}

} // namespace zarn::rawscan::detail
