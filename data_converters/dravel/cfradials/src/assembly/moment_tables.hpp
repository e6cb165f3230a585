// The converter's moment vocabulary: which CfRadial field names are
// converted and as which moment, the moment table (data type, label, scale),
// the unit of each data type, the lidar quantities carried as custom types,
// and quantize(), which turns a physical value into a 16-bit code:
//   code = trunc((value - offset) / step); below min_value -> under_threshold,
//   above max_value -> max_value.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "moment_names.hpp"

#include <ostrane/volmsg/volume.pb.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace tzkcfr2pb {

namespace pb = tzk::pb::input;

struct data_type_desc {
    raw_data_type raw_type; // row k holds k
    pb::DataDescriptor_DataType data_type;
    const char* name;        // the moment's label
    int product_scale_index; // 1-based into product_scale_table
};

struct product_scale {
    double offset;
    double step;
};

struct custom_data_type_desc {
    std::string custom_data_type;
    std::string description;
    std::string custom_data_unit;
    double fDataStartValue;  // scale offset
    double fDataScalePerBit; // scale step
};

// Fixed settings of every moment scale.
inline constexpr std::int32_t kUnderThreshold = 0;
inline constexpr std::int32_t kNotScanned = 65535;
inline constexpr std::int32_t kMinValue = 1;
inline constexpr std::int32_t kMaxValue = 65534;

extern const std::array<data_type_desc, MAX_RD> type_desc;
extern const std::array<product_scale, 88> product_scale_table;
extern const std::map<pb::DataDescriptor_DataType, pb::DataDescriptor_DataUnit> data_unit_map;
extern const std::map<std::string, custom_data_type_desc> custom_types_map;

// Message data type and label of raw type 1..32 (asserted).
pb::DataDescriptor_DataType to_data_type(raw_data_type raw);
std::string to_moment_name(raw_data_type raw);

// The unit of a data type; UNKNOWN_UNIT for a type without a row.
pb::DataDescriptor_DataUnit to_data_unit(pb::DataDescriptor_DataType type);

// Custom type and unit texts of a field name with a custom row (asserted).
std::string to_custom_data_type(const std::string& field_name);
std::string to_custom_data_unit(const std::string& field_name);

// Fills `scale` as a LINEAR scale from the moment table (cyclic for raw
// types 9 and 15) or from the custom type table (never cyclic).
void set_product_scale(raw_data_type raw, pb::DataScale& scale);
void set_custom_scale(const std::string& field_name, pb::DataScale& scale);

// The code of `value` on `scale`, truncated toward zero; below min_value it
// is under_threshold, above max_value it is max_value. NaN gives not_scanned
// and +/-infinity give max_value / under_threshold.
std::uint16_t quantize(const pb::LinearDataScale& scale, double value);

// quantize() with the scale's numbers read once, for coding many values.
class quantizer {
public:
    explicit quantizer(const pb::LinearDataScale& scale) noexcept;

    std::uint16_t operator()(double value) const noexcept {
        if (std::isnan(value)) return not_scanned_;
        // Truncation toward zero; compared as a double first, so that a value
        // far beyond the scale neither overflows nor wraps.
        const double code = std::trunc((value - offset_) / step_);
        if (!(code >= min_)) return under_threshold_;
        if (code > max_) return max_code_;
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(code));
    }

    // The codes of `values` into `out`: what operator() gives, except that an
    // infinite value gets `infinite_code`. Written so that the loop vectorizes.
    void code_all(std::span<const double> values, std::uint16_t infinite_code,
                  std::uint16_t* out) const noexcept;

private:
    double offset_;
    double step_;
    double min_;
    double max_;
    double above_min_; // q > above_min_  <=>  trunc(q) >= min_
    double above_max_; // q > above_max_  <=>  trunc(q) > max_
    std::uint16_t under_threshold_;
    std::uint16_t not_scanned_;
    std::uint16_t max_code_;
};

} // namespace tzkcfr2pb
