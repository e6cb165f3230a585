// The run-length word format of rays: the writer and the four readers.
// The writer comes in kernels for the baseline instruction set, for AVX2
// and for AVX-512, the memory reader for the first two (its AVX-512 build
// measured slower than AVX2's), each in the file of its instruction set
// (ray_compression_sse2.hpp, ray_compression_avx2.hpp,
// ray_compression_avx512.hpp; ray_coder.hpp), made here as one unit with
// the entries: a reader of a short ray takes some nanoseconds, which a
// call more would show. The entries take the widest the machine has. The
// co-readers pull their words through the caller's read function, whose
// calls bound them: they keep to the baseline. Builds for other processors
// than x86-64 take the walk over the plain words here.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/messages.hpp"
#include "compression/ray_kernels.hpp"
#include "ray_coder.hpp"
#include "ray_compression.h"
#include "ray_compression_avx2.hpp"
#include "ray_compression_avx512.hpp"
#include "ray_compression_sse2.hpp"
#include "zarn/common/cpu_features.hpp"

namespace zarn::user::detail::ray {

namespace {
namespace plain {

// Only builds for other processors than x86-64 use the plain walk.
#define RAY_FN [[maybe_unused]]

// Bit k set: word k of the 64 from p is zero.
RAY_FN inline std::uint64_t zero_mask64(const std::uint16_t* p) {
    std::uint64_t z = 0;
    for (int k = 0; k < 64; ++k) z |= static_cast<std::uint64_t>(p[k] == 0) << k;
    return z;
}

#include "ray_coder_words.inc"

RAY_FN inline bool first_nonzero64(const std::uint16_t* p, std::size_t* at) {
    return first_nonzero_of(zero_mask64(p), at);
}

// Copies 64 words.
RAY_FN inline void copy64(const std::uint16_t* src, std::uint16_t* dst) {
    std::memcpy(dst, src, 128);
}

// Every group goes out as copy64 copies it, every short copy and clear
// in pieces of 8, 4 and 2 bytes.
constexpr bool kWideGroups = false;
RAY_FN inline void store_group_wide(const std::uint16_t*, std::size_t, std::size_t, std::uint16_t*) {}
RAY_FN inline bool copy_words_wide(const std::uint16_t*, std::uint16_t*, std::size_t) {
    return false;
}
RAY_FN inline bool zero_words_wide(std::uint16_t*, std::size_t) {
    return false;
}

RAY_FN inline bool all_alike(const std::uint16_t* p, std::uint64_t like) {
    return zero_mask64(p) == like;
}

template <int K>
RAY_FN inline std::uint64_t funnel(std::uint64_t hi, std::uint64_t lo) {
    return funnel_by_shifts<K>(hi, lo);
}

RAY_FN inline void list_changes(std::uint64_t changes, std::size_t base, std::uint16_t* cut,
                                std::size_t* cuts) {
    list_changes_by_four(changes, base, cut, cuts);
}

#include "ray_coder_kernels.inc"

#undef RAY_FN

} // namespace plain
} // namespace

} // namespace zarn::user::detail::ray

namespace {

// A refused ray has no text of its own: the modifier says why.
constexpr message_code kTooLong = zarn::user::msg::kModifierOnly;
using zarn::user::detail::ray::kEnd;

// The processor's answers, taken when the library is loaded: a load and a
// test a call, which the entries inline.
const bool g_avx2_runs = [] {
    const zarn::common::CpuFeatures& f = zarn::common::cpu_features();
    return f.avx2 && f.bmi && f.bmi2 && f.popcnt;
}();
const bool g_avx512_runs = [] {
    const zarn::common::CpuFeatures& f = zarn::common::cpu_features();
    return g_avx2_runs && f.avx512f && f.avx512bw && f.avx512vl;
}();

bool avx2_runs() {
    return g_avx2_runs;
}

bool avx512_runs() {
    return g_avx512_runs;
}

using zarn::user::detail::RayKernel;

RayKernel best_kernel() {
    if (avx512_runs()) return RayKernel::kAvx512;
    return avx2_runs() ? RayKernel::kAvx2 : RayKernel::kBaseline;
}

} // namespace

