// Fuzz target of the RAW record stream reader: the input is taken as a RAW
// product's data records (after a first byte that picks the first record
// number and the largest ray), read through both backends: rays unpacked
// until the stream gives no more words, then the next record's words.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rawscan_io.h"

namespace {

void drain(i16stream* s, int max) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(max) + 1);
    // Every ray that produces nothing may still have consumed words; the
    // stream ends when unpacking and reading both find none.
    for (int guard = 0; guard < 100000; ++guard) {
        const int n = i16stream_unpack(s, out.data(), max);
        if (n < 0 || n > max) __builtin_trap();
        if (n == 0 && i16stream_read(s, out.data(), 1) == 0) break;
    }
    i16stream_next_record(s);
    i16stream_read(s, out.data(), max);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int first = 2 + (data[0] & 0x0F);
    const int max = (data[0] >> 4) * 300;
    ++data;
    --size;

    std::vector<std::int16_t> words(size / 2);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 2);
    if (i16stream* s = i16stream_new_bufrecord(words.data(), words.size(), first)) {
        drain(s, max);
        i16stream_delete(s);
    }
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (f == nullptr) return 0;
    if (i16stream* s = i16stream_new_frecord(f, first)) {
        drain(s, max);
        i16stream_delete(s);
    }
    std::fclose(f);
    return 0;
}
