// Moment type tables, units, custom lidar types, data scales and coding.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "moment_tables.hpp"

#include <cassert>
#include <cmath>
#include <limits>

namespace tzkcfr2pb {
namespace {

using DT = pb::DataDescriptor;

// There are 65533 steps between the codes kMinValue and kMaxValue. With an offset of -kCorr, code
// 1 stands for 0 and code 65534 for 1.
constexpr double kCorr = 1.0 / 65533.0;
// With an offset of one step below zero, code 1 stands for 0 and code 128 for 90.
constexpr double kPhiDp = 90.0 / 127.0;
// Used like kPhiDp but finer: code 1 stands for 0 and code 32768 for 180.
constexpr double kPhiCh = 180.0 / 32767.0;
constexpr double kAtten = 5.0 / 65533.0;
// Half of 1 / 65533: from the offset -0.1, code 65533 stands for 0.4.
constexpr double kAzdr = 1.0 / 131066.0;
constexpr double kPercent = 100.0 / 65533.0;

// Entries that no moment refers to hold the identity scale.
std::array<product_scale, 88> make_product_scales() {
    std::array<product_scale, 88> table{};
    // Filled first, so that an index left out below still has a step of 1 and never divides by
    // zero.
    table.fill({0.0, 1.0});
    // Takes the 1-based index that type_desc uses, so index 1 goes to slot 0.
    const auto set = [&](int index, double offset, double step) {
        table[static_cast<std::size_t>(index - 1)] = {offset, step};
    };
    // Code 64 stands for 0 here, and code 1 for -31.5.
    for (const int i : {1, 2, 7}) set(i, -32.0, 0.5);
    // Code 32768 stands for 0, and the codes 1 to 65534 cover -327.67 to 327.66.
    for (const int i : {10, 12, 15, 22, 26, 28, 58, 62, 64, 66, 72, 74, 78, 80}) set(i, -327.68, 0.01);
    set(11, 0.0, 0.01);
    set(16, -kPhiDp, kPhiDp);
    // The offset lies one step below zero because code 0 is kept for values under the threshold; a
    // value of exactly 0 thus gets code 1.
    for (const int i : {20, 23, 47, 49, 76, 82}) set(i, -kCorr, kCorr);
    for (const int i : {51, 53}) set(i, -kPhiCh, kPhiCh);
    set(56, 0.0, 1.0);
    for (const int i : {84, 86}) set(i, 0.0, kAtten);
    set(88, -0.1, kAzdr);
    return table;
}

// Raw type 0 is refused here although the table has a row for it. The second assert catches a row
// put out of place, since rows are found by position alone.
const data_type_desc& row_of(raw_data_type raw) {
    assert(raw >= 1 && raw < MAX_RD);
    const data_type_desc& row = type_desc[static_cast<std::size_t>(raw)];
    assert(row.raw_type == raw);
    return row;
}

// The name must match a key of custom_types_map exactly. The reference points into that constant
// map, so it stays valid after the call.
const custom_data_type_desc& custom_row_of(const std::string& field_name) {
    const auto it = custom_types_map.find(field_name);
    assert(it != custom_types_map.end());
    return it->second;
}

// Both scale setters end here, so product and custom moments share the same special codes: 0 under
// the threshold, 65535 not scanned, and 1 to 65534 for values. Only offset, step and cyclic
// differ.
void fill_linear(pb::DataScale& scale, double offset, double step, bool cyclic) {
    scale.set_type(pb::DataScale::LINEAR);
    pb::LinearDataScale& linear = *scale.mutable_linear_scale();
    linear.set_offset(offset);
    linear.set_step(step);
    linear.set_under_threshold(kUnderThreshold);
    linear.set_not_scanned(kNotScanned);
    linear.set_min_value(kMinValue);
    linear.set_max_value(kMaxValue);
    linear.set_cyclic(cyclic);
}

} // namespace

// Rows are indexed by raw type, so a new one must go at the position equal to its first column.
// The last column counts from 1; the 89 of row 0 and the 0 of row 32 lie outside
// product_scale_table and select the identity scale in set_product_scale.
const std::array<data_type_desc, MAX_RD> type_desc = {{
    {0, DT::UNKNOWN_TYPE, "Null", 89},
    {1, DT::REFLECTIVITY, "T", 1},
    {2, DT::REFLECTIVITY, "TV", 10},
    {3, DT::REFLECTIVITY, "TE", 12},
    {4, DT::REFLECTIVITY, "Z", 2},
    {5, DT::REFLECTIVITY, "ZV", 15},
    {6, DT::REFLECTIVITY, "ZE", 22},
    {7, DT::REFLECTIVITY, "ZC", 7},
    {8, DT::SIGNAL_TO_NOISE_RATIO, "SNR", 26},
    {9, DT::RADIAL_VELOCITY, "V", 28},
    {10, DT::RADIAL_VELOCITY, "VC", 58},
    {11, DT::SPECTRAL_WIDTH, "W", 11},
    {12, DT::ZDR, "ZDR", 62},
    {13, DT::ZDR, "ZDRC", 64},
    {14, DT::CORRELATION, "RHOHV", 20},
    {15, DT::PHI, "PHIDP", 16},
    {16, DT::KDP, "KDP", 66},
    {17, DT::LDR, "LDRH", 72},
    {18, DT::LDR, "LDRV", 74},
    {19, DT::CORRELATION, "RHOH", 23},
    {20, DT::CORRELATION, "RHOV", 47},
    {21, DT::PHI, "PHIH", 51},
    {22, DT::PHI, "PHIV", 53},
    {23, DT::PEL_VANE, "PELV", 56},
    {24, DT::SIGNAL_QUALITY_INDEX, "SQI", 49},
    {25, DT::PMI, "PMI", 76},
    {26, DT::LOG, "LOG", 78},
    {27, DT::CSR, "CSR", 80},
    {28, DT::XCOR, "XCOR", 82},
    {29, DT::AH, "AH", 84},
    {30, DT::AV, "AV", 86},
    {31, DT::AZDR, "AZDR", 88},
    {32, DT::CUSTOM_TYPE, "CUSTOM", 0},
}};

const std::array<product_scale, 88> product_scale_table = make_product_scales();

// A data type added to type_desc needs a row here too, or to_data_unit reports UNKNOWN_UNIT for
// it.
const std::map<pb::DataDescriptor_DataType, pb::DataDescriptor_DataUnit> data_unit_map = {
    {DT::UNKNOWN_TYPE, DT::UNKNOWN_UNIT},
    {DT::CUSTOM_TYPE, DT::CUSTOM_UNIT},
    {DT::REFLECTIVITY, DT::DBZ},
    {DT::RADIAL_VELOCITY, DT::METERS_PER_SECOND},
    {DT::SPECTRAL_WIDTH, DT::METERS_PER_SECOND},
    {DT::CORRELATION, DT::CORRELATION_COEFFICIENT},
    {DT::KDP, DT::DEGREES_PER_KILOMETER},
    {DT::ZDR, DT::DB},
    {DT::PHI, DT::DEGREES},
    {DT::LDR, DT::DB},
    {DT::SIGNAL_QUALITY_INDEX, DT::SQI},
    {DT::SIGNAL_TO_NOISE_RATIO, DT::RATIO},
    {DT::PEL_VANE, DT::PELV},
    {DT::PMI, DT::SQI},
    {DT::LOG, DT::RATIO},
    {DT::CSR, DT::RATIO},
    {DT::XCOR, DT::SQI},
    {DT::AH, DT::RATIO},
    {DT::AV, DT::RATIO},
    {DT::AZDR, DT::RATIO},
};

// Keyed by field name; the last two columns are the offset and the step. For cnr, code 4000 stands
// for 0 and code 1 for -39.99.
const std::map<std::string, custom_data_type_desc> custom_types_map = {
    {"cnr", {"CNR", "Carrier To Noise Ratio", "dBZ", -40.0, 0.01}},
    {"doppler_spectrum_mean_error", {"DSME", "Mean Error On Velocity Estimation", "%", -kPercent, kPercent}},
    {"radial_wind_speed_ci", {"CIV", "Confidence Index On Velocity", "%", -kPercent, kPercent}},
    {"radial_wind_speed_status", {"STV", "Quality Status On Velocity", "", -kCorr, kCorr}},
    {"relative_beta", {"RELB", "Relative Beta", "log10(m-1 sr-1)", -10.0, 0.001}},
    {"absolute_beta", {"ABSB", "Absolute Beta", "log10(m-1 sr-1)", -10.0, 0.001}},
};

pb::DataDescriptor_DataType to_data_type(raw_data_type raw) {
    return row_of(raw).data_type;
}

std::string to_moment_name(raw_data_type raw) {
    return row_of(raw).name;
}

pb::DataDescriptor_DataUnit to_data_unit(pb::DataDescriptor_DataType type) {
    const auto it = data_unit_map.find(type);
    return it == data_unit_map.end() ? DT::UNKNOWN_UNIT : it->second;
}

std::string to_custom_data_type(const std::string& field_name) {
    return custom_row_of(field_name).custom_data_type;
}

std::string to_custom_data_unit(const std::string& field_name) {
    return custom_row_of(field_name).custom_data_unit;
}

// Unlike to_data_type, this accepts raw type 0. Raw type 9 has index 28, hence slot 27 with offset
// -327.68 and step 0.01, and is cyclic; raw type 10 has the same numbers at index 58 but is not.
void set_product_scale(raw_data_type raw, pb::DataScale& scale) {
    assert(raw >= 0 && raw < MAX_RD);
    const int index = type_desc[static_cast<std::size_t>(raw)].product_scale_index;
    product_scale ps{0.0, 1.0};
    if (index >= 1 && index <= static_cast<int>(product_scale_table.size()))
        ps = product_scale_table[static_cast<std::size_t>(index - 1)];
    fill_linear(scale, ps.offset, ps.step, raw == 9 || raw == 15);
}

void set_custom_scale(const std::string& field_name, pb::DataScale& scale) {
    const custom_data_type_desc& row = custom_row_of(field_name);
    fill_linear(scale, row.fDataStartValue, row.fDataScalePerBit, false);
}

// Sets up a quantizer for each call; for many values, build one and keep it.
std::uint16_t quantize(const pb::LinearDataScale& scale, double value) {
    return quantizer(scale)(value);
}

namespace {

// The bound b with q > b  <=>  trunc(q) >= n, for an integer n: n itself is
// reached from q >= n when n >= 1, and from q > n - 1 when n <= 0 (trunc
// rounds toward zero). Every bound is an exact double.
double above_bound(std::int64_t n) {
    const double d = static_cast<double>(n);
    // For n = 1 the bound is the largest double below 1, so q = 1 passes and 0.999 does not. For n
    // = 0 it is -1, so q = -0.5, which truncates to 0, passes.
    return n >= 1 ? std::nextafter(d, -std::numeric_limits<double>::infinity()) : d - 1.0;
}

} // namespace

// Copies all it needs, so later changes to the message have no effect. trunc(q) > max is the same
// as trunc(q) >= max + 1, and that sum is made in 64 bits so that the largest 32-bit max_value
// does not overflow.
quantizer::quantizer(const pb::LinearDataScale& scale) noexcept
    : offset_(scale.offset()), step_(scale.step()), min_(static_cast<double>(scale.min_value())),
      max_(static_cast<double>(scale.max_value())), above_min_(above_bound(scale.min_value())),
      above_max_(above_bound(static_cast<std::int64_t>(scale.max_value()) + 1)),
      under_threshold_(static_cast<std::uint16_t>(scale.under_threshold())),
      not_scanned_(static_cast<std::uint16_t>(scale.not_scanned())),
      max_code_(static_cast<std::uint16_t>(scale.max_value())) {}

void quantizer::code_all(std::span<const double> values, std::uint16_t infinite_code,
                         std::uint16_t* out) const noexcept {
    // Selects among doubles instead of branches, and one conversion at the
    // end: every candidate converts back to its own code (the top code is
    // max_value itself), and the conversion truncates toward zero the same
    // way inside the scale.
    const double offset = offset_;
    const double step = step_;
    const double above_min = above_min_;
    const double above_max = above_max_;
    const double top = max_;
    const double under = static_cast<double>(under_threshold_);
    const double not_scanned = static_cast<double>(not_scanned_);
    const double infinite = static_cast<double>(infinite_code);
    const std::size_t n = values.size();
    const double* const in = values.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double q = (x - offset) / step;
        // The order of the selects matters, as each may override the one before. A NaN quotient
        // fails this test and the next, and so ends as under.
        double c = q > above_max ? top : q;
        c = q > above_min ? c : under; // NaN included
        // Tests x and not q, because a finite x may also give an infinite quotient and must then
        // keep its threshold code. Both signs get the same code here.
        c = std::fabs(x) == std::numeric_limits<double>::infinity() ? infinite : c;
        // Only NaN differs from itself.
        c = x != x ? not_scanned : c;
        out[i] = static_cast<std::uint16_t>(static_cast<std::int32_t>(c));
    }
}

} // namespace tzkcfr2pb
