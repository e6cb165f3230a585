// The product header block: its default bytes, its size by product type,
// the two name tables, time spans, the PPI angle and the names.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarnproduct.hpp"

namespace {

using tzk::zarn::Header;

template <class T>
T at(const Header& h, std::size_t offset) {
    T v;
    std::memcpy(&v, h.get() + offset, sizeof v);
    return v;
}

// T decides how many bytes are overwritten. A bare literal deduces int and writes four, so 16-bit
// fields need put<std::uint16_t> to leave their neighbours alone.
template <class T>
void put(Header& h, std::size_t offset, T v) {
    std::memcpy(h.get() + offset, &v, sizeof v);
}

// Goes through Header::write, so comparisons cover the length as well as the content. The string
// keeps embedded zero bytes.
std::string written(const Header& h) {
    std::ostringstream out;
    h.write(out);
    return out.str();
}

// Stores the code directly instead of looking up a name, which lets a test use codes that no table
// row has, such as 99.
void set_type(Header& h, std::uint16_t type) {
    put(h, 24, type);
}

// The expected block starts as 640 zero bytes and only the listed fields are filled in, so a stray
// non-zero byte anywhere else fails the comparison.
TEST(HeaderBlock, DefaultBlockByteForByte) {
    std::string want(640, '\0');
    const auto u16 = [&](std::size_t o, std::uint16_t v) { std::memcpy(&want[o], &v, 2); };
    const auto u32 = [&](std::size_t o, std::uint32_t v) { std::memcpy(&want[o], &v, 4); };
    u16(0, 27), u16(2, 8), u32(4, 640), u16(10, 1);
    u16(12, 26), u16(14, 6), u32(16, 320), u16(22, 1);
    // Names are padded with spaces to the full field width, 12 bytes here and 16 below, with no
    // terminating zero.
    want.replace(74, 12, "DEFAULT     ");
    want.replace(86, 12, "DEFAULT     ");
    for (std::size_t o : {332, 406, 422}) want.replace(o, 16, "Unknown         ");
    // Only four bytes are replaced here, so what follows this text stays zero, unlike the
    // space-padded names.
    want.replace(348, 4, "10.1");
    want.replace(356, 4, "10.1");
    want.replace(466, 12, std::string(12, ' '));
    u32(452, 500), u32(480, 500), u16(502, 1);

    Header h;
    EXPECT_EQ(h.size(), 640u);
    EXPECT_EQ(written(h), want);
    EXPECT_EQ(h.getProductType(), "NONE");
    EXPECT_EQ(h.getDataType(), std::make_pair(std::string("Xhdr"), std::string("???")));
    EXPECT_EQ(h.getSiteName(), "Unknown");
    EXPECT_EQ(h.getProductConfigName(), "DEFAULT");
}

// The size follows from the product type at offset 24: types 6, 12, 21 and 29 give 1664 bytes, 15
// gives 12288, and the other codes tried give 640, including 300.
TEST(HeaderBlock, SizeAndReadByProductType) {
    const struct {
        std::uint16_t type;
        std::size_t size;
    } cases[] = {{0, 640},   {1, 640},    {6, 1664}, {12, 1664}, {21, 1664},
                 {29, 1664}, {15, 12288}, {30, 640}, {40, 640},  {300, 640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Longer than the largest block, so read has to stop by itself, and filled with a non-zero
        // byte so that a part left unread would differ.
        std::string bytes(13000, '\x5a');
        std::memcpy(&bytes[24], &c.type, 2);
        std::istringstream in(bytes);
        Header h;
        h.read(in);
        EXPECT_EQ(h.size(), c.size);
        // The stream must stand right after the block, as whatever follows the header is read from
        // there.
        EXPECT_EQ(static_cast<std::size_t>(in.tellg()), c.size);
        EXPECT_EQ(written(h), bytes.substr(0, c.size));
    }
}

TEST(HeaderBlock, LargerTypesEnlargeTheBlockZeroFilled) {
    Header h;
    h.setProductType("RAW");
    ASSERT_EQ(h.size(), 12288u);
    const std::string raw = written(h);
    ASSERT_EQ(raw.size(), 12288u);
    EXPECT_EQ(raw.substr(640), std::string(12288 - 640, '\0'));
    // Going from RAW to TRACK shrinks what is written from 12288 to 1664 bytes.
    h.setProductType("TRACK");
    EXPECT_EQ(written(h).size(), 1664u);

    // A caller's buffer shorter than the trailing structures of its type.
    std::string bytes(700, '\x11');
    const std::uint16_t warn = 12;
    std::memcpy(&bytes[24], &warn, 2);
    // The type in the buffer calls for 1664 bytes but only 700 are supplied. The other 964 must be
    // zero and not left over from the earlier content.
    h.set(bytes.data(), bytes.size());
    const std::string got = written(h);
    ASSERT_EQ(got.size(), 1664u);
    EXPECT_EQ(got.substr(0, 700), bytes);
    EXPECT_EQ(got.substr(700), std::string(1664 - 700, '\0'));

    // Below 640 bytes nothing changes.
    h.set(std::string(639, '\0').data(), 639);
    EXPECT_EQ(written(h), got);
}

TEST(TypeTables, EveryDataTypeCodeOnceAndStorageNames) {
    std::set<int> codes;
    for (const auto& row : tzk::zarn::dataTypeTable) {
        SCOPED_TRACE(row.name);
        // insert reports false for a value already in the set, so a code used by two rows fails at
        // the second one.
        EXPECT_TRUE(codes.insert(row.code).second);
        const std::string storage = row.storage;
        // This row has to be tested ahead of the width branches, because its storage name matches
        // neither of the spellings they expect.
        if (row.code == 32) {
            EXPECT_EQ(storage, "uint8_t");
        } else if (row.bits == 8) {
            EXPECT_EQ(storage, "unit8_t");
        } else if (row.bits == 16) {
            EXPECT_EQ(storage, "unit16_t");
        }
    }
    // 89 distinct integers with 0 as the lowest and 88 as the highest leave no gap, so the codes
    // are exactly 0 to 88.
    EXPECT_EQ(codes.size(), 89u);
    EXPECT_EQ(*codes.begin(), 0);
    EXPECT_EQ(*codes.rbegin(), 88);
    // The subscript is a row position, not a code: Null is the row at 88, yet setting it by name
    // gives 34. Likewise NONE is product row 40 while its code is 0.
    EXPECT_STREQ(tzk::zarn::dataTypeTable[88].name, "Null");
    EXPECT_STREQ(tzk::zarn::productTypeTable[40].name, "NONE");
    std::set<int> products;
    for (const auto& row : tzk::zarn::productTypeTable) EXPECT_TRUE(products.insert(row.code).second);
    EXPECT_EQ(products.size(), 41u);
}

// Name and width choose the row together. Z at 12 bits shares code 9 with 16 bits, while User has
// separate codes for 12 and 16, namely 38 and 54. An unknown name ends up at 34, the code of Null.
TEST(TypeTables, DataTypeByNameAndBits) {
    const struct {
        const char* name;
        int bits;
        int code;
    } cases[] = {{"Z", 16, 9},       {"Z", 12, 9},      {"Z", 8, 2},        {"R", 8, 13},
                 {"Nothing", 8, 34}, {"User", 12, 38},  {"User", 16, 54},   {"Null", 0, 34},
                 {"Xhdr", 0, 0},     {"Float", 32, 31}, {"Height", 16, 32}, {"Albedo", 8, 67}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.bits));
        Header h;
        h.setZarnType(c.name, c.bits);
        EXPECT_EQ(std::get<2>(h.getStorage()), c.code);
    }
    Header h;
    // The getters report the Null entry, with width 0 and code 34, rather than the unknown 200
    // that is stored.
    put<std::uint16_t>(h, 142, 200); // no row has it
    EXPECT_EQ(h.getDataType(), std::make_pair(std::string("Null"), std::string("???")));
    EXPECT_EQ(h.getStorage(), std::make_tuple(std::string("none"), 0, 34));
    h.setZarnType("Temp", 16);
    EXPECT_EQ(h.getDataType().second, "C\u00b0");
}

