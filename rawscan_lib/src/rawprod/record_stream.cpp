// The word record stream: 16-bit words moved into and out of 6144-byte
// records as one continuous stream, each record opening with a six-word
// block header whose word 0 is the record number. Two backends behind one
// table of operations: a caller's FILE and a caller's word buffer.
// Record numbers are written as their low 16 bits and compared so on
// reading, so that streams of more than 32767 records read back.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <sys/stat.h>

#include "detail/cpu_features.hpp"
#include "rawprod/record_stream.hpp"
#include "rawscan_io.h"
#include "zarn/layout.hpp"

namespace {

constexpr int kRecordWords = I16_RECORD_WORDS;
constexpr int kHeaderWords = I16_HEADER_WORDS;
constexpr int kMaxRun = 0x7FFF;
// Words that blocks of a ray may be copied past their end, in buffers that
// have the room.
constexpr int kSlack = 32;
// Blocks and runs of this length or more are expanded where they go.
constexpr int kLongCode = 64;
static_assert(sizeof(raw_prod_bhdr) == 2 * kHeaderWords);
// The records of the RAW product format.
static_assert(2 * kRecordWords == zarn::layout::kRawRecordBytes &&
              2 * kHeaderWords == zarn::layout::raw_prod_bhdr.kSize);

struct Ops {
    void (*set_bhdr)(void* state, const raw_prod_bhdr* bhdr);
    int (*read)(void* state, std::int16_t* words, int count);
    int (*write)(void* state, const std::int16_t* words, int count);
    int (*next_record)(void* state);
    int (*finish_record)(void* state);
    void (*release)(void* state);
    int (*is_empty)(const void* state);
    int (*getpos)(const void* state);
    // The reader's window on the current record (started when none is in
    // use, as a read starts it): the words left in it, 0 when no record
    // can be had; and the words of it used up.
    int (*window)(void* state, const std::int16_t** words);
    void (*consume)(void* state, int count);
    // The writer's window on the record under way: the words left in it
    // (0 when none is open), and the words of it written.
    int (*write_window)(void* state, std::int16_t** words);
    void (*commit)(void* state, int count);
};

std::uint16_t low16(int n) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned>(n) & 0xFFFFu);
}

struct FileState {
    std::FILE* file;
    std::int16_t bhdr[kHeaderWords] = {};
    bool dirty = false;
    std::int16_t record[kRecordWords] = {};
    int first;
    int count = 0;
    int pos = 0;

    FileState(std::FILE* f, int first_record) : file(f), first(first_record) {}

    bool flush() noexcept {
        if (!dirty) return true;
        if (std::fwrite(record, sizeof record, 1, file) != 1) return false;
        dirty = false;
        return true;
    }
};

struct BufState {
    std::int16_t* words;
    std::int16_t bhdr[kHeaderWords] = {};
    int records;
    int first;
    int index = 0;
    int pos = 0;

    BufState(std::int16_t* w, std::size_t size, int first_record)
        : words(w), records(static_cast<int>(std::min<std::size_t>(size / kRecordWords, INT32_MAX))),
          first(first_record) {}
    std::int16_t* current() const noexcept { return words + static_cast<std::size_t>(index) * kRecordWords; }
};

// Reading through a backend's window: the words of the current record,
// then of the records after it, until count or no record can be had.
template <int (*Window)(void*, const std::int16_t**), void (*Consume)(void*, int)>
int read_through(void* st, std::int16_t* words, int count) {
    int got = 0;
    while (got < count) {
        const std::int16_t* from = nullptr;
        const int avail = Window(st, &from);
        if (avail == 0) break;
        const int n = std::min(avail, count - got);
        std::memcpy(words + got, from, sizeof(std::int16_t) * static_cast<std::size_t>(n));
        Consume(st, n);
        got += n;
    }
    return got;
}

// File backend ----------------------------------------------------------------

void f_set_bhdr(void* st, const raw_prod_bhdr* b) {
    std::memcpy(static_cast<FileState*>(st)->bhdr, b, sizeof *b);
}

int f_write(void* st, const std::int16_t* words, int count) {
    auto* s = static_cast<FileState*>(st);
    int taken = 0;
    while (taken < count) {
        if (s->pos == 0) {
            if (!s->flush()) return taken;
            s->bhdr[0] = static_cast<std::int16_t>(low16(s->first + s->count));
            std::memcpy(s->record, s->bhdr, sizeof s->bhdr);
            s->pos = kHeaderWords;
        }
        const int n = std::min(kRecordWords - s->pos, count - taken);
        std::memcpy(s->record + s->pos, words + taken, sizeof(std::int16_t) * n);
        s->dirty = true;
        s->pos += n;
        taken += n;
        if (s->pos == kRecordWords) {
            s->pos = 0;
            ++s->count;
        }
    }
    return taken;
}

int f_window(void* st, const std::int16_t** words) {
    auto* s = static_cast<FileState*>(st);
    if (s->pos == 0) {
        if (std::fread(s->record, sizeof s->record, 1, s->file) != 1) return 0;
        if (static_cast<std::uint16_t>(s->record[0]) != low16(s->first + s->count)) return 0;
        s->pos = kHeaderWords;
    }
    *words = s->record + s->pos;
    return kRecordWords - s->pos;
}

void f_consume(void* st, int count) {
    auto* s = static_cast<FileState*>(st);
    s->pos += count;
    if (s->pos == kRecordWords) {
        s->pos = 0;
        ++s->count;
    }
}

int f_next_record(void* st) {
    auto* s = static_cast<FileState*>(st);
    if (s->pos == 0) return s->flush() ? 0 : -1;
    const int padded = kRecordWords - s->pos;
    if (s->dirty) {
        // A failed write keeps the position, so the record can be finished
        // again; only its unused tail has been zeroed.
        std::fill(s->record + s->pos, s->record + kRecordWords, std::int16_t{0});
        if (!s->flush()) return -1;
    }
    s->pos = 0;
    ++s->count;
    return padded;
}

// Release, end test and position of the two file backends (reading and
// writing), whose states count records the same way.
template <class State>
void file_release(void* st) {
    delete static_cast<State*>(st);
}

