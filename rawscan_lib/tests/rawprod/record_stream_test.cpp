// The word record stream: the run-length code of packed rays, records and
// their block headers on both backends, and a file written through the
// stream decoded by a reader of the test's own in Python.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rawscan_io.h"
#include "zarn/test/support.hpp"

namespace {

using Words = std::vector<std::int16_t>;
// Payload words of one record, what its 3072 words leave after the header. Tests write multiples
// of kData when records have to be filled exactly, and a difference of two getpos values times
// kData gives the payload of the records between them.
constexpr int kData = I16_RECORD_WORDS - I16_HEADER_WORDS; // 3066

// The file-backed tests declare the FilePtr before the StreamPtr. Locals are destroyed in reverse
// order, so the stream is deleted while its file is still open; keep that order in new tests.
struct StreamDeleter {
    void operator()(i16stream* s) const noexcept { i16stream_delete(s); }
};
using StreamPtr = std::unique_ptr<i16stream, StreamDeleter>;
// unique_ptr skips its deleter for a null pointer, so a failed fopen or tmpfile does not reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Turns a code such as 0x8001, which is above 32767, into the int16_t of the same bits, here
// -32767. Without the cast the braced lists of the cases would not compile, since they reject a
// constant that does not fit.
std::int16_t w(unsigned v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

// The stream words (record headers left out) that packing the ray gives.
Words packed(const Words& ray) {
    // The quotient is rounded down, so adding 2 leaves more than one record's payload beyond the
    // ray for codes and the end word. A ray of 40000 words gets 40000 / 3066 + 2 = 15 records,
    // which hold 45990 words.
    const std::size_t records = ray.size() / kData + 2;
    Words buf(records * I16_RECORD_WORDS);
    StreamPtr out(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    // The packer returns the ray words it took, not the stream words it wrote, so the packed
    // length has to be found by reading the stream back.
    EXPECT_EQ(i16stream_pack(out.get(), ray.data(), static_cast<int>(ray.size())),
              static_cast<int>(ray.size()));
    // The position counts from the first record number, 2, and includes a record that is partly
    // filled. The empty ray packs to one word, the position becomes 3, and used is 3066: the
    // packed words and the zeros that buf started with.
    const int used = (i16stream_getpos(out.get()) - 2) * kData;
    StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    Words words(static_cast<std::size_t>(used));
    EXPECT_EQ(i16stream_read(in.get(), words.data(), used), used);
    // The packed ray ends at the first end code that is not a literal word.
    std::size_t i = 0;
    // A literal block is jumped over whole, so a data word equal to the end code does not stop the
    // walk. For 0x8004, 1, 0, 0, 2, 1 the index goes from 0 to 5, finds the end code there and
    // leaves i at 6, which keeps the end code in the result.
    while (i < words.size()) {
        const auto code = static_cast<std::uint16_t>(words[i]);
        ++i;
        if (code == PKCODE_END) break;
        if (code & PKCODE_NZBIT) i += code & 0x7FFF;
    }
    words.resize(i);
    return words;
}

// The parentheses matter: with braces the two arguments would be taken as a list of two elements
// instead of a count and a value.
Words repeat(std::size_t n, std::int16_t v) {
    return Words(n, v);
}
Words concat(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Pins the exact words the packer writes. Three or more zeros become a run code that is just their
// number, one or two zeros stay inside a literal block, a literal block is 0x8000 plus its length,
// and 1 ends the ray. A run or block holds at most 32767 words.
TEST(I16StreamPack, CodesOfTheRunLengthFormat) {
    struct Case {
        const char* what;
        Words ray;
        Words expected;
    };
    const Words nonzero_32767 = repeat(32767, 9);
    const Case cases[] = {
        {"empty ray", {}, {1}},
        {"zero run then a literal", {0, 0, 0, 0, 5}, {4, w(0x8001), 5, 1}},
        {"two trailing zeros stay literal", {7, 0, 0}, {w(0x8003), 7, 0, 0, 1}},
        {"two zeros alone", {0, 0}, {w(0x8002), 0, 0, 1}},
        {"three zeros are a run", {0, 0, 0}, {3, 1}},
        {"literal then trailing run", {5, 0, 0, 0}, {w(0x8001), 5, 3, 1}},
        {"two zeros inside a literal", {1, 0, 0, 2}, {w(0x8004), 1, 0, 0, 2, 1}},
        {"40000 zeros", repeat(40000, 0), {w(32767), 7233, 1}},
        {"32768 zeros leave one literal zero", repeat(32768, 0), {w(32767), w(0x8001), 0, 1}},
        {"32767 literal words fill one block", nonzero_32767, concat({{w(0xFFFF)}, nonzero_32767, {1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(packed(c.ray), c.expected);
    }
    // A literal block longer than 15 bits can count is split: 40000 words give a block of 32767
    // with code 0xFFFF and one of 7233 with code 0x9C41, with no end code between them.
    const Words big = repeat(40000, -3);
    EXPECT_EQ(packed(big),
              concat({{w(0x8000 + 32767)}, repeat(32767, -3), {w(0x8000 + 7233)}, repeat(7233, -3), {1}}));
}

// Rays with runs at the limits of the code, and random ones.
std::vector<Words> limit_rays() {
    // The fixed seed gives the same rays on each run with the same standard library, so a failure
    // reported by ray number can be repeated.
    std::mt19937 gen(40);
    std::uniform_int_distribution<int> word(-32768, 32767);
    // Draws again on zero, so n words really are n literal words and the block lengths below are
    // exact.
    auto random_nonzero = [&](std::size_t n) {
        Words v(n);
        for (auto& x : v) {
            do x = static_cast<std::int16_t>(word(gen));
            while (x == 0);
        }
        return v;
    };
    // The fixed rays sit on both sides of the packer's limits. The second one has 5 + 2 + 3 = 10
    // literal words, because its two zeros are too few for a run, then a run of three and a last
    // literal word. The others use 32767 and 32768 zeros or nonzero words, the longest run or
    // block and one word more.
    std::vector<Words> rays = {
        {},
        concat({random_nonzero(5), repeat(2, 0), random_nonzero(3), repeat(3, 0), random_nonzero(1)}),
        concat({repeat(32767, 0), random_nonzero(2)}),
        concat({repeat(32768, 0), random_nonzero(1), repeat(2, 0)}),
        random_nonzero(32767),
        concat({random_nonzero(32768), repeat(3, 0)}),
    };
    std::uniform_int_distribution<int> len(0, 4000), pick(0, 3);
    for (int r = 0; r < 20; ++r) {
        Words ray(static_cast<std::size_t>(len(gen)));
        // About one word in four is drawn at random and the rest are zero, which mixes short gaps
        // that stay literal with gaps long enough for a run. A length of 0 can come up too.
        for (auto& x : ray) x = pick(gen) == 0 ? static_cast<std::int16_t>(word(gen)) : 0;
        rays.push_back(ray);
    }
    return rays;
}

// An ASSERT in this helper leaves the helper only. The calling test goes on and reports further
// failures, which then follow from the first.
void write_rays(i16stream* s, const std::vector<Words>& rays) {
    for (const Words& ray : rays)
        ASSERT_EQ(i16stream_pack(s, ray.data(), static_cast<int>(ray.size())), static_cast<int>(ray.size()));
    // A record that is not full, or was filled last, is still held by the stream. Without this
    // call the tail of the last ray would be missing from a file.
    ASSERT_GE(i16stream_finish_record(s), 0);
}

void read_rays(i16stream* s, const std::vector<Words>& rays) {
    // Longer than the longest ray of limit_rays, 32768 + 3 = 32771 words, so the room given to
    // unpack does not cut a ray short.
    Words out(70000);
    for (std::size_t r = 0; r < rays.size(); ++r) {
        SCOPED_TRACE("ray " + std::to_string(r));
        const int n = i16stream_unpack(s, out.data(), static_cast<int>(out.size()));
        ASSERT_EQ(n, static_cast<int>(rays[r].size()));
        EXPECT_TRUE(std::equal(rays[r].begin(), rays[r].end(), out.begin()));
    }
}

TEST(I16StreamRoundTrip, RaysAtTheLimitsAcrossRecordsOnBothBackends) {
    const std::vector<Words> rays = limit_rays();
    // The six fixed rays hold 131092 words and the twenty random ones at most 80000, so 200
    // records with 613200 payload words leave ample room for the codes.
    Words buf(200 * I16_RECORD_WORDS);
    {
        StreamPtr out(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
        write_rays(out.get(), rays);
        StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
        read_rays(in.get(), rays);
    }
    FilePtr file(std::tmpfile());
    ASSERT_TRUE(file);
    StreamPtr out(i16stream_new_frecord(file.get(), 2));
    write_rays(out.get(), rays);
    const int records = i16stream_getpos(out.get()) - 2;
    // The two long nonzero rays alone need 65535 words, more than 21 records, so this proves that
    // blocks do run across record boundaries.
    EXPECT_GT(records, 20);
    EXPECT_EQ(std::ftell(file.get()), records * 6144L);
    // Besides going back to the start, the rewind is what allows reading after writing on the same
    // FILE.
    std::rewind(file.get());
    StreamPtr in(i16stream_new_frecord(file.get(), 2));
    read_rays(in.get(), rays);
}

// A code that asks for more words than there is room for is consumed, but nothing is produced for
// it. With room for 29, the ten 4s come out, the run of 20 does not fit in the 19 left, and the
// stream stands at 0x801E. With 30 it fits, and the call stops after reading 0x801E, in front of
// the thirty 6s.
TEST(I16StreamUnpack, ACodePastTheMaximumLeavesItsWordsInTheStream) {
    // Packed: 0x800A and ten 4s, the zero run 20, 0x801E and thirty 6s, 1;
    // then the second ray 0x8003, 1, 2, 3, the run 4, 1.
    const Words first = concat({repeat(10, 4), repeat(20, 0), repeat(30, 6)});
    const Words second = {1, 2, 3, 0, 0, 0, 0};
    Words buf(2 * I16_RECORD_WORDS);
    StreamPtr out(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    write_rays(out.get(), {first, second});
    struct Case {
        int max;
        int produced;
        Words next; // the stream's next words after the call
    };
    const Case cases[] = {
        {0, 0, concat({repeat(10, 4), {20}})},
        {5, 0, concat({repeat(10, 4), {20}})},
        {10, 10, {w(0x801E), 6}},
        {29, 10, {w(0x801E), 6}},
        {30, 30, concat({repeat(30, 6), {1}})},
        {59, 30, concat({repeat(30, 6), {1}})},
        {60, 60, {w(0x8003), 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
        // One word longer than the largest room, so the index c.produced exists even when 60 words
        // come out. The fill value -1 does not occur in the first ray.
        Words got(61, -1);
        EXPECT_EQ(i16stream_unpack(in.get(), got.data(), c.max), c.produced);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.produced, first.begin()));
        EXPECT_EQ(got[static_cast<std::size_t>(c.produced)], -1) << "nothing written past the words produced";
        Words next(c.next.size());
        ASSERT_EQ(i16stream_read(in.get(), next.data(), static_cast<int>(next.size())),
                  static_cast<int>(next.size()));
        EXPECT_EQ(next, c.next);
    }
    // The call after a short one goes on after the code that did not fit.
    StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    Words got(60);
    // The first call has already consumed the run code 20, so those zeros are lost to the caller.
    // The second call starts at 0x801E, gives the thirty 6s and eats the end code, which leaves
    // the second ray to be read normally.
    ASSERT_EQ(i16stream_unpack(in.get(), got.data(), 10), 10);
    ASSERT_EQ(i16stream_unpack(in.get(), got.data(), 60), 30);
    EXPECT_EQ(Words(got.begin(), got.begin() + 30), repeat(30, 6));
    read_rays(in.get(), {second});
}

TEST(I16StreamUnpack, CodesThePackerNeverWritesDoNotStopIt) {
    struct Case {
        const char* what;
        Words stream;
        Words expected;
    };
    const Case cases[] = {
        {"code 0 produces nothing", {0, w(0x8001), 7, 1}, {7}},
        {"empty literal block", {w(0x8000), w(0x8001), 7, 1}, {7}},
        {"code 2 is a run of two", {2, 1}, {0, 0}},
        {"stream ends inside a block", {w(0x8005), 1, 2}, {1, 2}},
        {"stream ends without an end code", {w(0x8001), 9}, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One record: code-0 words, then the case's words up to its end,
        // after which the stream has no more words.
        Words buf(I16_RECORD_WORDS, 0);
        // Word 0 is the record number, which has to match the first number given to the reader, or
        // the read ends before the payload.
        buf[0] = 2;
        // The words are placed against the end of the buffer, so running out of case words is also
        // running out of stream. For 0x8005, 1, 2 the block promises five words and two remain, so
        // two are returned.
        std::copy(c.stream.begin(), c.stream.end(), buf.end() - static_cast<std::ptrdiff_t>(c.stream.size()));
        StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
        Words got(16);
        got.resize(static_cast<std::size_t>(i16stream_unpack(in.get(), got.data(), 16)));
        EXPECT_EQ(got, c.expected);
    }
}

// The records of a buffer stream as written.
int16_t record_word(const Words& buf, int record, int word) {
    return buf[static_cast<std::size_t>(record) * I16_RECORD_WORDS + static_cast<std::size_t>(word)];
}

TEST(I16StreamRecords, FullAndPartialRecordsAndTheirHeaders) {
    FilePtr file(std::tmpfile());
    StreamPtr s(i16stream_new_frecord(file.get(), 2));
    // The first member is a placeholder: the stream puts the record number there, so {0, 1, 76,
    // ...} is found in the file as {2, 1, 76, ...}.
    const raw_prod_bhdr first{0, 1, 76, 0, {0, 0}};
    const raw_prod_bhdr later{0, 9, 0, 5, {0, 0}};
    i16stream_set_bhdr(s.get(), &first);
    const Words full = repeat(kData, 7);
    ASSERT_EQ(i16stream_write(s.get(), full.data(), kData), kData);
    // The position moves on when a record is started, so it is 3 after the first record and 4 once
    // a word goes into the second. The full record reaches the file later, when the next words
    // need room or the record is finished.
    EXPECT_EQ(i16stream_getpos(s.get()), 3);
    EXPECT_EQ(std::ftell(file.get()), 0L) << "a full record stays buffered";
    const Words ten = repeat(10, 3);
    ASSERT_EQ(i16stream_write(s.get(), ten.data(), 5), 5);
    i16stream_set_bhdr(s.get(), &later); // mid-record: the record keeps the first header
    ASSERT_EQ(i16stream_write(s.get(), ten.data(), 5), 5);
    EXPECT_EQ(i16stream_getpos(s.get()), 4);
    // Returns the zero words added, 3066 - 10 = 3056. The second call finds no record in use,
    // writes nothing and returns 0.
    EXPECT_EQ(i16stream_finish_record(s.get()), kData - 10);
    EXPECT_EQ(i16stream_finish_record(s.get()), 0);
    ASSERT_EQ(i16stream_write(s.get(), ten.data(), 1), 1);
    EXPECT_EQ(i16stream_next_record(s.get()), kData - 1);
    EXPECT_EQ(i16stream_getpos(s.get()), 5);

    Words back(3 * I16_RECORD_WORDS);
    std::rewind(file.get());
    ASSERT_EQ(std::fread(back.data(), 2, back.size(), file.get()), back.size());
    const Words header0(back.begin(), back.begin() + I16_HEADER_WORDS);
    const Words header1(back.begin() + I16_RECORD_WORDS, back.begin() + I16_RECORD_WORDS + I16_HEADER_WORDS);
    const Words header2(back.begin() + 2 * I16_RECORD_WORDS, back.begin() + 2 * I16_RECORD_WORDS + 6);
    EXPECT_EQ(header0, (Words{2, 1, 76, 0, 0, 0}));
    EXPECT_EQ(header1, (Words{3, 1, 76, 0, 0, 0}));
    EXPECT_EQ(header2, (Words{4, 9, 0, 5, 0, 0}));
    // Payload word k lies at 6 + k behind the header, so the last of the ten words is at 15 and
    // the padding checked below starts at 16.
    EXPECT_EQ(back[I16_RECORD_WORDS + 6 + 9], 3);
    for (int k = 16; k < I16_RECORD_WORDS; ++k) ASSERT_EQ(record_word(back, 1, k), 0) << k;

    // Finishing an exactly filled record writes it and pads nothing.
    FilePtr exact(std::tmpfile());
    StreamPtr e(i16stream_new_frecord(exact.get(), 2));
    ASSERT_EQ(i16stream_write(e.get(), full.data(), kData), kData);
    EXPECT_EQ(i16stream_finish_record(e.get()), 0);
    EXPECT_EQ(std::ftell(exact.get()), 6144L);
}

// 7000 words hold two whole records, 6144 words, and 856 words that are not used. The 99s show
// which words the stream has touched.
TEST(I16StreamRecords, BufferHoldsWholeRecordsAndKeepsSkippedWords) {
    Words buf(7000, 99);
    StreamPtr s(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    const Words ten = repeat(10, 1);
    ASSERT_EQ(i16stream_write(s.get(), ten.data(), 10), 10);
    EXPECT_EQ(i16stream_next_record(s.get()), kData - 10);
    EXPECT_EQ(record_word(buf, 0, 16), 99) << "the buffer is not zero-filled";
    const Words many = repeat(5000, 2);
    // The first record was given up by next_record, so one record is left: 3066 of the 5000 words
    // are taken, and the short count is how the caller learns of the full buffer.
    EXPECT_EQ(i16stream_write(s.get(), many.data(), 5000), kData) << "nothing beyond the last whole record";
    EXPECT_EQ(buf[6144], 99);

    StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    Words got(kData);
    EXPECT_EQ(i16stream_is_empty(in.get()), 0);
    EXPECT_EQ(i16stream_read(in.get(), got.data(), kData), kData);
    EXPECT_EQ(i16stream_is_empty(in.get()), 0);
    EXPECT_EQ(i16stream_read(in.get(), got.data(), kData), kData);
    EXPECT_EQ(i16stream_is_empty(in.get()), 1);
    EXPECT_EQ(i16stream_read(in.get(), got.data(), 1), 0);
}

TEST(I16StreamRecords, AWrongRecordNumberEndsTheReadOnBothBackends) {
    Words buf(3 * I16_RECORD_WORDS);
    StreamPtr out(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    const Words words = repeat(3 * kData, 5);
    ASSERT_EQ(i16stream_write(out.get(), words.data(), 3 * kData), 3 * kData);
    // The reader expects number 3 here. It still delivers the record before the wrong one and
    // gives nothing from it or from the intact record behind it.
    buf[I16_RECORD_WORDS] = 7; // the second data record claims number 7

    StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
    Words got(3 * kData);
    EXPECT_EQ(i16stream_read(in.get(), got.data(), 3 * kData), kData);

    FilePtr file(std::tmpfile());
    ASSERT_EQ(std::fwrite(buf.data(), 2, buf.size(), file.get()), buf.size());
    std::rewind(file.get());
    StreamPtr fin(i16stream_new_frecord(file.get(), 2));
    EXPECT_EQ(i16stream_read(fin.get(), got.data(), 3 * kData), kData);
}

// Starting at 32766, the four records are numbered 32766 to 32769. The last two do not fit a
// signed word and are stored as negative values, so the check compares them as unsigned, while
// getpos returns the plain sum 32770.
TEST(I16StreamRecords, RecordNumbersWrapInSixteenBitsAndReadBack) {
    const int records = 4;
    Words buf(records * I16_RECORD_WORDS);
    StreamPtr out(i16stream_new_bufrecord(buf.data(), buf.size(), 32766));
    Words words(records * kData);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int16_t>(i % 1000 + 1);
    ASSERT_EQ(i16stream_write(out.get(), words.data(), static_cast<int>(words.size())),
              static_cast<int>(words.size()));
    EXPECT_EQ(i16stream_getpos(out.get()), 32766 + records);
    for (int r = 0; r < records; ++r)
        EXPECT_EQ(static_cast<std::uint16_t>(record_word(buf, r, 0)), (32766 + r) & 0xFFFF);
    StreamPtr in(i16stream_new_bufrecord(buf.data(), buf.size(), 32766));
    Words got(words.size());
    EXPECT_EQ(i16stream_read(in.get(), got.data(), static_cast<int>(got.size())),
              static_cast<int>(got.size()));
    EXPECT_EQ(got, words);
}

TEST(I16StreamRecords, AFailedRecordWriteIsReportedNotCountedAsPadding) {
    FilePtr full(std::fopen("/dev/full", "w"));
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Without a stdio buffer the write fails inside the record write itself. With one, the error
    // could stay hidden until the file is flushed or closed.
    std::setvbuf(full.get(), nullptr, _IONBF, 0);
    StreamPtr s(i16stream_new_frecord(full.get(), 2));
    const Words ten = repeat(10, 1);
    ASSERT_EQ(i16stream_write(s.get(), ten.data(), 10), 10);
    EXPECT_EQ(i16stream_finish_record(s.get()), -1);
    EXPECT_EQ(i16stream_getpos(s.get()), 3) << "the record stays in use";
    // The failed finish must not have padded the record: exactly 3056 words still fit behind the
    // first ten. After that the record is full and cannot be written, so next_record gives -1,
    // write takes 0 words and pack gives -1.
    const Words exact = repeat(kData - 10, 1);
    ASSERT_EQ(i16stream_write(s.get(), exact.data(), kData - 10), kData - 10);
    EXPECT_EQ(i16stream_next_record(s.get()), -1) << "a filled record that cannot be written";
    EXPECT_EQ(i16stream_write(s.get(), ten.data(), 10), 0);
    const Words ray = repeat(4000, 3);
    EXPECT_EQ(i16stream_pack(s.get(), ray.data(), 4000), -1);
}

TEST(I16StreamFile, DecodedByAnIndependentReader) {
    zarn::test::TempDir dir("i16stream");
    const std::string path = dir.path("sweeps.raw");
    FilePtr file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    const std::vector<Words> rays = limit_rays();
    StreamPtr s(i16stream_new_frecord(file.get(), 2));
    // Two sweeps, each starting in a record of its own with its header.
    for (int sweep = 1; sweep <= 2; ++sweep) {
        const raw_prod_bhdr bhdr{0, static_cast<std::int16_t>(sweep), 76, 0, {0, 0}};
        i16stream_set_bhdr(s.get(), &bhdr);
        // Ends with finish_record, so the next sweep begins in a fresh record that takes up the
        // header set for it.
        write_rays(s.get(), rays);
    }
    const int end = i16stream_getpos(s.get());
    // The stream has to go before the file it writes to, and closing the file flushes it; only
    // then can the Python process see the last bytes.
    s.reset();
    file.reset();

    std::ostringstream expected;
    for (int sweep = 1; sweep <= 2; ++sweep)
        for (const Words& ray : rays) {
            long long sum = 0;
            // The weight depends on the position, so words in the wrong order change the sum: 1, 2
            // gives 1 + 4 = 5 and 2, 1 gives 2 + 2 = 4. The script computes the same sum.
            for (std::size_t i = 0; i < ray.size(); ++i) sum += static_cast<long long>(i % 7 + 1) * ray[i];
            expected << sweep << ' ' << ray.size() << ' ' << sum << '\n';
        }
    // This decoder is stricter than unpack: it rejects empty literal blocks and runs shorter than
    // three, which unpack accepts but the packer must not write. It also checks that record
    // numbers go up from 2 and that whatever follows a sweep's last ray is zero.
    const std::string script = R"(
import struct
data = open(')" + path + R"(', 'rb').read()
assert len(data) % 6144 == 0
records = [struct.unpack('<3072h', data[i:i + 6144]) for i in range(0, len(data), 6144)]
print('records', len(records), 2 + len(records))
sweeps = {}
for n, rec in enumerate(records):
    assert rec[0] == 2 + n, (n, rec[0])
    assert rec[2] == 76 and rec[3] == 0 and rec[4] == 0 and rec[5] == 0
    sweeps.setdefault(rec[1], []).extend(rec[6:])
for sweep in sorted(sweeps):
    words = [w & 0xFFFF for w in sweeps[sweep]]
    i = 0
    for r in range()" + std::to_string(rays.size()) +
                               R"():
        ray = []
        while True:
            code = words[i]; i += 1
            if code == 1:
                break
            n = code & 0x7FFF
            if code & 0x8000:
                assert n >= 1
                ray.extend(x - 65536 if x >= 32768 else x for x in words[i:i + n]); i += n
            else:
                assert 3 <= n <= 32767
                ray.extend([0] * n)
        print(sweep, len(ray), sum((k % 7 + 1) * x for k, x in enumerate(ray)))
    assert all(x == 0 for x in words[i:]), 'the rest of a sweep is padding'
)";
    const std::vector<std::string> lines = zarn::test::python_lines(script);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "records " + std::to_string(end - 2) + " " + std::to_string(end));
    std::string got;
    for (std::size_t i = 1; i < lines.size(); ++i) got += lines[i] + "\n";
    EXPECT_EQ(got, expected.str());
}

} // namespace
