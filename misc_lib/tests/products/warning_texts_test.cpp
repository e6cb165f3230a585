// Warning texts of TRACK, WARN, SLINE, TDWR and CATCH products built here,
// against texts formatted by Python from the same records.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_types.h"
#include "../hex_text.hpp"
#include "warning_texts.h"
#include "zarn/test/support.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The width written is that of T, so calls name the type instead of leaving it to the literal: a
// plain 12 would write four bytes and run over the next 16-bit field. memcpy allows offsets that
// are not aligned for T. The offset is not checked against the size of b.
template <typename T>
void put(Bytes& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
// Fills the whole field before copying, so a short text ends in pad characters. A text of n or
// more characters leaves no terminator: "Harbour area" takes all 12 bytes of a region name.
void text(Bytes& b, std::size_t at, const std::string& s, std::size_t n, char pad = ' ') {
    std::memset(b.data() + at, pad, n);
    std::memcpy(b.data() + at, s.data(), std::min(s.size(), n));
}

// Names with and without an underscore part. "Bad_name" has the underscore, but not the digit and
// letters that follow it in the runway names.
const char* kNames[] = {"09L_2MF", "Downtown", "36C_RWY", "18-_1MD", "Harbour area", "27R_3MD", "Bad_name"};
// 47045 seconds after midnight, which the texts show as 13:04.
constexpr std::uint32_t kTime = 13 * 3600 + 4 * 60 + 5;

// A warning product of its exact byte count: 32 regions, every third
// unnamed (a leading blank).
Bytes warning_product(int type, int count, std::size_t size) {
    // Type 13 has its records straight after the 640-byte header; the other types used here have
    // the 1024-byte block of 32 regions in between.
    const std::size_t body = type == 13 ? 640 : 1664;
    // The vector starts zeroed, so a field set neither here nor by the test reads as 0. The
    // examples below rely on that for flags and masks.
    Bytes p(body + size * static_cast<std::size_t>(count));
    put<std::int32_t>(p, 4, static_cast<std::int32_t>(p.size()));
    put<std::int16_t>(p, 24, static_cast<std::int16_t>(type));
    put<std::uint32_t>(p, 44, kTime);
    put<std::uint16_t>(p, 50, 2026);
    put<std::uint16_t>(p, 52, 12);
    put<std::uint16_t>(p, 54, 17);
    text(p, 74, "STORM TRACK", 12);
    text(p, 200, "HAIL", 12);
    put<std::int16_t>(p, 618, static_cast<std::int16_t>(count));
    // A region takes 32 bytes, with its name in the last 12. Regions 0, 1 and 3 become 09L_2MF,
    // Downtown and 18-_1MD, while region 2 is unnamed; the expected texts below follow from this.
    if (type != 13)
        for (int r = 0; r < 32; ++r) text(p, 640 + 32 * r + 20, r % 3 == 2 ? " unused" : kNames[r % 7], 12);
    return p;
}

// The expected "mask|text" of each product, by the Python formatter.
std::vector<std::string> reference(const std::vector<Bytes>& products, int units) {
    std::string list;
    for (const auto& p : products) list += "'" + hex(p) + "',";
    std::string unit_text;
    // The unit names come from the library itself and are handed to Python, so the comparison
    // covers how they are used in a text, not the names. The codes are those the random products
    // draw from.
    for (int code : {2, 32, 35, 70})
        unit_text += std::to_string(code) + "=" + sdata_units8(code, 0x2000) + ",";
    // One Python process handles the whole batch. Each product runs the script with fresh globals,
    // and SystemExit is caught so that one product ending early does not drop those after it. A
    // product has to yield one line, or the count check in compare() fails.
    return zarn::test::python_lines(
        "import sys\ncode = open('" MISC_TEST_SCRIPTS "/products/warning_reference.py').read()\n"
        "for a in [" +
        list + "]:\n    sys.argv = ['', a, '" + std::to_string(units) + "', '" + unit_text +
        "']\n    try:\n        exec(code, {})\n    except SystemExit:\n"
        "        pass\n");
}

std::string ours(const Bytes& p, int units) {
    char out[WARNING_TEXT_BYTES];
    // Without the fill, a zero left on the stack could pass for an empty text that
    // look_for_warning never wrote.
    std::memset(out, 'x', sizeof out);
    const std::uint32_t mask = look_for_warning(reinterpret_cast<const generic_product*>(p.data()), out,
                                                static_cast<std::int16_t>(units));
    return std::to_string(mask) + "|" + out;
}

void compare(const std::vector<Bytes>& products, int units) {
    const auto want = reference(products, units);
    // Fatal, because the loop indexes want by product.
    ASSERT_EQ(want.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i)
        EXPECT_EQ(ours(products[i], units), want[i]) << "product " << i;
}

std::int32_t eta(std::mt19937& rng) {
    // 599, 600 and 601 lie around the limit of 600 that the random products carry at offset 188.
    // Zero is listed twice, so it is drawn about twice as often as another value.
    const std::int32_t choices[] = {0, 0, 90, 599, 600, 601, -5, 3000};
    return choices[rng() % 8];
}

TEST(WarningTexts, RandomProductsOfEveryTypeMatchPython) {
    // The fixed seed repeats the same products in each run. It is set once, outside the units
    // loop, so the two settings see different products.
    std::mt19937 rng(137);
    for (int units : {0, 1}) {
        std::vector<Bytes> products;
        for (int round = 0; round < 24; ++round) {
            const int type = std::vector<int>{6, 12, 21, 29, 13}[round % 5];
            const int n = 1 + static_cast<int>(rng() % 4);
            const std::size_t size = type == 21 ? 1000 : type == 29 ? 100 : type == 13 ? 292 : 300;
            Bytes p = warning_product(type, n, size);
            // The types repeat every five rounds and this flag every two, so each type meets both
            // values.
            put<std::uint16_t>(p, 98, static_cast<std::uint16_t>(round % 2 ? 0x02 : 0x80));
            put<std::uint32_t>(p, 184, static_cast<std::uint32_t>(rng()));
            put<std::int32_t>(p, 188, 600);
            put<std::uint32_t>(p, 252, static_cast<std::uint32_t>(rng()));
            put<std::uint32_t>(p, 176, rng() % 2);
            for (int i = 0; i < n; ++i) {
                // Start of record i. The same body offset as in warning_product(), and size must
                // be the stride passed there.
                const std::size_t at = (type == 13 ? 640 : 1664) + size * static_cast<std::size_t>(i);
                if (type == 6 || type == 12) {
                    put<std::uint32_t>(p, at + 12, rng() % 4 == 0 ? 0x04u : 0u);
                    put<std::int32_t>(p, at + 20, static_cast<std::int32_t>(rng() % 900000));
                    put<std::int32_t>(p, at + 24, static_cast<std::int32_t>(rng() % 900000));
                    put<std::int32_t>(p, at + 36, static_cast<std::int32_t>(rng() % 9000) - 2000);
                    put<std::int32_t>(p, at + 48, static_cast<std::int32_t>(rng() % 9000) - 2000);
                    put<std::uint32_t>(p, at + 32, static_cast<std::uint32_t>(rng()));
                    // Gives the record the product's own 12-byte time stamp. About one record in
                    // five is then set 300 seconds earlier, so that both current and older records
                    // occur.
                    std::memcpy(p.data() + at + 100, p.data() + 44, 12);
                    if (rng() % 5 == 0) put<std::uint32_t>(p, at + 100, kTime - 300);
                    for (int r = 0; r < 32; ++r) put<std::int32_t>(p, at + 112 + 4 * r, eta(rng));
                    put<std::int32_t>(p, at + 240, std::vector<int>{2, 32, 35, 70}[rng() % 4]);
                } else if (type == 21) {
                    for (std::size_t o : {56, 64}) put<std::uint32_t>(p, at + o, rng() % 30000);
                    for (std::size_t o : {60, 68})
                        put<std::uint32_t>(p, at + o, static_cast<std::uint32_t>(rng()));
                    for (int r = 0; r < 32; ++r) put<std::int32_t>(p, at + 72 + 4 * r, eta(rng));
                } else if (type == 29) {
                    text(p, at + 24, std::vector<std::string>{"MBA", "WSA", "LLW"}[rng() % 3], 3);
                    // Signed speeds in mm/s, from -20000 to 19999, so losses and gains both occur,
                    // up to about 39 knots.
                    put<std::int32_t>(p, at + 36, static_cast<std::int32_t>(rng() % 40000) - 20000);
                    put<std::uint32_t>(p, at + 40, static_cast<std::uint32_t>(rng()));
                    put<std::uint32_t>(p, at + 44, static_cast<std::uint32_t>(rng()));
                } else {
                    text(p, at, std::vector<std::string>{"Upper Fjord", "River Elvenes 16", "X"}[rng() % 3],
                         16, '\0');
                    put<std::uint32_t>(p, at + 40, rng() % 2 ? 0x02u : 0x01u);
                }
            }
            products.push_back(p);
        }
        compare(products, units);
    }
}

TEST(WarningTexts, ExamplesOfTheProductKinds) {
    char out[WARNING_TEXT_BYTES];
    // One centroid outside every region reaches region 0 in 90 s.
    Bytes track = warning_product(6, 1, 300);
    // Regions 0 and 1 are both allowed by the mask, but only the 90 s of region 0 is within the
    // limit of 600 s. Region 1 is reached after 700 s, so the mask is 1 and the text gives 90 / 60
    // = 1.5 min.
    put<std::uint32_t>(track, 184, 0x3u);
    put<std::int32_t>(track, 188, 600);
    std::memcpy(track.data() + 1664 + 100, track.data() + 44, 12);
    put<std::int32_t>(track, 1664 + 112, 90);
    put<std::int32_t>(track, 1664 + 116, 700);
    put<std::int32_t>(track, 1664 + 240, 2);
    EXPECT_EQ(ours(track, 0), "1|1 STORM TRACK Forecast Warning at 13:04, ETA:1.5 min in 09L_2MF");
    put<std::uint16_t>(track, 98, 0x02);
    EXPECT_EQ(ours(track, 0), "0|");

    // TDWR gains and losses: the loss is the best, rounded up to 15.
    Bytes tdwr = warning_product(29, 2, 100);
    text(tdwr, 1664 + 24, "MBA", 3);
    put<std::int32_t>(tdwr, 1664 + 36, 10289); // +20 knots
    put<std::uint32_t>(tdwr, 1664 + 40, 0x1u);
    put<std::uint32_t>(tdwr, 1664 + 44, 0x1u);
    text(tdwr, 1764 + 24, "WSA", 3);
    put<std::int32_t>(tdwr, 1764 + 36, -7716); // -15 knots
    put<std::uint32_t>(tdwr, 1764 + 40, 0x8u);
    put<std::uint32_t>(tdwr, 1764 + 44, 0x8u);
    put<std::uint16_t>(tdwr, 98, 0x02);
    // The mask joins both records, bit 0 and bit 3 making 9, while the text describes the loss
    // alone, although the gain is larger. Region 3, "18-_1MD", is split around the strength: "18-"
    // and its last letter first, "1MD" at the end.
    EXPECT_EQ(ours(tdwr, 0), "9|WSA. 18-D. 15 knot loss. 1MD");
    put<std::uint16_t>(tdwr, 98, 0);
    EXPECT_EQ(ours(tdwr, 0), "9|2 WSA Warnings at 13:04 in: 09L_2MF 18-_1MD");

    // Two speeds of 10 m/s whose directions differ by half a turn, 0x80000000 against the zero in
    // f60. Their difference is 20 m/s, or 38.88 knots.
    sline_results line{};
    line.f56 = 10000;
    line.f64 = 10000;
    line.f68 = 0x80000000u;
    EXPECT_NEAR(compute_strength_sline(&line), 38.88, 0.01);

    // Many regions: cut at 79 characters.
    Bytes warn = warning_product(12, 1, 300);
    put<std::uint32_t>(warn, 252, 0xFFFFFFFFu);
    put<std::uint32_t>(warn, 1664 + 32, 0xFFFFFFFFu);
    put<std::int32_t>(warn, 1664 + 48, 4550);
    put<std::int32_t>(warn, 1664 + 240, 2);
    const std::string long_text = ours(warn, 0);
    EXPECT_EQ(long_text.substr(long_text.find('|') + 1).size(), 79u);
    // The mask keeps all 32 bits although the text is cut and skips unnamed regions: region 2 is
    // missing between Downtown and 18-_1MD.
    EXPECT_EQ(long_text.rfind("4294967295|1 HAIL Warning at 13:04 in: 09L_2MF Downtown 18-_1MD", 0), 0u);

    Bytes flood = warning_product(13, 2, 292);
    EXPECT_EQ(look_for_warning(reinterpret_cast<const generic_product*>(flood.data()), out, 0), 0u);
    EXPECT_STREQ(out, "");
    // With this field at 0 the text stayed empty. Set to 1, it gives a text even when no record
    // warns, so a mask of 0 does not imply an empty text.
    put<std::uint32_t>(flood, 176, 1);
    EXPECT_EQ(ours(flood, 0), "0|No Flood Warnings at 13:04");
    for (int i = 0; i < 2; ++i) {
        // The name has 17 characters and the field 16, so the digit is lost and the blank before
        // it stays. This explains the double blank in the expected list.
        text(flood, 640 + 292 * i, "River catchment " + std::to_string(i), 16, '\0');
        put<std::uint32_t>(flood, 640 + 292 * i + 40, 0x02);
    }
    // Returns the number of warnings, not a region mask.
    EXPECT_EQ(look_for_warning_catch(reinterpret_cast<const generic_product*>(flood.data()), out), 2);
    EXPECT_STREQ(out, "2 Flood Warnings at 13:04 in: River catchment  River catchment ");
}

TEST(WarningTexts, CountsPastTheByteCountGiveEmptyTexts) {
    for (auto [type, size] : {std::pair{6, 300}, {12, 300}, {21, 1000}, {29, 100}, {13, 292}}) {
        for (std::int16_t count : {std::int16_t{3}, std::int16_t{-1}, std::int16_t{32767}}) {
            Bytes p = warning_product(type, 2, static_cast<std::size_t>(size));
            // Lets type 13 write a text even without warnings, so an empty result here comes from
            // the bad count. Two records are present, which makes 3 the smallest count too large.
            put<std::uint32_t>(p, 176, 1);
            put<std::int16_t>(p, 618, count);
            EXPECT_EQ(ours(p, 0), "0|") << type << " " << count;
        }
    }
}

} // namespace
