// The fast paths against plain implementations of the test's own, over
// many random rays: packing (the stream words and the words left alone
// after them, on both backends, in buffers that fill up), unpacking of
// streams of any codes with random limits, the widening of 8-bit ingest
// data under random task parameters, and the readers' rays from random
// volumes (bins below, at and above the task's, missing rays, rays out of
// order, shared and at odd places), with their copies, changes and
// releases.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data_convert.h"
#include "data_types.h"
#include "dsp_lib.h"
#include "rawprod/raw_product.hpp"
#include "rawprod/record_stream.hpp"
#include "rawprod/run_length.hpp"
#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

namespace d = zarn::rawscan::detail;
using namespace rawscantest;
using Words = std::vector<std::int16_t>;
using Bytes = std::vector<unsigned char>;
// Words of a record left for stream data once its header is taken off. A stream's word count
// divided by it gives the records filled, which is how the buffers below are sized.
constexpr int kData = I16_RECORD_WORDS - I16_HEADER_WORDS;
// A value that differs from a zero fill, from the end code 1 and from the plain filler word 7, so
// a stray write of one of those into untouched room shows up.
constexpr std::int16_t kCanary = 0x5A5A;

// The stream only borrows its FILE or buffer: the tests read both after deleting it. It is
// therefore declared after its target, so that it is destroyed first when an ASSERT returns early.
struct StreamDeleter {
    void operator()(i16stream* s) const noexcept { i16stream_delete(s); }
};
using StreamPtr = std::unique_ptr<i16stream, StreamDeleter>;
// unique_ptr does not call its deleter on a null pointer, so a failed tmpfile() does not reach
// fclose. Closing a tmpfile() also removes it from disk.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The switch has no default, so a compiler that checks enum switches can point out a new kernel;
// the "?" after it serves values outside the enumeration.
const char* scan_kernel_name(d::ScanKernel kernel) {
    switch (kernel) {
    case d::ScanKernel::kWords:
        return "words";
    case d::ScanKernel::kAvx2:
        return "AVX2";
    case d::ScanKernel::kAvx512:
        return "AVX-512";
    }
    return "?";
}

// Writes in the host's byte order at any offset, aligned or not, which memcpy allows and a cast
// pointer would not. The callers name T explicitly because it fixes how many bytes are written; at
// + sizeof(T) must lie within b.
template <class T>
void put(Bytes& b, std::size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}
// The reading side of put. Rays may start at odd addresses in these tests, so the value is copied
// out and not read through a cast pointer.
template <class T>
T get(const unsigned char* b, std::size_t at) {
    T v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}

// The run-length code, word by word: a zero run is three zeros or more (at
// most 32767), a literal block ends where a zero run starts or at 32767
// words.
Words plain_pack(const Words& w) {
    // Signed, so that the differences and the j + 2 < n test below work in int; rays here have at
    // most some 40000 words.
    const int n = static_cast<int>(w.size());
    // Three zeros must lie inside the ray. Two zeros at its end are no run and stay in the literal
    // block: {5, 0, 0} becomes 0x8003, 5, 0, 0, 1.
    const auto run_at = [&](int j) { return j + 2 < n && w[j] == 0 && w[j + 1] == 0 && w[j + 2] == 0; };
    Words out;
    int i = 0;
    while (i < n) {
        int j = i;
        // A run longer than the cap is cut and its rest judged anew: 32769 zeros give the code
        // 32767, then two zeros that are too few for a run and so become the literal block 0x8002,
        // 0, 0.
        if (run_at(i)) {
            while (j < n && w[j] == 0 && j - i < 32767) ++j;
            out.push_back(static_cast<std::int16_t>(j - i));
        } else {
            // The word at i is known not to start a run, so j moves past it before the first test.
            // A literal block thus has at least one word, and i moves on in each pass of the loop.
            for (++j; j < n && j - i < 32767 && !run_at(j);) ++j;
            // The top bit marks a literal block and the low 15 bits count its words, hence the
            // limit of 32767. The cast through uint16_t keeps the bit pattern: three words give
            // 0x8003, stored as a negative int16_t.
            out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(0x8000 + (j - i))));
            out.insert(out.end(), w.begin() + i, w.begin() + j);
        }
        i = j;
    }
    // A zero run has at least three words, so the packer has no other use for code 1 and it can
    // end the ray. An empty ray is this single word. In full, {7, 0, 0, 0, 0, 9} gives 0x8001, 7,
    // 4, 0x8001, 9, 1.
    out.push_back(1);
    return out;
}

// One call of the expansion over the stream's words from pos: the words
// produced into out (room max).
int plain_unpack(const Words& stream, std::size_t& pos, std::int16_t* out, int max) {
    // Counts the words written, not the codes read. A result of 0 may mean an empty ray, a limit
    // too small for the first block or the stream's end, so callers that must tell them apart look
    // at pos.
    int produced = 0;
    while (pos < stream.size()) {
        // The code is consumed before it is known whether its block fits. If it does not, the next
        // call starts just behind it and takes a literal block's own words as codes. The fast
        // unpackers are held to the same behaviour.
        const auto code = static_cast<std::uint16_t>(stream[pos++]);
        // Tested before the room is, so a ray that fills max exactly still has its end code
        // consumed and the next call starts at the next ray.
        if (code == 1) break;
        const int n = code & 0x7FFF;
        // A block that does not fit is dropped whole, not cut. With max 4, a literal block of 3
        // followed by a zero run of 5 returns 3, and the run's code is gone.
        if (produced + n > max) break;
        if ((code & 0x8000) != 0) {
            // A literal block may claim more words than the stream still has; what is there is
            // copied and the call ends with pos at the stream's end.
            const int got =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), stream.size() - pos));
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(pos), got, out + produced);
            pos += static_cast<std::size_t>(got);
            produced += got;
            if (got != n) break;
        } else {
            // Run lengths the packer does not write work here too: code 2 gives two zeros, and
            // code 0 gives none, so the zero fill at a record's end is simply passed over.
            std::fill_n(out + produced, n, std::int16_t{0});
            produced += n;
        }
    }
    return produced;
}

// Random rays: lengths from empty to past the longest a RAW ray has, and
// past the longest block; zeros scattered at any density, in runs, near
// the lengths where the codes change, or everywhere.
Words random_ray(std::mt19937& gen) {
    // pick serves as a percentage, 0 to 99; word covers the full int16_t range, zero included.
    std::uniform_int_distribution<int> pick(0, 99), word(-32768, 32767);
    // Redraws until the word is not zero, so that the zeros in a ray are exactly those the chosen
    // pattern puts there.
    const auto nonzero = [&] {
        std::int16_t v;
        do v = static_cast<std::int16_t>(word(gen));
        while (v == 0);
        return v;
    };
    const int l = pick(gen);
    const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    // Out of 100 rays about 30 are short, 25 and 20 of middle lengths, 20 close around 8150 to
    // 8200, 3 longer and 2 around or past the 32767 a code can count. 40000 zeros, for instance,
    // need the two codes 32767 and 7233.
    const int n = l < 30   ? between(0, 70)
                  : l < 55 ? between(60, 1200)
                  : l < 75 ? between(1200, 5000)
                  : l < 95 ? between(8150, 8200)
                  : l < 98 ? between(8200, 12000)
                           : between(32760, 40000);
    Words ray(static_cast<std::size_t>(n));
    switch (pick(gen) % 5) {
    case 0: // scattered zeros
    {
        const int density = between(0, 100);
        // One density is drawn per ray: 0 leaves no zero, 100 makes the whole ray zero, and values
        // between mix single zeros with runs of three and more.
        for (auto& v : ray) v = between(1, 100) <= density ? 0 : nonzero();
        break;
    }
    case 1: // runs of either kind
        for (std::size_t i = 0; i < ray.size();) {
            const bool zeros = between(0, 1) == 0;
            // One stretch in four may reach 400 words, the others 40. Two stretches of the same
            // kind may follow each other and then form one longer block.
            const std::size_t len = static_cast<std::size_t>(between(1, between(0, 3) == 0 ? 400 : 40));
            for (std::size_t k = 0; k < len && i < ray.size(); ++k, ++i) ray[i] = zeros ? 0 : nonzero();
        }
        break;
    case 2: // literal blocks of about 32 words between short zero runs
        for (std::size_t i = 0; i < ray.size();) {
            for (int k = between(28, 36); k > 0 && i < ray.size(); --k) ray[i++] = nonzero();
            // One or two zeros are too few for a run and join the blocks on both sides into one
            // literal; three or four split them. Both outcomes therefore occur near the 32-word
            // block length.
            for (int k = between(1, 4); k > 0 && i < ray.size(); --k) ray[i++] = 0;
        }
        break;
    case 3:
        std::fill(ray.begin(), ray.end(), std::int16_t{0});
        break;
    default:
        for (auto& v : ray) v = nonzero();
        break;
    }
    return ray;
}

// The records a writer of the stream gives: words from record to record,
// a record's unused end zeros (file) or left as it was (buffer).
struct ModelRecords {
    // Chooses what the words behind the last one written in a record look like: 0 for a file,
    // kCanary for a buffer, which the test fills with it beforehand.
    bool file;
    // Number of the first record; the others count up from it.
    int first;
    std::vector<Words> records;
    int pos = 0; // in the last record; 0: none under way
    void write(const Words& w) {
        for (const std::int16_t v : w) {
            // A record is opened by the first word that needs it, not when the one before fills
            // up. A stream that ends exactly at a record's end therefore has no empty record after
            // it, and records.size() matches the stream's position.
            if (pos == 0) {
                records.emplace_back(I16_RECORD_WORDS, file ? 0 : kCanary);
                Words& r = records.back();
                // The header is cleared on both backends, even where the data words around it
                // would keep their canaries.
                std::fill(r.begin(), r.begin() + I16_HEADER_WORDS, std::int16_t{0});
                // The header keeps the low 16 bits of the record number. Numbers past 65535 wrap:
                // 70000 is stored as 4464.
                r[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(first + records.size() - 1));
                pos = I16_HEADER_WORDS;
            }
            records.back()[static_cast<std::size_t>(pos++)] = v;
            if (pos == I16_RECORD_WORDS) pos = 0;
        }
    }
    // Gives up the rest of the record under way. With pos already 0 nothing happens, so asking
    // twice in a row skips no record.
    void next_record() { pos = 0; }
};

