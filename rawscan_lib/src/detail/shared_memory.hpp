// Memory of one sweep's data, shared by the data blocks carved from it and
// then by the rays that keep their values there: one allocation, which
// asks the system for huge pages where it spans whole ones (fewer, cheaper
// page faults on the megabytes a sweep takes), released with its last
// holder.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>

namespace zarn::rawscan::detail {

class SharedMemory {
public:
    // bytes of memory held once; nullptr when memory runs out.
    static SharedMemory* make(std::size_t bytes) noexcept;
    SharedMemory* ref() noexcept {
        ++refs_;
        return this;
    }
    // Drops one hold (a SharedMemory*), the last one releasing the memory.
    static void unref(void* memory) noexcept;
    // bytes of the part not yet taken, at an address that is a multiple of
    // align (a power of two, 16 or more); nullptr when there is not the
    // room.
    unsigned char* take(std::size_t bytes, std::size_t align = 16) noexcept;

private:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    std::size_t refs_ = 1;
    unsigned char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

} // namespace zarn::rawscan::detail
