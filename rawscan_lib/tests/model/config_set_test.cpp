// Typed attribute sets: the hash against a transcription of lookup2 written
// here, the walk order that follows from it, typed reads and writes, and the
// comparison rules of both builds.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

// Bob Jenkins' lookup2 (1996), transcribed from its description: the three
// state words in an array, bytes added one by one at their place.
std::uint32_t lookup2(const std::string& key) {
    // The first two words start at the golden-ratio constant of lookup2 and the third at its start
    // value, here 0.
    std::uint32_t s[3] = {0x9e3779b9u, 0x9e3779b9u, 0};
    // Each line uses the words changed by the lines before it, so their order is part of the hash.
    // Unsigned arithmetic wraps modulo 2^32, which the subtractions rely on.
    const auto mix = [&s] {
        std::uint32_t &a = s[0], &b = s[1], &c = s[2];
        a = (a - b - c) ^ (c >> 13);
        b = (b - c - a) ^ (a << 8);
        c = (c - a - b) ^ (b >> 13);
        a = (a - b - c) ^ (c >> 12);
        b = (b - c - a) ^ (a << 16);
        c = (c - a - b) ^ (b >> 5);
        a = (a - b - c) ^ (c >> 3);
        b = (b - c - a) ^ (a << 10);
        c = (c - a - b) ^ (b >> 15);
    };
    const std::size_t n = key.size();
    std::size_t i = 0;
    // n - i cannot wrap, because i grows by 12 only when at least 12 bytes are left.
    for (; n - i >= 12; i += 12) {
        // Bytes fill the words lowest byte first: byte 5 goes to word 1, shifted left by 8. Going
        // through unsigned char keeps bytes from 128 up from being sign-extended.
        for (std::size_t j = 0; j < 12; ++j)
            s[j / 4] += static_cast<std::uint32_t>(static_cast<unsigned char>(key[i + j])) << (8 * (j % 4));
        mix();
    }
    // The length is added even when no bytes are left over, so a 24-byte key still gets a last mix
    // with 24 in the third word.
    s[2] += static_cast<std::uint32_t>(n);
    // At most 11 bytes remain. Byte 8 is shifted by 8 and byte 10 by 24, so the third word is
    // filled exactly, above the length.
    for (std::size_t j = 0; i + j < n; ++j) {
        const std::uint32_t byte = static_cast<unsigned char>(key[i + j]);
        // The last word's low byte holds the length: its bytes go one place up.
        if (j < 8)
            s[j / 4] += byte << (8 * (j % 4));
        else
            s[2] += byte << (8 * (j - 7));
    }
    mix();
    return s[2];
}

// The argument is a power of two: 4 gives 16 buckets, which is why the tests below find a bucket
// as hash & 15.
SetPtr new_set() {
    return SetPtr(cfgset_new(4));
}

// A null item starts the walk and a null result ends it. Names are copied into strings, so the
// result stays usable after items are removed.
std::vector<std::string> walk(const cfgset* set) {
    std::vector<std::string> names;
    for (const cfgset_item* i = cfgset_get_next_item(set, nullptr); i != nullptr;
         i = cfgset_get_next_item(set, i))
        names.push_back(cfgset_item_get_name(i));
    return names;
}

// Checks the library and the transcription against the same constants, so that the random
// comparison below does not rest on two functions sharing one mistake.
TEST(StringHash, MatchesValuesOfThreeTranscriptions) {
    struct Case {
        const char* name;
        std::uint32_t hash;
    };
    for (const Case& c :
         {Case{"", 0xbd49d10du}, Case{"a", 0x29eec818u}, Case{"ZARN Scan Task Name", 0x685f6e7du},
          Case{"ZARN Sweep Ingest Header", 0x4cb30f30u}, Case{"isotherm_0C", 0xd6d3df1au}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(string_hash_function(c.name), c.hash);
        EXPECT_EQ(lookup2(c.name), c.hash);
    }
}

TEST(StringHash, MatchesTranscriptionOnRandomNames) {
    // The fixed seed makes every run use the same names.
    std::mt19937 random(39);
    // Up to 40 bytes gives between zero and three full blocks of 12 and tails of different
    // lengths; 40 is three blocks and 4 bytes.
    std::uniform_int_distribution<int> length(0, 40);
    // Zero is left out because the library takes a C string and would stop there, while lookup2
    // goes by the string's size. Values above 127 catch a hash that reads signed characters.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int n = 0; n < 2000; ++n) {
        std::string name(static_cast<std::size_t>(length(random)), ' ');
        for (char& ch : name) ch = static_cast<char>(byte(random));
        ASSERT_EQ(string_hash_function(name.c_str()), lookup2(name)) << "length " << name.size();
    }
}