namespace zarn::user::detail {

bool ray_kernel_runs(RayKernel kernel) noexcept {
    return kernel == RayKernel::kBaseline || (kernel == RayKernel::kAvx2 && avx2_runs()) ||
           (kernel == RayKernel::kAvx512 && avx512_runs());
}

message_code compress_words_with(RayKernel kernel, const std::uint16_t* in, int count, std::uint16_t* out,
                                 int* out_len) noexcept {
    if (out == nullptr) return iMessageMod_va(kTooLong, 1, "%s", "compress_words(): no output");
    if (count > RAY_MAX_WORDS) {
        // A longer literal group or run has no control word.
        out[0] = kEnd;
        if (out_len != nullptr) *out_len = 1;
        return iMessageMod_va(kTooLong, 1, "compress_words(): %d words, at most %d a ray", count,
                              RAY_MAX_WORDS);
    }
    if (count <= 0 || in == nullptr) {
        out[0] = kEnd;
        if (out_len != nullptr) *out_len = 1;
        return MESSAGE_SUCCESS;
    }
    const auto n = static_cast<std::size_t>(count);
    std::size_t length = 0;
    if constexpr (common::kX86Kernels) {
        if (kernel == RayKernel::kAvx512 && avx512_runs()) {
            length = ray::code_ray_avx512(in, n, out);
        } else if (kernel == RayKernel::kAvx2 && avx2_runs()) {
            length = ray::code_ray_avx2(in, n, out);
        } else {
            length = ray::code_ray_sse2(in, n, out);
        }
    } else {
        (void)kernel;
        length = ray::plain::code_ray(in, n, out);
    }
    if (out_len != nullptr) *out_len = static_cast<int>(length);
    return MESSAGE_SUCCESS;
}

message_code uncompress_words_with(RayKernel kernel, const std::uint16_t* in, int in_count, int* used,
                                   std::uint16_t* out, int capacity, int* produced) noexcept {
    if (in == nullptr) in_count = 0;
    std::uint16_t none = 0; // no output holds no words
    if (out == nullptr) capacity = 0;
    std::uint16_t* to = out != nullptr ? out : &none;
    const long long room = std::max(capacity, 0);
    if constexpr (common::kX86Kernels) {
        if ((kernel == RayKernel::kAvx2 || kernel == RayKernel::kAvx512) && avx2_runs())
            return ray::expand_words_avx2(in, in_count, used, to, room, produced);
        return ray::expand_words_sse2<true>(in, in_count, used, to, room, produced);
    } else {
        (void)kernel;
        return ray::plain::expand_words<true>(in, in_count, used, to, room, produced);
    }
}

} // namespace zarn::user::detail

using zarn::user::detail::compress_words_with;
using zarn::user::detail::uncompress_words_with;
namespace ray = zarn::user::detail::ray;

extern "C" message_code compress_words(const std::uint16_t* in, int count, std::uint16_t* out,
                                       int* out_len) noexcept {
    return compress_words_with(best_kernel(), in, count, out, out_len);
}

extern "C" message_code uncompress_words(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                                         int capacity, int* produced) noexcept {
    return uncompress_words_with(best_kernel(), in, in_count, used, out, capacity, produced);
}

extern "C" message_code uncompress_words_skip(const std::uint16_t* in, int in_count, int* used,
                                              int* expands) noexcept {
    if (in == nullptr) in_count = 0;
    std::uint16_t none = 0;
    if constexpr (zarn::common::kX86Kernels) {
        return ray::expand_words_sse2<false>(in, in_count, used, &none, 0, expands);
    } else {
        return ray::plain::expand_words<false>(in, in_count, used, &none, 0, expands);
    }
}

extern "C" message_code uncompress_cowords(ray_read_fn read, int in_count, int* used, std::uint16_t* out,
                                           int capacity, int* produced) noexcept {
    if (read == nullptr) in_count = 0;
    std::uint16_t none = 0;
    if (out == nullptr) capacity = 0;
    std::uint16_t* to = out != nullptr ? out : &none;
    if constexpr (zarn::common::kX86Kernels) {
        return ray::expand_read_sse2<true>(ray::ReadSource(read), in_count, used, to, std::max(capacity, 0),
                                           produced);
    } else {
        return ray::plain::expand<true>(ray::ReadSource(read), in_count, used, to, std::max(capacity, 0),
                                        produced);
    }
}

extern "C" message_code uncompress_cowords_skip(ray_read_fn read, int in_count, int* used,
                                                int* expands) noexcept {
    if (read == nullptr) in_count = 0;
    if constexpr (zarn::common::kX86Kernels) {
        return ray::expand_read_sse2<false>(ray::ReadSource(read), in_count, used, nullptr, 0, expands);
    } else {
        return ray::plain::expand<false>(ray::ReadSource(read), in_count, used, nullptr, 0, expands);
    }
}