// The scalar and geo-referenced flags are independent: PPI has both, RHI only the first, TRACK
// only the second and RAW neither. An unknown name stores code 0 and so reads back as NONE.
TEST(TypeTables, ProductTypeByName) {
    const struct {
        const char* name;
        std::uint16_t code;
        bool scalar, geo;
    } cases[] = {{"OBZ", 39, false, true},  {"NONE", 0, false, false}, {"Nothing", 0, false, false},
                 {"PPI", 1, true, true},    {"DWELL", 31, true, true}, {"RHI", 2, true, false},
                 {"TRACK", 6, false, true}, {"WIND", 22, false, true}, {"RAW", 15, false, false},
                 {"MLHGT", 40, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.setProductType(c.name);
        EXPECT_EQ(at<std::uint16_t>(h, 24), c.code);
        EXPECT_EQ(h.isScalar(), c.scalar);
        EXPECT_EQ(h.isGeoReferenced(), c.geo);
        EXPECT_EQ(h.getProductType(), c.code == 0 ? "NONE" : c.name);
    }
    Header h;
    set_type(h, 99);
    EXPECT_EQ(h.getProductType(), "NONE");
}

TEST(HeaderFields, TimeSpans) {
    Header h;
    set_type(h, 8); // RAINN
    // RAINN splits the span into whole hours at 186 and remaining seconds at 182: 90 minutes is 1
    // hour and 1800 seconds.
    h.setPspTimeSpanMinutes(90);
    EXPECT_EQ(at<std::int16_t>(h, 186), 1);
    EXPECT_EQ(at<std::uint16_t>(h, 182), 1800);
    EXPECT_DOUBLE_EQ(h.getPspTimeSpanMinutes(), 90);

    set_type(h, 7); // RAIN1
    // For RAIN1 a zero in the seconds field reads as the full hour.
    put<std::uint16_t>(h, 182, 0);
    EXPECT_DOUBLE_EQ(h.getPspTimeSpanMinutes(), 60);
    // RAIN1 holds at most one hour, so 90 minutes is stored as 3600 seconds.
    h.setPspTimeSpanMinutes(90);
    EXPECT_EQ(at<std::uint16_t>(h, 182), 3600);
    h.setPspTimeSpanMinutes(0.5);
    EXPECT_DOUBLE_EQ(h.getPspTimeSpanMinutes(), 0.5);

    set_type(h, 13); // CATCH
    // CATCH keeps hours at 180 and seconds at 220: 1500.25 minutes is 25 hours and 15 seconds.
    h.setPspTimeSpanMinutes(1500.25);
    EXPECT_EQ(at<std::uint32_t>(h, 180), 25u);
    EXPECT_EQ(at<std::uint32_t>(h, 220), 15u);
    EXPECT_DOUBLE_EQ(h.getPspTimeSpanMinutes(), 1500.25);

    // A PPI has no span: the getter answers NaN and the setter must not touch a single byte.
    set_type(h, 1);
    EXPECT_TRUE(std::isnan(h.getPspTimeSpanMinutes()));
    const std::string before = written(h);
    h.setPspTimeSpanMinutes(10);
    EXPECT_EQ(written(h), before);
}

TEST(HeaderFields, PpiAngleAndUncompressedSize) {
    Header h;
    // The default type NONE has neither field. The angle reads as NaN, the size as 0, and both
    // setters leave the block as it was.
    EXPECT_TRUE(std::isnan(h.getPspPpiAngle()));
    const std::string before = written(h);
    h.setPspPpiAngle(3.0);
    h.setPspUncompressedSize(77);
    EXPECT_EQ(written(h), before);
    EXPECT_EQ(h.getPspUncompressedSize(), 0u);

    h.setProductType("PPI");
    h.setPspPpiAngle(0.5);
    EXPECT_EQ(at<std::uint16_t>(h, 176), 91); // 0.5 * 65536 / 360 rounded
    EXPECT_NEAR(h.getPspPpiAngle(), 0.5, 360.0 / 65536);
    // A negative angle has to come back as about -1, not as the equivalent 359.
    h.setPspPpiAngle(-1.0);
    EXPECT_NEAR(h.getPspPpiAngle(), -1.0, 360.0 / 65536);

    h.setProductType("OBZ");
    h.setPspUncompressedSize(5000);
    EXPECT_EQ(at<std::uint32_t>(h, 180), 5000u);
    EXPECT_EQ(h.getPspUncompressedSize(), 5000u);
}

TEST(HeaderFields, NamesTimesAndPrf) {
    Header h;
    // The field holds 16 characters, so the name is cut there, and leading spaces count towards
    // them and are kept.
    h.setSiteName("  Vantaa radar site, the long name");
    EXPECT_EQ(h.getSiteName(), "  Vantaa radar s");
    h.setIngestHardwareName("");
    EXPECT_EQ(h.getIngestHardwareName(), "");
    h.setProductConfigName("PPI_A");
    // Looks at the raw bytes because the getter strips the padding that is being checked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.get() + 74), 12), "PPI_A       ");

    put<std::uint16_t>(h, 48, 0x0ABC); // milliseconds and flags stay
    h.setIngestYMDHHMMSS(2026, 12, 17, 23, 59, 58);
    EXPECT_EQ(h.getIngestYMDHHMMSS(), (std::array<int, 6>{2026, 12, 17, 23, 59, 58}));
    // Time of day is kept as seconds since midnight: 23 * 3600 + 59 * 60 + 58 = 86398.
    EXPECT_EQ(at<std::uint32_t>(h, 44), 86398u);
    EXPECT_EQ(at<std::uint16_t>(h, 48), 0x0ABC);
    h.setAnalysisYMDHHMMSS(2025, 1, 2, 3, 4, 5);
    EXPECT_EQ(h.getAnalysisYMDHHMMSS(), (std::array<int, 6>{2025, 1, 2, 3, 4, 5}));

    h.adjustPRF(8.0); // 8 m/s at 5 cm: 8 x 40000 / 500
    EXPECT_EQ(at<std::uint32_t>(h, 452), 640u);
    // Converting NaN to an integer is undefined in C++, so a NaN velocity has to end up as a plain
    // 0.
    h.adjustPRF(std::nan(""));
    EXPECT_EQ(at<std::uint32_t>(h, 452), 0u);

    h.setDim(3, -4, 5);
    EXPECT_EQ(h.getDim(), (std::array<std::int32_t, 3>{3, -4, 5}));
    // The field is 32 bits wide and keeps the low half: 0x100000010 becomes 0x10, which is 16.
    h.setTotalSize(0x1'0000'0010LL);
    EXPECT_EQ(h.getTotalSize(), 16);
}

} // namespace
