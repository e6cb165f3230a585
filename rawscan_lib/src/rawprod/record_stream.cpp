// The word record stream: 16-bit words moved into and out of 6144-byte
// records as one continuous stream, each record opening with a six-word
// block header whose word 0 is the record number. Four backends behind one
// table of operations: a caller's FILE, a caller's word buffer, and the
// readers' and the writer's own over a file, many records a call. The
// run-length code of rays on a stream is run_length.cpp's.
// Record numbers are written as their low 16 bits and compared so on
// reading, so that streams of more than 32767 records read back.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "rawprod/record_stream.hpp"
#include "rawscan_io.h"
#include "zarn/layout.hpp"

namespace {

using Ops = zarn::rawscan::detail::StreamOps;

constexpr int kRecordWords = I16_RECORD_WORDS;
constexpr int kHeaderWords = I16_HEADER_WORDS;
static_assert(sizeof(raw_prod_bhdr) == 2 * kHeaderWords);
// The records of the RAW product format.
static_assert(2 * kRecordWords == zarn::layout::kRawRecordBytes &&
              2 * kHeaderWords == zarn::layout::raw_prod_bhdr.kSize);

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

i16stream* make_stream(void* state, const Ops* ops) noexcept {
    auto* s = new (std::nothrow) i16stream{state, ops};
    if (s == nullptr) ops->release(state);
    return s;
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

} // extern "C"

namespace zarn::rawscan::detail {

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