// The same packs, raw writes and record skips go to a real stream and to ModelRecords, whose input
// is plain_pack's output. Afterwards whole records are compared, headers and unused ends included,
// so a wrong code, a misplaced record break or a stray write each shows.
TEST(PlainReference, PackingGivesThePlainCodeOnBothBackends) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        std::vector<Words> rays(150);
        for (auto& r : rays) r = random_ray(gen);
        // Between rays: sometimes a few words written as they are, or the
        // next record, so that rays start anywhere in a record.
        std::vector<int> between(rays.size());
        // Of the ten values, the three negative ones skip to the next record, 0 lets the next ray
        // follow directly, and 1 to 6 write that many raw words.
        for (auto& b : between) b = std::uniform_int_distribution<int>(-3, 6)(gen);
        // The upper end lies beyond 65535, so some seeds may check the wrap of the 16-bit record
        // number as well.
        const int first = std::uniform_int_distribution<int>(2, 70000)(gen);
        // Both backends, under every kernel that runs here.
        for (const d::ScanKernel kernel : d::kScanKernels)
            for (const bool file : {false, true}) {
                // break and not continue: a kernel that cannot run here is out for both backends,
                // and its reason is printed once.
                if (const char* why = d::why_not(kernel)) {
                    std::printf("kernel %d not run: %s\n", static_cast<int>(kernel), why);
                    break;
                }
                SCOPED_TRACE(scan_kernel_name(kernel));
                SCOPED_TRACE(file ? "file" : "buffer");
                ModelRecords model{file, first, {}};
                std::size_t words = 0;
                // Upper estimate per ray: its words, a literal code and the end code, and up to
                // six raw words after it.
                for (const auto& r : rays) words += r.size() + 2 + 6;
                // A record skip abandons the rest of a record, which the word count does not show.
                // About 3 rays in 10 are followed by one, so a third of the ray count is added in
                // whole records, and three more.
                Words buf((words / kData + rays.size() / 3 + 3) * I16_RECORD_WORDS, kCanary);
                FilePtr f(std::tmpfile());
                ASSERT_TRUE(f);
                StreamPtr s(file ? i16stream_new_frecord(f.get(), first)
                                 : i16stream_new_bufrecord(buf.data(), buf.size(), first));
                for (std::size_t k = 0; k < rays.size(); ++k) {
                    // The return value is the number of ray words taken, not of code words
                    // written, so it equals the ray's length whatever the ray compresses to.
                    ASSERT_EQ(d::pack_with(kernel, s.get(), rays[k].data(), static_cast<int>(rays[k].size())),
                              static_cast<int>(rays[k].size()))
                        << k;
                    model.write(plain_pack(rays[k]));
                    if (between[k] < 0) {
                        i16stream_next_record(s.get());
                        model.next_record();
                    } else if (between[k] > 0) {
                        // Raw words go in without a code or an end code. They shift the start of
                        // the next ray within its record.
                        const Words w(static_cast<std::size_t>(between[k]), 7);
                        ASSERT_EQ(i16stream_write(s.get(), w.data(), between[k]), between[k]);
                        model.write(w);
                    }
                }
                // Must come before the position is read: a record under way then counts as done,
                // so that the position is the first number plus the number of records.
                i16stream_finish_record(s.get());
                const std::size_t n = model.records.size();
                ASSERT_EQ(i16stream_getpos(s.get()), static_cast<int>(first + n));
                // The stream is deleted before its output is looked at, so the check sees what a
                // caller has left once the stream is gone.
                s.reset();
                Words got(n * I16_RECORD_WORDS);
                if (file) {
                    // The file must end on a whole record: n records of I16_RECORD_WORDS words at
                    // two bytes each, with the last one filled up.
                    ASSERT_EQ(std::ftell(f.get()), static_cast<long>(n * 2 * I16_RECORD_WORDS));
                    std::rewind(f.get());
                    ASSERT_EQ(std::fread(got.data(), 2, got.size(), f.get()), got.size());
                } else {
                    std::copy_n(buf.begin(), got.size(), got.begin());
                    EXPECT_TRUE(std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(got.size()), buf.end(),
                                            [](std::int16_t v) { return v == kCanary; }))
                        << "records after the last untouched";
                }
                // The comparison covers the full record. In a buffer the words behind the last one
                // written must still be canaries, in a file they must be zeros, as ModelRecords
                // set them up.
                for (std::size_t r = 0; r < n; ++r)
                    ASSERT_TRUE(std::equal(model.records[r].begin(), model.records[r].end(),
                                           got.begin() + static_cast<std::ptrdiff_t>(r * I16_RECORD_WORDS)))
                        << "record " << r;
            }
    }
}

// Collects the plain code of each ray in one list and packs the same rays into a small buffer.
// Once the list outgrows the buffer the pack must report -1, yet have written the leading part
// that still fits.
TEST(PlainReference, PackingIntoAFullBufferWritesWhatFits) {
    std::mt19937 gen(11);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const int records = std::uniform_int_distribution<int>(1, 4)(gen);
        // The 50 words at the end are passed to the stream as part of the buffer but are too few
        // for a record, so the stream must leave them alone.
        Words buf(static_cast<std::size_t>(records) * I16_RECORD_WORDS + 50, kCanary);
        StreamPtr s(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
        Words stream;
        bool full = false;
        // Ends for certain: even an empty ray adds its end code to the stream, so the total grows
        // with each round.
        while (!full) {
            const Words ray = random_ray(gen);
            const Words code = plain_pack(ray);
            stream.insert(stream.end(), code.begin(), code.end());
            // Strictly greater: codes that fill the last record to its last word still fit, and
            // that pack must succeed.
            full = stream.size() > static_cast<std::size_t>(records) * kData;
            ASSERT_EQ(i16stream_pack(s.get(), ray.data(), static_cast<int>(ray.size())),
                      full ? -1 : static_cast<int>(ray.size()));
        }
        for (int r = 0; r < records; ++r) {
            const auto* rec = buf.data() + static_cast<std::size_t>(r) * I16_RECORD_WORDS;
            ASSERT_EQ(rec[0], 2 + r);
            // stream also holds the code of the ray that failed, so this checks that its first
            // words were written up to the buffer's last data word.
            ASSERT_TRUE(std::equal(rec + I16_HEADER_WORDS, rec + I16_RECORD_WORDS,
                                   stream.begin() + static_cast<std::ptrdiff_t>(r) * kData))
                << "record " << r;
        }
        EXPECT_TRUE(std::all_of(buf.end() - 50, buf.end(), [](std::int16_t v) { return v == kCanary; }));
        const Words more = {0, 0, 0, 5};
        // A full buffer stays full: a ray of only four code words and an end code is refused too,
        // with the same -1.
        EXPECT_EQ(i16stream_pack(s.get(), more.data(), 4), -1);
    }
}

// Every kernel that runs here finds the zero words of rays of any length
// and density as a plain scan does, reading nothing past the ray (which
// ends where its heap allocation does).
TEST(PlainReference, ZeroMasksOfEveryKernelFollowThePlainScan) {
    // The reference tests word by word and sets bit k of mask b for a zero at word 64 * b + k.
    // Kernels must match it bit for bit, the unused bits of the last mask included.
    std::mt19937 gen(31);
    const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    for (const d::ScanKernel kernel : d::kScanKernels) {
        if (const char* why = d::why_not(kernel)) {
            std::printf("kernel %d not run: %s\n", static_cast<int>(kernel), why);
            continue;
        }
        SCOPED_TRACE(scan_kernel_name(kernel));
        for (int round = 0; round < 400; ++round) {
            // The first 130 rounds take the lengths 0 to 129 in turn, which covers no block, one
            // and two full blocks and each partial last block; the later rounds draw lengths at
            // random.
            const int n = round < 130 ? round : between(0, 8176);
            const int zeros = between(0, 10);
            // Allocated at exactly n words so that a memory checker can notice a read beyond the
            // ray. A length of 0 is a valid allocation as well.
            const auto ray = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(n));
            // zeros is a density in tenths: 0 gives none, 10 gives zeros only. The | 1 makes the
            // other words odd and therefore nonzero, so no accidental zero changes the density.
            for (int k = 0; k < n; ++k)
                ray[static_cast<std::size_t>(k)] =
                    between(0, 9) < zeros ? 0 : static_cast<std::int16_t>(between(-32768, 32767) | 1);
            // Rounded up: 65 words need two masks, 64 need one, and an empty ray none.
            const int blocks = (n + 63) / 64;
            // One mask more than needed holds a pattern that must survive the call. The others
            // start with it too, so a mask left unwritten is noticed.
            std::vector<std::uint64_t> masks(static_cast<std::size_t>(blocks) + 1, 0xA5A5A5A5A5A5A5A5ull);
            d::zero_masks(kernel, ray.get(), n, masks.data());
            for (int b = 0; b < blocks; ++b) {
                std::uint64_t want = 0;
                // Bits beyond the ray's end stay 0 in the expected mask. With 65 words the second
                // mask may have bit 0 set and no other.
                for (int k = 0; k < 64 && 64 * b + k < n; ++k)
                    if (ray[static_cast<std::size_t>(64 * b + k)] == 0) want |= std::uint64_t{1} << k;
                ASSERT_EQ(masks[static_cast<std::size_t>(b)], want) << "n " << n << " block " << b;
            }
            ASSERT_EQ(masks[static_cast<std::size_t>(blocks)], 0xA5A5A5A5A5A5A5A5ull)
                << "no mask past the blocks, n " << n;
        }
    }
}

// A stream of random codes, the packer's and others: zero runs of 0 or 2
// words, empty literal blocks, blocks across records, long runs, rays
// without their end code.
Words random_codes(std::mt19937& gen, std::size_t words) {
    std::uniform_int_distribution<int> pick(0, 99), word(-32768, 32767);
    const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    Words s;
    // Stops at the first ray that reaches the wanted size, so the result has at least that many
    // words and usually some more.
    while (s.size() < words) {
        for (int t = between(0, 30); t > 0; --t) {
            const int l = pick(gen);
            if (l < 40) {
                // Code 1 is not among the lengths since it would end the ray. Out of 100 draws
                // about 2 give a run of 0, 2 a run of 2, 34 a run of 3 to 40 and 2 a longer one.
                const int n = l < 2 ? 0 : l < 4 ? 2 : l < 38 ? between(3, 40) : between(41, 32767);
                s.push_back(static_cast<std::int16_t>(n));
            } else {
                // Of the 60 draws in 100 that make literals, about 2 are empty, 48 short, 8
                // middling and 2 up to 9000 words long.
                const int n = l < 42   ? 0
                              : l < 90 ? between(1, 40)
                              : l < 98 ? between(41, 400)
                                       : between(401, 9000);
                s.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(0x8000 + n)));
                // Literal words are drawn from the whole range, so they include values that would
                // be codes elsewhere. An unpacker that loses its place by a word soon gives a
                // different result.
                for (int k = 0; k < n; ++k) s.push_back(static_cast<std::int16_t>(word(gen)));
            }
        }
        // About one ray in twenty lacks its end code and runs on into the next; an unpacker must
        // not rely on one at this place.
        if (pick(gen) < 95) s.push_back(1);
    }
    return s;
}

// Each call is made on plain_unpack and on the stream under test with the same limit. Both keep
// their own position from call to call, so a stream that stops in the wrong place differs in the
// calls that follow.
TEST(PlainReference, UnpackingFollowsThePlainExpansionUnderAnyLimit) {
    for (const unsigned seed : {5u, 6u, 7u}) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        const Words codes = random_codes(gen, 60000);
        // The + 1 rounds up, and where the codes fill their records exactly it adds one record the
        // writer does not touch.
        const std::size_t records = codes.size() / kData + 1;
        // The last record's end: code-0 words, or anything.
        Words buf(records * I16_RECORD_WORDS, seed == 5 ? 0 : kCanary);
        {
            StreamPtr w(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
            ASSERT_EQ(i16stream_write(w.get(), codes.data(), static_cast<int>(codes.size())),
                      static_cast<int>(codes.size()));
        }
        // The unwritten tail belongs to the stream too, as a reader cannot tell it from codes.
        // Zeros there expand to nothing. A canary 0x5A5A has its top bit clear and is a run of
        // 23130 zeros: three of them fit in 70000 words, a fourth does not.
        Words stream; // the data words of every record
        for (std::size_t r = 0; r < records; ++r)
            stream.insert(stream.end(),
                          buf.begin() + static_cast<std::ptrdiff_t>(r * I16_RECORD_WORDS + I16_HEADER_WORDS),
                          buf.begin() + static_cast<std::ptrdiff_t>((r + 1) * I16_RECORD_WORDS));
        FilePtr f(std::tmpfile());
        ASSERT_EQ(std::fwrite(buf.data(), 2, buf.size(), f.get()), buf.size());
        // The backends, each with i16stream_unpack and with the readers'
        // unpacking into room to spare, under every kernel that runs here.
        enum Backend { kBuffer, kFile, kRecordReader };
        for (const d::UnpackKernel kernel : d::kUnpackKernels) {
            if (const char* why = d::why_not(kernel)) {
                std::printf("unpack kernel %d not run: %s\n", static_cast<int>(kernel), why);
                continue;
            }
            for (const Backend backend : {kBuffer, kFile, kRecordReader})
                for (const bool into : {false, true}) {
                    SCOPED_TRACE(kernel == d::UnpackKernel::kWords ? "words" : "AVX2");
                    SCOPED_TRACE(backend == kBuffer ? "buffer" : backend == kFile ? "file" : "record reader");
                    SCOPED_TRACE(into ? "unpack_into" : "i16stream_unpack");
                    // One FILE serves the file and the record reader backends in turn, and a
                    // stream reads on from where the file stands.
                    std::rewind(f.get());
                    StreamPtr s(backend == kBuffer ? i16stream_new_bufrecord(buf.data(), buf.size(), 2)
                                : backend == kFile ? i16stream_new_frecord(f.get(), 2)
                                                   : d::new_record_reader(f.get(), 2));
                    // The limits depend on the seed and on whether the backend is the buffer, not
                    // on the kernel or the call used. The file stream and the record reader thus
                    // see the same sequence of limits.
                    std::mt19937 limits(seed * 3 + (backend != kBuffer ? 1 : 0));
                    std::uniform_int_distribution<int> pick(0, 99);
                    std::size_t pos = 0;
                    int calls = 0, ended = 0;
                    // Goes on until three calls at the stream's end gave nothing, which checks
                    // that a finished stream stays finished.
                    while (ended < 3) {
                        // Bounds the loop, so that a reader which makes no progress fails the test
                        // and does not hang it.
                        ASSERT_LT(++calls, 200000);
                        // The next ray's length, as far as the limit decides.
                        std::size_t probe = pos;
                        std::vector<std::int16_t> room(70000);
                        // Runs on a copy of the position: it only measures how much the next call
                        // would give with ample room, so the limit can be placed around that
                        // length.
                        const int whole = plain_unpack(stream, probe, room.data(), 70000);
                        const int l = pick(limits);
                        // About 55 calls in 100 get ample room, 20 a limit from 0 to twice the
                        // ray's length plus one, 5 no room at all, and 20 a limit within one word
                        // of the length, where an error in the fit test would show.
                        const int max =
                            l < 55   ? 70000
                            : l < 75 ? std::uniform_int_distribution<int>(0, 2 * whole + 1)(limits)
                            : l < 80 ? 0
                                     : std::max(0, whole + std::uniform_int_distribution<int>(-1, 1)(limits));
                        // One element more than max, so that the vector is not empty for a limit
                        // of 0 and data() points at storage.
                        std::vector<std::int16_t> expected(static_cast<std::size_t>(max) + 1);
                        // This call moves pos, with the limit that the stream under test gets as
                        // well; after it pos is where that stream must stand.
                        const int want = plain_unpack(stream, pos, expected.data(), max);
                        // Exactly max words of room (and the slack unpack_into may
                        // use), on the heap; canaries in them.
                        const int spare = max + (into ? d::kUnpackSlack : 0);
                        std::vector<std::int16_t> out(static_cast<std::size_t>(spare), kCanary);
                        const int got = d::unpack_with(kernel, s.get(), out.data(), max, into);
                        ASSERT_EQ(got, want) << "call " << calls << " max " << max;
                        ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, expected.begin()))
                            << "call " << calls;
                        // unpack_into may use the slack and write past the words it reports, so
                        // the canaries behind them are checked for i16stream_unpack's contract
                        // alone.
                        if (!into) {
                            ASSERT_TRUE(std::all_of(out.begin() + got, out.end(),
                                                    [](std::int16_t v) { return v == kCanary; }))
                                << "nothing written past the words produced, call " << calls;
                        }
                        if (pos == stream.size() && got == 0) ++ended;
                    }
                }
        }
    }
}

