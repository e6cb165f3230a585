// The product type table, row by row through every function, and the
// unique product names.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "product_types.h"

namespace {

// One expected row per product type. The test reads caps by position, so a row needs exactly eight
// characters in the order given at that field.
struct TypeRow {
    int type;
    const char* name16;
    const char* name5;
    const char* name3;
    int geometry;
    // Ranks run from 0 to 39 without a gap or a repeat, so iProductOfRank can undo iRankOfProduct.
    int rank;
    // Runs from 1 to 24 without a gap over the types that have one; 0 means none.
    int apo;
    // Cartesian, pixel size, forecast, configurable, uses ingest, uses data
    // input, displayable, geo-referenced: y or -.
    const char* caps;
};

constexpr TypeRow kTable[] = {
    {1, "PPI", "PPI", "PPI", 1, 14, 9, "yyyyyyyy"},
    {2, "RHI", "RHI", "RHI", 2, 18, 0, "yy-yyyy-"},
    {3, "CAPPI", "CAPPI", "CAP", 5, 2, 2, "yyyyyyyy"},
    {4, "Cross Section", "XSECT", "XSE", 4, 36, 0, "yy-yyyy-"},
    {5, "Echo Tops", "TOPS", "TOP", 3, 29, 19, "yyyyyyyy"},
    {6, "Tracking", "TRACK", "TRA", 3, 30, 20, "-y-y--yy"},
    {7, "Hourly Rainfall", "RAIN1", "RN1", 3, 15, 10, "yy-y--yy"},
    {8, "N Hours Rainfall", "RAINN", "RNN", 3, 16, 11, "yy-y--yy"},
    {9, "Vol. Vel. Proc.", "VVP", "VVP", 6, 33, 0, "---yyyy-"},
    {10, "Vert.Int. Liquid", "VIL", "VIL", 3, 32, 22, "yyyyyyyy"},
    {11, "Wind Shear", "SHEAR", "SHE", 3, 20, 13, "yyyyyyyy"},
    {12, "Warning", "WARN", "WRN", 3, 34, 23, "-y-y--yy"},
    {13, "CATCH", "CATCH", "CAT", 3, 3, 3, "-y-y--yy"},
    {14, "Range-Time Disp.", "RTI", "RTI", 8, 19, 0, "yy-yyyy-"},
    {15, "Raw Data", "RAW", "RAW", 6, 17, 0, "-y-yy---"},
    {16, "Max with panels", "MAX", "MAX", 3, 11, 0, "yy-yyyyy"},
    {17, "User Map", "USER", "USE", 3, 37, 21, "yy----yy"},
    {18, "User Section", "VUSER", "VUS", 4, 38, 0, "yy----y-"},
    {19, "User Other", "OTHER", "OTH", 6, 39, 0, "-y----y-"},
    {20, "Status", "STAT", "STA", 6, 24, 0, "-y------"},
    {21, "Shear Line", "SLINE", "SLI", 3, 21, 14, "-y-yyyyy"},
    {22, "Horizontal Wind", "WIND", "WND", 3, 35, 24, "---yyyyy"},
    {23, "Beam Pattern", "BEAM", "BEA", 7, 1, 0, "yy-yyyy-"},
    {24, "Text", "TEXT", "TXT", 6, 27, 0, "-y----y-"},
    {25, "Forecast", "FCAST", "FCA", 3, 6, 4, "-y-y--yy"},
    {26, "Multi-Doppler", "NDOP", "NDP", 5, 13, 8, "-y-y--yy"},
    {27, "Image", "IMAGE", "IMG", 6, 9, 0, "-y----y-"},
    {28, "Composite", "COMP", "COM", 6, 4, 0, "-y-y--y-"},
    {29, "TDWR", "TDWR", "TDW", 3, 26, 17, "-y----yy"},
    {30, "GAGE", "GAGE", "GAG", 3, 7, 5, "-y----yy"},
    {31, "DWELL", "DWELL", "DWE", 6, 5, 0, "yy-y--y-"},
    {32, "Surface Rainfall", "SRI", "SRI", 3, 22, 15, "yyyyyyyy"},
    {33, "Echo Base", "BASE", "BAS", 3, 0, 1, "yyyyyyyy"},
    {34, "Height of Max Z", "HMAX", "HMX", 3, 8, 6, "yyyyyyyy"},
    {35, "Vel. Az. Display", "VAD", "VAD", 6, 31, 0, "---yyyy-"},
    {36, "Echo Thickness", "THICK", "THK", 3, 28, 18, "yyyyyyyy"},
    {37, "Satellite", "SAT", "SAT", 3, 23, 12, "yyy---yy"},
    {38, "Layer Average", "LAYER", "LAY", 3, 10, 7, "yyyyyyyy"},
    {39, "OBZ", "OBZ", "OBZ", 3, 25, 16, "-y----yy"},
    {40, "MeltingLayer Alt", "MLHGT", "MHG", 3, 12, 0, "yy-yyyyy"},
};

TEST(ProductTypes, EveryRowThroughEveryFunction) {
    for (const TypeRow& r : kTable) {
        SCOPED_TRACE(r.type);
        const int t = r.type;
        EXPECT_STREQ(sproduct_name16(t), r.name16);
        EXPECT_STREQ(sproduct_name5(t), r.name5);
        EXPECT_STREQ(sProductName3(t), r.name3);
        EXPECT_STREQ(sproduct_name5(t + 0x10000), r.name5) << "names look at the low 16 bits";
        EXPECT_EQ(iProductGeometry(t), r.geometry);
        EXPECT_EQ(iRankOfProduct(t), r.rank);
        EXPECT_EQ(iproduct_to_apoindex(t), r.apo);
        // Sixteen types share index 0, for which iapoindex_to_product returns 0 and not one of
        // them.
        if (r.apo != 0) {
            EXPECT_EQ(iapoindex_to_product(r.apo), t);
        }
        const auto yes = [&](int column) { return r.caps[column] == 'y'; };
        EXPECT_EQ(bProductIsCartesian(t) != 0, yes(0));
        EXPECT_EQ(lProductHasPixSize(t) != 0, yes(1));
        EXPECT_EQ(lProductCanForecast(t) != 0, yes(2));
        EXPECT_EQ(lProductCanBeConfigured(t) != 0, yes(3));
        // Configured and scheduled share one column: the two functions must agree for all types in
        // the table.
        EXPECT_EQ(lProductCanBeScheduled(t) != 0, yes(3));
        EXPECT_EQ(lProductUsesIngest(t) != 0, yes(4));
        EXPECT_EQ(lProductUsesDataIn(t) != 0, yes(5));
        EXPECT_EQ(lProductCanBeDisplayed(t) != 0, yes(6));
        EXPECT_EQ(lProductIsGeoRef(t) != 0, yes(7));
        EXPECT_EQ(iprod_type(r.name5), t);
        EXPECT_EQ(iProductOfRank(iRankOfProduct(t)), t);
    }
}

TEST(ProductTypes, NumbersOutsideTheTable) {
    // The values sit just outside both ends, further out, and at 0x10000, whose low 16 bits are 0.
    // Two answers are yes here, pixel size and display; the other flags are no.
    for (const int t : {0, 41, 100, -1, -100, 0x10000}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(iProductGeometry(t), 6);
        EXPECT_FALSE(lProductIsGeoRef(t));
        EXPECT_EQ(iRankOfProduct(t), 0);
        EXPECT_EQ(iproduct_to_apoindex(t), 0);
        EXPECT_FALSE(bProductIsCartesian(t));
        EXPECT_TRUE(lProductHasPixSize(t));
        EXPECT_FALSE(lProductCanForecast(t));
        EXPECT_FALSE(lProductCanBeConfigured(t));
        EXPECT_FALSE(lProductCanBeScheduled(t));
        EXPECT_FALSE(lProductUsesIngest(t));
        EXPECT_FALSE(lProductUsesDataIn(t));
        EXPECT_TRUE(lProductCanBeDisplayed(t));
    }
    EXPECT_STREQ(sproduct_name16(0), "UNKNOWN PRODUCT");
    EXPECT_STREQ(sproduct_name5(41), "?????");
    EXPECT_STREQ(sProductName3(-1), "XXX");
    EXPECT_STREQ(sProductName3(0x10000 + 41), "XXX");
    EXPECT_EQ(iproduct_to_apoindex(40), 0) << "MLHGT has none";
    EXPECT_EQ(iapoindex_to_product(16), 39);
    for (const int i : {0, 25, -1}) EXPECT_EQ(iapoindex_to_product(i), 0);
    // Rank 0 belongs to type 33, yet it is also what iRankOfProduct gives for an unknown type, so
    // an unknown type taken to a rank and back becomes 33. A rank outside 0 to 39 gives type 1
    // instead.
    EXPECT_EQ(iProductOfRank(0), 33);
    for (const int r : {40, 1000, -1}) EXPECT_EQ(iProductOfRank(r), 1);
}

TEST(ProductTypes, NamePrefixes) {
    const struct {
        const char* text;
        int type;
    } cases[] = {{"RAIN1", 7}, {"RAIN1_0042", 7}, {"RAINX", 0}, {"RAIN", 0},   {"VUSER", 18}, {"USERmap", 17},
                 {"raw", 0},   {"RAW", 15},       {"", 0},      {"MLHGT", 40}, {"PPIx", 1}};
    // A known name at the start of the text is enough, and what follows is ignored: RAIN1_0042 is
    // 7. Case counts, so raw finds nothing, and RAIN is too short for either rain product.
    for (const auto& c : cases) EXPECT_EQ(iprod_type(c.text), c.type) << c.text;
}

TEST(ProductTypes, InputTable) {
    const std::set<int> track_warn = {1, 3, 5, 7, 8, 9, 10, 11, 13, 16, 17, 32, 33, 34, 36, 37, 38, 40};
    const std::set<int> rain1 = {3, 32};
    const std::set<int> fcast = {1, 3, 5, 10, 11, 17, 32, 33, 34, 36, 37, 38};
    const std::set<int> comp_dwell = {1, 3, 5, 7, 10, 11, 12, 16, 17, 32, 33, 34, 36, 37, 38};
    // Runs through each pair from -1 to 42, beyond both ends of the table, so a wrongly accepted
    // pair shows as well as a missing one. A consumer without a set accepts nothing. The input is
    // the first argument, the consumer the second.
    for (int consumer = -1; consumer <= 42; ++consumer) {
        const std::set<int>* accepted = nullptr;
        if (consumer == 6 || consumer == 12) accepted = &track_warn;
        if (consumer == 7) accepted = &rain1;
        if (consumer == 25) accepted = &fcast;
        if (consumer == 28 || consumer == 31) accepted = &comp_dwell;
        for (int input = -1; input <= 42; ++input) {
            const bool expected = accepted != nullptr && accepted->count(input) != 0;
            EXPECT_EQ(lProductCanBeInput(input, consumer) != 0, expected) << input << " into " << consumer;
        }
    }
}

// The 33 digits leave out I, O and Q; a character's position is its value.
constexpr char kDigits[] = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";

// Reads characters 3 to 6 as a base 33 number, highest digit first: PPI0010 gives 33. Returns -1
// for a character that is not a digit. strchr also finds the terminating NUL, which would count as
// digit 33, hence the second test; it also stops at a name that ends too early.
long counter_of(const char* name) {
    long n = 0;
    for (int i = 3; i < 7; ++i) {
        const char* p = std::strchr(kDigits, name[i]);
        if (p == nullptr || *p == '\0') return -1;
        n = n * 33 + (p - kDigits);
    }
    return n;
}

TEST(ProductTypes, UniqueNamesCountInBase33AndWrap) {
    const std::string first = send_name(7);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first.substr(0, 3), "RN1");
    long previous = counter_of(first.c_str());
    ASSERT_GE(previous, 0);
    EXPECT_EQ(std::string(send_name(99)).substr(0, 3), "XXX");
    // The call for 99 used up a number too, since the product types share one counter; without
    // this step the first comparison in the loop would be off by one.
    ++previous;
    // Count on until after four Z characters the digits start again at 0.
    bool wrapped = false;
    // 33^4 is 1185921 names, and one more turn than that is enough to meet the wrap from any
    // starting point.
    for (long i = 0; i < 33L * 33 * 33 * 33 + 1 && !wrapped; ++i) {
        const char* name = send_name(1);
        const long n = counter_of(name);
        const long expected = (previous + 1) % (33L * 33 * 33 * 33);
        // Stop at the first mismatch, or a long run of further failures could follow.
        if (n != expected) {
            ADD_FAILURE() << name << " after " << previous;
            break;
        }
        // The last count is ZZZZ, or 33^4 - 1; the next name must be 0000. wrapped stays false if
        // the loop broke off earlier.
        if (previous == 33L * 33 * 33 * 33 - 1) {
            EXPECT_STREQ(name, "PPI0000");
            wrapped = true;
        }
        previous = n;
    }
    EXPECT_TRUE(wrapped);
}

} // namespace