// The bucket is the last hex digit of the hash: 0x685f6e7d gives 13, 0x4cb30f30 gives 0 and
// 0xd6d3df1a gives 10. Added in the order 13, 0, 10, the items are walked in the order 0, 10, 13.
TEST(ConfigSet, WalksInBucketOrderThenOrderOfAdding) {
    SetPtr set = new_set();
    EXPECT_EQ(cfgset_get_next_item(set.get(), nullptr), nullptr);
    ASSERT_NE(cfgset_add_string(set.get(), "ZARN Scan Task Name", "VOL_A"), nullptr); // bucket 13
    EXPECT_EQ(walk(set.get()), std::vector<std::string>{"ZARN Scan Task Name"});
    ASSERT_NE(cfgset_add_buf(set.get(), "ZARN Sweep Ingest Header", "\1\2", 2), nullptr); // bucket 0
    ASSERT_NE(cfgset_add_double(set.get(), "isotherm_0C", 2.5), nullptr);                 // bucket 10
    EXPECT_EQ(walk(set.get()),
              (std::vector<std::string>{"ZARN Sweep Ingest Header", "isotherm_0C", "ZARN Scan Task Name"}));
}

TEST(ConfigSet, SameBucketKeepsOrderOfAddingAcrossRemoval) {
    SetPtr set = new_set();
    std::vector<std::string> same;
    const std::uint32_t bucket = string_hash_function("n0") & 15;
    // Tries n0, n1, n2 and so on until three names share the bucket of n0, which is itself the
    // first match.
    for (int i = 0; same.size() < 3; ++i) {
        const std::string name = "n" + std::to_string(i);
        if ((string_hash_function(name.c_str()) & 15) == bucket) same.push_back(name);
    }
    // Added last first, so that the order is the order of adding, not of names.
    for (auto it = same.rbegin(); it != same.rend(); ++it)
        ASSERT_NE(cfgset_add_int(set.get(), it->c_str(), 1), nullptr);
    EXPECT_EQ(walk(set.get()), (std::vector<std::string>{same[2], same[1], same[0]}));
    // Takes out the middle item of the chain, so its neighbours must be joined again. Removing the
    // same name a second time finds nothing and returns null.
    EXPECT_EQ(cfgset_remove(set.get(), same[1].c_str()), set.get());
    EXPECT_EQ(walk(set.get()), (std::vector<std::string>{same[2], same[0]}));
    EXPECT_EQ(cfgset_remove(set.get(), same[1].c_str()), nullptr);
}

TEST(ConfigSet, DuplicateNameKeepsFirstAndNamesAreCaseSensitive) {
    SetPtr set = new_set();
    ASSERT_EQ(cfgset_add_int(set.get(), "Speed", 1), set.get());
    // A name already present is refused whatever the type of the new value; the double on the next
    // line is refused as well, and both value and type stay those of the first add.
    EXPECT_EQ(cfgset_add_int(set.get(), "Speed", 2), nullptr);
    EXPECT_EQ(cfgset_add_double(set.get(), "Speed", 2.0), nullptr);
    EXPECT_EQ(cfgset_get_int(set.get(), "Speed"), 1);
    EXPECT_EQ(cfgset_get_type(set.get(), "Speed"), INT_VAL);
    ASSERT_EQ(cfgset_add_int(set.get(), "speed", 3), set.get());
    EXPECT_EQ(cfgset_get_int(set.get(), "speed"), 3);
    EXPECT_EQ(walk(set.get()).size(), 2u);
}

