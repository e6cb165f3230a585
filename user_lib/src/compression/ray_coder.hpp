// What the run-length word format of rays shares between the entries
// (ray_compression.cpp) and the kernels of the writer and the readers, one
// header an instruction set (ray_compression_sse2.hpp, the baseline of
// x86-64, ray_compression_avx2.hpp, ray_compression_avx512.hpp) that the
// entries' file alone includes: the format's control words, the
// co-readers' source, and the kernels' entries, declared here for builds
// for other processors, which have none. Each kernel header makes the
// writer's and the readers' walk (ray_coder_kernels.inc) over the
// word primitives of its instruction set; ray_compression.cpp makes it
// over plain ones for builds for other processors.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "detail/messages.hpp"
#include "message_codes.h"
#include "ray_compression.h"

namespace zarn::user::detail::ray {

using zarn::user::msg::kRayOverread;
using zarn::user::msg::kRayOverwrite;
constexpr std::uint16_t kEnd = 1;
constexpr std::uint16_t kLiteral = 0x8000;
constexpr int kSkipPiece = 500;
// The writer writes out the groups it found once this many positions are
// listed (and at the end of the ray).
constexpr std::size_t kCuts = 1024;

inline void set_out(int* p, long long v) {
    if (p != nullptr) *p = static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()));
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

// The writer: codes in[0..n), 1 <= n <= RAY_MAX_WORDS, into out (n + 2
// words); returns the ray's length.
std::size_t code_ray_sse2(const std::uint16_t* in, std::size_t n, std::uint16_t* out);
std::size_t code_ray_avx2(const std::uint16_t* in, std::size_t n, std::uint16_t* out);
std::size_t code_ray_avx512(const std::uint16_t* in, std::size_t n, std::uint16_t* out);

// The memory reader; without Write nothing is written and the capacity is
// not checked (uncompress_words_skip).
template <bool Write>
message_code expand_words_sse2(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                               long long capacity, int* produced);
message_code expand_words_avx2(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                               long long capacity, int* produced);

// The co-readers, through the caller's read function, as expand_words_sse2.
template <bool Write>
message_code expand_read_sse2(ReadSource src, int in_count, int* used, std::uint16_t* out, long long capacity,
                              int* produced);

} // namespace zarn::user::detail::ray
