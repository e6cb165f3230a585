// The run-length word format of rays: the writer and the four readers.
// The writer comes in kernels for the baseline instruction set, for AVX2
// and for AVX-512, the memory reader for the first two (its AVX-512 build
// measured slower than AVX2's) (detail/ray_coder_kernels.inc); the entries
// take the widest the machine has. The co-readers pull their words through
// the caller's read function, whose calls bound them: they keep to the
// baseline.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RAY_HAS_AVX2_KERNEL 1
#else
#define RAY_HAS_AVX2_KERNEL 0
#endif

#include "detail/messages.hpp"
#include "detail/ray_kernels.hpp"
#include "ray_compression.h"

namespace {

// A refused ray has no text of its own: the modifier says why.
constexpr message_code kTooLong = zarn::user::msg::kModifierOnly;
using zarn::user::msg::kRayOverread;
using zarn::user::msg::kRayOverwrite;
constexpr std::uint16_t kEnd = 1;
constexpr std::uint16_t kLiteral = 0x8000;
constexpr int kSkipPiece = 500;
// The writer writes out the groups it found once this many positions are
// listed (and at the end of the ray).
constexpr std::size_t kCuts = 1024;

void set_out(int* p, long long v) {
    if (p != nullptr) *p = static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()));
}

namespace baseline {
#define RAY_AVX2   0
#define RAY_AVX512 0
#define RAY_FN
#include "detail/ray_coder_kernels.inc"
#undef RAY_FN
#undef RAY_AVX512
#undef RAY_AVX2
} // namespace baseline

#if RAY_HAS_AVX2_KERNEL
namespace avx2 {
#define RAY_AVX2   1
#define RAY_AVX512 0
#define RAY_FN     [[gnu::target("avx2,bmi,bmi2,popcnt")]]
#include "detail/ray_coder_kernels.inc"
#undef RAY_FN
#undef RAY_AVX512
#undef RAY_AVX2
} // namespace avx2

namespace avx512 {
#define RAY_AVX2   1
#define RAY_AVX512 1
#define RAY_FN     [[gnu::target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl")]]
#include "detail/ray_coder_kernels.inc"
#undef RAY_FN
#undef RAY_AVX512
#undef RAY_AVX2
} // namespace avx512

bool avx2_runs() {
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return runs;
}

bool avx512_runs() {
    static const bool runs = avx2_runs() && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return runs;
}
#else
bool avx2_runs() {
    return false;
}
bool avx512_runs() {
    return false;
}
#endif

using zarn::user::detail::RayKernel;

RayKernel best_kernel() {
    if (avx512_runs()) return RayKernel::kAvx512;
    return avx2_runs() ? RayKernel::kAvx2 : RayKernel::kBaseline;
}

// The co-readers' source: a caller's read function.
class ReadSource {
public:
    explicit ReadSource(ray_read_fn read) : read_(read) {}
    std::uint16_t control(long long) {
        std::uint16_t c = 0;
        read_(&c, 2);
        return c;
    }
    void literals(long long, std::uint16_t* dst, int n) { read_(dst, n * 2); }
    void skip(long long, int n) {
        std::uint16_t scratch[kSkipPiece];
        while (n > 0) {
            const int piece = std::min(n, kSkipPiece);
            read_(scratch, piece * 2);
            n -= piece;
        }
    }

private:
    ray_read_fn read_;
};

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
#if RAY_HAS_AVX2_KERNEL
    if (kernel == RayKernel::kAvx512 && avx512_runs()) {
        length = avx512::code_ray(in, n, out);
    } else if (kernel == RayKernel::kAvx2 && avx2_runs()) {
        length = avx2::code_ray(in, n, out);
    } else {
        length = baseline::code_ray(in, n, out);
    }
#else
    (void)kernel;
    length = baseline::code_ray(in, n, out);
#endif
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
#if RAY_HAS_AVX2_KERNEL
    if ((kernel == RayKernel::kAvx2 || kernel == RayKernel::kAvx512) && avx2_runs())
        return avx2::expand_words<true>(in, in_count, used, to, room, produced);
#else
    (void)kernel;
#endif
    return baseline::expand_words<true>(in, in_count, used, to, room, produced);
}

} // namespace zarn::user::detail

using zarn::user::detail::compress_words_with;
using zarn::user::detail::uncompress_words_with;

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
    return baseline::expand_words<false>(in, in_count, used, &none, 0, expands);
}

extern "C" message_code uncompress_cowords(ray_read_fn read, int in_count, int* used, std::uint16_t* out,
                                           int capacity, int* produced) noexcept {
    if (read == nullptr) in_count = 0;
    std::uint16_t none = 0;
    if (out == nullptr) capacity = 0;
    return baseline::expand<true>(ReadSource(read), in_count, used, out != nullptr ? out : &none,
                                  std::max(capacity, 0), produced);
}

extern "C" message_code uncompress_cowords_skip(ray_read_fn read, int in_count, int* used,
                                                int* expands) noexcept {
    if (read == nullptr) in_count = 0;
    return baseline::expand<false>(ReadSource(read), in_count, used, nullptr, 0, expands);
}
