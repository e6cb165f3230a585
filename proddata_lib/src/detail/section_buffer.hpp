// Section buffers that the caller fills whole at once (a read from the
// stream, a conversion of every element), so zero-filling them first would
// only cost time.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "zarnproduct.hpp"

namespace tzk::zarn::detail {

// n bytes, the old ones kept up to the smaller size and the rest unset: the
// caller writes every one of them before anything reads the section (a
// failed read discards the product).
inline void resize_unfilled(ProductSection& section, std::uint64_t n) {
    if (n == 0 || n > SIZE_MAX) return section.resize(n);
    auto* grown = static_cast<unsigned char*>(std::realloc(section.data, n));
    if (grown == nullptr) throw std::bad_alloc();
    section.data = grown;
    section.size = n;
}

} // namespace tzk::zarn::detail