template <class State>
int file_is_empty(const void* st) {
    return std::feof(static_cast<const State*>(st)->file) != 0 ? 1 : 0;
}

template <class State>
int file_getpos(const void* st) {
    const auto* s = static_cast<const State*>(st);
    return s->first + s->count + (s->pos != 0 ? 1 : 0);
}

int f_write_window(void* st, std::int16_t** words) {
    auto* s = static_cast<FileState*>(st);
    if (s->pos == 0) return 0;
    *words = s->record + s->pos;
    return kRecordWords - s->pos;
}

void f_commit(void* st, int count) {
    auto* s = static_cast<FileState*>(st);
    s->dirty = true;
    s->pos += count;
    if (s->pos == kRecordWords) {
        s->pos = 0;
        ++s->count;
    }
}

constexpr Ops kFileOps{f_set_bhdr,
                       read_through<f_window, f_consume>,
                       f_write,
                       f_next_record,
                       f_next_record,
                       file_release<FileState>,
                       file_is_empty<FileState>,
                       file_getpos<FileState>,
                       f_window,
                       f_consume,
                       f_write_window,
                       f_commit};

// Reader of a regular file ------------------------------------------------------

// Records read many at a time into a buffer of the stream's own: fewer
// calls into the system than one a record. Reading only.
struct ReaderState {
    static constexpr int kRecords = 21; // about 128 KiB a read
    std::FILE* file;
    int first;
    int count = 0; // records used up
    int pos = 0;   // in the current record
    int at = 0;    // the current record in the buffer
    int have = 0;  // records in the buffer
    std::int16_t records[kRecords][kRecordWords];

    ReaderState(std::FILE* f, int first_record) : file(f), first(first_record) {}
};

void r_set_bhdr(void*, const raw_prod_bhdr*) {}

int r_write(void*, const std::int16_t*, int) {
    return 0;
}

int r_window(void* st, const std::int16_t** words) {
    auto* s = static_cast<ReaderState*>(st);
    if (s->pos == 0) {
        if (s->at == s->have) {
            s->at = 0;
            s->have = static_cast<int>(
                std::fread(s->records, sizeof s->records[0], ReaderState::kRecords, s->file));
            if (s->have == 0) return 0;
        }
        // A record out of order is used up, as a read of it one at a time
        // would: the next call looks at the one after it.
        if (static_cast<std::uint16_t>(s->records[s->at][0]) != low16(s->first + s->count)) {
            ++s->at;
            return 0;
        }
        s->pos = kHeaderWords;
    }
    *words = s->records[s->at] + s->pos;
    return kRecordWords - s->pos;
}

void r_consume(void* st, int count) {
    auto* s = static_cast<ReaderState*>(st);
    s->pos += count;
    if (s->pos == kRecordWords) {
        s->pos = 0;
        ++s->count;
        ++s->at;
    }
}

int r_next_record(void* st) {
    auto* s = static_cast<ReaderState*>(st);
    if (s->pos == 0) return 0;
    const int skipped = kRecordWords - s->pos;
    s->pos = 0;
    ++s->count;
    ++s->at;
    return skipped;
}

void r_release(void* st) {
    delete static_cast<ReaderState*>(st);
}

int r_is_empty(const void* st) {
    const auto* s = static_cast<const ReaderState*>(st);
    return s->at == s->have && std::feof(s->file) != 0 ? 1 : 0;
}

int r_getpos(const void* st) {
    const auto* s = static_cast<const ReaderState*>(st);
    return s->first + s->count + (s->pos != 0 ? 1 : 0);
}

int r_write_window(void*, std::int16_t**) {
    return 0;
}

constexpr Ops kReaderOps{r_set_bhdr,     read_through<r_window, r_consume>,
                         r_write,        r_next_record,
                         r_next_record,  r_release,
                         r_is_empty,     r_getpos,
                         r_window,       r_consume,
                         r_write_window, r_consume};

// Writer of many records a call -------------------------------------------------

// Records gathered in the caller's buffer and handed to the file many at
// a time (fewer, larger writes: a write into a file costs the system
// about as much for one record as for many, and large writes let it keep
// the file in larger pieces), and whatever is gathered when a record is
// finished. Writing only.
struct WriterState {
    std::FILE* file;
    std::int16_t (*records)[kRecordWords];
    int room; // records the buffer holds
    std::int16_t bhdr[kHeaderWords] = {};
    int first;
    int count = 0; // records completed
    int pos = 0;   // in the current record
    int at = 0;    // completed records in the buffer

    WriterState(std::FILE* f, int first_record, std::int16_t* buffer, int records_room)
        : file(f), records(reinterpret_cast<std::int16_t (*)[kRecordWords]>(buffer)), room(records_room),
          first(first_record) {}

    bool flush() noexcept {
        if (at == 0) return true;
        if (std::fwrite(records, sizeof records[0], static_cast<std::size_t>(at), file) !=
            static_cast<std::size_t>(at))
            return false;
        at = 0;
        return true;
    }
    // The record under way done.
    void complete() noexcept {
        pos = 0;
        ++count;
        ++at;
    }
    // A record opened when none is: false when the buffer is full and
    // cannot be written.
    bool open() noexcept {
        if (pos != 0) return true;
        if (at == room && !flush()) return false;
        bhdr[0] = static_cast<std::int16_t>(low16(first + count));
        std::memcpy(records[at], bhdr, sizeof bhdr);
        pos = kHeaderWords;
        return true;
    }
};

void w_set_bhdr(void* st, const raw_prod_bhdr* b) {
    std::memcpy(static_cast<WriterState*>(st)->bhdr, b, sizeof *b);
}

int w_read(void*, std::int16_t*, int) {
    return 0;
}

int w_write(void* st, const std::int16_t* words, int count) {
    auto* s = static_cast<WriterState*>(st);
    int taken = 0;
    while (taken < count) {
        if (!s->open()) return taken;
        const int n = std::min(kRecordWords - s->pos, count - taken);
        std::memcpy(s->records[s->at] + s->pos, words + taken, sizeof(std::int16_t) * n);
        s->pos += n;
        taken += n;
        if (s->pos == kRecordWords) s->complete();
    }
    return taken;
}

