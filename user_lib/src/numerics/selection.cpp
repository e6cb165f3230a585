// Descending comparators for qsort and k-th smallest selection by repeated
// partitioning (Wirth, Algorithms + Data Structures = Programs, 1976).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>
#include <utility>

#include "numeric_helpers.h"

namespace {

template <class T>
int descending(const void* pa, const void* pb) {
    T a;
    T b;
    std::memcpy(&a, pa, sizeof a);
    std::memcpy(&b, pb, sizeof b);
    if (a > b) return -1;
    if (a < b) return 1;
    return 0; // equal, or unordered
}

template <class T>
T kth_smallest(T* a, int n, int k) {
    if (n < 1) n = 1;
    if (k < 0) k = 0;
    if (k > n - 1) k = n - 1;
    int left = 0;
    int right = n - 1;
    while (left < right) {
        const T pivot = a[k];
        int i = left;
        int j = right;
        do {
            // The pivot's own slot stops both scans; the bounds only matter
            // for values that compare neither way (not a number).
            while (i < right && a[i] < pivot) ++i;
            while (j > left && pivot < a[j]) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j < k) left = i;
        if (k < i) right = j;
    }
    return a[k];
}

} // namespace

extern "C" {

int iQsortCmpFLT4(const void* a, const void* b) noexcept {
    return descending<float>(a, b);
}
int iQsortCmpFLT8(const void* a, const void* b) noexcept {
    return descending<double>(a, b);
}
int iQsortCmpSINT1(const void* a, const void* b) noexcept {
    return descending<std::int8_t>(a, b);
}
int iQsortCmpSINT2(const void* a, const void* b) noexcept {
    return descending<std::int16_t>(a, b);
}
int iQsortCmpSINT4(const void* a, const void* b) noexcept {
    return descending<std::int32_t>(a, b);
}
int iQsortCmpUINT1(const void* a, const void* b) noexcept {
    return descending<std::uint8_t>(a, b);
}
int iQsortCmpUINT2(const void* a, const void* b) noexcept {
    return descending<std::uint16_t>(a, b);
}
int iQsortCmpUINT4(const void* a, const void* b) noexcept {
    return descending<std::uint32_t>(a, b);
}

float fKthSmallest(float* a, int n, int k) noexcept {
    return kth_smallest(a, n, k);
}
std::int32_t iKthSmallest(std::int32_t* a, int n, int k) noexcept {
    return kth_smallest(a, n, k);
}

} // extern "C"