// Rays the packer wrote (scattered zeros of any density among them, rays
// across records) read back under every kernel that runs here, into room
// of exactly the ray's length or more.
TEST(PlainReference, PackedRaysReadBackUnderEveryUnpackKernel) {
    std::mt19937 gen(41);
    std::vector<Words> rays(300);
    for (auto& r : rays) r = random_ray(gen);
    std::size_t words = 0;
    for (const auto& r : rays) words += r.size() + 2;
    // Two records beyond the rounded-down quotient: one for its remainder and one to spare.
    Words buf((words / kData + 2) * I16_RECORD_WORDS);
    {
        StreamPtr w(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
        for (const auto& r : rays)
            ASSERT_EQ(i16stream_pack(w.get(), r.data(), static_cast<int>(r.size())),
                      static_cast<int>(r.size()));
    }
    for (const d::UnpackKernel kernel : d::kUnpackKernels) {
        if (const char* why = d::why_not(kernel)) {
            std::printf("unpack kernel %d not run: %s\n", static_cast<int>(kernel), why);
            continue;
        }
        SCOPED_TRACE(kernel == d::UnpackKernel::kWords ? "words" : "AVX2");
        for (const bool into : {false, true})
            for (const int extra : {0, 40}) {
                SCOPED_TRACE(into ? "unpack_into" : "i16stream_unpack");
                SCOPED_TRACE(extra);
                StreamPtr s(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
                for (std::size_t k = 0; k < rays.size(); ++k) {
                    const Words& ray = rays[k];
                    const int n = static_cast<int>(ray.size());
                    const int max = n + extra;
                    Words out(static_cast<std::size_t>(max + (into ? d::kUnpackSlack : 0)), kCanary);
                    // The rays are read one after another from a single stream, so a call that
                    // stops a word early or late makes the next ray fail as well.
                    ASSERT_EQ(d::unpack_with(kernel, s.get(), out.data(), max, into), n) << "ray " << k;
                    ASSERT_TRUE(std::equal(ray.begin(), ray.end(), out.begin())) << "ray " << k;
                    if (!into) {
                        ASSERT_TRUE(std::all_of(out.begin() + n, out.end(),
                                                [](std::int16_t v) { return v == kCanary; }))
                            << "ray " << k;
                    }
                }
            }
    }
}

// The reader of many records a call does what the plain file stream does,
// call by call, on files whose records are out of order, repeated, of
// wrong numbers or cut short at the end.
TEST(PlainReference, RecordReaderFollowsTheFileStreamOnDamagedFiles) {
    for (const unsigned seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
        const Words codes = random_codes(gen, 300000);
        const std::size_t records = codes.size() / kData + 1;
        Words buf(records * I16_RECORD_WORDS, 0);
        {
            StreamPtr w(i16stream_new_bufrecord(buf.data(), buf.size(), 2));
            ASSERT_EQ(i16stream_write(w.get(), codes.data(), static_cast<int>(codes.size())),
                      static_cast<int>(codes.size()));
        }
        const auto record = [&](std::size_t r) {
            return buf.begin() + static_cast<std::ptrdiff_t>(r * I16_RECORD_WORDS);
        };
        const auto any = [&] { return static_cast<std::size_t>(between(0, static_cast<int>(records) - 1)); };
        // Four rounds of damage, each on records drawn at random, so the same record can be hit
        // more than once.
        for (int k = 0; k < 4; ++k) {
            const std::size_t a = any(), b = any();
            // Swaps whole records with their headers, so the record numbers in the file no longer
            // rise in order.
            std::swap_ranges(record(a), record(a) + I16_RECORD_WORDS, record(b));
            const std::size_t c = any();
            // Copies a record over its neighbour, which repeats its number and loses the
            // neighbour's data. The last record has no neighbour and is left out.
            if (c + 1 < records) std::copy(record(c), record(c) + I16_RECORD_WORDS, record(c + 1));
            *record(any()) = static_cast<std::int16_t>(between(-32768, 32767));
        }
        FilePtr f(std::tmpfile());
        // Odd seeds append a partial record of 1 byte up to one byte less than a record, which may
        // end in the middle of a word; even seeds end on a whole record.
        const std::size_t cut =
            seed % 2 == 0 ? 0 : static_cast<std::size_t>(between(1, 2 * I16_RECORD_WORDS - 1));
        ASSERT_EQ(std::fwrite(buf.data(), 2, buf.size(), f.get()), buf.size());
        ASSERT_EQ(std::fwrite(buf.data(), 1, cut, f.get()), cut);
        // The same calls on both streams; what each gives, in one list.
        const auto run = [&](bool reader, bool into) {
            std::rewind(f.get());
            StreamPtr s(reader ? d::new_record_reader(f.get(), 2) : i16stream_new_frecord(f.get(), 2));
            std::mt19937 calls(seed);
            std::uniform_int_distribution<int> pick(0, 99);
            Words log;
            std::vector<std::int16_t> out(70000 + d::kUnpackSlack);
            for (int call = 0; call < 3000; ++call) {
                const int l = pick(calls);
                int got = 0;
                // Out of 100 calls, 40 unpack with ample room, 30 with up to 3000 words, 20 read
                // raw words without decoding, and 10 skip to the next record.
                if (l < 70) {
                    const int max = l < 40 ? 70000 : std::uniform_int_distribution<int>(0, 3000)(calls);
                    got = into ? d::unpack_into(s.get(), out.data(), max)
                               : i16stream_unpack(s.get(), out.data(), max);
                } else if (l < 90) {
                    got = i16stream_read(s.get(), out.data(),
                                         std::uniform_int_distribution<int>(0, 7000)(calls));
                } else {
                    // The return value of the skip is logged too, so the streams must agree on
                    // whether it worked and not just on the data that follows.
                    log.push_back(static_cast<std::int16_t>(i16stream_next_record(s.get())));
                    continue;
                }
                // The count is cut to 16 bits here, so 65536 would be logged as 0. The words
                // themselves follow in the log, and a different count still changes its length.
                log.push_back(static_cast<std::int16_t>(got));
                log.insert(log.end(), out.begin(), out.begin() + got);
            }
            return log;
        };
        // The file stream with i16stream_unpack sets the reference; the record reader must match
        // it with both ways of unpacking.
        const Words plain = run(false, false);
        EXPECT_EQ(run(true, false), plain);
        EXPECT_EQ(run(true, true), plain);
    }
}

// Widening ------------------------------------------------------------------

namespace L = zarn::layout;
constexpr auto& kTask = L::ingest_header.task_configuration;

// The task values that velocity-like conversions depend on. They reach the code by two routes, as
// arguments of FillDataConvert for the reference and through task_bytes for the code under test,
// and must be the same in both.
struct TaskParams {
    std::int32_t prf;
    std::uint16_t dual_prf;
    std::int32_t wavelength;
    std::uint16_t mode_word;
};

// An ingest header with little more than the four parameters filled in; the other fields stay
// zero. The offsets come from the layout description, so they follow it if it changes.
Bytes task_bytes(const TaskParams& p) {
    Bytes h(4884, 0);
    put<std::int16_t>(h, 0, 23);
    put<std::int32_t>(h, kTask.task_dsp_info.prf.offset, p.prf);
    put<std::uint16_t>(h, kTask.task_dsp_info.dual_prf.offset, p.dual_prf);
    put<std::int32_t>(h, kTask.task_misc_info.wavelength.offset, p.wavelength);
    put<std::uint16_t>(h, kTask.task_misc_info.mode_word.offset, p.mode_word);
    return h;
}

// Ingest data of one moment from its rays (nullopt: no ray), each ray
// placed after the one before it, odd places allowed.
Bytes ingest_block(int code, int bits, const std::vector<std::optional<std::vector<int>>>& rays,
                   const std::vector<int>& pads = {}) {
    // The ray pointers, four bytes per position, stand between the 76-byte header and the rays.
    // Missing rays have an entry as well.
    const std::size_t table = 76 + 4 * rays.size();
    Bytes b(table, 0);
    put<std::int16_t>(b, 0, 24);
    put<std::int16_t>(b, 30, static_cast<std::int16_t>(rays.size()));
    put<std::int16_t>(b, 36, static_cast<std::int16_t>(bits));
    put<std::uint16_t>(b, 38, static_cast<std::uint16_t>(code));
    int written = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        // The pointer keeps its initial 0, which marks the position as having no ray, and written
        // does not count it.
        if (!rays[r]) continue;
        if (r < pads.size()) b.insert(b.end(), static_cast<std::size_t>(pads[r]), 0xEE);
        // Pointers are byte offsets from the end of the table, counted from 1 so that 0 stays free
        // for missing rays. The first ray without padding gets 1. It must be taken after the
        // padding and before the ray is appended.
        put<std::int32_t>(b, 76 + 4 * r, static_cast<std::int32_t>(b.size() - table + 1));
        // A 12-byte ray header with just the bin count at byte 8 set; the bins follow directly.
        Bytes ray(12, 0);
        put<std::int16_t>(ray, 8, static_cast<std::int16_t>(rays[r]->size()));
        for (const int v : *rays[r]) {
            if (bits == 8) {
                // One byte per bin and no filling up to an even length, so a ray of odd length
                // puts the next one at an odd place even without pads.
                ray.push_back(static_cast<unsigned char>(v));
            } else {
                ray.resize(ray.size() + 2);
                put<std::uint16_t>(ray, ray.size() - 2, static_cast<std::uint16_t>(v));
            }
        }
        b.insert(b.end(), ray.begin(), ray.end());
        ++written;
    }
    // The total size and the number of rays present are known only at the end, so these two header
    // fields are filled in last.
    put<std::int32_t>(b, 4, static_cast<std::int32_t>(b.size()));
    put<std::int16_t>(b, 32, static_cast<std::int16_t>(written));
    return b;
}

// Builds 8-bit ingest data, has ingest_to_16bit widen the whole block and checks the result field
// by field. The expected code of a bin is its 8-bit code turned into a physical value and that
// value into the 16-bit code of the paired type.
TEST(PlainReference, WideningUnderRandomTaskParametersFollowsThePairConversion) {
    std::mt19937 gen(21);
    const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    for (int round = 0; round < 12; ++round) {
        // The mode word is 0 in about three rounds of four and a random 16-bit value in the
        // others.
        const TaskParams p{between(200, 3000), static_cast<std::uint16_t>(between(0, 4)), between(300, 1100),
                           static_cast<std::uint16_t>(between(0, 3) == 0 ? between(0, 0xFFFF) : 0)};
        SCOPED_TRACE("prf " + std::to_string(p.prf) + " dual " + std::to_string(p.dual_prf) + " wavelength " +
                     std::to_string(p.wavelength) + " mode " + std::to_string(p.mode_word));
        data_convert convert;
        FillDataConvert(&convert, p.prf, p.dual_prf, p.wavelength, p.mode_word, 0);
        for (int type = 1; type <= 31; ++type) {
            SCOPED_TRACE(type);
            const d::TypeRow& row = d::type_row(type);
            std::vector<std::optional<std::vector<int>>> rays(static_cast<std::size_t>(between(1, 40)));
            for (auto& r : rays) {
                // About one position in ten stays without a ray.
                if (between(0, 9) == 0) continue;
                r.emplace(static_cast<std::size_t>(between(0, 3) == 0 ? between(0, 20) : between(0, 600)));
                for (int& v : *r) v = between(0, 3) == 0 ? 0 : between(0, 255);
            }
            Bytes h = task_bytes(p);
            // Names the 8-bit type in the header's data mask, so that the header and the block
            // belong together.
            DspMaskSet(reinterpret_cast<dsp_data_mask*>(&h[628]), row.code8);
            const Bytes in = ingest_block(row.code8, 8, rays);
            // The result comes from malloc and must go to free. The guard does that also when an
            // ASSERT leaves the test in the middle.
            struct Freed {
                void* p;
                ~Freed() { std::free(p); }
            } out{ingest_to_16bit(in.data(), h.data())};
            ASSERT_NE(out.p, nullptr);
            const auto* o = static_cast<const unsigned char*>(out.p);
            EXPECT_EQ(get<std::uint16_t>(o, 38), row.code16);
            const std::size_t table = 76 + 4 * rays.size();
            // The output is expected without gaps, so the running length of the rays so far
            // predicts the next pointer. Missing rays add nothing to it.
            std::size_t length = 0;
            for (std::size_t r = 0; r < rays.size(); ++r) {
                const auto ptr = get<std::int32_t>(o, 76 + 4 * r);
                if (!rays[r]) {
                    ASSERT_EQ(ptr, 0);
                    continue;
                }
                ASSERT_EQ(ptr, static_cast<std::int32_t>(length + 1)) << "ray " << r;
                const unsigned char* ray = o + table + length;
                ASSERT_EQ(get<std::int16_t>(ray, 8), static_cast<std::int16_t>(rays[r]->size()));
                for (std::size_t b = 0; b < rays[r]->size(); ++b) {
                    const int v = (*rays[r])[b];
                    // Code 0 stays 0 and is not sent through the conversion; other codes go by way
                    // of the physical value.
                    const std::uint16_t want =
                        v == 0 ? 0
                               : iuser_to_data(
                                     row.code16, &convert,
                                     fdata_to_user(static_cast<std::uint16_t>(v), row.code8, &convert));
                    ASSERT_EQ(get<std::uint16_t>(ray, 12 + 2 * b), want) << "ray " << r << " bin " << b;
                }
                // 12 header bytes and two bytes a bin: a ray of 5 bins takes 22 bytes in the
                // output, against 17 in the input.
                length += 12 + 2 * rays[r]->size();
            }
            EXPECT_EQ(get<std::int32_t>(o, 4), static_cast<std::int32_t>(table + length));
        }
    }
}

// Every kernel that runs here widens any run of bins, at any place, as the
// pair conversion does, and writes no byte past the run's end.
TEST(PlainReference, WideningKernelsFollowThePairConversion) {
    std::mt19937 gen(22);
    const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    for (const d::WidenKernel kernel : d::kWidenKernels) {
        if (const char* why = d::why_not(kernel)) {
            std::printf("kernel %d not run: %s\n", static_cast<int>(kernel), why);
            continue;
        }
        SCOPED_TRACE(kernel == d::WidenKernel::kLines  ? "lines"
                     : kernel == d::WidenKernel::kAvx2 ? "AVX2 lines"
                                                       : "AVX-512 table");
        for (int round = 0; round < 6; ++round) {
            const TaskParams p{between(200, 3000), static_cast<std::uint16_t>(between(0, 4)),
                               between(300, 1100), static_cast<std::uint16_t>(between(0, 3))};
            data_convert convert;
            FillDataConvert(&convert, p.prf, p.dual_prf, p.wavelength, p.mode_word, 0);
            const Bytes h = task_bytes(p);
            for (int type = 1; type <= 31; ++type) {
                SCOPED_TRACE(type);
                const d::TypeRow& row = d::type_row(type);
                d::Widening w;
                // The widening is worked out once per type and task and then used for the 20 runs,
                // as a reader would use it for many rays.
                d::widening_for(row.code8, row.code16, h.data(), w);
                for (int run = 0; run < 20; ++run) {
                    // The first four runs have 0, 1, 2 and 3 bins. A quarter of the later ones lie
                    // around 64 and the others anywhere up to 300, which exercises vector blocks
                    // and the remainders after them.
                    const int bins = run < 4 ? run : between(0, 3) == 0 ? between(60, 70) : between(0, 300);
                    // Input and output offsets are drawn separately, so that neither side is
                    // aligned in general and the two need not be alike.
                    const int at = between(0, 7), to = between(0, 7);
                    Bytes in(static_cast<std::size_t>(at + bins));
                    // Even runs use the bin's index as its code, so one of 256 bins or more holds
                    // all the codes; odd runs are random.
                    for (int b = 0; b < bins; ++b)
                        in[static_cast<std::size_t>(at + b)] =
                            static_cast<unsigned char>(b < 256 && run % 2 == 0 ? b : between(0, 255));
                    // At least 64 bytes of a known pattern stand behind the bins, so that a whole
                    // vector stored too far would be seen.
                    Bytes out(static_cast<std::size_t>(to + 2 * bins + 64), 0xA5);
                    d::widen_bins(kernel, w, in.data() + at, out.data() + to, bins);
                    for (int b = 0; b < bins; ++b) {
                        const int v = in[static_cast<std::size_t>(at + b)];
                        const std::uint16_t want =
                            v == 0 ? 0
                                   : iuser_to_data(
                                         row.code16, &convert,
                                         fdata_to_user(static_cast<std::uint16_t>(v), row.code8, &convert));
                        ASSERT_EQ(get<std::uint16_t>(out.data(), static_cast<std::size_t>(to + 2 * b)), want)
                            << "bins " << bins << " bin " << b;
                    }
                    ASSERT_TRUE(std::all_of(out.begin() + to + 2 * bins, out.end(),
                                            [](unsigned char c) { return c == 0xA5; }))
                        << "nothing written past the bins, bins " << bins;
                }
            }
        }
    }
}

// Velocities (and corrected velocities), whose results are rounded to
// nearest from a line in double precision, widen along a line and not by
// their table under the tasks radars run (PRFs, multi-PRF codes, S-, C-
// and X-band wavelengths, the Nyquist velocity within the 16-bit codes)
// wherever AVX2 runs: the line in fixed point,
// else the single-precision one. Every code of every such widening comes
// out of each kernel as from the pair conversion.
TEST(PlainReference, VelocitiesWidenAlongALineUnderCommonTasks) {
    if (d::why_not(d::WidenKernel::kAvx2) != nullptr) GTEST_SKIP() << "no AVX2 here";
    constexpr int kPrfs[] = {250,  300,  450,  500,  600,  750,  800,  900,
                             1000, 1100, 1180, 1200, 1500, 2000, 2400, 3000};
    constexpr int kWavelengths[] = {320, 530, 535, 545, 1000, 1070, 1100};
    struct MomentPair {
        int code8;
        int code16;
    };
    constexpr MomentPair kVelocities[] = {{3, 10}, {17, 22}};
    int widenings = 0, fixed = 0, tables = 0;
    // Two velocity types, 16 PRFs, 7 wavelengths and 5 multi-PRF codes make 1120 combinations, of
    // which those with too high a Nyquist velocity are left out.
    for (const MomentPair m : kVelocities)
        for (const int prf : kPrfs)
            for (const int wavelength : kWavelengths)
                for (std::uint16_t dual = 0; dual <= 4; ++dual) {
                    SCOPED_TRACE("code " + std::to_string(m.code8) + " prf " + std::to_string(prf) +
                                 " wavelength " + std::to_string(wavelength) + " dual " +
                                 std::to_string(dual));
                    data_convert convert;
                    FillDataConvert(&convert, prf, dual, wavelength, 0, 0);
                    // Beyond the 16-bit codes' +-327.67 m/s the ends are
                    // clamped: no line.
                    if (convert.nyquist_velocity > 327) continue;
                    const Bytes h = task_bytes({prf, dual, wavelength, 0});
                    d::Widening w;
                    d::widening_for(m.code8, m.code16, h.data(), w);
                    // Counts only the combinations that were not left out, since the shares at the
                    // end are measured against it.
                    ++widenings;
                    fixed += w.fixed ? 1 : 0;
                    // A widening with a fixed-point line is not counted here even if its kind says
                    // table; this counter is for those with nothing but the table.
                    tables += !w.fixed && w.kind == d::Widening::kTable ? 1 : 0;
                    Bytes codes(256);
                    for (int v = 0; v < 256; ++v)
                        codes[static_cast<std::size_t>(v)] = static_cast<unsigned char>(v);
                    for (const d::WidenKernel kernel : d::kWidenKernels) {
                        if (d::why_not(kernel) != nullptr) continue;
                        Bytes out(512);
                        d::widen_bins(kernel, w, codes.data(), out.data(), 256);
                        // Starts at 1 because 0 is the code that widening leaves as it is and the
                        // conversion pair is not asked about it.
                        for (int v = 1; v < 256; ++v)
                            ASSERT_EQ(get<std::uint16_t>(out.data(), static_cast<std::size_t>(2 * v)),
                                      iuser_to_data(
                                          m.code16, &convert,
                                          fdata_to_user(static_cast<std::uint16_t>(v), m.code8, &convert)))
                                << "kernel " << static_cast<int>(kernel) << " code " << v;
                    }
                }
    std::printf("%d velocity widenings: %d along the line in fixed point, %d by the table\n", widenings,
                fixed, tables);
    EXPECT_EQ(tables, 0);
    // Up to a tenth of the widenings may use the single-precision line. The product is formed
    // before the division, so the bound is rounded down once.
    EXPECT_GE(fixed, widenings * 9 / 10);
}

// Readers ------------------------------------------------------------------

// Moments by their 8- and 16-bit data-type codes (dBT, dBZ, V, W, ZDR,
// RhoHV).
struct MomentKind {
    int code8;
    int code16;
};
constexpr MomentKind kKinds[] = {{1, 8}, {2, 9}, {3, 10}, {4, 11}, {5, 12}, {19, 20}};

// The raw type of a moment of the volume, as the build's type table has it.
int raw_type(const std::pair<MomentKind, int>& m) {
    // The width picks which of the two codes to look up, so the same kind of moment has a
    // different raw type at 8 and at 16 bits.
    return d::type_from_code(m.second == 8 ? m.first.code8 : m.first.code16, m.second);
}

// A random volume: per sweep, moment and ray position the bins of the
// ray (nullopt: none), and how its ingest files place the rays.
struct Volume {
    int sweeps = 1;
    int rays = 1;
    int bins = 1;                                    // the task's
    std::vector<std::pair<MomentKind, int>> moments; // kind, bits
    // Indexed by sweep, moment and ray position, in that order; the moment index is the one in
    // moments.
    std::vector<std::vector<std::vector<std::optional<std::vector<int>>>>> data;
    bool reversed = false;  // rays placed last to first
    bool shared = false;    // some positions point at the ray before
    bool odd = false;       // some rays at odd places
    std::vector<int> pads;  // bytes before each ray
    std::vector<bool> same; // per position: the pointer of the one before

    // The whole volume comes from the generator in a fixed order, so a seed names a volume. A draw
    // added or moved changes all that follow it, and with them the volume each seed stands for.
    explicit Volume(std::mt19937& gen) {
        const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
        sweeps = between(1, 3);
        rays = between(1, 50);
        // One volume in five has very few bins, from 1 to 8.
        bins = between(0, 4) == 0 ? between(1, 8) : between(1, 700);
        std::vector<MomentKind> kinds(std::begin(kKinds), std::end(kKinds));
        // Kinds are shuffled and taken from the front, so no moment occurs twice.
        // VolumeFiles::ingest relies on that, as it finds a file by its raw type alone.
        std::shuffle(kinds.begin(), kinds.end(), gen);
        for (std::size_t k = 0, n = static_cast<std::size_t>(between(1, 4)); k < n; ++k)
            moments.emplace_back(kinds[k], between(0, 1) ? 8 : 16);
        reversed = between(0, 3) == 0;
        shared = between(0, 3) == 0;
        odd = between(0, 2) == 0;
        // Two volumes in three miss no rays; in the others 1 to 30 percent are left out, drawn
        // separately for each moment, so a position can have some moments and lack others.
        const int gone = between(0, 2) == 0 ? between(1, 30) : 0; // percent of missing rays
        data.resize(static_cast<std::size_t>(sweeps));
        for (auto& sweep : data) {
            sweep.resize(moments.size());
            for (std::size_t k = 0; k < moments.size(); ++k) {
                const int top = moments[k].second == 8 ? 255 : 65535;
                for (int j = 0; j < rays; ++j) {
                    auto& ray = sweep[k].emplace_back();
                    if (between(1, 100) <= gone) continue;
                    const int l = between(0, 9);
                    // Of ten rays about six have the task's bin count, two have fewer, possibly
                    // none, and two have 1 to 40 more than the task.
                    const int n = l < 6 ? bins : l < 8 ? between(0, bins) : bins + between(1, 40);
                    ray.emplace(static_cast<std::size_t>(n));
                    for (int& v : *ray) v = between(0, 2) == 0 ? 0 : between(1, top);
                }
            }
        }
        for (int j = 0; j < rays; ++j) {
            pads.push_back(odd && between(0, 1) ? 1 : 0);
            // Position 0 has no ray before it and so does not share. Several shared positions in a
            // row end up with the rays of the first of them, since the copying below goes upwards.
            same.push_back(shared && j > 0 && between(0, 2) == 0);
        }
        // A shared position has the rays of the one before.
        for (auto& sweep : data)
            for (auto& m : sweep)
                for (int j = 1; j < rays; ++j)
                    if (same[static_cast<std::size_t>(j)])
                        m[static_cast<std::size_t>(j)] = m[static_cast<std::size_t>(j) - 1];
    }

    Bytes header() const {
        Bytes h(4884, 0);
        put<std::int16_t>(h, 0, 23);
        put<std::int32_t>(h, 4, 4884);
        put<std::int16_t>(h, 94, static_cast<std::int16_t>(sweeps));
        put<std::uint16_t>(h, 106, 2024);
        put<std::uint16_t>(h, 108, 5);
        put<std::uint16_t>(h, 110, 17);
        for (const auto& [kind, bits] : moments)
            DspMaskSet(reinterpret_cast<dsp_data_mask*>(&h[628]), bits == 8 ? kind.code8 : kind.code16);
        // This 1000 and the 533 at byte 1744 are the PRF and wavelength that expected_codes passes
        // to FillDataConvert. They have to be changed together, or the widened codes will not
        // match.
        put<std::int32_t>(h, 760, 1000);
        // The task's bin count, to which the readers cut longer rays and fill shorter ones.
        put<std::int16_t>(h, 1274, static_cast<std::int16_t>(bins));
        put<std::int32_t>(h, 1280, 25000);
        put<std::uint16_t>(h, 1424, 4);
        put<std::int16_t>(h, 1426, 1000);
        put<std::int16_t>(h, 1430, static_cast<std::int16_t>(sweeps));
        put<std::int32_t>(h, 1744, 533);
        // Exactly 12 characters, filled up with blanks; the literal's terminating zero is not
        // copied.
        std::memcpy(&h[2068], "PLAIN       ", 12);
        return h;
    }

    // The ray record: angles, bins, values (padded to an even count).
    Bytes record(int s, int j, const std::vector<int>& values, int bits) const {
        Bytes r(12, 0);
        // Angles are binary, with 65536 for a full circle. With 4 rays, position 1 starts at 16384
        // and ends at 2 * 65536 / 4 - 1 = 32767, just before the next one starts.
        put<std::uint16_t>(r, 0, static_cast<std::uint16_t>(j * 65536 / rays));
        put<std::uint16_t>(r, 2, static_cast<std::uint16_t>(0x100 + s));
        put<std::uint16_t>(r, 4, static_cast<std::uint16_t>((j + 1) * 65536 / rays - 1));
        put<std::uint16_t>(r, 6, static_cast<std::uint16_t>(0x100 + s));
        // The number of bins as given, taken before the padding, so that a reader does not see the
        // filler as data.
        put<std::int16_t>(r, 8, static_cast<std::int16_t>(values.size()));
        put<std::uint16_t>(r, 10, static_cast<std::uint16_t>(j));
        for (const int v : values) {
            if (bits == 8) {
                r.push_back(static_cast<unsigned char>(v));
            } else {
                r.resize(r.size() + 2);
                put<std::uint16_t>(r, r.size() - 2, static_cast<std::uint16_t>(v));
            }
        }
        // One more zero bin after an odd count: 5 bins of 8 bits give 12 + 5 + 1 = 18 bytes.
        // raw_file packs the record as 16-bit words and needs the even size.
        if (values.size() % 2 != 0) r.resize(r.size() + static_cast<std::size_t>(bits / 8), 0);
        return r;
    }

    Bytes data_header(int s, std::size_t k, int written) const {
        const auto [kind, bits] = moments[k];
        Bytes hdr(76, 0);
        put<std::int16_t>(hdr, 0, 24);
        put<std::uint16_t>(hdr, 18, 2024);
        put<std::uint16_t>(hdr, 20, 5);
        put<std::uint16_t>(hdr, 22, 17);
        // Sweeps are numbered from 1 in the file but from 0 in this class.
        put<std::int16_t>(hdr, 24, static_cast<std::int16_t>(s + 1));
        put<std::int16_t>(hdr, 26, static_cast<std::int16_t>(rays));
        put<std::int16_t>(hdr, 30, static_cast<std::int16_t>(rays));
        put<std::int16_t>(hdr, 32, static_cast<std::int16_t>(written));
        put<std::int16_t>(hdr, 36, static_cast<std::int16_t>(bits));
        put<std::uint16_t>(hdr, 38, static_cast<std::uint16_t>(bits == 8 ? kind.code8 : kind.code16));
        return hdr;
    }

    // The ingest data file of sweep s and moment k.
    Bytes ingest_file(int s, std::size_t k) const {
        const int bits = moments[k].second;
        const auto& m = data[static_cast<std::size_t>(s)][k];
        std::vector<std::int32_t> ptr(static_cast<std::size_t>(rays), 0);
        Bytes area;
        int written = 0;
        // Reversing changes only the order in which rays are placed in the area. The pointers are
        // still stored by position, so they then fall where they would normally rise.
        for (int q = 0; q < rays; ++q) {
            const int j = reversed ? rays - 1 - q : q;
            const auto uj = static_cast<std::size_t>(j);
            if (!m[uj]) continue;
            // Counts positions that have a ray, including those that share one, not the records
            // stored.
            ++written;
            // Sharing needs the pointer of position j - 1, which in reversed order is not set yet.
            // The ray is then stored a second time with the same values, so the expected codes
            // stay the same.
            if (same[uj] && !reversed) {
                ptr[uj] = ptr[uj - 1];
                continue;
            }
            area.insert(area.end(), static_cast<std::size_t>(pads[uj]), 0xEE);
            // Taken after the padding and counted from 1, as in ingest_block; an entry left at 0
            // means no ray.
            ptr[uj] = static_cast<std::int32_t>(area.size() + 1);
            const Bytes r = record(s, j, *m[uj], bits);
            area.insert(area.end(), r.begin(), r.end());
        }
        // The header goes in front but needs the number of rays, so the area is built first and
        // the parts are joined here.
        Bytes f = data_header(s, k, written);
        put<std::int32_t>(f, 4, static_cast<std::int32_t>(76 + 4 * rays + area.size()));
        for (const std::int32_t p : ptr) {
            f.resize(f.size() + 4);
            put<std::int32_t>(f, f.size() - 4, p);
        }
        f.insert(f.end(), area.begin(), area.end());
        return f;
    }

    // The RAW product: two header records, then per sweep the data
    // headers and every position's rays, run-length coded.
    std::string raw_file() const {
        FilePtr out(std::tmpfile());
        Bytes rec0(6144, 0), rec1(6144, 0);
        put<std::int16_t>(rec0, 0, 27);
        put<std::int16_t>(rec0, 24, 15);
        const Bytes h = header();
        std::copy(h.begin(), h.end(), rec1.begin());
        std::fwrite(rec0.data(), 1, rec0.size(), out.get());
        std::fwrite(rec1.data(), 1, rec1.size(), out.get());
        // The two header records are already in the file, so the stream starts with record number
        // 2 where they end.
        StreamPtr s(i16stream_new_frecord(out.get(), 2));
        for (int q = 0; q < sweeps; ++q) {
            // The sweep number, from 1, for the headers of the records of this sweep. It is set
            // before the sweep's first word is written.
            const raw_prod_bhdr bh{0, static_cast<std::int16_t>(q + 1), 0, 0, {0, 0}};
            i16stream_set_bhdr(s.get(), &bh);
            const auto& sweep = data[static_cast<std::size_t>(q)];
            for (std::size_t k = 0; k < moments.size(); ++k) {
                // Builds the whole ingest file only to take its first 76 bytes, the data header,
                // as 38 words. Its pointer table and rays do not go into the RAW product.
                const Bytes file = ingest_file(q, k);
                i16stream_write(s.get(), reinterpret_cast<const std::int16_t*>(file.data()), 38);
            }
            // Rays are stored position by position, with the moments of a position next to each
            // other. An absent ray is packed as an empty one, a single end code, since the reader
            // counts rays to know which moment comes next.
            for (int j = 0; j < rays; ++j)
                for (std::size_t k = 0; k < moments.size(); ++k) {
                    const auto& r = sweep[k][static_cast<std::size_t>(j)];
                    Words w;
                    if (r) {
                        const Bytes b = record(q, j, *r, moments[k].second);
                        w.resize(b.size() / 2);
                        std::memcpy(w.data(), b.data(), b.size());
                    }
                    i16stream_pack(s.get(), w.data(), static_cast<int>(w.size()));
                }
            // Closes the record, so that the next sweep begins in a new one under its own sweep
            // number.
            i16stream_finish_record(s.get());
        }
        // The stream must be gone before the file's size is taken from its position.
        s.reset();
        std::string bytes(static_cast<std::size_t>(std::ftell(out.get())), '\0');
        std::rewind(out.get());
        // EXPECT and not ASSERT, as ASSERT returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out.get()), bytes.size());
        return bytes;
    }
};

// How a regular file's stream is handed over: as opened; after its first
// byte was read and pushed back; or standing past a prefix of its own
// (the file written with kPrefix bytes before the volume's).
enum class Handed { kOpened, kPushedBack, kPastPrefix };
// An odd length, so that offsets inside the file no longer agree with those inside the volume's
// data, not even in their alignment.
constexpr std::size_t kPrefix = 7;

// Files of a volume read from memory (streams that are no regular files)
// or from a directory.
struct VolumeFiles {
    const Volume* v;
    std::vector<std::string> bytes; // header, then per sweep the moments' files
    // Null means that the files are served from bytes in memory; otherwise they must have been
    // written to this directory before.
    const zarn::test::TempDir* dir = nullptr;
    Handed handed = Handed::kOpened;

    std::FILE* open(std::size_t i) const {
        // The memory stream reads straight from bytes, so this object must outlive it. The mode is
        // "r", so nothing is written through the cast pointer.
        if (dir == nullptr) return fmemopen(const_cast<char*>(bytes[i].data()), bytes[i].size(), "r");
        const bool prefixed = handed == Handed::kPastPrefix;
        // Files named p carry the prefix and files named f do not; the number is the index into
        // bytes.
        std::FILE* f = std::fopen(dir->path((prefixed ? "p" : "f") + std::to_string(i)).c_str(), "r");
        if (f == nullptr) return nullptr;
        char skipped[kPrefix];
        // ADD_FAILURE records the failure and goes on, which also works in a function that returns
        // a pointer.
        if (prefixed && std::fread(skipped, 1, kPrefix, f) != kPrefix) ADD_FAILURE() << "prefix of " << i;
        if (handed == Handed::kPushedBack) {
            // The stream's position is back at the start, but the byte now sits in the stream. A
            // reader that turns to the file descriptor must take account of it.
            const int c = std::fgetc(f);
            if (c != EOF) std::ungetc(c, f);
        }
        return f;
    }
    // Called by the reader for each file it wants; null says that there is none. There is one
    // task, type 0 asks for the ingest header, and other types are matched against the volume's
    // moments.
    static std::FILE* ingest(void* ctx, int type, int, int sweep, int task) {
        const auto* f = static_cast<const VolumeFiles*>(ctx);
        if (task != 0) return nullptr;
        if (type == 0) return f->open(0);
        // Entry 0 is the header, then come the moments sweep by sweep. With 3 moments, sweep 1 and
        // moment 2 are entry 1 + 1 * 3 + 2 = 6, in the order in_memory fills bytes.
        for (std::size_t k = 0; k < f->v->moments.size(); ++k)
            if (raw_type(f->v->moments[k]) == type)
                return f->open(1 + static_cast<std::size_t>(sweep) * f->v->moments.size() + k);
        return nullptr;
    }
};

// The volume's ingest files, handed over as memory streams.
VolumeFiles in_memory(const Volume& v) {
    // Keeps a pointer to v, which must live as long as the result does.
    VolumeFiles files{&v, {}, nullptr};
    const Bytes h = v.header();
    files.bytes.emplace_back(h.begin(), h.end());
    for (int s = 0; s < v.sweeps; ++s)
        for (std::size_t k = 0; k < v.moments.size(); ++k) {
            const Bytes f = v.ingest_file(s, k);
            files.bytes.emplace_back(f.begin(), f.end());
        }
    return files;
}

// A RAW file read once, from memory or from its path.
struct RawOnce {
    const std::string* bytes;
    // Set by the first call; the null returned from then on tells the reader that no further file
    // follows. An object therefore serves one read.
    bool handed = false;
    const std::string* path = nullptr;
    static std::FILE* input(void* ctx) {
        auto* r = static_cast<RawOnce*>(ctx);
        if (r->handed) return nullptr;
        r->handed = true;
        if (r->path != nullptr) return std::fopen(r->path->c_str(), "r");
        return fmemopen(const_cast<char*>(r->bytes->data()), r->bytes->size(), "r");
    }
};

// A moment's codes in its storage format.
std::vector<unsigned> codes_of(const rray* r, int k) {
    RayData d;
    // A moment without data gives an empty list, so a comparison with real codes fails in a
    // readable way.
    if (rray_get_native(r, k, &d.d) == nullptr) return {};
    std::vector<unsigned> out(d.d.bins);
    for (std::size_t b = 0; b < out.size(); ++b)
        out[b] = d.d.type == BITS_8 ? static_cast<const std::uint8_t*>(d.d.data)[b]
                                    : static_cast<const std::uint16_t*>(d.d.data)[b];
    return out;
}

// The positions of the volume's moments in the rays' configuration.
std::vector<int> moment_order(const rray* r, const Volume& v) {
    // The configuration may hold the moments in an order of its own. The tests translate through
    // this list, so that codes are compared in the volume's order.
    std::vector<int> order;
    for (const auto& m : v.moments)
        order.push_back(rayconf_get_moment_index(rray_get_config(r), raw_type(m)));
    return order;
}

// Every ray's codes of every moment of a sweep (in the volume's order), by
// slot.
using SweepCodes = std::vector<std::vector<std::vector<unsigned>>>;
SweepCodes codes_of(const rsweep* sw, const std::vector<int>& order) {
    // One entry per slot; a slot without a ray keeps an empty list, which differs from a ray whose
    // bins are all no-data.
    SweepCodes out(rsweep_get_ray_count(sw));
    for (std::size_t i = 0; i < out.size(); ++i)
        if (const rray* r = rsweep_get_ray(sw, static_cast<int>(i)))
            for (const int k : order) out[i].push_back(codes_of(r, k));
    return out;
}

// How a scan was read.
struct Reading {
    bool raw;     // from a RAW product, where a ray of no bins is no ray
    bool widened; // 8-bit moments widened
};

// The codes the readers give: the file's bins up to the task's, the
// no-data code after them; widened ones through the pair conversion.
SweepCodes expected_codes(const Volume& v, int s, const rsweep* sw, const std::vector<int>& order,
                          Reading how) {
    data_convert convert;
    FillDataConvert(&convert, 1000, 0, 533, 0, 0);
    // Needs at least one ray in the sweep. The no-data codes are taken from the configuration the
    // reader made, not computed here.
    const rayconf* rc = rray_get_config(rsweep_get_first_ray(sw));
    SweepCodes out;
    for (int j = 0; j < v.rays; ++j) {
        const auto& sweep = v.data[static_cast<std::size_t>(s)];
        const auto present = [&](std::size_t k) -> const std::vector<int>* {
            const auto& in = sweep[k][static_cast<std::size_t>(j)];
            // In a RAW product a ray of no bins counts as missing; from ingest files it is a ray,
            // and its bins are all no-data.
            return in && !(how.raw && in->empty()) ? &*in : nullptr;
        };
        bool any = false;
        for (std::size_t k = 0; k < v.moments.size(); ++k) any = any || present(k) != nullptr;
        if (!any) {
            // A position without a ray in any moment keeps an empty slot or is left out entirely,
            // depending on kVesk. In the second case the positions after it move up.
            if (kVesk) out.emplace_back();
            continue;
        }
        auto& ray = out.emplace_back();
        for (std::size_t k = 0; k < v.moments.size(); ++k) {
            const auto [kind, bits] = v.moments[k];
            rmoment_scale scale;
            rmoment_get_scale(rayconf_get_moment(rc, order[k]), &scale);
            // Starts out as no-data throughout. A moment missing at a position where another one
            // exists stays that way, and so do the bins beyond a short ray.
            auto& codes = ray.emplace_back(static_cast<std::size_t>(v.bins), scale.nodata_code);
            const std::vector<int>* in = present(k);
            if (in == nullptr) continue;
            for (std::size_t b = 0; b < codes.size() && b < in->size(); ++b) {
                const int c = (*in)[b];
                // Conversion applies only to 8-bit moments of a widened reading, and there not to
                // code 0. The rest are the file's codes as they are.
                codes[b] =
                    !(how.widened && bits == 8) || c == 0
                        ? static_cast<unsigned>(c)
                        : iuser_to_data(d::type_row(raw_type(v.moments[k])).code16, &convert,
                                        fdata_to_user(static_cast<std::uint16_t>(c), kind.code8, &convert));
            }
        }
    }
    return out;
}

// Messages the readers report through collect, which has no context argument, hence a global. It
// is cleared before a read, so a failed assertion shows the messages of that read.
std::string g_messages;
void collect(const char* text) {
    g_messages += text;
}

std::vector<rsweep*> sweeps_of(const rawscan* scan) {
    std::vector<rsweep*> out;
    // Starting from null gives the first sweep, and null also ends the list. The pointers belong
    // to the scan unless a sweep is ejected.
    for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s != nullptr; s = rawscan_get_next_sweep(scan, s))
        out.push_back(s);
    return out;
}