// The record under way padded with zeros, and everything gathered written.
int w_next_record(void* st) {
    auto* s = static_cast<WriterState*>(st);
    int padded = 0;
    if (s->pos != 0) {
        padded = kRecordWords - s->pos;
        std::fill(s->records[s->at] + s->pos, s->records[s->at] + kRecordWords, std::int16_t{0});
        s->complete();
    }
    return s->flush() ? padded : -1;
}

int w_window(void*, const std::int16_t**) {
    return 0;
}

void w_consume(void*, int) {}

// The record under way, opened when none is (as writing opens it).
int w_write_window(void* st, std::int16_t** words) {
    auto* s = static_cast<WriterState*>(st);
    if (!s->open()) return 0;
    *words = s->records[s->at] + s->pos;
    return kRecordWords - s->pos;
}

void w_commit(void* st, int count) {
    auto* s = static_cast<WriterState*>(st);
    s->pos += count;
    if (s->pos == kRecordWords) s->complete();
}

constexpr Ops kWriterOps{w_set_bhdr,
                         w_read,
                         w_write,
                         w_next_record,
                         w_next_record,
                         file_release<WriterState>,
                         file_is_empty<WriterState>,
                         file_getpos<WriterState>,
                         w_window,
                         w_consume,
                         w_write_window,
                         w_commit};

// Buffer backend --------------------------------------------------------------

void b_set_bhdr(void* st, const raw_prod_bhdr* b) {
    std::memcpy(static_cast<BufState*>(st)->bhdr, b, sizeof *b);
}

int b_write(void* st, const std::int16_t* words, int count) {
    auto* s = static_cast<BufState*>(st);
    int taken = 0;
    while (taken < count) {
        if (s->pos == 0) {
            if (s->index >= s->records) return taken;
            s->bhdr[0] = static_cast<std::int16_t>(low16(s->first + s->index));
            std::memcpy(s->current(), s->bhdr, sizeof s->bhdr);
            s->pos = kHeaderWords;
        }
        const int n = std::min(kRecordWords - s->pos, count - taken);
        std::memcpy(s->current() + s->pos, words + taken, sizeof(std::int16_t) * n);
        s->pos += n;
        taken += n;
        if (s->pos == kRecordWords) {
            s->pos = 0;
            ++s->index;
        }
    }
    return taken;
}

int b_window(void* st, const std::int16_t** words) {
    auto* s = static_cast<BufState*>(st);
    if (s->pos == 0) {
        if (s->index >= s->records) return 0;
        if (static_cast<std::uint16_t>(s->current()[0]) != low16(s->first + s->index)) return 0;
        s->pos = kHeaderWords;
    }
    *words = s->current() + s->pos;
    return kRecordWords - s->pos;
}

void b_consume(void* st, int count) {
    auto* s = static_cast<BufState*>(st);
    s->pos += count;
    if (s->pos == kRecordWords) {
        s->pos = 0;
        ++s->index;
    }
}

int b_next_record(void* st) {
    auto* s = static_cast<BufState*>(st);
    if (s->pos == 0) return 0;
    const int skipped = kRecordWords - s->pos;
    s->pos = 0;
    ++s->index;
    return skipped;
}

void b_release(void* st) {
    delete static_cast<BufState*>(st);
}

int b_is_empty(const void* st) {
    const auto* s = static_cast<const BufState*>(st);
    return s->index >= s->records ? 1 : 0;
}

int b_getpos(const void* st) {
    const auto* s = static_cast<const BufState*>(st);
    return s->first + s->index + (s->pos != 0 ? 1 : 0);
}

int b_write_window(void* st, std::int16_t** words) {
    auto* s = static_cast<BufState*>(st);
    if (s->pos == 0) return 0;
    *words = s->current() + s->pos;
    return kRecordWords - s->pos;
}

constexpr Ops kBufOps{b_set_bhdr,     read_through<b_window, b_consume>,
                      b_write,        b_next_record,
                      b_next_record,  b_release,
                      b_is_empty,     b_getpos,
                      b_window,       b_consume,
                      b_write_window, b_consume};

// Packing ---------------------------------------------------------------------

// True when a run of three zeros starts at j.
inline bool zero_run_at(const std::int16_t* w, int j, int n) noexcept {
    return j + 2 < n && w[j] == 0 && w[j + 1] == 0 && w[j + 2] == 0;
}

#if defined(__SSE2__)
constexpr int kScanWords = 32;
// True when one of the 32 words at p is 0.
inline bool any_zero(const std::int16_t* p) noexcept {
    const __m128i z = _mm_setzero_si128();
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(at(0), z), _mm_cmpeq_epi16(at(8), z)),
                                   _mm_or_si128(_mm_cmpeq_epi16(at(16), z), _mm_cmpeq_epi16(at(24), z)));
    return _mm_movemask_epi8(m) != 0;
}
// True when all 32 words at p are 0.
inline bool all_zero(const std::int16_t* p) noexcept {
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(8)), _mm_or_si128(at(16), at(24)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
// Bit k set when word k of the 16 at p is 0.
inline std::uint32_t zero_bits(const std::int16_t* p) noexcept {
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), z);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), z);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
#else
constexpr int kScanWords = 16;
// Bit 15 of a 16-bit lane of the result is set for every zero word of the
// four at p (and may be for a word above a zero one; never without one).
inline std::uint64_t zero_lanes(const std::int16_t* p) noexcept {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return (x - 0x0001000100010001ull) & ~x;
}
// True when one of the 16 words at p may be 0.
inline bool any_zero(const std::int16_t* p) noexcept {
    return ((zero_lanes(p) | zero_lanes(p + 4) | zero_lanes(p + 8) | zero_lanes(p + 12)) &
            0x8000800080008000ull) != 0;
}
// True when all 16 words at p are 0.
inline bool all_zero(const std::int16_t* p) noexcept {
    std::uint64_t x[4];
    std::memcpy(x, p, sizeof x);
    return (x[0] | x[1] | x[2] | x[3]) == 0;
}
#endif

