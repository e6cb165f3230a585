// Heap allocations of the process, counted by the benchmarks to show that
// a ray allocates nothing once the work areas have grown.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace polprocbench {

// malloc, calloc and realloc calls so far; false from counting() where a
// sanitizer owns the allocator and nothing is counted.
std::uint64_t allocations() noexcept;
bool counting() noexcept;

} // namespace polprocbench
