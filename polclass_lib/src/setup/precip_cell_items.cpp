// Items and fixed values of the rain classifier (JPOLE warm rain: classes
// 0 light, 1 moderate, 2 heavy precipitation, 3 large drops) and of the
// stratiform/convective cell classifier. The S band keeps every value here
// but the cell classifier's lowest reflectivity (quality_pre_items.cpp).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>

#include "setup/kernel_table.hpp"

namespace zarn::polclass::detail {

namespace {

// The result takes 3 bits from bit 3, thus bits 3 to 5, with room for codes up to 7. kPreFixed in
// quality_pre_items.cpp names the same slot and bits with codes 1 to 3; the rain classes 0 to 3
// take 5, 6, 7 and 4 and so stay distinct from them. assign_count is the four classes plus the
// leading 0 entry. kItem leaves non_meteo_id to the item uiNonMeteoID in kPrecipHeader.
constexpr BlockFixed kPrecipFixed{
    .categories = {0, 7, 8, 9},
    .first_tasks = {89, 250, 270, 274},
    .classifier_id = 1,
    .result_slot = 1,
    .result_first_bit = 3,
    .result_bits = 3,
    .output_type = 56,
    .inputs = 5,
    .derived = 0,
    .mbf = 5,
    .classes = 4,
    .assign_count = 5,
    .rule_function = 20,
    .assign_function = 30,
    .extra_function = 0,
    .task_type = 9,
    .gate_type = 143,
    .gate_threshold = 2.5,
    .max_non_meteo = 0,
    .non_meteo_id = kItem,
    .assign_classes = {0, 5, 6, 7, 4},
    .rule_weight_count = 10,
    .rule_weights = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    .aux = {9, 99, 99},
};

constexpr NamedItem kPrecipHeader[] = {
    PC_ITEM(fuzzy_method_setup, uiNonMeteoID, 0, 7, 0), PC_ITEM(fuzzy_method_setup, dMinRS[0], 0, 1, 0),
    PC_ITEM(fuzzy_method_setup, dMinRS[1], 0, 1, 0),    PC_ITEM(fuzzy_method_setup, dMinRS[2], 0, 1, 0),
    PC_ITEM(fuzzy_method_setup, dMinRS[3], 0, 1, 0),
};

// A row is one trapezoid corner and its columns are the classes, so a class is read downwards:
// light is 5, 10, 35, 40 dBZ and moderate 30, 35, 45, 50. At 32 dBZ light has full membership and
// moderate (32 - 30) / 5 = 0.4.
constexpr ParamRow kZhParams[] = {
    {0, {5, 30, 40, 15}, {-60, 180}},
    {1, {10, 35, 45, 20}, {-60, 180}},
    {2, {35, 45, 75, 45}, {-60, 180}},
    {3, {40, 50, 80, 50}, {-60, 180}},
};
constexpr InputSpec kZh{
    .name = "Reflectivity in rain classifier",
    .classes = 4,
    .header = {{9, 9}, 2, 10, 0, 4, 0, 0},
    .params = kZhParams,
    .rules = {Rule::None, Rule::None},
};

// Rows 0 to 3 are corner offsets that kZdrPolys shifts with Zh; rows 4 and 5 bound that Zh, by
// default to 0 and 80 dBZ.
constexpr ParamRow kZdrParams[] = {
    {0, {-0.3, -0.3, -0.3, -0.3}, {-8, 8}}, {1, {0, 0, 0, 0}, {-8, 8}}, {2, {0, 0, 0, 0}, {-8, 8}},
    {3, {0.3, 0.3, 0.3, 0.3}, {-8, 8}},     {4, {0, 0, 0, 0}, {L, H}},  {5, {80, 80, 80, 80}, {L, H}},
};
// At Zh = 40 the left shift is -0.5 + 0.1 + 1.2 = 0.8 and the right one 0.08 + 1.456 + 0.5712 =
// 2.1072, which turns the default corners into 0.5, 0.8, 2.1072 and 2.4072 dB.
constexpr PolyRow kZdrPolys[] = {
    {0, 0, {-0.5, 0.0025, 0.00075, 0}}, {0, 2, {0.08, 0.0364, 0.000357, 0}},
    {1, 0, {-0.5, 0.0025, 0.00075, 0}}, {1, 2, {0.08, 0.0364, 0.000357, 0}},
    {2, 0, {-0.5, 0.0025, 0.00075, 0}}, {2, 2, {0.08, 0.0364, 0.000357, 0}},
    {3, 0, {-0.5, 0.0025, 0.00075, 0}}, {3, 2, {0.08, 0.0364, 0.000357, 0}},
};
constexpr InputSpec kZdr{
    .name = "Differential reflectivity in rain classifier",
    .classes = 4,
    .header = {{101, 12, 9}, 2, 11, 0, 6, 4, 4},
    .params = kZdrParams,
    .orders = 4,
    .polys = kZdrPolys,
    .poly_limit = {{-10, 10}, {-10, 10}, {-10, 10}, {-10, 10}},
    .rules = {Rule::Shoulders, Rule::None},
};

// The last corner defaults to 1.01, hence its wider upper limit; with 1 there the default would
// lie outside its own range. The four classes share their defaults here, as in the Zdr and texture
// tables, so by default Zh alone separates the rain classes.
constexpr ParamRow kRhoParams[] = {
    {0, {0.85, 0.85, 0.85, 0.85}, {0, 1}},
    {1, {0.97, 0.97, 0.97, 0.97}, {0, 1}},
    {2, {1, 1, 1, 1}, {0, 1}},
    {3, {1.01, 1.01, 1.01, 1.01}, {0, 1.01}},
};
constexpr InputSpec kRho{
    .name = "Cross correlation coefficient in rain classifier",
    .classes = 4,
    .header = {{108, 20}, 2, 10, 0, 4, -1, -1},
    .params = kRhoParams,
    .rules = {Rule::Identity, Rule::None},
};

constexpr ParamRow kPhiTexParams[] = {
    {0, {0, 0, 0, 0}, {-10, 10800}},
    {1, {1, 1, 1, 1}, {-10, 10800}},
    {2, {15, 15, 15, 15}, {-10, 10800}},
    {3, {30, 30, 30, 30}, {-10, 10800}},
};
constexpr InputSpec kPhiTex{
    .name = "Differential phase texture in rain classifier",
    .classes = 4,
    .header = {{113, 24}, 2, 10, 0, 4, -1, -1},
    .params = kPhiTexParams,
    .rules = {Rule::Identity, Rule::None},
};

constexpr ParamRow kZhTexParams[] = {
    {0, {0, 0, 0, 0}, {-10, 100}},
    {1, {0.5, 0.5, 0.5, 0.5}, {-10, 100}},
    {2, {3, 3, 3, 3}, {-10, 100}},
    {3, {6, 6, 6, 6}, {-10, 100}},
};
constexpr InputSpec kZhTex{
    .name = "Reflectivity texture in rain classifier",
    .classes = 4,
    .header = {{98, 9}, 2, 10, 0, 4, -1, -1},
    .params = kZhTexParams,
    .rules = {Rule::Identity, Rule::None},
};

constexpr const InputSpec* kPrecipInputs[] = {&kZh, &kZdr, &kRho, &kPhiTex, &kZhTex};
constexpr BlockSpec kPrecip{"PrecipClassifier", &kPrecipFixed, kPrecipHeader, {}, kPrecipInputs};

// Two bits from bit 6 put this field directly above the rain field, and the codes 0 to 2 fit in
// them. max_non_meteo and non_meteo_id are plain numbers here, so kCellHeader has no items for
// them.
constexpr BlockFixed kCellFixed{
    .categories = {0, 10, 11, 12},
    .first_tasks = {89, 276, 280, 282},
    .classifier_id = 2,
    .result_slot = 2,
    .result_first_bit = 6,
    .result_bits = 2,
    .output_type = 56,
    .inputs = 2,
    .derived = 0,
    .mbf = 2,
    .classes = 2,
    .assign_count = 3,
    .rule_function = 22,
    .assign_function = 30,
    .extra_function = 0,
    .task_type = 9,
    .gate_type = 143,
    .gate_threshold = 2.5,
    .max_non_meteo = 1,
    .non_meteo_id = 0,
    .assign_classes = {0, 1, 2},
    .rule_weight_count = 4,
    .rule_weights = {1, 0, 0, 1},
    .aux = {9, 280, 99},
};

constexpr NamedItem kCellHeader[] = {
    PC_ITEM(fuzzy_method_setup, dMinRS[0], 0, 1, 0.5),
};

// "Reflectivity&Height in cell classifier": a trapezoid of Zh (rows 0-3)
// times one of the height above the 0 degC level (rows 4-7). Only the two
// lowest corners of class 0 are items; the rest follows them.
constexpr ParamRow kCellZhParams[] = {
    {0, {25}, {-60, 180}},
    {4, {0}, {-100, 100}},
};
// CellDerived supplies the corners that are not items. By the template text full strength lies 5
// dBZ and 1 km above the two lowest corners, so the default Zh edge runs from 25 to 30. A bin at
// 27.5 dBZ and 0.5 km then adds 0.5 * 0.5 = 0.25 to its column.
constexpr InputSpec kCellZh{
    .name = "Reflectivity&Height in cell classifier",
    .classes = 1,
    .header = {{9, 9, 123}, 2, 15, 1, 8, 0, 0},
    .params = kCellZhParams,
    .rules = {Rule::CellDerived, Rule::None},
};

// With zero classes and no parameter rows this input has no configurable corner; its values come
// from the rules. It still counts towards .inputs and .mbf, which are 2.
constexpr InputSpec kCellRho{
    .name = "Cross correlation coefficient in cell classifier",
    .classes = 0,
    .header = {{108, 20, 9}, 2, 15, 1, 8, -1, -1},
    .rules = {Rule::Identity, Rule::CellRhoHV},
};

constexpr const InputSpec* kCellInputs[] = {&kCellZh, &kCellRho};
constexpr BlockSpec kCell{"CellClassifier", &kCellFixed, kCellHeader, {}, kCellInputs};

} // namespace

const BlockSpec& precip_block() {
    return kPrecip;
}
const BlockSpec& cell_block() {
    return kCell;
}

} // namespace zarn::polclass::detail