// The end of the zero run from j: the first non-zero word or limit.
int zero_run_end(const std::int16_t* w, int j, int limit) noexcept {
    while (j + kScanWords <= limit && all_zero(w + j)) j += kScanWords;
#if defined(__SSE2__)
    for (; j + 16 <= limit; j += 16)
        if (const std::uint32_t nonzero = ~zero_bits(w + j) & 0xFFFF; nonzero != 0)
            return j + std::countr_zero(nonzero);
#endif
    while (j < limit && w[j] == 0) ++j;
    return j;
}

// The end of the literal block that starts at i: the first place from i + 1
// where a zero run starts, the end of the data, or i + 32767. Dense data
// are scanned many words at a time.
int literal_end(const std::int16_t* w, int i, int n) noexcept {
    const int limit = std::min(n, i + kMaxRun);
    int j = i + 1;
    while (j < limit) {
        if (j + kScanWords <= limit && !any_zero(w + j)) {
            j += kScanWords;
            continue;
        }
#if defined(__SSE2__)
        // Where zeros are many, the run starts of 16 places at once from
        // the zero bits of the 18 words they need.
        if (j + 32 <= n) {
            const std::uint32_t z = zero_bits(w + j) | zero_bits(w + j + 16) << 16;
            if (const std::uint32_t starts = z & z >> 1 & z >> 2 & 0xFFFF; starts != 0)
                return std::min(limit, j + std::countr_zero(starts));
            j += 16;
            continue;
        }
#endif
        if (w[j] == 0 && zero_run_at(w, j, n)) return j;
        ++j;
    }
    return limit;
}

// Zero bits of up to 64 words from at: bit k set when word at + k (below n)
// is 0.
inline std::uint64_t zero_mask(const std::int16_t* w, int at, int n) noexcept {
    std::uint64_t m = 0;
    int k = 0;
    const int end = std::min(n - at, 64);
#if defined(__SSE2__)
    if (end == 64)
        return std::uint64_t{zero_bits(w + at)} | std::uint64_t{zero_bits(w + at + 16)} << 16 |
               std::uint64_t{zero_bits(w + at + 32)} << 32 | std::uint64_t{zero_bits(w + at + 48)} << 48;
    for (; k + 16 <= end; k += 16) m |= std::uint64_t{zero_bits(w + at + k)} << k;
#endif
    for (; k < end; ++k) m |= std::uint64_t{w[at + k] == 0} << k;
    return m;
}

// Zero bits of every 64 words of the n at w, block by block.
void zero_masks_sse2(const std::int16_t* w, int n, std::uint64_t* masks) noexcept {
    for (int at = 0; at < n; at += 64) *masks++ = zero_mask(w, at, n);
}

#if defined(__SSE2__)
// The same from AVX-512 compares, 32 words each; the last block's words
// loaded under a mask, nothing read past n.
__attribute__((target("avx512f,avx512bw"))) void zero_masks_avx512(const std::int16_t* w, int n,
                                                                   std::uint64_t* masks) noexcept {
    const __m512i zero = _mm512_setzero_si512();
    int at = 0;
    for (; at + 64 <= n; at += 64) {
        const std::uint64_t low = _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(w + at), zero);
        const std::uint64_t high = _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(w + at + 32), zero);
        *masks++ = low | high << 32;
    }
    if (at < n) {
        const int left = n - at; // 1 to 63
        const __mmask32 first = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1;
        const __mmask32 second = left > 32 ? (__mmask32{1} << (left - 32)) - 1 : 0;
        const std::uint64_t low =
            _mm512_mask_cmpeq_epi16_mask(first, _mm512_maskz_loadu_epi16(first, w + at), zero);
        const std::uint64_t high =
            _mm512_mask_cmpeq_epi16_mask(second, _mm512_maskz_loadu_epi16(second, w + at + 32), zero);
        *masks = low | high << 32;
    }
}
#endif

// The same from AVX2 compares of the words packed to bytes (a word that
// is not 0 packs, saturated, to a byte that is not 0), 64 words a step;
// the last block's as above.
__attribute__((target("avx2"))) void zero_masks_avx2(const std::int16_t* w, int n,
                                                     std::uint64_t* masks) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const auto* v = reinterpret_cast<const __m256i*>(w);
    int k = 0;
    for (; k + 64 <= n; k += 64, v += 4) {
        // packs keeps the 128-bit lanes: the quarters put back in order.
        const __m256i low = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)), 0xD8);
        const __m256i high = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)), 0xD8);
        const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)));
        const auto high_bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)));
        *masks++ = std::uint64_t{low_bits} | std::uint64_t{high_bits} << 32;
    }
    if (k < n) *masks = zero_mask(w, k, n);
}

zarn::rawscan::detail::ScanKernel best_scan_kernel() noexcept {
    using zarn::rawscan::detail::ScanKernel;
    using zarn::rawscan::detail::why_not;
    static const ScanKernel best = why_not(ScanKernel::kAvx512) == nullptr ? ScanKernel::kAvx512
                                   : why_not(ScanKernel::kAvx2) == nullptr ? ScanKernel::kAvx2
                                                                           : ScanKernel::kWords;
    return best;
}

// Where scattered zeros make short zero runs between short literal
// blocks: the pairs of a zero run of 2 to kSlack words and a literal block
// shorter than kLongCode, from the codes at q (at most q_last, which has
// 2 + kLongCode words from it) into to with fixed copies past their ends,
// while their words end at most at end (kSlack words of room past it).
// The copies of a pair end no further than kSlack words past its words:
// one check of where they end besides its two codes. q and to are left at
// the first pair not so expanded.
// The codes after the pair at q: its literal code as it is, a word
// count above PKCODE_NZBIT, scaled and biased in one step; that step is
// what each pair waits on.
inline const std::int16_t* next_pair(const std::int16_t* q, std::uintptr_t literal) noexcept {
    return reinterpret_cast<const std::int16_t*>(reinterpret_cast<std::uintptr_t>(q) + 2 * literal -
                                                 2 * (PKCODE_NZBIT - 2));
}

