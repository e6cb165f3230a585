// Moment tables, scales and coding of values.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "moment_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace tzkcfr2pb;
using DT = pb::DataDescriptor;

// Pins down how radar and lidar values become 16-bit codes, and what the tables behind that coding
// hold. Two helpers fetch a linear scale by raw type or by custom name, and the tests feed these
// scales to quantize() or compare their fields with expected numbers. Fixed input and code pairs
// settle what quantize() must return; the bulk quantizer is then checked against quantize()
// itself, so its expected codes rest on the first test. The table tests tie raw types, moment
// names, data types and units together.
pb::LinearDataScale scale_of(raw_data_type raw) {
    pb::DataScale s;
    set_product_scale(raw, s);
    // linear_scale() refers into the local message, so the return by value matters: the copy
    // outlives s.
    return s.linear_scale();
}

// Field names that map to RD_CUSTOM share one raw type, so their scales are looked up by name
// instead: "cnr" gives offset -40 and step 0.01.
pb::LinearDataScale custom_scale_of(const std::string& name) {
    pb::DataScale s;
    set_custom_scale(name, s);
    return s.linear_scale();
}

TEST(Quantize, ValuesOnScales) {
    const double inf = std::numeric_limits<double>::infinity();
    // The code is (value - offset) / step, cut towards zero. Reflectivity has offset -32 and step
    // 0.5, so 30.0 gives 62 / 0.5 = 124, while -31.9 gives 0.2, which falls below the minimum code
    // 1 and becomes the under-threshold code 0. Values above the top, +inf included, are held at
    // 65534, and NaN becomes 65535, the not-scanned code.
    struct Case {
        const char* what;
        pb::LinearDataScale scale;
        double value;
        std::uint16_t code;
    } cases[] = {
        {"Z 30.0", scale_of(4), 30.0, 124},
        {"Z -31.5", scale_of(4), -31.5, 1},
        {"Z -31.9 truncates below min", scale_of(4), -31.9, 0},
        {"Z far below", scale_of(4), -1e300, 0},
        {"CNR -39.99 truncates to 0", custom_scale_of("cnr"), -39.99, 0},
        {"RHOHV 1.0", scale_of(14), 1.0, 65534},
        {"RHOHV 0.5", scale_of(14), 0.5, 32767},
        {"RHOHV 1.05 above the top", scale_of(14), 1.05, 65534},
        {"V 0.0", scale_of(9), 0.0, 32768},
        {"V 327.67 is the top", scale_of(9), 327.67, 65534},
        {"V 327.68 above the top", scale_of(9), 327.68, 65534},
        {"V 1e300", scale_of(9), 1e300, 65534},
        {"V +inf", scale_of(9), inf, 65534},
        {"V -inf", scale_of(9), -inf, 0},
        {"V NaN", scale_of(9), std::nan(""), 65535},
        {"W 0.015 truncates", scale_of(11), 0.015, 1},
        {"PELV 3", scale_of(23), 3.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quantize(c.scale, c.value), c.code);
    }
}