TEST(ConfigSet, TypedReads) {
    SetPtr set = new_set();
    // Needs more than 32 bits: a value cut to its low word would read back as 5.
    const std::uint64_t big = (std::uint64_t{1} << 40) + 5;
    cfgset_add_uint64(set.get(), "big", big);
    cfgset_add_double(set.get(), "d", 1.25);
    EXPECT_EQ(cfgset_get_uint64(set.get(), "big"), big);
    EXPECT_EQ(cfgset_get_type(set.get(), "big"), U64_VAL);
    EXPECT_EQ(cfgset_get_double(set.get(), "d"), 1.25);
    // An absent double reads as NaN but an absent integer as 0, which may also be a stored value;
    // cfgset_get_type tells the two apart, giving 0 for an absent name.
    EXPECT_TRUE(std::isnan(cfgset_get_double(set.get(), "absent")));
    EXPECT_EQ(cfgset_get_int(set.get(), "absent"), 0);
    // Reading a double item as int gives 0 and does not assert, unlike the getters in the death
    // test below.
    EXPECT_EQ(cfgset_get_int(set.get(), "d"), 0);
    EXPECT_EQ(cfgset_get_uint64(set.get(), "absent"), 0u);
    EXPECT_EQ(cfgset_get_type(set.get(), "absent"), 0);
    char text[4] = "xyz";
    EXPECT_EQ(cfgset_get_string(set.get(), "absent", text, sizeof text), nullptr);
    // A failed read leaves the caller's buffer as it was.
    EXPECT_STREQ(text, "xyz");
}

TEST(ConfigSet, GetStringCopiesLikeStrncpy) {
    SetPtr set = new_set();
    cfgset_add_string(set.get(), "t", "abcd");
    // Exactly as long as the text, so no room is left for the terminator, and the check has to
    // build its string with an explicit length.
    char exact[4];
    EXPECT_EQ(cfgset_get_string(set.get(), "t", exact, 4), exact);
    EXPECT_EQ(std::string(exact, 4), "abcd"); // no terminator
    char wide[8];
    // Filled with another character first, so that the four zero bytes after the text must come
    // from the call: the rest of the buffer is padded.
    std::memset(wide, 'x', sizeof wide);
    cfgset_get_string(set.get(), "t", wide, sizeof wide);
    EXPECT_EQ(std::string(wide, 8), std::string("abcd\0\0\0\0", 8));
}

TEST(ConfigSet, GetBufCopiesAtMostStoredSize) {
    SetPtr set = new_set();
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    cfgset_add_buf(set.get(), "b", bytes, sizeof bytes);
    unsigned char out[8] = {};
    // Goes in as the room in the output and comes back as the number of bytes copied: 8 becomes 5
    // for the five stored bytes, while 3 stays 3 and cuts them short.
    std::size_t len = sizeof out;
    EXPECT_EQ(cfgset_get_buf(set.get(), "b", out, &len), out);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
    unsigned char part[3] = {};
    len = 3;
    cfgset_get_buf(set.get(), "b", part, &len);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::memcmp(part, bytes, 3), 0);
    // An empty buffer is kept and reads back as zero bytes.
    ASSERT_NE(cfgset_add_buf(set.get(), "empty", nullptr, 0), nullptr);
    // The previous call left 3 here, so the capacity has to be set again before each read.
    len = sizeof out;
    EXPECT_EQ(cfgset_get_buf(set.get(), "empty", out, &len), out);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(cfgset_get_buf(set.get(), "absent", out, &len), nullptr);
}

TEST(ConfigSet, SettersChangeOnlyExistingItems) {
    SetPtr set = new_set();
    cfgset_add_int(set.get(), "i", 1);
    cfgset_add_double(set.get(), "d", 1.0);
    cfgset_add_uint64(set.get(), "u", 1);
    cfgset_add_string(set.get(), "s", "short");
    EXPECT_EQ(cfgset_set_int(set.get(), "i", -7), 0);
    EXPECT_EQ(cfgset_set_double(set.get(), "d", -0.5), 0);
    EXPECT_EQ(cfgset_set_uint64(set.get(), "u", ~std::uint64_t{0}), 0);
    // The new text is longer than the stored one, so the item has to take a larger text and not
    // cut it to the old size.
    EXPECT_EQ(cfgset_set_string(set.get(), "s", "a longer text"), 0);
    EXPECT_EQ(cfgset_get_int(set.get(), "i"), -7);
    EXPECT_EQ(cfgset_get_double(set.get(), "d"), -0.5);
    EXPECT_EQ(cfgset_get_uint64(set.get(), "u"), ~std::uint64_t{0});
    char text[32];
    EXPECT_STREQ(cfgset_get_string(set.get(), "s", text, sizeof text), "a longer text");
    // Setters return 1 for a name that is not there, and the last check shows that they do not
    // create it.
    EXPECT_EQ(cfgset_set_int(set.get(), "absent", 1), 1);
    EXPECT_EQ(cfgset_set_string(set.get(), "absent", "x"), 1);
    EXPECT_EQ(cfgset_set_units(set.get(), "absent", "m"), 1);
    EXPECT_EQ(cfgset_get_type(set.get(), "absent"), 0);
}

