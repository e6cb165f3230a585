/* Small numeric routines: a direct complex DFT, integer bit and divisor
   routines, descending-order comparators for qsort, k-th smallest
   selection, spectral window coefficients, the kilo counter, and the
   time-stamped sample ring (a short history of value vectors with a
   millisecond time each, in memory the caller provides and may share
   between processes). pi is 3.14159265358979.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_NUMERIC_HELPERS_H
#define USER_LIB_NUMERIC_HELPERS_H

#include <stddef.h>
#include <stdint.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Direct DFT ------------------------------------------------------------- */

#define DFT_NEGATIVE_EXPONENT 0x1
#define DFT_DIVIDE_BY_N       0x2

/* out[k] = c * sum over j of in[j] exp(s 2 pi i k j / n), with s = -1 when
   flags holds DFT_NEGATIVE_EXPONENT (else +1) and c = 1/n with
   DFT_DIVIDE_BY_N (else 1). Element j of an array is at j times its stride
   (in floats). The O(n^2) sum runs in double over single-precision tables;
   in and out must not overlap. 1; USER_LIB_MSG_FILE_EMPTY with the modifier
   "dft_complex()" for n < 1; the errno code with that modifier when the
   tables cannot be allocated. */
USER_LIB_API message_code dft_complex(const float* re_in, const float* im_in, int in_stride, float* re_out,
                                      float* im_out, int out_stride, int n, int flags) USER_LIB_NOEXCEPT;

/* Bits and divisors ------------------------------------------------------ */

/* A count in whole units of 1024 and a remainder 0 to 1023. */
typedef struct kilo_counter {
    int32_t whole;
    int32_t remainder;
} kilo_counter;

/* Adds a signed amount, carrying into the whole count. */
USER_LIB_API void kilo_count_accum(kilo_counter* k, int32_t amount) USER_LIB_NOEXCEPT;
/* floor(log2 x); -1 for 0. */
USER_LIB_API int ilog_base_two(uint64_t x) USER_LIB_NOEXCEPT;
/* The largest power of two not above x; 0 for 0. */
USER_LIB_API uint32_t ipower_of_two(uint32_t x) USER_LIB_NOEXCEPT;
/* Index of the lowest set bit; -1 for 0. */
USER_LIB_API int ilowest_bit_set(uint32_t x) USER_LIB_NOEXCEPT;
USER_LIB_API int num_bits_set(uint32_t x) USER_LIB_NOEXCEPT;
USER_LIB_API int num_bits_set64(uint64_t x) USER_LIB_NOEXCEPT;
/* The high 32 bits of the 64-bit product; the low 32 bits go to *low when
   low is not NULL. */
USER_LIB_API uint32_t iMpyU64(uint32_t a, uint32_t b, uint32_t* low) USER_LIB_NOEXCEPT;
/* Greatest common divisor; 0 when either is 0. */
USER_LIB_API uint32_t iEuclidGCD(uint32_t a, uint32_t b) USER_LIB_NOEXCEPT;
/* (a b modulo 2^32) / gcd(a, b); 0 when either is 0. */
USER_LIB_API uint32_t iEuclidLCM(uint32_t a, uint32_t b) USER_LIB_NOEXCEPT;
/* The smallest denominator i from 1 to m for which i times the fractional
   part of |x| lies within 0.005/m of an integer; when none does, minus the
   i that came nearest (0.3333 with m 10 gives 3, with m 2 gives -1). 0 for
   m < 1. */
USER_LIB_API int iRationalDenom(int m, double x) USER_LIB_NOEXCEPT;

/* Comparators for qsort, descending: -1 when *a is larger, 1 when smaller,
   0 otherwise (also when a float is not a number) ----------------------- */

