// The positions of a window of width w around element x of n, cut at both
// ends: weight index = position - origin.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>

namespace zarn::misc::detail {

struct Span {
    int lo;
    int hi;
    int origin;
};

inline Span window_span(int x, int n, int w) {
    const int origin = x - w / 2;
    return {std::max(0, origin), std::min(n - 1, origin + w - 1), origin};
}

} // namespace zarn::misc::detail
