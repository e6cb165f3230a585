// The run-length word format: the writer against an independent reader,
// the library's readers on good and broken rays, and level expansion.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compression/ray_kernels.hpp"
#include "ray_compression.h"
#include "zarn/test/support.hpp"

namespace {

using Words = std::vector<std::uint16_t>;
using zarn::user::detail::RayKernel;

// Compresses into a buffer of exactly count + 2 words between guard words,
// through the public entry or one kernel.
Words compress(const Words& in, std::optional<RayKernel> kernel = std::nullopt) {
    const std::size_t room = in.size() + 2;
    Words buf(room + 2, 0xABCD);
    int len = -1;
    const int count = static_cast<int>(in.size());
    EXPECT_EQ(kernel
                  ? zarn::user::detail::compress_words_with(*kernel, in.data(), count, buf.data() + 1, &len)
                  : compress_words(in.data(), count, buf.data() + 1, &len),
              1u);
    EXPECT_EQ(buf.front(), 0xABCD);
    EXPECT_EQ(buf.back(), 0xABCD) << "wrote past count + 2 words";
    EXPECT_GE(len, 1);
    EXPECT_LE(static_cast<std::size_t>(len), room);
    return Words(buf.begin() + 1, buf.begin() + 1 + len);
}

// A reader written from the format alone; also checks that the ray is in
// the writer's canonical form (no 0, 2 or 0x8000; runs of 3 or more
// zeros, literal groups without three zeros in a row, no two groups of
// the same kind side by side).
std::optional<Words> reference_decode(const Words& c, std::string* why) {
    Words out;
    std::size_t i = 0;
    int last_kind = 0; // 1 literal, 2 run
    while (i < c.size()) {
        const std::uint16_t w = c[i++];
        if (w == 1) {
            if (i != c.size()) *why = "words after the end";
            return out;
        }
        if (w == 0 || w == 2 || w == 0x8000) {
            *why = "control word " + std::to_string(w);
            return std::nullopt;
        }
        if (w & 0x8000) {
            const std::size_t n = w & 0x7FFF;
            if (i + n > c.size()) return std::nullopt;
            if (last_kind == 1) *why = "two literal groups in a row";
            int zeros = 0;
            for (std::size_t k = 0; k < n; ++k) {
                zeros = c[i + k] == 0 ? zeros + 1 : 0;
                if (zeros == 3) *why = "three zeros inside a literal group";
                out.push_back(c[i + k]);
            }
            i += n;
            last_kind = 1;
        } else {
            if (last_kind == 2) *why = "two runs in a row";
            out.insert(out.end(), w, 0);
            last_kind = 2;
        }
    }
    *why = "no end word";
    return std::nullopt;
}

void expect_round_trip(const Words& in) {
    const Words packed = compress(in);
    std::string why;
    const auto decoded = reference_decode(packed, &why);
    ASSERT_TRUE(decoded.has_value()) << why;
    EXPECT_EQ(why, "");
    ASSERT_EQ(*decoded, in);

    Words out(in.size() + 5, 0xEEEE);
    int used = -1;
    int produced = -1;
    ASSERT_EQ(uncompress_words(packed.data(), static_cast<int>(packed.size()), &used, out.data(),
                               static_cast<int>(in.size()), &produced),
              1u);
    EXPECT_EQ(used, static_cast<int>(packed.size()));
    EXPECT_EQ(produced, static_cast<int>(in.size()));
    EXPECT_EQ(Words(out.begin(), out.begin() + produced), in);
    EXPECT_EQ(out[in.size()], 0xEEEE);
    int expands = -1;
    ASSERT_EQ(uncompress_words_skip(packed.data(), static_cast<int>(packed.size()), &used, &expands), 1u);
    EXPECT_EQ(expands, static_cast<int>(in.size()));
}

TEST(RayCompression, ExamplesOfTheFormat) {
    struct Case {
        Words in, out;
    };
    const Case cases[] = {
        {{}, {1}},
        {{5}, {0x8001, 5, 1}},
        {{0, 0, 0, 5}, {3, 0x8001, 5, 1}},
        {{7, 0, 0, 9}, {0x8004, 7, 0, 0, 9, 1}},
        {{7, 0, 0, 0, 0}, {0x8001, 7, 4, 1}},
        {{0, 0, 0}, {3, 1}},
        {{0, 0}, {0x8002, 0, 0, 1}},
        {{1, 2, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0}, {0x8002, 1, 2, 4, 0x8003, 3, 0, 4, 3, 1}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(compress(k.in), k.out);
        expect_round_trip(k.in);
    }
    Words one(1, 0xFFFF);
    int len = 0;
    EXPECT_EQ(compress_words(nullptr, 0, one.data(), &len), 1u);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(len, 1);
}

TEST(RayCompression, RandomAndAdversarialRays) {
    std::mt19937 gen(42);
    // Mostly zero, mostly not, and every density between, over lengths
    // around the 16- and 32-word steps of the writer.
    for (int len : {1, 2, 3, 4, 15, 16, 17, 18, 19, 31, 32, 33, 34, 35, 65, 66, 100, 1000, 4097}) {
        for (int zero_percent : {0, 10, 50, 70, 90, 100}) {
            Words in(static_cast<std::size_t>(len));
            for (auto& w : in)
                w = (gen() % 100) < static_cast<unsigned>(zero_percent)
                        ? 0
                        : static_cast<std::uint16_t>(gen() | 1);
            expect_round_trip(in);
        }
    }
    // Runs of every length 1 to 40 at every position of the writer's steps.
    for (int run = 1; run <= 40; ++run) {
        for (int at = 0; at < 40; ++at) {
            Words in(static_cast<std::size_t>(at), 7);
            in.insert(in.end(), static_cast<std::size_t>(run), 0);
            in.insert(in.end(), 5, 9);
            expect_round_trip(in);
            in.resize(static_cast<std::size_t>(at + run)); // ending inside the run
            expect_round_trip(in);
        }
    }
    // Pairs of zeros everywhere (never a run), and the largest ray.
    Words pairs;
    for (int i = 0; i < 3000; ++i) pairs.insert(pairs.end(), {0, 0, static_cast<std::uint16_t>(i + 1)});
    expect_round_trip(pairs);
    EXPECT_EQ(compress(pairs).size(), pairs.size() + 2);
    Words full(RAY_MAX_WORDS, 0x1234);
    expect_round_trip(full);
    Words zeros(RAY_MAX_WORDS, 0);
    EXPECT_EQ(compress(zeros), (Words{0x7FFF, 1})) << "a run at the group limit";
    Words mixed(RAY_MAX_WORDS, 0);
    mixed[0] = 1;
    expect_round_trip(mixed);
}

TEST(RayCompression, TooLongForOneRayIsRefused) {
    Words in(RAY_MAX_WORDS + 1, 0x4242);
    Words out(in.size() + 2, 0xEEEE);
    int len = -1;
    const message_code code = compress_words(in.data(), static_cast<int>(in.size()), out.data(), &len);
    EXPECT_EQ(code & 0xFF07FFu, 0x6b0003u);
    EXPECT_NE(code & 0xF800u, 0u) << "with a modifier";
    EXPECT_EQ(len, 1);
    EXPECT_EQ(out[0], 1) << "an empty ray, not a corrupt one";
    EXPECT_EQ(out[1], 0xEEEE);
}

TEST(RayReaders, SkipsTwosAndErrors) {
    struct Case {
        Words in;
        int count;    // input count given
        int capacity; // output capacity
        message_code status;
        int used, produced;
        Words out;
    };
    const Case cases[] = {
        {{0x8002, 4, 5, 6, 1}, 5, 10, 1, 5, 8, {4, 5, 0, 0, 0, 0, 0, 0}},
        {{3, 1}, 2, 2, 0x6b0068, 2, 0, {}},
        {{0x8005, 1, 2}, 3, 10, 0x6b0067, 2, 0, {}},
        {{0, 0x8000, 1}, 3, 10, 1, 3, 0, {}},
        {{2, 7, 8, 1}, 4, 10, 1, 4, 2, {7, 8}},
        {{0x8001, 9, 3}, 3, 10, 0x6b0067, 4, 4, {9, 0, 0, 0}},
        {{0x8001, 9, 4, 0x8002, 1, 2, 1}, 7, 6, 0x6b0068, 5, 5, {9, 0, 0, 0, 0}},
        {{1}, 0, 10, 0x6b0067, 1, 0, {}},
        {{1}, -4, 10, 0x6b0067, 1, 0, {}},
        {{0x8001, 9, 1, 77}, 2, 10, 0x6b0067, 3, 1, {9}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&k - cases));
        Words out(static_cast<std::size_t>(k.capacity) + 1, 0xEEEE);
        int used = -1;
        int produced = -1;
        EXPECT_EQ(uncompress_words(k.in.data(), k.count, &used, out.data(), k.capacity, &produced), k.status);
        EXPECT_EQ(used, k.used);
        EXPECT_EQ(produced, k.produced);
        EXPECT_EQ(Words(out.begin(), out.begin() + std::max(produced, 0)), k.out);
        EXPECT_EQ(out[static_cast<std::size_t>(k.capacity)], 0xEEEE) << "never past the capacity";

        int expands = -1;
        const message_code skip = uncompress_words_skip(k.in.data(), k.count, &used, &expands);
        if (k.status == 0x6b0068) {
            EXPECT_EQ(skip, 1u) << "skipping checks no capacity";
        } else {
            EXPECT_EQ(skip, k.status);
            EXPECT_EQ(expands, k.produced);
        }
    }
}

// The writer as the format describes it, a word at a time: a header slot
// for the current literal group, its words copied after it and its
// trailing zeros counted; the third zero in a row turns them into a run.
Words plain_compress(const Words& in) {
    if (in.empty()) return {1};
    Words out{0};
    std::size_t header = 0;
    std::size_t count_slot = 0;
    int copied = 0;
    int zeros = 0;
    int run = 0;
    for (const std::uint16_t w : in) {
        if (run > 0) {
            if (w == 0) {
                ++run;
                continue;
            }
            out[count_slot] = static_cast<std::uint16_t>(run);
            run = 0;
            header = out.size();
            out.push_back(0);
            copied = 0;
            zeros = 0;
        }
        out.push_back(w);
        ++copied;
        zeros = w == 0 ? zeros + 1 : 0;
        if (zeros == 3) {
            if (copied == 3) {
                count_slot = header;
            } else {
                out[header] = static_cast<std::uint16_t>(0x8000 | (copied - 3));
                count_slot = out.size() - 3;
            }
            out.resize(count_slot + 1);
            run = 3;
        }
    }
    if (run > 0) {
        out[count_slot] = static_cast<std::uint16_t>(run);
    } else {
        out[header] = static_cast<std::uint16_t>(0x8000 | copied);
    }
    out.push_back(1);
    return out;
}

struct Expanded {
    message_code status;
    int used, produced;
    Words out;
};

// The readers as the format describes them, a control word at a time;
// without a capacity (skipping) nothing is checked against one.
Expanded plain_expand(const Words& in, std::optional<int> capacity) {
    const int count = static_cast<int>(in.size());
    Expanded e{0x6b0067, count + 1, 0, {}};
    if (count == 0) e.used = 1;
    for (int i = 0; i < count;) {
        const std::uint16_t c = in[static_cast<std::size_t>(i)];
        const auto stop = [&](message_code status) {
            e.status = status;
            e.used = i + 2;
            e.produced = static_cast<int>(e.out.size());
            return e;
        };
        if (c == 1) {
            e.status = 1;
            e.used = i + 1;
            break;
        }
        if (c == 0 || c == 0x8000) {
            ++i;
        } else if (c == 2 || (c & 0x8000) != 0) {
            const int n = c == 2 ? 2 : c & 0x7FFF;
            if (capacity && static_cast<int>(e.out.size()) + n > *capacity) return stop(0x6b0068);
            if (i + 1 + n > count) return stop(0x6b0067);
            e.out.insert(e.out.end(), in.begin() + i + 1, in.begin() + i + 1 + n);
            i += 1 + n;
        } else {
            if (capacity && static_cast<int>(e.out.size()) + c > *capacity) return stop(0x6b0068);
            e.out.insert(e.out.end(), c, 0);
            ++i;
        }
    }
    e.produced = static_cast<int>(e.out.size());
    return e;
}

// Rays of the shapes the coder meets: scattered zeros of any density,
// literal groups and runs of chosen lengths (around the writer's steps of
// 16, 32 and 64 words and its windows of 512), long echoes with gaps;
// literal words include those that look like control words.
Words random_ray(std::mt19937& gen, std::size_t length) {
    const auto word = [&] {
        static constexpr std::uint16_t kAlike[] = {1, 2, 3, 0x7FFF, 0x8000, 0x8001, 0xFFFF};
        return gen() % 8 == 0 ? kAlike[gen() % 7] : static_cast<std::uint16_t>(gen() | 1);
    };
    Words ray;
    const unsigned shape = gen() % 4;
    if (shape == 0) {
        static constexpr unsigned kZeroPercent[] = {0, 3, 20, 33, 50, 67, 80, 97, 100};
        const unsigned percent = kZeroPercent[gen() % 9];
        while (ray.size() < length) ray.push_back(gen() % 100 < percent ? 0 : word());
        return ray;
    }
    static constexpr std::size_t kEdges[] = {1,  2,  3,  4,  7,  8,   9,   15,  16,  17,  31,  32,  33, 61,
                                             62, 63, 64, 65, 66, 127, 128, 129, 510, 511, 512, 513, 514};
    const auto pick = [&](std::size_t most) {
        if (shape == 1) return 1 + gen() % most;
        if (shape == 2) return kEdges[gen() % std::size(kEdges)];
        return 1 + gen() % (most * 8);
    };
    while (ray.size() < length) {
        for (std::size_t k = pick(40); k > 0; --k) ray.push_back(word());
        ray.insert(ray.end(), pick(6), 0);
    }
    ray.resize(length);
    return ray;
}

// Reads through a read function, never past the count it was given.
struct Pull {
    const Words* words = nullptr;
    std::size_t pos = 0; // in bytes
    bool past = false;
};
Pull* g_pull = nullptr;

int pull_words(void* dst, int bytes) {
    const std::size_t total = g_pull->words->size() * 2;
    if (bytes < 0 || g_pull->pos + static_cast<std::size_t>(bytes) > total) {
        g_pull->past = true;
        return bytes;
    }
    std::memcpy(dst, reinterpret_cast<const unsigned char*>(g_pull->words->data()) + g_pull->pos,
                static_cast<std::size_t>(bytes));
    g_pull->pos += static_cast<std::size_t>(bytes);
    return bytes;
}

// All four readers on one input (exactly in.size() words) against the
// plain reader: results, counts, the words, and nothing written past the
// words produced.
void expect_readers_agree(const Words& in, int capacity) {
    const int count = static_cast<int>(in.size());
    const Expanded want = plain_expand(in, capacity);
    constexpr std::uint16_t kUntouched = 0xEEEE;

    Words out(static_cast<std::size_t>(capacity) + 8, kUntouched);
    int used = -1;
    int produced = -1;
    EXPECT_EQ(uncompress_words(in.data(), count, &used, out.data(), capacity, &produced), want.status);
    EXPECT_EQ(used, want.used);
    ASSERT_EQ(produced, want.produced);
    EXPECT_TRUE(std::equal(want.out.begin(), want.out.begin() + produced, out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + produced, out.end(), [](std::uint16_t w) {
        return w == kUntouched;
    })) << "written past the words produced";

    Pull pull{&in};
    g_pull = &pull;
    Words co(static_cast<std::size_t>(capacity) + 8, kUntouched);
    EXPECT_EQ(uncompress_cowords(pull_words, count, &used, co.data(), capacity, &produced), want.status);
    EXPECT_EQ(used, want.used);
    EXPECT_EQ(produced, want.produced);
    EXPECT_EQ(co, out);
    EXPECT_FALSE(pull.past) << "read past the count";

    const Expanded skipped = plain_expand(in, std::nullopt);
    int expands = -1;
    EXPECT_EQ(uncompress_words_skip(in.data(), count, &used, &expands), skipped.status);
    EXPECT_EQ(used, skipped.used);
    EXPECT_EQ(expands, skipped.produced);
    Pull skip_pull{&in};
    g_pull = &skip_pull;
    EXPECT_EQ(uncompress_cowords_skip(pull_words, count, &used, &expands), skipped.status);
    EXPECT_EQ(used, skipped.used);
    EXPECT_EQ(expands, skipped.produced);
    EXPECT_FALSE(skip_pull.past) << "read past the count";
    g_pull = nullptr;
}

TEST(RayCompression, AgreesWithThePlainCoderOnRandomRays) {
    std::mt19937 gen(61);
    std::vector<std::size_t> lengths = {0,    1,    2,    3,    4,    15,   16,    17,           33,
                                        34,   35,   63,   64,   65,   66,   67,    127,          128,
                                        129,  511,  512,  513,  514,  515,  576,   577,          578,
                                        1023, 1024, 1025, 1026, 2049, 4097, 20000, RAY_MAX_WORDS};
    for (int k = 0; k < 2000; ++k) lengths.push_back(gen() % 1200);
    for (const std::size_t length : lengths) {
        for (int repeat = 0; repeat < (length > 5000 ? 2 : 3); ++repeat) {
            const Words ray = random_ray(gen, length);
            SCOPED_TRACE(testing::Message() << "length " << length << " repeat " << repeat);
            const Words packed = compress(ray);
            ASSERT_EQ(packed, plain_compress(ray));

            // The whole ray into exactly its room, one word short, more
            // room, and some room; the input whole, cut, or cut anywhere.
            const int produced = static_cast<int>(ray.size());
            const int whole = static_cast<int>(packed.size());
            const int capacities[] = {produced, std::max(produced - 1, 0), produced + 3,
                                      static_cast<int>(gen() % static_cast<unsigned>(produced + 1))};
            const int counts[] = {whole, whole - 1,
                                  static_cast<int>(gen() % static_cast<unsigned>(whole + 1))};
            for (const int capacity : capacities) {
                for (const int count : counts) {
                    SCOPED_TRACE(testing::Message() << "capacity " << capacity << " count " << count);
                    expect_readers_agree(Words(packed.begin(), packed.begin() + count), capacity);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST(RayCompression, TheDensestGroups) {
    // As many groups as a ray can hold: a word or two, then the shortest
    // runs, from either kind of start, over several windows.
    struct Case {
        int literal, zeros, lead;
    };
    const Case cases[] = {{1, 3, 0}, {1, 3, 3}, {2, 3, 0}, {1, 4, 0}, {1, 3, 1}, {3, 3, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.literal << " words, " << k.zeros << " zeros, " << k.lead << " first");
        Words ray(static_cast<std::size_t>(k.lead), 0);
        while (ray.size() < 3000) {
            ray.insert(ray.end(), static_cast<std::size_t>(k.literal), 7);
            ray.insert(ray.end(), static_cast<std::size_t>(k.zeros), 0);
        }
        for (const std::size_t length :
             {ray.size(), std::size_t{2999}, std::size_t{2048}, std::size_t{513}}) {
            const Words in(ray.begin(), ray.begin() + static_cast<std::ptrdiff_t>(length));
            const Words packed = compress(in);
            ASSERT_EQ(packed, plain_compress(in));
            expect_readers_agree(packed, static_cast<int>(length));
        }
    }
}

TEST(RayReaders, AgreeWithThePlainReaderOnBrokenRays) {
    std::mt19937 gen(62);
    static constexpr std::uint16_t kControls[] = {0,      1,      2,      3,      4,     0x7FFF,
                                                  0x8000, 0x8001, 0x8002, 0x8040, 0xFFFF};
    for (int k = 0; k < 3000; ++k) {
        // A good ray with a few words changed, or words of any kind.
        Words in;
        if (k % 2 == 0) {
            in = compress(random_ray(gen, gen() % 300));
            for (unsigned changes = 1 + gen() % 3; changes > 0; --changes) {
                in[gen() % in.size()] = gen() % 2 == 0 ? kControls[gen() % std::size(kControls)]
                                                       : static_cast<std::uint16_t>(gen());
            }
        } else {
            in.resize(gen() % 40);
            for (auto& w : in)
                w = gen() % 3 == 0 ? static_cast<std::uint16_t>(0x8000 | (gen() % 12))
                                   : kControls[gen() % std::size(kControls)];
        }
        SCOPED_TRACE(testing::Message() << "input " << k);
        expect_readers_agree(in, static_cast<int>(gen() % 400));
        if (HasFailure()) return;
    }
}

// The memory reader of one kernel against the plain reader, as
// expect_readers_agree checks the public one.
void expect_kernel_reader_agrees(RayKernel kernel, const Words& in, int capacity) {
    const Expanded want = plain_expand(in, capacity);
    constexpr std::uint16_t kUntouched = 0xEEEE;
    Words out(static_cast<std::size_t>(capacity) + 8, kUntouched);
    int used = -1;
    int produced = -1;
    EXPECT_EQ(zarn::user::detail::uncompress_words_with(kernel, in.data(), static_cast<int>(in.size()), &used,
                                                        out.data(), capacity, &produced),
              want.status);
    EXPECT_EQ(used, want.used);
    ASSERT_EQ(produced, want.produced);
    EXPECT_TRUE(std::equal(want.out.begin(), want.out.begin() + produced, out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + produced, out.end(), [](std::uint16_t w) {
        return w == kUntouched;
    })) << "written past the words produced";
}

// Each kernel the library is built with, whichever the machine would take:
// the writer against the plain writer, the memory reader against the plain
// reader, on random rays of every shape, on the densest rays (more
// positions than the writer lists before it writes) and on broken rays.
class RayKernels : public testing::TestWithParam<std::pair<const char*, RayKernel>> {};

TEST_P(RayKernels, AgreeWithThePlainCoders) {
    const auto [name, kernel] = GetParam();
    if (!zarn::user::detail::ray_kernel_runs(kernel)) GTEST_SKIP() << "this machine has no " << name;
    std::mt19937 gen(63);
    std::vector<std::size_t> lengths = {1,   2,   3,    4,    63,   64,   65,   66,    127,          128,
                                        129, 130, 191,  192,  193,  255,  256,  257,   511,          512,
                                        513, 576, 1000, 1023, 1024, 1025, 4097, 20000, RAY_MAX_WORDS};
    for (int k = 0; k < 1500; ++k) lengths.push_back(gen() % 1500);
    for (const std::size_t length : lengths) {
        for (int repeat = 0; repeat < (length > 5000 ? 2 : 3); ++repeat) {
            const Words ray = random_ray(gen, length);
            SCOPED_TRACE(testing::Message() << "length " << length << " repeat " << repeat);
            const Words packed = compress(ray, kernel);
            ASSERT_EQ(packed, plain_compress(ray));
            const int produced = static_cast<int>(ray.size());
            const int whole = static_cast<int>(packed.size());
            const int capacities[] = {produced, std::max(produced - 1, 0),
                                      static_cast<int>(gen() % static_cast<unsigned>(produced + 1))};
            const int counts[] = {whole, whole - 1,
                                  static_cast<int>(gen() % static_cast<unsigned>(whole + 1))};
            for (const int capacity : capacities) {
                for (const int count : counts) {
                    SCOPED_TRACE(testing::Message() << "capacity " << capacity << " count " << count);
                    expect_kernel_reader_agrees(kernel, Words(packed.begin(), packed.begin() + count),
                                                capacity);
                    if (HasFailure()) return;
                }
            }
        }
    }
    // The shortest groups the format has, from either kind of start, over
    // whole rays: thousands of positions.
    for (const int lead : {0, 1, 3}) {
        Words dense(static_cast<std::size_t>(lead), 0);
        while (dense.size() < RAY_MAX_WORDS) dense.insert(dense.end(), {7, 0, 0, 0});
        dense.resize(RAY_MAX_WORDS);
        for (const std::size_t length : {std::size_t{4100}, std::size_t{RAY_MAX_WORDS}}) {
            const Words in(dense.begin(), dense.begin() + static_cast<std::ptrdiff_t>(length));
            const Words packed = compress(in, kernel);
            ASSERT_EQ(packed, plain_compress(in));
            expect_kernel_reader_agrees(kernel, packed, static_cast<int>(length));
        }
    }
    for (int k = 0; k < 2000; ++k) {
        Words in = compress(random_ray(gen, gen() % 300), kernel);
        for (unsigned changes = 1 + gen() % 3; changes > 0; --changes)
            in[gen() % in.size()] = static_cast<std::uint16_t>(gen() % 2 == 0 ? gen() % 5 : gen());
        SCOPED_TRACE(testing::Message() << "broken input " << k);
        expect_kernel_reader_agrees(kernel, in, static_cast<int>(gen() % 400));
        if (HasFailure()) return;
    }
}

// Literal groups of every length up to past the writer's pieces of 16 and
// 64 words, between runs of the shortest length and longer, from either
// kind of start, in rays cut at many lengths: groups far from the end of
// the input and within its last 64 words, rays ending inside a literal
// group or a run. Every word of a group is its own, so a word copied to
// the wrong place shows.
TEST_P(RayKernels, WriteEveryGroupLength) {
    const auto [name, kernel] = GetParam();
    if (!zarn::user::detail::ray_kernel_runs(kernel)) GTEST_SKIP() << "this machine has no " << name;
    for (std::size_t length = 1; length <= 140; ++length) {
        for (const std::size_t zeros : {std::size_t{3}, std::size_t{6}}) {
            for (const std::size_t lead : {std::size_t{0}, std::size_t{3}}) {
                Words ray(lead, 0);
                while (ray.size() < 400) {
                    for (std::size_t k = 0; k < length; ++k)
                        ray.push_back(static_cast<std::uint16_t>(0x100 + ray.size()));
                    ray.insert(ray.end(), zeros, 0);
                }
                for (std::size_t n = 1; n <= 400; n += n < 260 ? 7 : 139) {
                    SCOPED_TRACE(testing::Message() << "groups of " << length << " and " << zeros
                                                    << " zeros, " << lead << " first, " << n << " words");
                    const Words in(ray.begin(), ray.begin() + static_cast<std::ptrdiff_t>(n));
                    ASSERT_EQ(compress(in, kernel), plain_compress(in));
                }
            }
        }
    }
    // A ray that starts with a run of every length to past 192 words, then
    // ends, or holds a word or a few more.
    for (std::size_t lead = 3; lead <= 200; ++lead) {
        for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            SCOPED_TRACE(testing::Message() << lead << " zeros first, then " << after << " words");
            Words in(lead, 0);
            in.insert(in.end(), after, 0x4242);
            ASSERT_EQ(compress(in, kernel), plain_compress(in));
        }
    }
}

// Every length of group up to past the readers' pieces of 8, 16 and 64
// words, after groups that leave it at any offset, as the last group of
// the output (capacity exactly its end, then one word short) and with a
// group after it: each written exactly, nothing past the words produced.
TEST_P(RayKernels, ReadEveryGroupLengthExactly) {
    const auto [name, kernel] = GetParam();
    if (!zarn::user::detail::ray_kernel_runs(kernel)) GTEST_SKIP() << "this machine has no " << name;
    const Words before[] = {
        {}, {0x8001, 7}, {3}, {0x8005, 1, 2, 3, 4, 5, 4}, {0x8002, 9, 8, 0x8003, 6, 5, 4}};
    for (std::uint16_t length = 1; length <= 140; ++length) {
        Words literal{static_cast<std::uint16_t>(0x8000 | length)};
        for (std::uint16_t k = 0; k < length; ++k) literal.push_back(static_cast<std::uint16_t>(0x100 + k));
        Words groups[] = {literal, {length}};
        for (const Words& group : groups) {
            for (const Words& lead : before) {
                for (const Words& after : {Words{1}, Words{0x8001, 0x55, 1}, Words{5, 1}}) {
                    Words in = lead;
                    in.insert(in.end(), group.begin(), group.end());
                    in.insert(in.end(), after.begin(), after.end());
                    const int whole = plain_expand(in, std::nullopt).produced;
                    const int to_group = whole - plain_expand(after, std::nullopt).produced;
                    SCOPED_TRACE(testing::Message()
                                 << (group.size() > 1 ? "literal group of " : "control word ") << length
                                 << " after " << lead.size() << " words, then " << after.size());
                    for (const int capacity : {whole, whole - 1, to_group, to_group - 1}) {
                        expect_kernel_reader_agrees(kernel, in, std::max(capacity, 0));
                        if (kernel == RayKernel::kBaseline) expect_readers_agree(in, std::max(capacity, 0));
                    }
                    if (HasFailure()) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachKernel, RayKernels,
                         testing::Values(std::pair{"baseline", RayKernel::kBaseline},
                                         std::pair{"AVX2", RayKernel::kAvx2},
                                         std::pair{"AVX512", RayKernel::kAvx512}),
                         [](const auto& info) { return std::string(info.param.first); });

// A stream the co-readers pull from, recording the sizes asked for.
struct Stream {
    explicit Stream(Words w) : words(std::move(w)) {}
    Words words;
    std::size_t pos = 0;
    std::vector<int> asks;
};
Stream* g_stream = nullptr;

int read_stream(void* dst, int bytes) {
    g_stream->asks.push_back(bytes);
    auto* d = static_cast<unsigned char*>(dst);
    for (int b = 0; b < bytes; ++b) {
        const std::size_t word = g_stream->pos / 2;
        const std::uint16_t w = word < g_stream->words.size() ? g_stream->words[word] : 0xDEAD;
        std::memcpy(d + b, reinterpret_cast<const unsigned char*>(&w) + g_stream->pos % 2, 1);
        ++g_stream->pos;
    }
    return bytes;
}

TEST(RayReaders, ThroughAReadFunction) {
    Words ray(1300, 0);
    for (std::size_t i = 0; i < 1200; ++i) ray[i] = static_cast<std::uint16_t>(i + 1);
    const Words packed = compress(ray);
    ASSERT_EQ(packed.size(), 1203u);

    Stream s(packed);
    g_stream = &s;
    Words out(1300);
    int used = 0;
    int produced = 0;
    EXPECT_EQ(
        uncompress_cowords(read_stream, static_cast<int>(packed.size()), &used, out.data(), 1300, &produced),
        1u);
    EXPECT_EQ(out, ray);
    EXPECT_EQ(used, 1203);
    EXPECT_EQ(s.asks, (std::vector<int>{2, 2400, 2, 2})) << "control words one at a time, a group at once";

    Stream t(packed);
    g_stream = &t;
    int expands = 0;
    EXPECT_EQ(uncompress_cowords_skip(read_stream, static_cast<int>(packed.size()), &used, &expands), 1u);
    EXPECT_EQ(expands, 1300);
    EXPECT_EQ(t.asks, (std::vector<int>{2, 1000, 1000, 400, 2, 2})) << "groups dropped 500 words at a time";

    // Broken streams: no more is asked for than the count allows.
    Stream u({0x8005, 1, 2});
    g_stream = &u;
    EXPECT_EQ(uncompress_cowords(read_stream, 3, &used, out.data(), 10, &produced), 0x6b0067u);
    EXPECT_EQ(u.asks, (std::vector<int>{2}));
    Stream v({9, 1});
    g_stream = &v;
    EXPECT_EQ(uncompress_cowords(read_stream, 2, &used, out.data(), 4, &produced), 0x6b0068u);
    EXPECT_EQ(produced, 0);
    Stream w({0x8001, 5});
    g_stream = &w;
    EXPECT_EQ(uncompress_cowords_skip(read_stream, 2, &used, &expands), 0x6b0067u);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(w.pos, 4u) << "never past the input count";
    g_stream = nullptr;
}

TEST(Levels, FourAndEightBits) {
    const std::uint8_t packed[] = {0x21, 0x43};
    std::uint16_t out16[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    unlevelize_4bit(packed, 3, nullptr, 16, out16);
    EXPECT_EQ(std::vector<int>(out16, out16 + 4), (std::vector<int>{1, 2, 3, 0xEEEE}));
    const std::uint32_t table32[16] = {100, 101, 102, 103, 104};
    std::uint32_t out32[4] = {};
    unlevelize_4bit(packed, 4, table32, 32, out32);
    EXPECT_EQ(std::vector<std::uint32_t>(out32, out32 + 4), (std::vector<std::uint32_t>{101, 102, 103, 104}));
    const std::uint8_t table8[16] = {0, 10, 20, 30, 40};
    std::uint8_t out8[4] = {};
    unlevelize_4bit(packed, 4, table8, 8, out8);
    EXPECT_EQ(std::vector<int>(out8, out8 + 4), (std::vector<int>{10, 20, 30, 40}));
    unlevelize_4bit(packed, 0, nullptr, 8, out8);
    EXPECT_EQ(out8[0], 10);

    std::int32_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = 0x12345600 + i;
    const std::uint8_t levels[] = {0, 7, 255};
    std::uint8_t low[3];
    unlevelize_8bit(levels, 3, table, 8, low);
    EXPECT_EQ(std::vector<int>(low, low + 3), (std::vector<int>{0x00, 0x07, 0xFF})) << "the low byte";
    std::uint16_t mid[3];
    unlevelize_8bit(levels, 3, table, 16, mid);
    EXPECT_EQ(mid[1], 0x5607);
    std::uint32_t all[3];
    unlevelize_8bit(levels, 3, table, 32, all);
    EXPECT_EQ(all[2], 0x123456FFu);
}

TEST(Levels, BadSizeIsRaisedAndWritesNothing) {
    const auto r = zarn::test::run_in_child([] {
        user_lib_nls_init();
        const std::uint8_t packed[] = {0x21};
        std::uint8_t out[2] = {0xEE, 0xEE};
        unlevelize_4bit(packed, 2, nullptr, 12, out);
        const std::int32_t table[256] = {};
        unlevelize_8bit(packed, 1, table, 64, out);
        std::fprintf(stderr, "[%x %x]", out[0], out[1]);
    });
    EXPECT_EQ(r.err, "UNLEVELIZE called with size 12 other than 8, 16, or 32\n"
                     "UNLEVELIZE called with size 64 other than 8, 16, or 32\n[ee ee]");
}

} // namespace