USER_LIB_API int iQsortCmpFLT4(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpFLT8(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpSINT1(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpSINT2(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpSINT4(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpUINT1(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpUINT2(const void* a, const void* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iQsortCmpUINT4(const void* a, const void* b) USER_LIB_NOEXCEPT;

/* The k-th smallest of n elements (k from 0, held to 0..n-1; n below 1 is
   taken as 1). The array is partly reordered in place. */
USER_LIB_API float fKthSmallest(float* a, int n, int k) USER_LIB_NOEXCEPT;
USER_LIB_API int32_t iKthSmallest(int32_t* a, int n, int k) USER_LIB_NOEXCEPT;

/* Spectral windows w(x) = a0 + a1 cos(2 pi x) + a2 cos(4 pi x), x in 0..1 -- */

#define WINDOW_RECTANGULAR 0
#define WINDOW_HAMMING     1
#define WINDOW_BLACKMAN    2
#define WINDOW_ADAPTED     3 /* three-term, adapted to n samples (n above 3) */
#define WINDOW_HANN        4

/* Stores a0, a1, a2 in coef (when not NULL) and returns the power factor
   1 + (a1^2 + a2^2) / (2 a0^2); an unknown type is rectangular. */
USER_LIB_API double fSetWindowCoefficients(int type, int n, double* coef) USER_LIB_NOEXCEPT;
/* w((i + 0.5) / n); a0 + a1 + a2 outside 0..1. */
USER_LIB_API double fWindowValue(int n, const double* coef, double i) USER_LIB_NOEXCEPT;
/* First sidelobe level in dB: -42 (Hamming), -57 (2 to 4), else -13. */
USER_LIB_API double fWindowDepthDB(int type) USER_LIB_NOEXCEPT;

/* Time-stamped sample ring ------------------------------------------------ */

#define RTVEC_MAX_POINTS 500
#define RTVEC_MIN_POINTS 3
#define RTVEC_MAX_VALUES 16

/* Angle types of the values. */
#define RTVEC_PLAIN     0 /* a plain number */
#define RTVEC_ANGLE_360 1 /* an angle kept in 0..360 */
#define RTVEC_ANGLE_180 2 /* an angle kept in -180..180 */
#define RTVEC_ANGLE_270 3 /* an angle kept in -90..270 */

/* The 32-byte header of a ring; count points follow it, each of
   RTVEC_POINT_BYTES(width) bytes: a 32-bit millisecond time, a valid byte,
   three bytes of padding and width doubles. */
typedef struct rtvec_ring {
    int32_t bucket; /* bucket width in ms (50) */
    int32_t count;  /* points, 3 to 500 */
    int32_t width;  /* values a point, 1 to 16 */
    int32_t newest; /* index of the newest point */
    uint8_t types[RTVEC_MAX_VALUES];
} rtvec_ring;

#define RTVEC_POINT_BYTES(width)       (8 + 8 * (width))
#define RTVEC_RING_BYTES(count, width) (sizeof(rtvec_ring) + (size_t)(count)*RTVEC_POINT_BYTES(width))

struct rtvec_handle;
/* Called before each insert (time, values), jump (time 0, offsets) and
   lookup (time, output values), for instance to lock a shared ring. */
typedef void (*rtvec_before_fn)(const struct rtvec_handle* h, uint32_t time, const double* values);
/* Called after each of them. */
typedef void (*rtvec_after_fn)(void);

/* A process's binding of a ring and its callbacks (either may be NULL). */
typedef struct rtvec_handle {
    rtvec_ring* ring;
    rtvec_before_fn before;
    rtvec_after_fn after;
} rtvec_handle;

/* Lookup status bits. */
#define RTVEC_EMPTY 0x1 /* no point: all values 0 */
#define RTVEC_AHEAD 0x2 /* the time is at or after the newest point */
#define RTVEC_SHORT 0x4 /* fewer than four points: one point's values copied */

/* Clears a ring of count points (held to 3..500) of width values (held to
   1..16): bucket 50, newest 0, types and every point zeroed. The memory
   must hold RTVEC_RING_BYTES of the held count and width. */
USER_LIB_API void rtvecInitFirst(rtvec_ring* ring, int count, int width) USER_LIB_NOEXCEPT;
USER_LIB_API void rtvecAttach(rtvec_handle* h, rtvec_ring* ring, rtvec_before_fn before,
                              rtvec_after_fn after) USER_LIB_NOEXCEPT;
/* Stores width values at time t (ms): a time in the newest point's 50 ms
   bucket replaces it, a later one takes the next point (overwriting the
   oldest), an earlier one is dropped, and one more than 60 s from the
   newest point empties the ring first. */
USER_LIB_API void rtvecInsertPoint(const rtvec_handle* h, uint32_t t, const double* values) USER_LIB_NOEXCEPT;
/* Adds offsets[j] to value j of every valid point and brings angle values
   back into their range once. */
USER_LIB_API void rtvecJumpData(const rtvec_handle* h, const double* offsets) USER_LIB_NOEXCEPT;
/* Estimates the width values at time t from up to four points around it
   by local least-squares lines (angles unwrapped and wrapped back by their
   type); returns 0 or the RTVEC_ status bits. */
USER_LIB_API uint8_t rtvecLookupPoint(const rtvec_handle* h, uint32_t t, double* out) USER_LIB_NOEXCEPT;
/* The same lookup estimating only the first n values (n held to 0..width),
   for a caller polling a few values of a wide ring; out holds n values. */
USER_LIB_API uint8_t rtvecLookupFirst(const rtvec_handle* h, uint32_t t, double* out,
                                      int n) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_NUMERIC_HELPERS_H */