void expand_pairs_sse2(const std::int16_t*& q_at, const std::int16_t* q_last, std::int16_t*& to_at,
                       const std::int16_t* end) noexcept {
    const std::int16_t* q = q_at;
    std::int16_t* to = to_at;
    do {
        const unsigned zero = static_cast<std::uint16_t>(q[0]);
        const unsigned literal = static_cast<std::uint16_t>(q[1]);
        const unsigned n = literal - unsigned{PKCODE_NZBIT};
        if ((zero - 2 > kSlack - 2) | (n >= kLongCode) || to + zero + n > end) break;
        // Such runs are mostly of a few words.
        std::memset(to, 0, kSlack);
        if (zero > kSlack / 2) std::memset(to + kSlack / 2, 0, kSlack);
        to += zero;
        std::memcpy(to, q + 2, 2 * kSlack);
        if (n > kSlack) std::memcpy(to + kSlack, q + 2 + kSlack, 2 * kSlack);
        to += n;
        q = next_pair(q, literal);
    } while (q <= q_last);
    q_at = q;
    to_at = to;
}

#if defined(__SSE2__)
#define ZARN_AVX2 __attribute__((target("avx2")))
ZARN_AVX2 inline __m256i load32(const std::int16_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZARN_AVX2 inline void store32(std::int16_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The same in AVX2's copies of 16 words: half the instructions a pair.
ZARN_AVX2 void expand_pairs_avx2(const std::int16_t*& q_at, const std::int16_t* q_last, std::int16_t*& to_at,
                                 const std::int16_t* end) noexcept {
    const std::int16_t* q = q_at;
    std::int16_t* to = to_at;
    const __m256i zeros = _mm256_setzero_si256();
    do {
        const unsigned zero = static_cast<std::uint16_t>(q[0]);
        const unsigned literal = static_cast<std::uint16_t>(q[1]);
        const unsigned n = literal - unsigned{PKCODE_NZBIT};
        if ((zero - 2 > kSlack - 2) | (n >= kLongCode) || to + zero + n > end) break;
        store32(to, zeros);
        if (zero > kSlack / 2) store32(to + kSlack / 2, zeros);
        to += zero;
        const __m256i a = load32(q + 2), b = load32(q + 18);
        store32(to, a);
        store32(to + 16, b);
        if (n > kSlack) {
            const __m256i c = load32(q + 34), d = load32(q + 50);
            store32(to + 32, c);
            store32(to + 48, d);
        }
        to += n;
        q = next_pair(q, literal);
    } while (q <= q_last);
    q_at = q;
    to_at = to;
}
#undef ZARN_AVX2
#endif

// The processor's word on AVX2 asked at each call: a load and a test, where
// a guarded static cost a ray of long codes more than its expansion.
inline zarn::rawscan::detail::UnpackKernel best_unpack_kernel() noexcept {
    using zarn::rawscan::detail::UnpackKernel;
#if defined(__SSE2__)
    return __builtin_cpu_supports("avx2") != 0 ? UnpackKernel::kAvx2 : UnpackKernel::kWords;
#else
    return UnpackKernel::kWords;
#endif
}

// The longest ray packed from bit masks of its words, in one piece (a RAW
// ray has at most 8174 words); a longer one is scanned as above, its zero
// runs and literal blocks cut at 32767 words.
constexpr int kMaskedWords = 8176;

} // namespace

struct i16stream {
    void* state;
    const Ops* ops;
};

namespace {

i16stream* make_stream(void* state, const Ops* ops) noexcept {
    auto* s = new (std::nothrow) i16stream{state, ops};
    if (s == nullptr) ops->release(state);
    return s;
}

// Words of the stream as the reader's window shows them, record by record.
class Cursor {
public:
    explicit Cursor(i16stream* s) noexcept : s_(s) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() {
        if (used_ != 0) s_->ops->consume(s_->state, used_);
    }

    bool word(std::int16_t& w) noexcept {
        if (used_ == avail_ && !refill()) return false;
        w = p_[used_++];
        return true;
    }
    // Expands the codes of a packed ray that the window holds, with their
    // words and kSlack more, into stage from *produced, while they stay
    // below limit (stage has kSlack words of room past it) and shorter
    // than kLongCode: short blocks are written kSlack words at a time, past
    // their end. True when the ray ended here (at its end code, or at a
    // code that would pass max, read); false at a code left for the
    // caller.
    bool expand(zarn::rawscan::detail::UnpackKernel kernel, std::int16_t* stage, int* produced, int max,
                int limit) noexcept {
        const std::int16_t* p = p_;
        int used = used_;
        const int avail = avail_;
        int done = *produced;
        bool ended = false;
        const int safe_used = avail - (2 + kLongCode);
        while (used < avail) {
            // The first pair's codes looked at here: where codes are long,
            // no call.
            if (used <= safe_used && static_cast<std::uint16_t>(p[used] - 2) <= kSlack - 2 &&
                static_cast<std::uint16_t>(p[used + 1] - PKCODE_NZBIT) < kLongCode) {
                const std::int16_t* q = p + used;
                std::int16_t* to = stage + done;
                const std::int16_t* const end = stage + std::min(max, limit - kSlack);
#if defined(__SSE2__)
                if (kernel == zarn::rawscan::detail::UnpackKernel::kAvx2)
                    expand_pairs_avx2(q, p + safe_used, to, end);
                else
#endif
                    expand_pairs_sse2(q, p + safe_used, to, end);
                used = static_cast<int>(q - p);
                done = static_cast<int>(to - stage);
            }
            if (used >= avail) break;
            const auto code = static_cast<std::uint16_t>(p[used]);
            const int n = code & 0x7FFF;
            if (code == PKCODE_END || done + n > max) {
                ++used;
                ended = true;
                break;
            }
            if (n >= kLongCode || done + n + kSlack > limit) break;
            // n < kLongCode = 2 * kSlack: one or two fixed copies.
            static_assert(kLongCode == 2 * kSlack);
            std::int16_t* to = stage + done;
            if ((code & PKCODE_NZBIT) != 0) {
                if (used + 1 + n + kSlack > avail) break;
                const std::int16_t* from = p + used + 1;
                std::memcpy(to, from, 2 * kSlack);
                if (n > kSlack) std::memcpy(to + kSlack, from + kSlack, 2 * kSlack);
                used += 1 + n;
            } else {
                std::memset(to, 0, 2 * kSlack);
                if (n > kSlack) std::memset(to + kSlack, 0, 2 * kSlack);
                used += 1;
            }
            done += n;
        }
        used_ = used;
        *produced = done;
        return ended;
    }
    // Copies (out not null) or drops up to n words; the number moved.
    int take(std::int16_t* out, int n) noexcept {
        int done = 0;
        while (done < n) {
            if (used_ == avail_ && !refill()) break;
            const int k = std::min(n - done, avail_ - used_);
            if (out != nullptr)
                std::memcpy(out + done, p_ + used_, sizeof(std::int16_t) * static_cast<std::size_t>(k));
            used_ += k;
            done += k;
        }
        return done;
    }

private:
    bool refill() noexcept {
        if (used_ != 0) s_->ops->consume(s_->state, used_);
        used_ = 0;
        avail_ = s_->ops->window(s_->state, &p_);
        return avail_ > 0;
    }

    i16stream* s_;
    const std::int16_t* p_ = nullptr;
    int avail_ = 0;
    int used_ = 0;
};

// Codes and short blocks of a packed ray gathered into few writes; long
// literal blocks go to the stream straight from the caller's words.
class Packer {
public:
    explicit Packer(i16stream* s) noexcept : s_(s) {}
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    void code(int c) noexcept {
        if (used_ == kSize) flush();
        buf_[used_++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(c));
    }
    void block(const std::int16_t* w, int n) noexcept {
        if (n > kSize - used_) {
            flush();
            if (n >= kDirect) {
                put(w, n);
                return;
            }
        }
        std::memcpy(buf_ + used_, w, sizeof(std::int16_t) * static_cast<std::size_t>(n));
        used_ += n;
    }
    // True when the stream took every word.
    bool finish() noexcept {
        flush();
        return ok_;
    }

private:
    static constexpr int kSize = 512;
    static constexpr int kDirect = 64;

    void put(const std::int16_t* w, int n) noexcept {
        if (ok_ && n > 0) ok_ = s_->ops->write(s_->state, w, n) == n;
    }
    void flush() noexcept {
        put(buf_, used_);
        used_ = 0;
    }

    i16stream* s_;
    std::int16_t buf_[kSize];
    int used_ = 0;
    bool ok_ = true;
};

// Copies n words from `from` to `to`; with Slack, where 32 words may be
// read at from and written at to, short blocks (most of those of
// scattered zeros) take two fixed copies of 32 words and no branch on
// their length.
template <bool Slack>
inline void copy_words(std::int16_t* to, const std::int16_t* from, int n) noexcept {
    if (Slack && n <= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + 16, from + 16, 32);
        return;
    }
    std::memcpy(to, from, sizeof(std::int16_t) * static_cast<std::size_t>(n));
}

// The set bits of x: without the instruction for it, in a few steps on the
// word rather than a call.
inline int bit_count(std::uint64_t x) noexcept {
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

// The zero runs of blocks [0, blocks) from their zero masks (zero past
// the last): runs[b] with a bit for each place in a run (three zeros or
// more), bounds[b] with one where a run begins or ends.
void run_bounds(const std::uint64_t* zeros_of, int blocks, std::uint64_t* bounds,
                std::uint64_t* runs) noexcept {
    std::uint64_t s_prev = 0, r_prev = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::uint64_t z = zeros_of[b], z_next = zeros_of[b + 1];
        // Starts of three zeros, the places of zero runs, their boundaries.
        const std::uint64_t starts = z & (z >> 1 | z_next << 63) & (z >> 2 | z_next << 62);
        const std::uint64_t r = starts | starts << 1 | s_prev >> 63 | starts << 2 | s_prev >> 62;
        bounds[b] = r ^ (r << 1 | r_prev >> 63);
        runs[b] = r;
        s_prev = starts, r_prev = r;
    }
}

#if defined(__SSE2__)
// The same four blocks a step in AVX2's 64-bit lanes (the arrays have
// room for a step past blocks, and zeros_of zero masks there); each
// lane's block before it is the lane below, or the last of the step
// before.
__attribute__((target("avx2"))) void run_bounds_avx2(const std::uint64_t* zeros_of, int blocks,
                                                     std::uint64_t* bounds, std::uint64_t* runs) noexcept {
    __m256i s_prev = _mm256_setzero_si256(), r_prev = _mm256_setzero_si256();
    for (int b = 0; b < blocks; b += 4) {
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zeros_of + b));
        const __m256i z_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zeros_of + b + 1));
        const __m256i starts = _mm256_and_si256(
            z, _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(z, 1), _mm256_slli_epi64(z_next, 63)),
                                _mm256_or_si256(_mm256_srli_epi64(z, 2), _mm256_slli_epi64(z_next, 62))));
        // The starts of each lane's block before: lanes up by one, the
        // lowest from the step before.
        const __m256i s_before = _mm256_blend_epi32(_mm256_permute4x64_epi64(starts, 0x90), s_prev, 0x03);
        const __m256i r = _mm256_or_si256(
            _mm256_or_si256(starts, _mm256_slli_epi64(starts, 1)),
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi64(s_before, 63), _mm256_slli_epi64(starts, 2)),
                            _mm256_srli_epi64(s_before, 62)));
        const __m256i r_before = _mm256_blend_epi32(_mm256_permute4x64_epi64(r, 0x90), r_prev, 0x03);
        const __m256i bound =
            _mm256_xor_si256(r, _mm256_or_si256(_mm256_slli_epi64(r, 1), _mm256_srli_epi64(r_before, 63)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bounds + b), bound);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(runs + b), r);
        // The last lane's, in the lowest lane for the next step.
        s_prev = _mm256_permute4x64_epi64(starts, 0xFF);
        r_prev = _mm256_permute4x64_epi64(r, 0xFF);
    }
}
#endif

