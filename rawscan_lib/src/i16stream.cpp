// The word record stream: 16-bit words moved into and out of 6144-byte
// records as one continuous stream, each record opening with a six-word
// block header whose word 0 is the record number. Two backends behind one
// table of operations: a caller's FILE and a caller's word buffer.
// Record numbers are written as their low 16 bits and compared so on
// reading, so that streams of more than 32767 records read back.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "rawscan_io.h"

namespace {

// Calls on a stream check their arguments, then go through its table to a backend that keeps its
// place as completed records plus a word position in the open one. Position 0 means no record is
// open, and the next word moved opens one: a writer stamps the header, a reader checks the number
// in it. Packing sits above this and sees words only, so its runs may cross record boundaries. A
// file writer must call i16stream_next_record or i16stream_finish_record before i16stream_delete,
// because the last record stays in memory until then.
constexpr int kRecordWords = I16_RECORD_WORDS;
constexpr int kHeaderWords = I16_HEADER_WORDS;
// A run code keeps its length in the low 15 bits, so longer runs are split: 40000 zeros become
// runs of 32767 and 7233.
constexpr int kMaxRun = 0x7FFF;
// The backends memcpy a whole raw_prod_bhdr into an array of kHeaderWords words.
static_assert(sizeof(raw_prod_bhdr) == 2 * kHeaderWords);

// read and write return the words moved, and a count below the one asked for means the stream
// could go no further. next_record and finish_record return the words skipped or padded, or -1
// when a file write fails.
struct Ops {
    void (*set_bhdr)(void* state, const raw_prod_bhdr* bhdr);
    int (*read)(void* state, std::int16_t* words, int count);
    int (*write)(void* state, const std::int16_t* words, int count);
    int (*next_record)(void* state);
    int (*finish_record)(void* state);
    void (*release)(void* state);
    int (*is_empty)(const void* state);
    int (*getpos)(const void* state);
};

// Going through unsigned keeps the cut defined for negative numbers; 65537 gives 1.
std::uint16_t low16(int n) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned>(n) & 0xFFFFu);
}

struct FileState {
    std::FILE* file;
    // Template for the headers of records opened later; a change leaves an already open record as
    // it is.
    std::int16_t bhdr[kHeaderWords] = {};
    // True while record holds words that have not reached the file; a failed flush leaves it set,
    // so the write can be tried again.
    bool dirty = false;
    std::int16_t record[kRecordWords] = {};
    int first;
    // Records completed so far; first + count is the number of the open record or, at a boundary,
    // of the next one.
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

    // size counts words and only whole records are used: 10000 words give 3 records of 3072.
    BufState(std::int16_t* w, std::size_t size, int first_record)
        : words(w), records(static_cast<int>(std::min<std::size_t>(size / kRecordWords, INT32_MAX))),
          first(first_record) {}
    // Valid only while index is below records; the product is formed in size_t because it can
    // exceed an int.
    std::int16_t* current() const noexcept { return words + static_cast<std::size_t>(index) * kRecordWords; }
};

// File backend ----------------------------------------------------------------

void f_set_bhdr(void* st, const raw_prod_bhdr* b) {
    std::memcpy(static_cast<FileState*>(st)->bhdr, b, sizeof *b);
}