// The scan's rays against the volume; then copies of a sweep and of rays,
// changes to rays (the others stay), a moment added to the rays'
// configuration, and the copies after the scan is gone.
void check_scan(ScanPtr scan, const Volume& v, Reading how, std::mt19937& gen) {
    ASSERT_NE(scan, nullptr) << g_messages;
    const std::vector<rsweep*> sweeps = sweeps_of(scan.get());
    ASSERT_EQ(sweeps.size(), static_cast<std::size_t>(v.sweeps));
    ASSERT_NE(rsweep_get_first_ray(sweeps[0]), nullptr);
    const std::vector<int> order = moment_order(rsweep_get_first_ray(sweeps[0]), v);
    for (const int k : order) ASSERT_GE(k, 0);
    std::vector<SweepCodes> expected;
    for (int s = 0; s < v.sweeps; ++s) {
        SCOPED_TRACE("sweep " + std::to_string(s));
        expected.push_back(expected_codes(v, s, sweeps[static_cast<std::size_t>(s)], order, how));
        ASSERT_EQ(codes_of(sweeps[static_cast<std::size_t>(s)], order), expected.back());
    }
    // Gives an index from 0 to n - 1; n must not be 0, for which the range would wrap.
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
    };
    const std::size_t s = pick(sweeps.size());
    rsweep* sw = sweeps[s];
    // Made before the changes, so it must keep the codes in expected even if it shares storage
    // with the sweep at first.
    SweepPtr copy(rsweep_new_copy(sw));
    ASSERT_NE(copy, nullptr);
    std::vector<RayPtr> ray_copies;
    std::vector<std::size_t> copied_slots;
    for (std::size_t i = 0; i < expected[s].size(); ++i)
        if (rray* r = rsweep_get_ray(sw, static_cast<int>(i)); r != nullptr && pick(3) == 0) {
            ray_copies.emplace_back(rray_new_copy(r));
            ASSERT_NE(ray_copies.back(), nullptr);
            // Remembers which slot the copy came from, as about two rays in three are not copied
            // and the lists do not run in step.
            copied_slots.push_back(i);
        }
    // Changes to a few rays: new codes over part of a moment, the rest
    // no data.
    SweepCodes changed = expected[s];
    // The same ray and moment can be drawn again. changed is updated along the way, so the last
    // change counts.
    for (int c = 0; c < 4; ++c) {
        const std::size_t i = pick(changed.size());
        rray* r = rsweep_get_ray(sw, static_cast<int>(i));
        if (r == nullptr) continue;
        const std::size_t k = pick(v.moments.size());
        radar_ray_data dd{};
        ASSERT_NE(rray_get_native(r, order[k], &dd), nullptr);
        const std::size_t n = pick(static_cast<std::size_t>(v.bins) + 1);
        rmoment_scale scale;
        rmoment_get_scale(rayconf_get_moment(rray_get_config(r), order[k]), &scale);
        for (std::size_t b = 0; b < dd.bins; ++b) {
            // New codes lie between 1 and 200 and fit into both storage widths. From n onwards the
            // expectation is the moment's no-data code.
            const unsigned code = b < n ? static_cast<unsigned>(pick(200) + 1) : scale.nodata_code;
            if (dd.type == BITS_8)
                static_cast<std::uint8_t*>(dd.data)[b] = static_cast<std::uint8_t>(code);
            else
                static_cast<std::uint16_t*>(dd.data)[b] = static_cast<std::uint16_t>(code);
            changed[i][k][b] = code;
        }
        // Only the first n bins are handed back. The bins after them must become no-data in the
        // ray, although the array still has values there.
        dd.bins = n;
        EXPECT_EQ(rray_set_from_native(r, order[k], &dd), 0);
        // rray_get_native was given an empty description and allocated the array itself, so it is
        // released here.
        std::free(dd.data);
    }
    EXPECT_EQ(codes_of(sw, order), changed) << "only the changed rays change";
    EXPECT_EQ(codes_of(copy.get(), order), expected[s]) << "the sweep's copy keeps its values";
    for (std::size_t t = 0; t < sweeps.size(); ++t) {
        if (t == s) continue;
        EXPECT_EQ(codes_of(sweeps[t], order), expected[t]);
    }
    // A moment added to the configuration: set and read back on a ray
    // read from the file, the other moments as they were.
    if (rray* r = rsweep_get_first_ray(sw)) {
        // The configuration is the one the sweep's rays refer to, so adding a moment touches rays
        // that were read with fewer moments. This checks that such a ray accepts the new one.
        rayconf* rc = rray_get_config(r);
        const rmoment_range_mask mask{0, 100, 10};
        const rmoment_scale scale = code_scale(BITS_16, 0.5, -10, 0, 1, 2, 65535);
        const int added = rayconf_add_moment(rc, 2, &mask, &scale);
        ASSERT_GE(added, 0);
        std::vector<std::uint16_t> values(10);
        for (std::size_t b = 0; b < values.size(); ++b) values[b] = static_cast<std::uint16_t>(100 + b);
        const radar_ray_data in = lend(BITS_16, values.data(), 10);
        EXPECT_EQ(rray_set_from_native(r, added, &in), 0);
        const std::vector<unsigned> back = codes_of(r, added);
        EXPECT_EQ(back, std::vector<unsigned>(values.begin(), values.end()));
        // A copy made after the change must have the added moment as well as the changed codes of
        // the others.
        RayPtr late(rray_new_copy(r));
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(codes_of(late.get(), added), back);
        // The ray's slot is not known here, as the first ray need not be in slot 0, so it is
        // looked up by its address.
        for (std::size_t i = 0; i < changed.size(); ++i) {
            if (rsweep_get_ray(sw, static_cast<int>(i)) != r) continue;
            for (std::size_t k = 0; k < v.moments.size(); ++k)
                EXPECT_EQ(codes_of(late.get(), order[k]), changed[i][k]);
        }
    }
    // From here on the pointers in sweeps and sw must not be used. The copies must not depend on
    // memory that went with the scan.
    scan.reset();
    // The copies outlive the scan with the values they were made with.
    for (std::size_t c = 0; c < ray_copies.size(); ++c)
        for (std::size_t k = 0; k < v.moments.size(); ++k)
            EXPECT_EQ(codes_of(ray_copies[c].get(), order[k]), expected[s][copied_slots[c]][k]);
    EXPECT_EQ(codes_of(copy.get(), order), expected[s]);
}