// Packs the n <= kMaskedWords words at w into out, which has room for
// n + 2 words (a packed ray has at most n + 2); the words written, and no
// word past them is touched. A zero run is a place of three zero words or
// more up to the next non-zero word; zero runs and literal blocks
// alternate, so the tokens are the places between the boundaries of the
// zero runs, which masks of 64 places give: a bit per word, no scan word
// by word. The masks of all blocks come first: short literal blocks are
// copied whole, 32 words, where the words after them, their literal
// words at least, overwrite what is copied past their end.
int pack_into(zarn::rawscan::detail::ScanKernel kernel, const std::int16_t* w, int n,
              std::int16_t* out) noexcept {
    // Four blocks more than a ray has, zero masks in them: room for the
    // AVX2 steps of four blocks.
    constexpr int kBlocks = (kMaskedWords + 63) / 64 + 4;
    std::uint64_t bounds[kBlocks], runs[kBlocks];
    const int blocks = (n + 63) / 64;
    std::uint64_t zeros_of[kBlocks];
    zarn::rawscan::detail::zero_masks(kernel, w, n, zeros_of);
    std::fill(zeros_of + blocks, zeros_of + blocks + 4, std::uint64_t{0});
#if defined(__SSE2__)
    if (kernel != zarn::rawscan::detail::ScanKernel::kWords)
        run_bounds_avx2(zeros_of, blocks, bounds, runs);
    else
#endif
        run_bounds(zeros_of, blocks, bounds, runs);
    if (blocks == 0) {
        out[0] = static_cast<std::int16_t>(PKCODE_END);
        return 1;
    }
    bool zeros = (runs[0] & 1) != 0;
    bounds[0] &= ~std::uint64_t{1}; // the first token begins at 0
    // A place past n is never in a run, so a boundary there is the end of
    // the last run at n itself.
    const std::uint64_t last = n % 64 != 0 ? (std::uint64_t{1} << (n % 64)) - 1 : ~std::uint64_t{0};
    bounds[blocks - 1] &= last;
    // The blocks before `slack` end no short literal block closer than 32
    // words to the end of the packed ray (the literal words of the blocks
    // after them and the end code) or to the end of w.
    int slack = std::min(blocks, (n - 32) / 64);
    for (int b = blocks - 1, after = 1; b >= 0; --b) {
        if (after >= 32) {
            slack = std::min(slack, b + 1);
            break;
        }
        after += bit_count(~runs[b] & (b == blocks - 1 ? last : ~std::uint64_t{0}));
        if (b == 0) slack = 0;
    }
    // Places as 64-bit numbers and the output as a pointer: no widening
    // of an index at each token.
    std::int16_t* o = out;
    std::size_t begin = 0;
    const auto literal = [&]<bool Slack>(std::size_t end) {
        const std::size_t len = end - begin;
        *o = static_cast<std::int16_t>(static_cast<std::uint16_t>(PKCODE_NZBIT + len));
        copy_words<Slack>(o + 1, w + begin, static_cast<int>(len));
        o += 1 + len;
        begin = end;
    };
    const auto zero_run = [&](std::size_t end) {
        *o++ = static_cast<std::int16_t>(end - begin);
        begin = end;
    };
    // The boundaries of a block alternate: a zero run ends at one, a
    // literal block at the next.
    const auto emit = [&]<bool Slack>(int b) {
        std::uint64_t bound = bounds[b];
        const std::size_t base = 64 * static_cast<std::size_t>(b);
        const auto next = [&] {
            const std::size_t end = base + static_cast<unsigned>(std::countr_zero(bound));
            bound &= bound - 1;
            return end;
        };
        if (zeros && bound != 0) {
            zero_run(next());
            zeros = false;
        }
        while (bound != 0) {
            literal.template operator()<Slack>(next());
            if (bound == 0) {
                zeros = true;
                break;
            }
            zero_run(next());
        }
    };
    int b = 0;
    for (; b < slack; ++b) emit.template operator()<true>(b);
    for (; b < blocks; ++b) emit.template operator()<false>(b);
    const auto last_end = static_cast<std::size_t>(n);
    if (begin < last_end) {
        if (zeros)
            zero_run(last_end);
        else
            literal.template operator()<false>(last_end);
    }
    *o++ = static_cast<std::int16_t>(PKCODE_END);
    return static_cast<int>(o - out);
}

} // namespace

