// Section 0's keys and the header block: what each direction writes and
// what absent or partial keys leave alone.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "zarnproduct.hpp"

namespace {

using boost::property_tree::ptree;
using tzk::zarn::Header;

// Copies the bytes out with memcpy, since a field's offset need not suit the alignment of T. The
// offset is not checked, so offset + sizeof(T) has to stay within the block, and the value comes
// back in host byte order.
template <class T>
T at(const Header& h, std::size_t offset) {
    T v;
    std::memcpy(&v, h.get() + offset, sizeof v);
    return v;
}

// Same order as the six-element arrays the time getters return, so index i names the same part in
// both.
const char* const kTime[] = {"year", "mon", "day", "hour", "min", "sec"};

// Writes the six parts under the group and leaves out the one at index skip. The default of -1
// matches no index, so all six are written.
void put_time(ptree& t, const std::string& group, const std::array<int, 6>& v, int skip = -1) {
    for (int i = 0; i < 6; ++i) {
        if (i != skip) t.put(group + "." + kTime[i], v[i]);
    }
}

// The width comes from data.pack_bits when that key is present and from data.bits otherwise: with
// 16 and 8 both given, Z becomes code 9, the 16-bit one. A missing type or width leaves code 0. An
// unreadable pack_bits also leaves 0, even with 16 in data.bits.
TEST(PropertiesToHeader, DataTypeFromPackBitsOrBits) {
    const struct {
        const char* type;
        const char* pack_bits;
        const char* bits;
        int code;
    } cases[] = {{"Z", "16", nullptr, 9}, {"Z", nullptr, "8", 2},     {"Z", "16", "8", 9},
                 {nullptr, "16", "8", 0}, {"Z", nullptr, nullptr, 0}, {"V", "x", "16", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        ptree t;
        // A null pointer means the key is absent from the tree, which is a different case from a
        // key with an empty value.
        if (c.type) t.put("data.type", c.type);
        if (c.pack_bits) t.put("data.pack_bits", c.pack_bits);
        if (c.bits) t.put("data.bits", c.bits);
        Header h;
        tzk::zarn::propertiesToHeader(h, t);
        EXPECT_EQ(std::get<2>(h.getStorage()), c.code);
    }
}

TEST(PropertiesToHeader, TimesOnlyWhenAllSixKeysArePresent) {
    const std::array<int, 6> ingest{2026, 5, 6, 7, 8, 9}, analysis{2024, 1, 2, 3, 4, 5};
    Header h;
    const auto before = h.getIngestYMDHHMMSS();
    ptree partial;
    // Index 3 is the hour, so five of six keys are present. Neither time may change, not even in
    // the parts that were given.
    put_time(partial, "ingest_time", ingest, 3);
    tzk::zarn::propertiesToHeader(h, partial);
    EXPECT_EQ(h.getIngestYMDHHMMSS(), before);
    EXPECT_EQ(h.getAnalysisYMDHHMMSS(), before);

    ptree whole;
    put_time(whole, "ingest_time", ingest);
    tzk::zarn::propertiesToHeader(h, whole);
    EXPECT_EQ(h.getIngestYMDHHMMSS(), ingest);
    EXPECT_EQ(h.getAnalysisYMDHHMMSS(), ingest); // taken from the ingest keys

    // The analysis time already holds the ingest values, so a change here shows that its own keys
    // win over the ingest ones.
    put_time(whole, "analysis_time", analysis);
    tzk::zarn::propertiesToHeader(h, whole);
    EXPECT_EQ(h.getAnalysisYMDHHMMSS(), analysis);
}

// OBZ, code 39, takes both the size and the dimensions, and the absent y and z sizes become 1.
// TEXT, code 24, ignores the same keys and keeps its zeros.
TEST(PropertiesToHeader, CategoryOtherStoresOnlyForObz) {
    ptree t;
    t.put("category", "Other");
    t.put("product_type", "OBZ");
    t.put("psp.uncompressed_size", 5000);
    t.put("data.x_size", 7);
    Header h;
    tzk::zarn::propertiesToHeader(h, t);
    EXPECT_EQ(at<std::uint16_t>(h, 24), 39);
    EXPECT_EQ(at<std::uint32_t>(h, 180), 5000u);
    EXPECT_EQ(h.getDim(), (std::array<std::int32_t, 3>{7, 1, 1}));

    // put replaces the value at this path, so the size keys stay in the tree and only the product
    // type differs from the first half.
    t.put("product_type", "TEXT");
    Header text;
    tzk::zarn::propertiesToHeader(text, t);
    EXPECT_EQ(at<std::uint16_t>(text, 24), 24);
    EXPECT_EQ(at<std::uint32_t>(text, 180), 0u);
    EXPECT_EQ(text.getDim(), (std::array<std::int32_t, 3>{0, 0, 0}));
}

// The psp setters act on the product type held in the header and do nothing for one that lacks the
// field. The type therefore has to be stored before the psp keys are applied, or the angle would
// be lost.
TEST(PropertiesToHeader, ScalarDefaultsAndPspOnTheTypeJustSet) {
    ptree t;
    t.put("category", "Scalar");
    t.put("product_type", "PPI");
    t.put("psp.ppi.constant_angle", 1.5);
    t.put("psp.time_span_minutes", 30);
    t.put("radar.site_name", "VAN");
    t.put("config_name", "PPI_Z");
    Header h;
    tzk::zarn::propertiesToHeader(h, t);
    EXPECT_EQ(h.getDim(), (std::array<std::int32_t, 3>{0, 1, 1}));
    // The angle is kept in 16 bits, in steps of 360 / 65536, about 0.0055 degrees. Rounding can be
    // off by half a step, about 0.00275, just inside the tolerance.
    EXPECT_NEAR(h.getPspPpiAngle(), 1.5, 0.003);
    EXPECT_EQ(at<std::uint16_t>(h, 182), 0); // a PPI has no time span
    EXPECT_EQ(h.getSiteName(), "VAN");
    EXPECT_EQ(h.getProductConfigName(), "PPI_Z");
}

TEST(HeaderToProperties, DefaultHeader) {
    Header h;
    ptree t;
    tzk::zarn::headerToProperties(t, h);
    EXPECT_EQ(t.get<std::string>("product_type"), "NONE");
    EXPECT_EQ(t.get<std::string>("category"), "Other");
    EXPECT_EQ(t.get<std::string>("data.size"), "0");
    EXPECT_EQ(t.get<std::string>("config_name"), "DEFAULT");
    EXPECT_EQ(t.get<std::string>("radar.site_name"), "Unknown");
    EXPECT_EQ(t.get<std::string>("ingest_time.year"), "0");
    EXPECT_FALSE(t.get_child_optional("psp"));
    EXPECT_EQ(t.get<std::string>("radar.altitude"), "0");
}

TEST(HeaderToProperties, ScalarKeysAndPspByType) {
    Header ppi;
    ppi.setProductType("PPI");
    ppi.setZarnType("Z", 16);
    ppi.setDim(100, 50, 0);
    ppi.setPspPpiAngle(0.5);
    ptree t;
    tzk::zarn::headerToProperties(t, ppi);
    EXPECT_EQ(t.get<std::string>("category"), "Scalar");
    EXPECT_EQ(t.get<std::string>("data.storage"), "unit16_t");
    EXPECT_EQ(t.get<std::string>("data.pack_bits"), "16");
    EXPECT_EQ(t.get<std::string>("data.type"), "Z");
    EXPECT_EQ(t.get<std::string>("data.units"), "dBZ");
    EXPECT_EQ(t.get<std::string>("data.zarn_code"), "9");
    EXPECT_EQ(t.get<std::string>("data.size"), "0"); // z as stored
    // Only the key's presence is checked, as the stored angle is rounded and its text need not be
    // exactly 0.5.
    EXPECT_TRUE(t.get_child_optional("psp.ppi.constant_angle"));
    EXPECT_FALSE(t.get_child_optional("psp.time_span_minutes"));

    Header rain;
    rain.setProductType("RAIN1");
    rain.setDim(60000, 60000, 1);
    rain.setZarnType("Rain", 16);
    ptree r;
    tzk::zarn::headerToProperties(r, rain);
    // No time span was set on this header. RAIN1 reports 60 minutes when its seconds field is
    // zero.
    EXPECT_EQ(r.get<std::string>("psp.time_span_minutes"), "60");
    EXPECT_FALSE(r.get_child_optional("psp.ppi"));
    // 60000 x 60000 x 2 bytes, beyond 32 bits
    EXPECT_EQ(r.get<std::string>("data.size"), "7200000000");

    Header raw;
    raw.setProductType("RAW");
    ptree w;
    tzk::zarn::headerToProperties(w, raw);
    EXPECT_EQ(w.get<std::string>("category"), "Raw");
    EXPECT_EQ(w.get<std::string>("data.size"), "0");
    EXPECT_FALSE(w.get_child_optional("gcs"));
}

TEST(HeaderToProperties, RoundTripThroughTheHeader) {
    Header h;
    h.setProductType("RAINN");
    h.setZarnType("R", 16);
    h.setDim(10, 20, 1);
    h.setPspTimeSpanMinutes(150);
    h.setSiteName("KUO");
    h.setIngestYMDHHMMSS(2026, 3, 4, 5, 6, 7);
    ptree t;
    tzk::zarn::headerToProperties(t, h);
    Header back;
    tzk::zarn::propertiesToHeader(back, t);
    ptree again;
    tzk::zarn::headerToProperties(again, back);
    // ptree equality covers data, keys and the order of children, so a key lost or altered on the
    // way through the header shows up here.
    EXPECT_EQ(t, again);
    // Comparing the trees would not notice a span missing from both, so the value itself is
    // checked as well.
    EXPECT_DOUBLE_EQ(back.getPspTimeSpanMinutes(), 150);
}

} // namespace