// Reads each random volume in eight ways: ingest files from four kinds of streams, and the RAW
// product from memory and from a file, both as stored and widened. check_scan does the same
// comparison on all of them.
TEST(PlainReference, ReadersGiveTheFilesRaysAndTheirOwnersKeepThemApart) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("volume " + std::to_string(seed));
        std::mt19937 gen(seed);
        const Volume v(gen);
        VolumeFiles files = in_memory(v);
        zarn::test::TempDir dir("plain-reference");
        // Each file is written twice, as it is under f and behind a 7-byte prefix under p, to
        // match the names VolumeFiles::open builds.
        for (std::size_t i = 0; i < files.bytes.size(); ++i) {
            zarn::test::write_file(dir.path("f" + std::to_string(i)), files.bytes[i]);
            zarn::test::write_file(dir.path("p" + std::to_string(i)),
                                   std::string(kPrefix, static_cast<char>(i)) + files.bytes[i]);
        }
        // Streams from memory, then regular files handed over as opened or
        // touched, which are read from where their streams stand.
        const struct {
            bool regular;
            Handed handed;
            const char* name;
        } kHandings[] = {{false, Handed::kOpened, "ingest streams"},
                         {true, Handed::kOpened, "ingest files"},
                         {true, Handed::kPushedBack, "ingest files, a byte pushed back"},
                         {true, Handed::kPastPrefix, "ingest files past a prefix"}};
        for (const auto& h : kHandings) {
            SCOPED_TRACE(h.name);
            files.dir = h.regular ? &dir : nullptr;
            files.handed = h.handed;
            g_messages.clear();
            check_scan(ScanPtr(rawscan_new_from_ingest(&files, VolumeFiles::ingest, collect)), v,
                       Reading{false, false}, gen);
        }
        const std::string raw = v.raw_file();
        const std::string raw_path = dir.path("raw");
        zarn::test::write_file(raw_path, raw);
        for (const bool regular : {false, true})
            for (const int to_16bit : {0, 1}) {
                SCOPED_TRACE(regular ? "RAW file" : "RAW stream");
                SCOPED_TRACE(to_16bit ? "RAW widened" : "RAW");
                // Made anew for each read, because a RawOnce that has handed over its file gives
                // no other.
                RawOnce once{&raw, false, regular ? &raw_path : nullptr};
                g_messages.clear();
                // Only this flag pair tells the expectation that rays without bins are missing and
                // whether 8-bit codes are converted.
                check_scan(ScanPtr(rawscan_new_from_raw2(&once, RawOnce::input, collect, to_16bit)), v,
                           Reading{true, to_16bit != 0}, gen);
            }
    }
}

} // namespace

