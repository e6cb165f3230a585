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
#include <emmintrin.h>
#endif

#include "rawscan_io.h"
#include "zarn/layout.hpp"

namespace {

constexpr int kRecordWords = I16_RECORD_WORDS;
constexpr int kHeaderWords = I16_HEADER_WORDS;
constexpr int kMaxRun = 0x7FFF;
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

void f_release(void* st) {
    delete static_cast<FileState*>(st);
}

int f_is_empty(const void* st) {
    return std::feof(static_cast<const FileState*>(st)->file) != 0 ? 1 : 0;
}

int f_getpos(const void* st) {
    const auto* s = static_cast<const FileState*>(st);
    return s->first + s->count + (s->pos != 0 ? 1 : 0);
}

constexpr Ops kFileOps{f_set_bhdr,    read_through<f_window, f_consume>,
                       f_write,       f_next_record,
                       f_next_record, f_release,
                       f_is_empty,    f_getpos,
                       f_window,      f_consume};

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

constexpr Ops kBufOps{b_set_bhdr,    read_through<b_window, b_consume>,
                      b_write,       b_next_record,
                      b_next_record, b_release,
                      b_is_empty,    b_getpos,
                      b_window,      b_consume};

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
    if (s == nullptr) return -1;
    if (w == nullptr || n < 0) n = 0;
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

int i16stream_unpack(i16stream* s, std::int16_t* out, int max) noexcept {
    if (s == nullptr) return 0;
    if (out == nullptr || max < 0) max = 0;
    Cursor in(s);
    int produced = 0;
    std::int16_t word;
    if (!in.word(word)) return 0;
    for (;;) {
        const auto code = static_cast<std::uint16_t>(word);
        if (code == PKCODE_END) return produced;
        const int n = code & 0x7FFF;
        // A code that does not fit ends the call; its words stay unread.
        if (produced + n > max) return produced;
        if ((code & PKCODE_NZBIT) != 0) {
            const int got = in.take(out + produced, n);
            produced += got;
            if (got != n) return produced;
        } else {
            std::fill(out + produced, out + produced + n, std::int16_t{0});
            produced += n;
        }
        if (!in.word(word)) return produced;
    }
}

} // extern "C"
