// Blocks of row values: large ones mapped and advised for huge pages.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "row_table.hpp"

#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace cfr2::detail {
namespace {

// The huge page size of x86-64 and of arm64 with 4 KiB pages; elsewhere the
// advice merely finds fewer aligned pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

value_block::value_block(std::size_t bytes) {
    if (bytes == 0) return;
    if (bytes < kMappedBlockBytes) {
        data_ = std::calloc(bytes, 1);
        if (data_ == nullptr) throw std::bad_alloc();
        return;
    }
    // Huge pages from an aligned start: map one huge page more than needed
    // and give back the ends. The tail is rounded up to a whole huge page
    // when that adds little (an untouched remainder is never faulted in, but
    // a touched huge page counts whole); otherwise it gets small pages.
    if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t page = page_size();
    const std::size_t length = whole - bytes <= bytes / 8 ? whole : (bytes + page - 1) / page * page;
    const std::size_t span = length + kHugePage;
    void* const raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t head = aligned - at;
    if (head != 0) ::munmap(raw, head);
    if (span - head > length) ::munmap(reinterpret_cast<void*>(aligned + length), span - head - length);
    data_ = reinterpret_cast<void*>(aligned);
    mapped_bytes_ = length;
    // Only advice: without transparent huge pages the block still works.
    ::madvise(data_, length, MADV_HUGEPAGE);
}

value_block::~value_block() {
    if (mapped_bytes_ != 0) {
        ::munmap(data_, mapped_bytes_);
    } else {
        std::free(data_);
    }
}

} // namespace cfr2::detail