// RAW files read one after another from their paths.
struct RawPaths {
    std::vector<std::string> paths;
    std::size_t next = 0;
    static std::FILE* input(void* ctx) {
        auto* r = static_cast<RawPaths*>(ctx);
        // Moves on with each call and returns null after the last path, which ends the list for
        // the reader.
        return r->next < r->paths.size() ? std::fopen(r->paths[r->next++].c_str(), "r") : nullptr;
    }
};

ScanPtr read_raw_paths(std::vector<std::string> paths, int to_16bit) {
    // Lives only during this call, so the scan must not come back to it once it has been read.
    RawPaths in{std::move(paths)};
    g_messages.clear();
    return ScanPtr(rawscan_new_from_raw2(&in, RawPaths::input, collect, to_16bit));
}

// The tasks of a hybrid task under other PRFs and wavelengths: read
// together, widened or not, each file's sweeps are those it gives read
// alone (the widenings found for the first task's sweeps are not those of
// the second's).
TEST(PlainReference, HybridTasksUnderOtherParametersReadAsTheirFilesAlone) {
    int checked = 0;
    // Looks through the seeds from 100 for eight volumes that qualify; the upper limit ends the
    // search, and the check after the loop notices if too few were found.
    for (unsigned seed = 100; checked < 8 && seed < 400; ++seed) {
        std::mt19937 gen(seed);
        const Volume v(gen);
        // Velocity and width codes follow the PRF and wavelength.
        bool depends = false;
        for (const auto& [kind, bits] : v.moments)
            depends = depends || (bits == 8 && (kind.code8 == 3 || kind.code8 == 4));
        if (!depends) continue;
        ++checked;
        SCOPED_TRACE("volume " + std::to_string(seed));
        const std::string first = v.raw_file();
        std::string second = first;
        const auto patch = [&](std::size_t at, auto value) {
            // The ingest header starts with the second 6144-byte record of the file, so its
            // offsets are shifted by one record.
            std::memcpy(second.data() + 6144 + at, &value, sizeof value);
        };
        // 2400 against the volume's 1000, and below 1030 against 533. The stored codes stay the
        // same, but the velocities they stand for do not.
        patch(kTask.task_dsp_info.prf.offset, std::int32_t{2400});
        patch(kTask.task_misc_info.wavelength.offset, std::int32_t{1030});
        // Makes the second file another task of the same hybrid and not a repetition of the first.
        patch(kTask.task_end_info.task_minor_id.offset, std::int16_t{1});
        zarn::test::TempDir dir("plain-reference-hybrid");
        const std::string a = dir.path("a"), b = dir.path("b");
        zarn::test::write_file(a, first);
        zarn::test::write_file(b, second);
        for (const int to_16bit : {0, 1}) {
            SCOPED_TRACE(to_16bit ? "widened" : "as stored");
            const ScanPtr alone_a = read_raw_paths({a}, to_16bit);
            const ScanPtr alone_b = read_raw_paths({b}, to_16bit);
            const ScanPtr both = read_raw_paths({a, b}, to_16bit);
            ASSERT_NE(alone_a, nullptr) << g_messages;
            ASSERT_NE(alone_b, nullptr) << g_messages;
            ASSERT_NE(both, nullptr) << g_messages;
            const std::vector<rsweep*> sa = sweeps_of(alone_a.get()), sb = sweeps_of(alone_b.get()),
                                       sab = sweeps_of(both.get());
            ASSERT_EQ(sa.size(), static_cast<std::size_t>(v.sweeps));
            ASSERT_EQ(sb.size(), sa.size());
            // The first file's sweeps come first, so sweep s of the second file is found at
            // sa.size() + s.
            ASSERT_EQ(sab.size(), sa.size() + sb.size());
            const std::vector<int> order = moment_order(rsweep_get_first_ray(sa[0]), v);
            bool differ = false;
            for (std::size_t s = 0; s < sa.size(); ++s) {
                SCOPED_TRACE("sweep " + std::to_string(s));
                EXPECT_EQ(codes_of(sab[s], order), codes_of(sa[s], order));
                EXPECT_EQ(codes_of(sab[sa.size() + s], order), codes_of(sb[s], order));
                // One differing sweep is enough. It shows that the case is a real test, since a
                // widening wrongly reused would go unnoticed if both tasks gave the same codes.
                differ = differ || codes_of(sa[s], order) != codes_of(sb[s], order);
            }
            // Widened, the tasks' codes differ (as stored, they are the same).
            EXPECT_EQ(differ, to_16bit != 0);
        }
    }
    EXPECT_EQ(checked, 8);
}

