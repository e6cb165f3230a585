// The word record stream's insides: the table of operations behind each
// stream, and the readers' and the writer's own streams over a file: a
// regular file read many records a call, and records gathered and written
// many a call.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstdio>

#include "rawscan_io.h"

namespace zarn::rawscan::detail {

// What a backend does for its streams, on its state.
struct StreamOps {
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

// A stream for reading the records of file from first_record on, many
// records a read when the file is a regular one (the file's position then
// runs ahead of the words read; the stream is the file's only reader);
// i16stream_new_frecord's otherwise. nullptr when memory runs out.
i16stream* new_record_reader(std::FILE* file, int first_record) noexcept;
// A stream for writing records to file from first_record on, gathered in
// buffer (room for `records` records, at least one, the caller's while
// the stream lives) and written as many a write: what is written reaches
// the file when a record is finished (i16stream_finish_record,
// i16stream_next_record), and a failed write shows there at the latest.
// nullptr when memory runs out.
i16stream* new_record_writer(std::FILE* file, int first_record, std::int16_t* buffer, int records) noexcept;

} // namespace zarn::rawscan::detail

// A stream: its backend's state and operations.
struct i16stream {
    void* state;
    const zarn::rawscan::detail::StreamOps* ops;
};
