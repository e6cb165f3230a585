// The word FIFO, laid out at an odd address as it may be inside a segment.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "string_bytes.h"

namespace {

// Checks a ring buffer of 16-bit words that lives in raw memory supplied by the caller. Each test
// starts from a FIFO freshly set up one byte into the storage, writes and reads single words or
// byte arrays, and compares return values with the header words. One slot stays empty, so that
// equal read and write indexes mean an empty FIFO.
class WordFifo : public ::testing::Test {
protected:
    // 16 bytes: capacity 5, so 4 words fit.
    void SetUp() override {
        // The filler makes a write beyond the FIFO's 16 bytes visible.
        std::memset(storage_, 0xAB, sizeof storage_);
        bfifo_init(fifo(), 16);
    }
    void* fifo() { return storage_ + 1; }
    std::uint16_t header(int i) const {
        std::uint16_t v;
        // Copied byte by byte because a 16-bit load from an odd address is undefined.
        std::memcpy(&v, storage_ + 1 + 2 * i, 2);
        return v;
    }
    unsigned char storage_[32];
};

TEST_F(WordFifo, HoldsCapacityMinusOneWords) {
    // Five slots take 10 of the 16 bytes, which leaves 6 for the header.
    EXPECT_EQ(header(0), 5);
    EXPECT_EQ(bfifo_read(fifo()), -1);
    EXPECT_EQ(bfifo_used(fifo()), 0);
    EXPECT_EQ(bfifo_free(fifo()), 4);
    for (std::uint16_t w : {1, 0xFFFF, 0, 300}) EXPECT_EQ(bfifo_write(fifo(), w), 1);
    EXPECT_EQ(bfifo_write(fifo(), 5), -1);
    EXPECT_EQ(bfifo_used(fifo()), 4);
    EXPECT_EQ(bfifo_free(fifo()), 0);
    EXPECT_EQ(bfifo_read(fifo()), 1);
    // 0xFFFF comes back as 65535, distinct from the -1 that reports an empty FIFO.
    EXPECT_EQ(bfifo_read(fifo()), 0xFFFF);
    EXPECT_EQ(bfifo_read(fifo()), 0);
    EXPECT_EQ(bfifo_read(fifo()), 300);
    EXPECT_EQ(bfifo_read(fifo()), -1);
    // The FIFO covers storage_[1] to storage_[16], so this is the first byte after it.
    EXPECT_EQ(storage_[17], 0xAB) << "nothing written past the buffer";
}

TEST_F(WordFifo, ArraysAreAllOrNothingAndWrap) {
    const unsigned char in[5] = {10, 20, 30, 40, 50};
    EXPECT_EQ(bfifo_write_array(fifo(), in, 5), -1);
    EXPECT_EQ(bfifo_used(fifo()), 0) << "nothing stored";
    EXPECT_EQ(bfifo_write_array(fifo(), in, 3), 3);
    unsigned char out[8] = {};
    EXPECT_EQ(bfifo_read_array(fifo(), out, 2), 2);
    // Write index 3, read index 2: four words more run across the end.
    EXPECT_EQ(bfifo_write_array(fifo(), in + 1, 3), 3);
    // The three words went to slots 3, 4 and 0, which leaves the write index at 1.
    EXPECT_EQ(header(1), 1) << "write index wrapped";
    EXPECT_EQ(bfifo_used(fifo()), 4);
    EXPECT_EQ(bfifo_read_array(fifo(), out, 8), 4) << "takes as many as wait";
    // 30 is left from the first write; the others come from the second, in order across the wrap.
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{30, 20, 30, 40}));
    EXPECT_EQ(bfifo_read_array(fifo(), out, 8), -1);
    EXPECT_EQ(bfifo_write_array(fifo(), in, 0), 0);
}

TEST_F(WordFifo, ReadArrayKeepsTheLowByte) {
    ASSERT_EQ(bfifo_write(fifo(), 0x1234), 1);
    unsigned char out[2] = {};
    EXPECT_EQ(bfifo_read_array(fifo(), out, 2), 1);
    EXPECT_EQ(out[0], 0x34);
}

TEST_F(WordFifo, DamagedHeaderIsNotFollowed) {
    const std::uint16_t bad_write = 9; // beyond the 5 slots
    // Overwrites the second header word, the write index.
    std::memcpy(storage_ + 3, &bad_write, 2);
    EXPECT_EQ(bfifo_write(fifo(), 1), -1);
    EXPECT_EQ(bfifo_read(fifo()), -1);
    EXPECT_EQ(bfifo_used(fifo()), 0);
    // Both counts are 0 for a bad header, so neither reading nor writing looks possible.
    EXPECT_EQ(bfifo_free(fifo()), 0);
    unsigned char tiny[4];
    bfifo_init(tiny, 4); // too small for the header: left alone
    // One byte after the header holds no slot, so the capacity becomes 0 and writes fail.
    bfifo_init(storage_, 7);
    std::uint16_t cap;
    std::memcpy(&cap, storage_, 2);
    EXPECT_EQ(cap, 0);
    EXPECT_EQ(bfifo_write(storage_, 1), -1);
}

} // namespace