extern "C" {

i16stream* i16stream_new_frecord(std::FILE* file, int first_record) noexcept {
    auto* st = new (std::nothrow) FileState(file, first_record);
    return st != nullptr ? make_stream(st, &kFileOps) : nullptr;
}

i16stream* i16stream_new_bufrecord(std::int16_t* words, std::size_t size, int first_record) noexcept {
    auto* st = new (std::nothrow) BufState(words, words != nullptr ? size : 0, first_record);
    return st != nullptr ? make_stream(st, &kBufOps) : nullptr;
}

void i16stream_delete(i16stream* s) noexcept {
    if (s == nullptr) return;
    s->ops->release(s->state);
    delete s;
}

void i16stream_set_bhdr(i16stream* s, const raw_prod_bhdr* bhdr) noexcept {
    if (s != nullptr && bhdr != nullptr) s->ops->set_bhdr(s->state, bhdr);
}

int i16stream_write(i16stream* s, const std::int16_t* words, int count) noexcept {
    if (s == nullptr || words == nullptr || count <= 0) return 0;
    return s->ops->write(s->state, words, count);
}

int i16stream_read(i16stream* s, std::int16_t* words, int count) noexcept {
    if (s == nullptr || words == nullptr || count <= 0) return 0;
    return s->ops->read(s->state, words, count);
}

int i16stream_next_record(i16stream* s) noexcept {
    return s != nullptr ? s->ops->next_record(s->state) : 0;
}

int i16stream_finish_record(i16stream* s) noexcept {
    return s != nullptr ? s->ops->finish_record(s->state) : 0;
}

int i16stream_getpos(const i16stream* s) noexcept {
    return s != nullptr ? s->ops->getpos(s->state) : 0;
}

int i16stream_is_empty(const i16stream* s) noexcept {
    return s != nullptr ? s->ops->is_empty(s->state) : 1;
}

int i16stream_pack(i16stream* s, const std::int16_t* w, int n) noexcept {
    return zarn::rawscan::detail::pack_with(best_scan_kernel(), s, w, n);
}

int i16stream_unpack(i16stream* s, std::int16_t* out, int max) noexcept {
    return zarn::rawscan::detail::unpack_with(best_unpack_kernel(), s, out, max, false);
}

} // extern "C"