// The sweeps of one read share memory; each lives on alone: a sweep taken
// from the scan and released leaves the others as they were, and one
// taken from it keeps its values after the scan is gone.
TEST(PlainReference, SweepsReadTogetherLiveApart) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("volume " + std::to_string(seed));
        std::mt19937 gen(seed);
        const Volume v(gen);
        // With one sweep there would be nothing left to compare after the first is taken out.
        if (v.sweeps < 2) continue;
        zarn::test::TempDir dir("plain-reference-apart");
        const std::string raw = dir.path("raw");
        zarn::test::write_file(raw, v.raw_file());
        VolumeFiles files{&v, {}, &dir};
        const Bytes h = v.header();
        zarn::test::write_file(dir.path("f0"), std::string(h.begin(), h.end()));
        // i runs on over sweeps and moments, so the file names match the indices
        // VolumeFiles::ingest computes. bytes stays empty, as the files are opened from the
        // directory.
        for (int s = 0, i = 1; s < v.sweeps; ++s)
            for (std::size_t k = 0; k < v.moments.size(); ++k, ++i) {
                const Bytes f = v.ingest_file(s, k);
                zarn::test::write_file(dir.path("f" + std::to_string(i)), std::string(f.begin(), f.end()));
            }
        for (const int how : {0, 1, 2}) {
            SCOPED_TRACE(how == 0 ? "ingest files" : how == 1 ? "RAW" : "RAW widened");
            g_messages.clear();
            // how - 1 is the widening flag: 1 reads RAW as stored, 2 reads it widened.
            ScanPtr scan(how == 0 ? rawscan_new_from_ingest(&files, VolumeFiles::ingest, collect)
                                  : read_raw_paths({raw}, how - 1).release());
            ASSERT_NE(scan, nullptr) << g_messages;
            std::vector<rsweep*> sweeps = sweeps_of(scan.get());
            ASSERT_EQ(sweeps.size(), static_cast<std::size_t>(v.sweeps));
            const std::vector<int> order = moment_order(rsweep_get_first_ray(sweeps[0]), v);
            std::vector<SweepCodes> before;
            for (const rsweep* s : sweeps) before.push_back(codes_of(s, order));
            const std::size_t gone = std::uniform_int_distribution<std::size_t>(0, sweeps.size() - 1)(gen);
            // Ejecting hands the sweep to the caller, who must delete it; the scan no longer does.
            ASSERT_EQ(rawscan_eject_sweep(scan.get(), sweeps[gone]), sweeps[gone]);
            rsweep_delete(sweeps[gone]);
            // The next sweep, wrapping round at the end. With two sweeps or more it is not the one
            // that was deleted.
            const std::size_t kept = (gone + 1) % sweeps.size();
            for (std::size_t s = 0; s < sweeps.size(); ++s) {
                if (s == gone) continue;
                EXPECT_EQ(codes_of(sweeps[s], order), before[s]) << "sweep " << s;
            }
            ASSERT_EQ(rawscan_eject_sweep(scan.get(), sweeps[kept]), sweeps[kept]);
            // One sweep is deleted and another is out of the scan, so after this the kept sweep
            // alone must hold on to whatever memory they shared.
            scan.reset();
            EXPECT_EQ(codes_of(sweeps[kept], order), before[kept]);
            rsweep_delete(sweeps[kept]);
        }
    }
}