int f_write(void* st, const std::int16_t* words, int count) {
    auto* s = static_cast<FileState*>(st);
    int taken = 0;
    while (taken < count) {
        if (s->pos == 0) {
            // A full record is left in memory when it completes, so it has to go out before its
            // buffer is reused for the next one.
            if (!s->flush()) return taken;
            // Word 0 is set at every opening, whatever number the caller's header carried.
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

int f_read(void* st, std::int16_t* words, int count) {
    auto* s = static_cast<FileState*>(st);
    int got = 0;
    while (got < count) {
        if (s->pos == 0) {
            if (std::fread(s->record, sizeof s->record, 1, s->file) != 1) return got;
            // A wrong record number ends the read with pos still 0, so no word of that record is
            // delivered.
            if (static_cast<std::uint16_t>(s->record[0]) != low16(s->first + s->count)) return got;
            s->pos = kHeaderWords;
        }
        const int n = std::min(kRecordWords - s->pos, count - got);
        std::memcpy(words + got, s->record + s->pos, sizeof(std::int16_t) * n);
        s->pos += n;
        got += n;
        if (s->pos == kRecordWords) {
            s->pos = 0;
            ++s->count;
        }
    }
    return got;
}

// Serves both directions: a writer zero-fills and writes the open record, a reader just leaves the
// rest of it behind. After 100 data words pos is 106, and the result is 2966.
int f_next_record(void* st) {
    auto* s = static_cast<FileState*>(st);
    // At a boundary there is nothing to pad, but a completed record may still be waiting to be
    // written.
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
    // The end-of-file flag rises only once a read has run into the end, so this is still 0 just
    // after the last record was read in full.
    return std::feof(static_cast<const FileState*>(st)->file) != 0 ? 1 : 0;
}

int f_getpos(const void* st) {
    const auto* s = static_cast<const FileState*>(st);
    // An open record counts as passed: with first 1 and three records done this gives 4, and 5
    // once the fourth is open.
    return s->first + s->count + (s->pos != 0 ? 1 : 0);
}

constexpr Ops kFileOps{f_set_bhdr,    f_read,    f_write,    f_next_record,
                       f_next_record, f_release, f_is_empty, f_getpos};

// Buffer backend --------------------------------------------------------------

void b_set_bhdr(void* st, const raw_prod_bhdr* b) {
    std::memcpy(static_cast<BufState*>(st)->bhdr, b, sizeof *b);
}

int b_write(void* st, const std::int16_t* words, int count) {
    auto* s = static_cast<BufState*>(st);
    int taken = 0;
    while (taken < count) {
        if (s->pos == 0) {
            // Checked only when a record opens, since index cannot change while pos is not 0.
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

int b_read(void* st, std::int16_t* words, int count) {
    auto* s = static_cast<BufState*>(st);
    int got = 0;
    while (got < count) {
        if (s->pos == 0) {
            if (s->index >= s->records) return got;
            if (static_cast<std::uint16_t>(s->current()[0]) != low16(s->first + s->index)) return got;
            s->pos = kHeaderWords;
        }
        const int n = std::min(kRecordWords - s->pos, count - got);
        std::memcpy(words + got, s->current() + s->pos, sizeof(std::int16_t) * n);
        s->pos += n;
        got += n;
        if (s->pos == kRecordWords) {
            s->pos = 0;
            ++s->index;
        }
    }
    return got;
}

// Words go straight into the caller's buffer, so nothing needs flushing; the tail of the record
// keeps what the buffer already held.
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
    // Unlike the file backend, this turns 1 as soon as the last record is completed.
    return s->index >= s->records ? 1 : 0;
}

int b_getpos(const void* st) {
    const auto* s = static_cast<const BufState*>(st);
    return s->first + s->index + (s->pos != 0 ? 1 : 0);
}

constexpr Ops kBufOps{b_set_bhdr,    b_read,    b_write,    b_next_record,
                      b_next_record, b_release, b_is_empty, b_getpos};

// Packing ---------------------------------------------------------------------

// True when a run of three zeros starts at j.
inline bool zero_run_at(const std::int16_t* w, int j, int n) noexcept {
    // Three is the shortest run worth a code: ending a literal and starting another costs two code
    // words, so one or two zeros stay cheaper inside it.
    return j + 2 < n && w[j] == 0 && w[j + 1] == 0 && w[j + 2] == 0;
}

// The end of the literal block that starts at i: the first place from i + 1
// where a zero run starts, the end of the data, or i + 32767. Dense data
// are scanned eight words at a time for a zero word.
int literal_end(const std::int16_t* w, int i, int n) noexcept {
    const int limit = std::min(n, i + kMaxRun);
    // The caller has already ruled out a zero run at i, and starting one further on makes every
    // literal at least one word long.
    int j = i + 1;
    while (j < limit) {
        if (j + 8 <= limit) {
            bool zero = false;
            for (int k = 0; k < 8; ++k) zero |= w[j + k] == 0;
            // A run must start on a zero word, so eight nonzero words hold no start and can be
            // skipped together.
            if (!zero) {
                j += 8;
                continue;
            }
        }
        // Tested against n, not limit, so a run that begins just before the length cap is still
        // seen whole.
        if (zero_run_at(w, j, n)) return j;
        ++j;
    }
    return limit;
}

} // namespace

// Owns state, which must be of the type that ops expects; the two i16stream_new functions make
// that pairing.
struct i16stream {
    void* state;
    const Ops* ops;
};

namespace {

i16stream* make_stream(void* state, const Ops* ops) noexcept {
    auto* s = new (std::nothrow) i16stream{state, ops};
    // The state has no other owner yet, so it is released here.
    if (s == nullptr) ops->release(state);
    return s;
}

bool put_words(i16stream* s, const std::int16_t* w, int n) noexcept {
    return s->ops->write(s->state, w, n) == n;
}

bool put_code(i16stream* s, int code) noexcept {
    const auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(code));
    return put_words(s, &word, 1);
}

} // namespace

extern "C" {

i16stream* i16stream_new_frecord(std::FILE* file, int first_record) noexcept {
    auto* st = new (std::nothrow) FileState(file, first_record);
    return st != nullptr ? make_stream(st, &kFileOps) : nullptr;
}

i16stream* i16stream_new_bufrecord(std::int16_t* words, std::size_t size, int first_record) noexcept {
    // A null buffer is given size 0 and thus no records, so reads and writes return 0 without
    // touching it.
    auto* st = new (std::nothrow) BufState(words, words != nullptr ? size : 0, first_record);
    return st != nullptr ? make_stream(st, &kBufOps) : nullptr;
}

void i16stream_delete(i16stream* s) noexcept {
    if (s == nullptr) return;
    // Frees the backend state only; the FILE stays open and the word buffer stays with the caller.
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

// Codes alternate with literal words and PKCODE_END closes the ray. The words 5 0 0 7 0 0 0 0
// become a literal code for 4, those four words, a zero-run code for 4 and the end code. The
// result is n, the input words and not the stream words, or -1 when the stream takes too few; an
// empty ray is just the end code.
int i16stream_pack(i16stream* s, const std::int16_t* w, int n) noexcept {
    if (s == nullptr) return -1;
    if (w == nullptr || n < 0) n = 0;
    bool ok = true;
    int i = 0;
    while (i < n && ok) {
        if (zero_run_at(w, i, n)) {
            int j = i + 3;
            while (j < n && j - i < kMaxRun && w[j] == 0) ++j;
            ok = put_code(s, j - i);
            i = j;
        } else {
            const int end = literal_end(w, i, n);
            ok = put_code(s, PKCODE_NZBIT + (end - i)) && put_words(s, w + i, end - i);
            i = end;
        }
    }
    ok = ok && put_code(s, PKCODE_END);
    return ok ? n : -1;
}

int i16stream_unpack(i16stream* s, std::int16_t* out, int max) noexcept {
    if (s == nullptr) return 0;
    if (out == nullptr || max < 0) max = 0;
    int produced = 0;
    bool dropping = false; // past max: the rest of the ray is read and dropped
    std::int16_t scratch[256];
    std::int16_t word;
    // A stream with no further word gives 0, the same answer as an empty ray.
    if (s->ops->read(s->state, &word, 1) != 1) return 0;
    for (;;) {
        const auto code = static_cast<std::uint16_t>(word);
        // Has to come before the length is taken, or the end code would be read as a run.
        if (code == PKCODE_END) return produced;
        const int n = code & 0x7FFF;
        // A run that does not fit is dropped whole, and so is everything after it, even shorter
        // runs. With max 10 and 8 words produced, a run of 5 leaves the result at 8. Reading on to
        // the end code puts the stream at the start of the next ray.
        if (!dropping && produced + n > max) dropping = true;
        if ((code & PKCODE_NZBIT) != 0) {
            if (dropping) {
                // Literal words occupy the stream and must be read past; zero runs have none, so
                // dropping them takes no work.
                for (int left = n; left > 0;) {
                    const int k = std::min(left, 256);
                    if (s->ops->read(s->state, scratch, k) != k) return produced;
                    left -= k;
                }
            } else {
                const int got = s->ops->read(s->state, out + produced, n);
                produced += got;
                if (got != n) return produced;
            }
        } else if (!dropping) {
            std::fill(out + produced, out + produced + n, std::int16_t{0});
            produced += n;
        }
        // A stream that stops before the end code returns the words produced so far.
        if (s->ops->read(s->state, &word, 1) != 1) return produced;
    }
}

} // extern "C"