namespace zarn::rawscan::detail {

static_assert(kUnpackSlack == kSlack);

namespace {

int unpack_staged(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max) noexcept {
    if (s == nullptr) return 0;
    if (out == nullptr || max < 0) max = 0;
    Cursor in(s);
    // Short blocks and runs are expanded into a buffer of their own first,
    // where they are written whatever their length, and copied out in one
    // piece; long ones (of dense rays, long gaps) go straight into out, as
    // do the codes a record's end cuts and what would pass the buffer,
    // after the buffer's words. The buffer holds out[base, produced).
    constexpr int kStage = 8192;
    std::int16_t stage[kStage + kSlack];
    int produced = 0, base = 0;
    const auto flush = [&] {
        if (produced > base)
            std::memcpy(out + base, stage, sizeof(std::int16_t) * static_cast<std::size_t>(produced - base));
        base = produced;
    };
    for (;;) {
        int staged = produced - base;
        const bool ended = in.expand(kernel, stage, &staged, max - base, kStage);
        produced = base + staged;
        if (ended) break;
        std::int16_t word;
        if (!in.word(word)) break;
        const auto code = static_cast<std::uint16_t>(word);
        if (code == PKCODE_END) break;
        const int n = code & 0x7FFF;
        // A code that does not fit ends the call; its words stay unread.
        if (produced + n > max) break;
        const bool direct = n >= kLongCode || produced - base + n + kSlack > kStage;
        if (direct) flush();
        std::int16_t* to = direct ? out + produced : stage + (produced - base);
        int got = n;
        if ((code & PKCODE_NZBIT) != 0)
            got = in.take(to, n);
        else
            std::fill(to, to + n, std::int16_t{0});
        produced += got;
        if (direct) base = produced;
        if (got != n) break;
    }
    flush();
    return produced;
}

int unpack_direct(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max) noexcept {
    if (s == nullptr) return 0;
    if (out == nullptr || max < 0) max = 0;
    Cursor in(s);
    // As unpack_staged, with out as its own stage.
    int produced = 0;
    for (;;) {
        if (in.expand(kernel, out, &produced, max, max + kSlack)) break;
        std::int16_t word;
        if (!in.word(word)) break;
        const auto code = static_cast<std::uint16_t>(word);
        if (code == PKCODE_END) break;
        const int n = code & 0x7FFF;
        if (produced + n > max) break;
        int got = n;
        if ((code & PKCODE_NZBIT) != 0)
            got = in.take(out + produced, n);
        else
            std::fill(out + produced, out + produced + n, std::int16_t{0});
        produced += got;
        if (got != n) break;
    }
    return produced;
}

} // namespace

int pack_with(ScanKernel kernel, i16stream* s, const std::int16_t* w, int n) noexcept {
    if (s == nullptr) return -1;
    if (w == nullptr || n < 0) n = 0;
    if (n <= kMaskedWords) {
        // Straight into the open record when it has the room, else in one
        // write.
        std::int16_t* to = nullptr;
        if (s->ops->write_window(s->state, &to) >= n + 2) {
            s->ops->commit(s->state, pack_into(kernel, w, n, to));
            return n;
        }
        std::int16_t buf[kMaskedWords + 2];
        const int used = pack_into(kernel, w, n, buf);
        return s->ops->write(s->state, buf, used) == used ? n : -1;
    }
    Packer out(s);
    int i = 0;
    while (i < n) {
        if (zero_run_at(w, i, n)) {
            const int j = zero_run_end(w, i + 3, std::min(n, i + kMaxRun));
            out.code(j - i);
            i = j;
        } else {
            const int end = literal_end(w, i, n);
            out.code(PKCODE_NZBIT + (end - i));
            out.block(w + i, end - i);
            i = end;
        }
    }
    out.code(PKCODE_END);
    return out.finish() ? n : -1;
}

int unpack_into(i16stream* s, std::int16_t* out, int max) noexcept {
    return unpack_direct(best_unpack_kernel(), s, out, max);
}

int unpack_with(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max, bool into) noexcept {
    return into ? unpack_direct(kernel, s, out, max) : unpack_staged(kernel, s, out, max);
}

const char* why_not(UnpackKernel kernel) noexcept {
    switch (kernel) {
    case UnpackKernel::kWords:
        return nullptr;
    case UnpackKernel::kAvx2:
        return why_no_avx2();
    }
    return "no such kernel";
}

const char* why_not(ScanKernel kernel) noexcept {
    switch (kernel) {
    case ScanKernel::kWords:
        return nullptr;
    case ScanKernel::kAvx2:
        return why_no_avx2();
    case ScanKernel::kAvx512:
        return why_no_avx512bw();
    }
    return "no such kernel";
}

void zero_masks(ScanKernel kernel, const std::int16_t* w, int n, std::uint64_t* masks) noexcept {
#if defined(__SSE2__)
    if (kernel == ScanKernel::kAvx512) {
        zero_masks_avx512(w, n, masks);
        return;
    }
    if (kernel == ScanKernel::kAvx2) {
        zero_masks_avx2(w, n, masks);
        return;
    }
#else
    static_cast<void>(kernel);
#endif
    zero_masks_sse2(w, n, masks);
}

i16stream* new_record_reader(std::FILE* file, int first_record) noexcept {
    struct stat st {};
    const int fd = file != nullptr ? fileno(file) : -1;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return i16stream_new_frecord(file, first_record);
    auto* state = new (std::nothrow) ReaderState(file, first_record);
    return state != nullptr ? make_stream(state, &kReaderOps) : nullptr;
}

i16stream* new_record_writer(std::FILE* file, int first_record, std::int16_t* buffer, int records) noexcept {
    auto* state = new (std::nothrow) WriterState(file, first_record, buffer, records);
    return state != nullptr ? make_stream(state, &kWriterOps) : nullptr;
}

} // namespace zarn::rawscan::detail
