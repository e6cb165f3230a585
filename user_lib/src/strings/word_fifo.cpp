// Word FIFO in a caller buffer, often a shared segment:
//   offset 0  uint16 capacity   (buffer bytes - 6) / 2
//   offset 2  uint16 write index
//   offset 4  uint16 read index
//   offset 6  capacity uint16 slots
// Empty when the indices are equal, full with capacity - 1 words waiting.
// A header whose indices lie outside the slots (a damaged segment) is
// treated as unusable rather than followed.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "string_bytes.h"

namespace {

constexpr std::size_t kHeaderBytes = 6;

struct Header {
    std::uint16_t capacity;
    std::uint16_t write;
    std::uint16_t read;
};

class Fifo {
public:
    explicit Fifo(void* buf) : base_(static_cast<unsigned char*>(buf)) { std::memcpy(&h_, base_, sizeof h_); }
    bool usable() const { return h_.capacity >= 2 && h_.write < h_.capacity && h_.read < h_.capacity; }
    int used() const { return (h_.write + h_.capacity - h_.read) % h_.capacity; }
    int free() const { return h_.capacity - 1 - used(); }

    std::uint16_t slot(int i) const {
        std::uint16_t v;
        std::memcpy(&v, base_ + kHeaderBytes + 2 * static_cast<std::size_t>(i), 2);
        return v;
    }
    void set_slot(int i, std::uint16_t v) {
        std::memcpy(base_ + kHeaderBytes + 2 * static_cast<std::size_t>(i), &v, 2);
    }

    // Writes or reads n words from the index on, in two pieces across the end.
    template <class Op>
    void transfer(std::uint16_t& index, int n, Op op) {
        const int first = n < h_.capacity - index ? n : h_.capacity - index;
        for (int i = 0; i < first; ++i) op(index + i, i);
        for (int i = first; i < n; ++i) op(i - first, i);
        index = static_cast<std::uint16_t>((index + n) % h_.capacity);
        std::memcpy(base_, &h_, sizeof h_);
    }

    Header h_;

private:
    unsigned char* base_;
};

} // namespace

extern "C" {

void bfifo_init(void* fifo, int size) noexcept {
    if (fifo == nullptr || size < static_cast<int>(kHeaderBytes)) return;
    const Header h{static_cast<std::uint16_t>((size - static_cast<int>(kHeaderBytes)) / 2), 0, 0};
    std::memcpy(fifo, &h, sizeof h);
}

int bfifo_write(void* fifo, std::uint16_t word) noexcept {
    if (fifo == nullptr) return -1;
    Fifo f(fifo);
    if (!f.usable() || f.free() < 1) return -1;
    f.transfer(f.h_.write, 1, [&](int slot, int) { f.set_slot(slot, word); });
    return 1;
}

int bfifo_read(void* fifo) noexcept {
    if (fifo == nullptr) return -1;
    Fifo f(fifo);
    if (!f.usable() || f.used() == 0) return -1;
    int word = 0;
    f.transfer(f.h_.read, 1, [&](int slot, int) { word = f.slot(slot); });
    return word;
}

int bfifo_used(const void* fifo) noexcept {
    if (fifo == nullptr) return 0;
    Fifo f(const_cast<void*>(fifo));
    return f.usable() ? f.used() : 0;
}

int bfifo_free(const void* fifo) noexcept {
    if (fifo == nullptr) return 0;
    Fifo f(const_cast<void*>(fifo));
    return f.usable() ? f.free() : 0;
}

int bfifo_write_array(void* fifo, const unsigned char* bytes, int n) noexcept {
    if (fifo == nullptr || n < 0 || (n > 0 && bytes == nullptr)) return -1;
    Fifo f(fifo);
    if (!f.usable() || f.free() < n) return -1;
    f.transfer(f.h_.write, n, [&](int slot, int i) { f.set_slot(slot, bytes[i]); });
    return n;
}

int bfifo_read_array(void* fifo, unsigned char* dst, int n) noexcept {
    if (fifo == nullptr || n < 0 || (n > 0 && dst == nullptr)) return -1;
    Fifo f(fifo);
    if (!f.usable() || f.used() == 0) return -1;
    const int take = n < f.used() ? n : f.used();
    f.transfer(f.h_.read, take,
               [&](int slot, int i) { dst[i] = static_cast<unsigned char>(f.slot(slot) & 0xFF); });
    return take;
}

} // extern "C"