TEST(ConfigSet, UnitsAreKeptPerItem) {
    SetPtr set = new_set();
    cfgset_add_double(set.get(), "h", 1500.0);
    char units[8] = "x";
    // An item starts without units, which reads as null and not as an empty text; setting them
    // again replaces the earlier text.
    EXPECT_EQ(cfgset_get_units(set.get(), "h", units, sizeof units), nullptr);
    EXPECT_EQ(cfgset_set_units(set.get(), "h", "m"), 0);
    EXPECT_STREQ(cfgset_get_units(set.get(), "h", units, sizeof units), "m");
    EXPECT_EQ(cfgset_set_units(set.get(), "h", "km"), 0);
    EXPECT_STREQ(cfgset_get_units(set.get(), "h", units, sizeof units), "km");
}

TEST(ConfigSet, BucketCountsOutsideTheTableAreRefused) {
    EXPECT_EQ(cfgset_new(-1), nullptr);
    EXPECT_EQ(cfgset_new(21), nullptr);
    // Zero is the smallest size accepted and gives a single bucket. With all items in one chain,
    // the walk is purely the order of adding, so b comes before a.
    SetPtr one(cfgset_new(0));
    ASSERT_NE(one, nullptr);
    cfgset_add_int(one.get(), "b", 2);
    cfgset_add_int(one.get(), "a", 1);
    EXPECT_EQ(walk(one.get()), (std::vector<std::string>{"b", "a"}));
    cfgset_delete(nullptr);
}

// One comparison: the two sets as built, and the expected result per build.
struct CompareCase {
    const char* what;
    // Each function fills an empty set; a is the first argument of the comparison and b the
    // second, which matters because the rules are not symmetric.
    std::function<void(cfgset*)> a;
    std::function<void(cfgset*)> b;
    int main_result;
    int vesk_result;
};

void add_pair(cfgset* s) {
    cfgset_add_int(s, "i", 3);
    cfgset_add_string(s, "s", "text");
}