TEST(MomentTables, ScalesOfEveryRow) {
    // Runs from 0, so the Null row must carry a complete linear scale too.
    for (raw_data_type raw = 0; raw < MAX_RD; ++raw) {
        SCOPED_TRACE(raw);
        pb::DataScale s;
        set_product_scale(raw, s);
        EXPECT_EQ(s.type(), pb::DataScale::LINEAR);
        const auto& l = s.linear_scale();
        EXPECT_TRUE(l.IsInitialized());
        EXPECT_EQ(l.under_threshold(), 0);
        EXPECT_EQ(l.not_scanned(), 65535);
        EXPECT_EQ(l.min_value(), 1);
        EXPECT_EQ(l.max_value(), 65534);
        // The scales that wrap around are those of raw types 9 and 15; the other rows must say so
        // explicitly with false.
        EXPECT_EQ(l.cyclic(), raw == 9 || raw == 15);
        // Rows are found by position, so a row's index has to equal its raw type. A row inserted
        // out of order would give other moments the wrong name and scale.
        EXPECT_EQ(type_desc[static_cast<std::size_t>(raw)].raw_type, raw);
    }
    // Expected contents of selected rows. Where the offset is minus one step, code 1 stands for
    // 0.0: for RHOHV, code 65534 then stands for 65533 steps, which is 1.0.
    struct Row {
        raw_data_type raw;
        const char* name;
        DT::DataType type;
        double offset;
        double step;
    } rows[] = {
        {0, "Null", DT::UNKNOWN_TYPE, 0.0, 1.0},
        {1, "T", DT::REFLECTIVITY, -32.0, 0.5},
        {2, "TV", DT::REFLECTIVITY, -327.68, 0.01},
        {7, "ZC", DT::REFLECTIVITY, -32.0, 0.5},
        {8, "SNR", DT::SIGNAL_TO_NOISE_RATIO, -327.68, 0.01},
        {11, "W", DT::SPECTRAL_WIDTH, 0.0, 0.01},
        {14, "RHOHV", DT::CORRELATION, -1.525948758640685e-05, 1.525948758640685e-05},
        {15, "PHIDP", DT::PHI, -0.7086614173228346, 0.7086614173228346},
        {21, "PHIH", DT::PHI, -0.005493331705679495, 0.005493331705679495},
        {23, "PELV", DT::PEL_VANE, 0.0, 1.0},
        {24, "SQI", DT::SIGNAL_QUALITY_INDEX, -1.525948758640685e-05, 1.525948758640685e-05},
        {27, "CSR", DT::CSR, -327.68, 0.01},
        {29, "AH", DT::AH, 0.0, 7.629743793203424e-05},
        {31, "AZDR", DT::AZDR, -0.1, 7.629743793203424e-06},
        {32, "CUSTOM", DT::CUSTOM_TYPE, 0.0, 1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Row 0 has its scale checked but not its name or data type; the name given for it here
        // serves the trace.
        if (r.raw >= 1) {
            EXPECT_EQ(to_moment_name(r.raw), r.name);
            EXPECT_EQ(to_data_type(r.raw), r.type);
        }
        const auto l = scale_of(r.raw);
        // Compared without tolerance, so the literals need enough digits to give the same double
        // as the table.
        EXPECT_EQ(l.offset(), r.offset);
        EXPECT_EQ(l.step(), r.step);
    }
}

TEST(MomentTables, FieldNamesUnitsAndCustomTypes) {
    // The sizes are fixed on purpose: an entry added to or dropped from a map fails here until the
    // count is changed with it.
    EXPECT_EQ(raw_type_map.size(), 43u);
    EXPECT_EQ(data_unit_map.size(), 20u);
    EXPECT_EQ(custom_types_map.size(), 6u);
    // Raw type 0 marks a name that is in the map but has no moment of its own, which differs from
    // a name that is absent.
    EXPECT_EQ(raw_type_map.at("HMC"), 0);
    EXPECT_EQ(raw_type_map.at("RR"), 0);
    EXPECT_EQ(raw_type_map.at("reflectivity"), 4);
    // Lookup is case-sensitive and exact, so lower-case "dbz" is not found.
    EXPECT_EQ(raw_type_map.count("dbz"), 0u);
    // Every name of a custom moment has its custom row, every moment its unit.
    for (const auto& [name, raw] : raw_type_map) {
        SCOPED_TRACE(name);
        // A custom name without its own row would have no scale or unit to look up. Names with raw
        // type 0 are left out of both checks.
        if (raw == RD_CUSTOM) {
            EXPECT_EQ(custom_types_map.count(name), 1u);
        } else if (raw != 0) {
            EXPECT_EQ(data_unit_map.count(to_data_type(raw)), 1u);
        }
    }
    EXPECT_EQ(to_data_unit(DT::REFLECTIVITY), DT::DBZ);
    EXPECT_EQ(to_data_unit(DT::PMI), DT::SQI);
    // A data type without a unit yields UNKNOWN_UNIT rather than an error.
    EXPECT_EQ(to_data_unit(DT::HEIGHT), DT::UNKNOWN_UNIT);
    EXPECT_EQ(to_custom_data_type("radial_wind_speed_status"), "STV");
    EXPECT_EQ(to_custom_data_unit("radial_wind_speed_status"), "");
    EXPECT_EQ(to_custom_data_unit("relative_beta"), "log10(m-1 sr-1)");
    const auto cnr = custom_scale_of("cnr");
    EXPECT_EQ(cnr.offset(), -40.0);
    EXPECT_EQ(cnr.step(), 0.01);
    EXPECT_FALSE(cnr.cyclic());
    EXPECT_EQ(custom_scale_of("doppler_spectrum_mean_error").step(), 0.0015259487586406848);
}

// The bulk coder must give the codes of quantize() (infinite values aside)
// for values at and around every bound, on ordinary and odd scales.
TEST(Quantize, CodeAllMatchesQuantize) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An under-threshold code apart from the codes of the scale, so that a
    // value coded as inside instead of under shows.
    auto linear = [](double offset, double step, std::int32_t min, std::int32_t max) {
        pb::LinearDataScale s;
        s.set_under_threshold(9999);
        s.set_not_scanned(kNotScanned);
        s.set_offset(offset);
        s.set_step(step);
        s.set_min_value(min);
        s.set_max_value(max);
        return s;
    };
    const struct {
        const char* what;
        pb::LinearDataScale scale;
    } scales[] = {
        {"Z", scale_of(4)},
        {"RHOHV", scale_of(14)},
        {"CNR", custom_scale_of("cnr")},
        {"min 5", linear(-32.0, 0.5, 5, 200)},
        {"negative min", linear(0.0, 1.0, -3, 5)},
        {"zero min", linear(0.0, 0.5, 0, 4)},
        {"negative max", linear(0.0, 1.0, -9, -2)},
        {"negative step", linear(10.0, -0.25, 1, 65534)},
        {"zero step", linear(2.0, 0.0, 1, 65534)},
        {"whole int32", linear(0.0, 1.0, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max())},
    };
    for (const auto& sc : scales) {
        SCOPED_TRACE(sc.what);
        const pb::LinearDataScale& s = sc.scale;
        // Values that do not depend on the codes of the scale: both zeros, NaN, the infinities,
        // huge values, the smallest positive double and the offset itself.
        std::vector<double> values = {
            0.0, -0.0, nan, inf, -inf, 1e300, -1e300, std::numeric_limits<double>::denorm_min(), s.offset()};
        // The codes are 64-bit because the "whole int32" scale needs one below the smallest and
        // one above the largest int32, which would overflow in 32 bits.
        for (const std::int64_t code :
             {std::int64_t{s.min_value()} - 1, std::int64_t{s.min_value()}, std::int64_t{s.max_value()},
              std::int64_t{s.max_value()} + 1, std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}}) {
            // The value a code stands for: code 1 on the Z scale is -32 + 1 * 0.5 = -31.5.
            const double at = s.offset() + static_cast<double>(code) * s.step();
            // Fractions of a step on both sides show whether both coders cut alike: 0.999 of a
            // step above a code must still give that code. With a zero step these values collapse
            // onto the offset.
            for (const double d : {-0.5, -1e-9, 0.0, 1e-9, 0.5, 0.999}) values.push_back(at + d * s.step());
            // The closest doubles below and above the value, where a different order of arithmetic
            // in the bulk coder could tip the result into the neighbouring code.
            values.push_back(std::nextafter(at, -inf));
            values.push_back(std::nextafter(at, inf));
        }
        // The caller chooses the code for infinite values. This one differs from the
        // under-threshold and not-scanned codes, so a mix-up shows.
        constexpr std::uint16_t kInfinite = 4321;
        // code_all() writes through a bare pointer, so the buffer must already have one place for
        // each value.
        std::vector<std::uint16_t> codes(values.size());
        const quantizer q(s);
        q.code_all(values, kInfinite, codes.data());
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(values[i]);
            // Infinite values are the one agreed difference: quantize() would hold +inf at the top
            // and put -inf under the threshold, while the bulk coder gives the caller's code.
            const std::uint16_t want = std::isinf(values[i]) ? kInfinite : quantize(s, values[i]);
            EXPECT_EQ(codes[i], want);
        }
    }
}

} // namespace