namespace {

// The writer ------------------------------------------------------------------

// Every file a save writes, by the name its output call gives.
struct SavedFiles {
    const zarn::test::TempDir* dir;
    // Put before each file name so that two saves into the same directory do not overwrite each
    // other.
    std::string tag;
    std::vector<std::string> names;
    static std::FILE* output(void* ctx, int letter, int per_sweep, int number) {
        auto* f = static_cast<SavedFiles*>(ctx);
        // Names are recorded in the order of the calls, so comparing the lists also compares the
        // order in which files were asked for.
        f->names.push_back(std::to_string(letter) + "_" + std::to_string(per_sweep) + "_" +
                           std::to_string(number));
        // Mode "w" empties an existing file, so the directory can serve one comparison after
        // another without leftovers.
        return std::fopen(f->dir->path(f->tag + f->names.back()).c_str(), "w");
    }
    std::string bytes(const std::string& name) const {
        std::string b = zarn::test::read_file(dir->path(tag + name));
        // The product header's time of making is the clock's.
        constexpr auto& made = d::records::kProductCfg.generation_time;
        // Two saves may fall into different seconds, so the field is blanked in both before the
        // comparison. A file too short to hold it is left as it is.
        if (b.size() >= made.offset + made.bytes()) std::fill_n(b.begin() + made.offset, made.bytes(), '\0');
        return b;
    }
};

// Rays written straight from the scan, records gathered many a write,
// against every ray copied into its block and written record by record:
// the same status, files and bytes, both widths, files per group and per
// sweep.
void expect_saves_equal(const rawscan* scan, const zarn::test::TempDir& dir) {
    for (const int mode : {0, 1})
        for (const int format : {BITS_8, BITS_16}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + (format == BITS_8 ? "8" : "16") + " bits");
            SavedFiles plain{&dir, "plain", {}}, fast{&dir, "fast", {}};
            // The trailing true selects the plain way of writing, and its return value sets what
            // the fast one must return, failures included.
            const int want =
                d::save_raw(scan, &plain, "SITE", mode, format, nullptr, SavedFiles::output, true);
            EXPECT_EQ(d::save_raw(scan, &fast, "SITE", mode, format, nullptr, SavedFiles::output), want);
            // Checked before the contents, because the loop takes its names from the plain save
            // and would miss a file that only the other wrote.
            ASSERT_EQ(fast.names, plain.names);
            for (const std::string& name : plain.names) {
                const std::string a = plain.bytes(name), b = fast.bytes(name);
                ASSERT_EQ(a.size(), b.size()) << name;
                // The sizes are known to be equal here, so one end is enough. Reporting the first
                // differing offset says more than printing two binary files.
                const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
                ASSERT_EQ(at, static_cast<std::ptrdiff_t>(a.size())) << name << ": first byte apart " << at;
            }
        }
}

TEST(PlainReference, WriterFromTheScanWritesWhatTheBlocksGive) {
    zarn::test::TempDir dir("plain-reference-writer");
    // Random volumes as each reader gives them: stored and converted
    // codes, missing rays, rays of fewer or more bins than the task's.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("volume " + std::to_string(seed));
        std::mt19937 gen(seed);
        const Volume v(gen);
        VolumeFiles files = in_memory(v);
        ScanPtr ingest(rawscan_new_from_ingest(&files, VolumeFiles::ingest, nullptr));
        ASSERT_NE(ingest, nullptr);
        expect_saves_equal(ingest.get(), dir);
        const std::string raw = v.raw_file();
        for (const int to_16bit : {0, 1}) {
            SCOPED_TRACE(to_16bit ? "RAW widened" : "RAW");
            RawOnce once{&raw};
            ScanPtr scan(rawscan_new_from_raw2(&once, RawOnce::input, nullptr, to_16bit));
            ASSERT_NE(scan, nullptr);
            expect_saves_equal(scan.get(), dir);
        }
    }
    // Sweeps made here: sectors of more or fewer slots than rays, none,
    // no sector, empty slots, rays of no bins, moments of physical values
    // (whose rays are copied into blocks either way), two groups.
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    struct Case {
        const char* what;
        int type; // 1 PPI, 2 RHI, 3 manual
        sweep_sector sector;
        int rays;
        std::uint64_t bins;
        bool values; // a moment of physical values too
    };
    const Case cases[] = {
        {"PPI, a slot per ray", 1, {0.0, 30 * kDeg, 12}, 12, 41, false},
        {"PPI, more rays than slots", 1, {0.0, 30 * kDeg, 9}, 12, 40, false},
        {"PPI, fewer rays than slots", 1, {0.0, 30 * kDeg, 12}, 7, 40, false},
        {"RHI counter-clockwise", 2, {80 * kDeg, -2 * kDeg, 10}, 10, 301, false},
        {"sector of no rays", 1, {0.0, kDeg, 0}, 7, 5, false},
        {"manual", 3, {0.0, 0.0, 0}, 9, 1, false},
        {"rays of no bins", 1, {0.0, 30 * kDeg, 12}, 12, 0, false},
        {"longest rays", 1, {0.0, 90 * kDeg, 4}, 4, 8200, false},
        {"physical values", 1, {0.0, 30 * kDeg, 12}, 12, 33, true},
    };
    std::mt19937 gen(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rposition_fixed fixed{1.0, -0.5, 10.4, 110.5};
        ScanPtr scan(rawscan_new("volscan", "A description", "Kumpula", nullptr, 0, &fixed));
        // The groups differ in their third configuration value, 1000 against 1100, and each has
        // its own configuration object.
        for (int group = 0; group < 2; ++group) {
            RayconfPtr rc(
                rayconf_new(40, 1, 1000.0 + 100 * group, 5.6246e9, 13.325, 150, 1e-6, 70.0, -40.0, 0.011));
            const rmoment_range_mask mask = range_mask(c.bins, 125.0, 250.0);
            const rmoment_scale s8 = scale8(), s16 = scale16();
            // An 8-bit moment first, then a 16-bit one; with values, a third is stored as doubles
            // and has no codes that could be written directly.
            rayconf_add_moment(rc.get(), 4, &mask, &s8);
            rayconf_add_moment(rc.get(), 9, &mask, &s16);
            if (c.values) {
                const rmoment_scale floating = code_scale(BITS_DOUBLE, 1.0, 0.0, 0, 0, 0, 0);
                rayconf_add_moment(rc.get(), 11, &mask, &floating);
            }
            SweepconfPtr sc(c.type == 1   ? sweepconf_new_ppi(&c.sector)
                            : c.type == 2 ? sweepconf_new_rhi(&c.sector)
                                          : sweepconf_new_manual());
            ASSERT_NE(sc, nullptr);
            sweepconf_add_rayconf(sc.get(), rc.get());
            for (int s = 0; s < 2; ++s) {
                rsweep* sweep = rsweep_new(sc.get());
                for (int j = 0; j < c.rays; ++j) {
                    // Rays 3 and 8 of a sweep are added as null, so there are empty slots between
                    // filled ones. The case of 4 rays loses its last.
                    if (j % 5 == 3) {
                        rsweep_add_ray(sweep, nullptr);
                        continue;
                    }
                    const rray_angle az{j * kDeg, j * kDeg, (j + 1) * kDeg}, el{kDeg, kDeg, kDeg};
                    // Start times are 100 seconds apart from sweep to sweep: group 1, sweep 1
                    // starts at 300. With at most 12 rays a second apart, sweeps do not overlap.
                    const timeval t = tv(1700000000 + 100 * (2 * group + s) + j);
                    rray* r = rray_new(rc.get(), &az, &el, &t, nullptr, -1);
                    ASSERT_NE(r, nullptr);
                    std::vector<double> x(static_cast<std::size_t>(c.bins));
                    // About a quarter of the values are NaN, spread at random among numbers from
                    // -40 to 60.
                    for (double& e : x)
                        e = std::uniform_int_distribution<int>(0, 3)(gen) == 0
                                ? std::nan("")
                                : std::uniform_real_distribution<double>(-40.0, 60.0)(gen);
                    const radar_ray_data in = lend(BITS_DOUBLE, x.data(), x.size());
                    // Fills the moments in the order they were added; the third exists only in the
                    // case with physical values.
                    for (int k = 0; k < (c.values ? 3 : 2); ++k) rray_set_dat(r, k, &in);
                    rsweep_add_ray(sweep, r);
                }
                ASSERT_EQ(rawscan_add_sweep(scan.get(), sweep), sweep);
            }
        }
        expect_saves_equal(scan.get(), dir);
    }
}

} // namespace

namespace {

// Every kernel that runs here copies codes of either width, at any place
// and count, through a table that changes up to eight of them, as the
// table gives each one, and writes nothing past them.
TEST(PlainReference, PatchedCopiesFollowTheirTable) {
    std::mt19937 gen(11);
    const auto between = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
    for (int trial = 0; trial < 400; ++trial) {
        // Trials alternate between 8- and 16-bit codes, so each width gets 200.
        const bool wide = trial % 2 != 0;
        const int codes = wide ? 65536 : 256;
        d::CodeTable t;
        t.out.resize(static_cast<std::size_t>(codes));
        // The table starts as the identity. out covers all codes, while changed lists those where
        // it differs, and the two must agree.
        for (int c = 0; c < codes; ++c) t.out[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c);
        // Up to eight entries are tried. A code drawn twice is passed over, so the list may turn
        // out shorter but has no duplicates.
        for (int e = between(0, 8); e > 0; --e) {
            // Changed codes near the ends and anywhere.
            const int c = between(0, 2) == 0 ? between(0, 3)
                          : between(0, 1)    ? codes - 1 - between(0, 3)
                                             : between(0, codes - 1);
            if (std::find(t.changed.begin(), t.changed.end(), c) != t.changed.end()) continue;
            std::uint16_t v;
            // Redrawn while it equals the code itself, so that an entry in changed really changes
            // something.
            do v = static_cast<std::uint16_t>(between(0, codes - 1));
            while (v == c);
            t.out[static_cast<std::size_t>(c)] = v;
            t.changed.push_back(static_cast<std::uint16_t>(c));
        }
        t.many = false;
        const int count = between(0, 300), at = between(0, 7);
        std::vector<std::uint16_t> in(static_cast<std::size_t>(at + count));
        // About one code in four comes from the changed ones. Drawn evenly from 65536 codes, eight
        // special ones would hardly turn up in 300.
        for (auto& c : in)
            c = static_cast<std::uint16_t>(
                !t.changed.empty() && between(0, 3) == 0
                    ? t.changed[static_cast<std::size_t>(between(0, static_cast<int>(t.changed.size()) - 1))]
                    : between(0, codes - 1));
        // In narrow trials the codes are below 256 and survive the copy unchanged; in wide trials
        // this array is not used.
        std::vector<std::uint8_t> narrow(in.begin(), in.end());
        const std::size_t width = wide ? 2 : 1;
        // 40 bytes of a known pattern follow the codes. The comparison covers the whole buffer, so
        // a byte written past the last code makes it fail.
        Bytes want(width * static_cast<std::size_t>(count) + 40, 0xA5);
        for (int i = 0; i < count; ++i) {
            const std::uint16_t v = t.out[in[static_cast<std::size_t>(at + i)]];
            if (wide)
                std::memcpy(&want[2 * static_cast<std::size_t>(i)], &v, 2);
            else
                want[static_cast<std::size_t>(i)] = static_cast<unsigned char>(v);
        }
        for (const d::PatchKernel kernel : d::kPatchKernels) {
            if (d::why_not(kernel) != nullptr) continue;
            SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", trial " +
                         std::to_string(trial));
            Bytes got(want.size(), 0xA5);
            if (wide)
                d::patch_codes(kernel, in.data() + at, got.data(), count, t);
            else
                d::patch_codes(kernel, narrow.data() + at, got.data(), count, t);
            ASSERT_EQ(got, want);
        }
    }
}

} // namespace