// Doubles are compared as numbers here: NaN differs from itself and 0.0 equals -0.0. The type and
// the stored size count as well as the value. Units count in one direction only, and extra items
// depend on the build.
TEST(ConfigSet, CompareRules) {
    const std::vector<CompareCase> cases = {
        {"same items", add_pair, add_pair, 1, 1},
        {"b holds one more", add_pair,
         [](cfgset* s) {
             // Only the build that checks the number of items notices the extra one in b; the
             // other looks up the items of a and finds them all.
             add_pair(s);
             cfgset_add_int(s, "extra", 0);
         },
         0, 1},
        {"a holds one more",
         [](cfgset* s) {
             // Here a holds the extra item, which has no partner in b, so both builds report a
             // difference.
             add_pair(s);
             cfgset_add_int(s, "extra", 0);
         },
         add_pair, 0, 0},
        {"both empty", [](cfgset*) {}, [](cfgset*) {}, 1, 1},
        {"NaN in both", [](cfgset* s) { cfgset_add_double(s, "x", kNaN); },
         [](cfgset* s) { cfgset_add_double(s, "x", kNaN); }, 0, 0},
        {"0.0 and -0.0", [](cfgset* s) { cfgset_add_double(s, "x", 0.0); },
         [](cfgset* s) { cfgset_add_double(s, "x", -0.0); }, 1, 1},
        {"other type, same number", [](cfgset* s) { cfgset_add_int(s, "x", 1); },
         [](cfgset* s) { cfgset_add_uint64(s, "x", 1); }, 0, 0},
        {"other value", [](cfgset* s) { cfgset_add_uint64(s, "x", 1); },
         [](cfgset* s) { cfgset_add_uint64(s, "x", 2); }, 0, 0},
        {"same text, larger allocation",
         [](cfgset* s) {
             // The text ends as ab in both sets, yet the result is unequal: an item that once held
             // a longer text keeps a size that takes part in the comparison.
             cfgset_add_string(s, "x", "longer");
             cfgset_set_string(s, "x", "ab");
         },
         [](cfgset* s) { cfgset_add_string(s, "x", "ab"); }, 0, 0},
        {"same bytes", [](cfgset* s) { cfgset_add_buf(s, "x", "\1\2\3", 3); },
         [](cfgset* s) { cfgset_add_buf(s, "x", "\1\2\3", 3); }, 1, 1},
        {"other bytes", [](cfgset* s) { cfgset_add_buf(s, "x", "\1\2\3", 3); },
         [](cfgset* s) { cfgset_add_buf(s, "x", "\1\2\4", 3); }, 0, 0},
        {"buffers of other sizes", [](cfgset* s) { cfgset_add_buf(s, "x", "\1\2\3", 3); },
         [](cfgset* s) { cfgset_add_buf(s, "x", "\1\2", 2); }, 0, 0},
        {"units only in a",
         [](cfgset* s) {
             // Units that only a has are ignored, so the sets are equal.
             cfgset_add_double(s, "h", 1.0);
             cfgset_set_units(s, "h", "m");
         },
         [](cfgset* s) { cfgset_add_double(s, "h", 1.0); }, 1, 1},
        {"units only in b", [](cfgset* s) { cfgset_add_double(s, "h", 1.0); },
         [](cfgset* s) {
             // The same units on the side of b alone make the sets unequal, the reverse of the
             // case above.
             cfgset_add_double(s, "h", 1.0);
             cfgset_set_units(s, "h", "m");
         },
         0, 0},
        {"units texts differ",
         [](cfgset* s) {
             // With units on both sides their texts are not compared: m against km still counts as
             // equal.
             cfgset_add_double(s, "h", 1.0);
             cfgset_set_units(s, "h", "m");
         },
         [](cfgset* s) {
             cfgset_add_double(s, "h", 1.0);
             cfgset_set_units(s, "h", "km");
         },
         1, 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh sets for each case, so that no item of an earlier case can decide the result.
        SetPtr a = new_set();
        SetPtr b = new_set();
        c.a(a.get());
        c.b(b.get());
        EXPECT_EQ(cfgset_compare(a.get(), b.get()),
                  kBuild.set_compare_checks_count ? c.main_result : c.vesk_result);
    }
    SetPtr a = new_set();
    // Two null sets are equal, but a null set differs even from an empty one, in either position.
    EXPECT_EQ(cfgset_compare(nullptr, nullptr), 1);
    EXPECT_EQ(cfgset_compare(a.get(), nullptr), 0);
    EXPECT_EQ(cfgset_compare(nullptr, a.get()), 0);
}

// Each EXPECT_DEATH statement runs in a child process, so the set here is unchanged and serves all
// the checks. The assertion text must name the expected type, which ties each accessor to its own
// check.
TEST(ConfigSetDeathTest, TypeCheckedAccessAsserts) {
    SetPtr set = new_set();
    cfgset_add_int(set.get(), "i", 1);
    cfgset_add_string(set.get(), "s", "x");
    char text[4];
    std::size_t len = sizeof text;
    EXPECT_DEATH(cfgset_get_double(set.get(), "i"), assertion("item->type == DBL_VAL"));
    EXPECT_DEATH(cfgset_get_uint64(set.get(), "s"), assertion("item->type == U64_VAL"));
    EXPECT_DEATH(cfgset_get_string(set.get(), "i", text, sizeof text), assertion("item->type == STR_VAL"));
    EXPECT_DEATH(cfgset_get_buf(set.get(), "s", text, &len), assertion("item->type == BIN_BUF"));
    EXPECT_DEATH(cfgset_set_int(set.get(), "s", 2), assertion("item->type == INT_VAL"));
    EXPECT_DEATH(cfgset_set_string(set.get(), "i", "y"), assertion("item->type == STR_VAL"));
}

} // namespace
