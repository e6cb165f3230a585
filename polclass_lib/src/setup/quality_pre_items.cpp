// Items and fixed values of the Quality block and of the Preclassifier
// (clutter and anomalous propagation, biological scatterers, precipitation
// after the JPOLE scheme), C-band defaults, with the S band's own defaults.
// Matrix rows are dMBF parameters over the classes 0 GC/AP, 1 BIO,
// 2 PRECIP; kNo marks a parameter that is no item of that class.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>

#include "setup/kernel_table.hpp"

namespace zarn::polclass::detail {

namespace {

// The height in iAux[1] is the one in force when iAux[0] is 1. The default source is 0, so the
// 2300 m wait for a change of source, while the S band overrides iAux[0] to 1 and uses the
// explicit height at once.
constexpr NamedItem kQualityItems[] = {
    PC_ITEM(quality_setup, iAux[0], 0, 2, 0),
    PC_ITEM(quality_setup, iAux[1], -32767, 32767, 2300),
    PC_ITEM(quality_setup, iAux[2], 0, 1, 0),
};

constexpr NamedItem kChannelOffsetItems[] = {
    PC_ITEM(other_input_setup, dParams[0], L, H, 0),
};
constexpr DerivedSpec kChannelOffset{"Channel offset",   12, 101, 42, 0, 1, DerivedSpec::Fixed::None,
                                     kChannelOffsetItems};

constexpr NamedItem kZhTextureItems[] = {
    PC_ITEM(other_input_setup, iParams[0], 1, 20, 5),
};
// The id 98 comes back as the first id in the header of both reflectivity texture inputs, here and
// in the rain classifier, so the three places must change together.
constexpr DerivedSpec kZhTexture{"Reflectivity texture", 9, 98, 41, 1, 1, DerivedSpec::Fixed::ZhTexture,
                                 kZhTextureItems};

constexpr NamedItem kPhiTextureItems[] = {
    PC_ITEM(other_input_setup, iParams[0], 1, 20, 10),
};
// The id 113 links this texture in the same way to the two differential phase texture inputs.
constexpr DerivedSpec kPhiTexture{
    "Differential phase texture", 24, 113, 41, 1, 1, DerivedSpec::Fixed::PhiTexture, kPhiTextureItems};

// A kItem or kIdItem entry takes its value from an item of kPreHeader: classifier_id from
// iClassifierID, max_non_meteo from uiMaxNonMeteo, non_meteo_id from uiNonMeteoID. Dropping one of
// those items needs a number here instead.
constexpr BlockFixed kPreFixed{
    .categories = {0, 1, 2, 3},
    .first_tasks = {89, 178, 193, 197},
    .classifier_id = kIdItem,
    .result_slot = 1,
    .result_first_bit = 3,
    .result_bits = 3,
    .output_type = 56,
    .inputs = 5,
    .derived = 2,
    .mbf = 5,
    .classes = 3,
    .assign_count = 4,
    .rule_function = 20,
    .assign_function = 30,
    .extra_function = 32,
    .task_type = 9,
    .gate_type = 9,
    .gate_threshold = L,
    .max_non_meteo = kItem,
    .non_meteo_id = kItem,
    .assign_classes = {0, 1, 2, 3},
    .rule_weight_count = 10,
    .rule_weights = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    .aux = {9, 99, 99},
};

// The threshold of precipitation, dMinRS[2], starts at 0.55, while clutter and biological start at
// 0; the S band sets it back to 0 through kSItems.
constexpr NamedItem kPreHeader[] = {
    PC_ITEM(fuzzy_method_setup, iClassifierID, -1, 255, 1),
    PC_ITEM(fuzzy_method_setup, uiMaxNonMeteo, 0, 3, 1),
    PC_ITEM(fuzzy_method_setup, uiNonMeteoID, 0, 3, 0),
    PC_ITEM(fuzzy_method_setup, dMinRS[0], 0, 1, 0),
    PC_ITEM(fuzzy_method_setup, dMinRS[1], 0, 1, 0),
    PC_ITEM(fuzzy_method_setup, dMinRS[2], 0, 1, 0.55),
    PC_ITEM(fuzzy_method_setup, iAux[3], 0, 2, 2),
    PC_ITEM(fuzzy_method_setup, iAux[4], 0, 1, 1),
};

// "Reflectivity in preclassifier": trapezoid of Zh (dBZ).
constexpr ParamRow kZhParams[] = {
    {0, {15, -15, -15}, {-60, 180}},
    {1, {20, -10, -10}, {-60, 180}},
    {2, {95, 20, 65}, {-60, 180}},
    {3, {105, 30, 75}, {-60, 180}},
};
// Read by column, the corners are 15, 20, 95, 105 for clutter, -15, -10, 20, 30 for biological and
// -15, -10, 65, 75 for precipitation. At 25 dBZ clutter and precipitation have full membership and
// biological (30 - 25) / 10 = 0.5, so this input alone cannot decide there.
constexpr InputSpec kZh{
    .name = "Reflectivity in preclassifier",
    .classes = 3,
    .header = {{9, 9}, 2, 10, 0, 4, 0, 0},
    .params = kZhParams,
    .rules = {Rule::None, Rule::None},
};

// "Differential reflectivity in preclassifier": 2-D trapezoid of Zdr (dB)
// in Zh; only the precipitation class moves with Zh.
constexpr ParamRow kZdrParams[] = {
    {0, {-4, 0, -0.3}, {-8, 8}},
    {1, {-2, 2, 0}, {-8, 8}},
    {2, {1, 10, 0}, {-8, 8}, {{{1, {-8, 10}}}}},
    {3, {2, 12, 0.3}, {-8, 8}, {{{1, {-8, 12}}}}},
    {4, {kNo, kNo, 0}, {L, H}},
    {5, {kNo, kNo, 80}, {L, H}},
};
constexpr PolyRow kZdrPolys[] = {
    {2, 0, {-0.5, 0.0025, 0.00075, 0}},  // left tail
    {2, 2, {0.08, 0.0364, 0.000357, 0}}, // right tail
};
// The biological corners 10 and 12 exceed the common limit of 8, so rows 2 and 3 carry a limit of
// their own for class 1. A larger default needs that entry raised as well.
constexpr InputSpec kZdr{
    .name = "Differential reflectivity in preclassifier",
    .classes = 3,
    .header = {{101, 12, 9}, 2, 11, 0, 6, 4, 4},
    .params = kZdrParams,
    .orders = 4,
    .polys = kZdrPolys,
    .poly_limit = {{-10, 10}, {-10, 10}, {-10, 10}, {-10, 10}},
    .rules = {Rule::Shoulders, Rule::None},
};

// "Cross correlation coefficient in preclassifier": trapezoid of RhoHV.
constexpr ParamRow kRhoParams[] = {
    {0, {0.5, 0, 0.85}, {0, 1}},
    {1, {0.6, 0, 0.97}, {0, 1}},
    {2, {0.9, 0.8, 1}, {0, 1}},
    {3, {0.95, 0.83, 1.01}, {0, 1}, {{{2, {0, 1.01}}}}},
};
// For biological both lower corners are 0, so there is no rising edge and membership is full up to
// 0.8, then falls to zero at 0.83.
constexpr InputSpec kRho{
    .name = "Cross correlation coefficient in preclassifier",
    .classes = 3,
    .header = {{108, 20}, 2, 10, 0, 4, -1, -1},
    .params = kRhoParams,
    .rules = {Rule::Identity, Rule::None},
};

// "Differential phase texture in preclassifier".
constexpr ParamRow kPhiTexParams[] = {
    {0, {30, 8, 0}, {-10, 10800}},
    {1, {40, 10, 1}, {-10, 10800}},
    {2, {10800, 40, 15}, {-10, 10800}},
    {3, {10800, 60, 30}, {-10, 10800}},
};
// Both upper clutter corners sit on the limit 10800, which leaves clutter without a falling edge.
// A texture of 35 gives clutter 0.5, biological 1 and precipitation 0.
constexpr InputSpec kPhiTex{
    .name = "Differential phase texture in preclassifier",
    .classes = 3,
    .header = {{113, 24}, 2, 10, 0, 4, -1, -1},
    .params = kPhiTexParams,
    .rules = {Rule::Identity, Rule::None},
};

// "Reflectivity texture in preclassifier".
constexpr ParamRow kZhTexParams[] = {
    {0, {2, 1, -0.1}, {-10, 100}, {{{0, {-10, 10000}}}}},
    {1, {4, 2, 0.2}, {-10, 100}, {{{0, {-10, 10000}}}}},
    {2, {10000, 4, 100}, {-10, 100}, {{{0, {-10, 10000}}}}},
    {3, {10000, 7, 100}, {-10, 100}, {{{0, {-10, 10000}}}}},
};
// Clutter is left open at the top with corners of 10000, far above the common limit of 100, so
// class 0 has its own range in all four rows.
constexpr InputSpec kZhTex{
    .name = "Reflectivity texture in preclassifier",
    .classes = 3,
    .header = {{98, 9}, 2, 10, 0, 4, -1, -1},
    .params = kZhTexParams,
    .rules = {Rule::Identity, Rule::None},
};

// The position is the index in OtherInputs: 0 is the Zh texture, 1 the phase texture. The input
// list below has the two textures the other way round, phase before Zh.
constexpr const DerivedSpec* kPreDerived[] = {&kZhTexture, &kPhiTexture};
constexpr const InputSpec* kPreInputs[] = {&kZh, &kZdr, &kRho, &kPhiTex, &kZhTex};

constexpr BlockSpec kPre{"Preclassifier", &kPreFixed, kPreHeader, kPreDerived, kPreInputs};

// S band: classes as rows, parameters 0 to 3.
constexpr ItemOverride kSItems[] = {
    {"Quality", "iAux[0]", 1},
    {"Preclassifier", "iClassifierID", -1},
    {"Preclassifier", "dMinRS[2]", 0},
    {"Reflectivity&Height in cell classifier", "dMBF[0][0]", 35},
};
// These rows are transposed against ParamRow: one row holds the four corners of one class. Clutter
// falls from 75 to 85 dBZ here instead of 95 to 105.
constexpr ClassRow kSZh[] = {
    {0, 4, {15, 20, 75, 85}},
    {1, 4, {5, 10, 20, 30}},
    {2, 4, {5, 10, 75, 80}},
};
constexpr ClassRow kSZhTexture[] = {
    {0, 4, {2, 4, 10000, 10000}},
    {1, 4, {1, 2, 4, 7}},
    {2, 4, {0, 0.5, 3, 6}},
};
// Entries are tied to their inputs by the name string, so renaming an input means renaming it here
// too.
constexpr InputOverlay kSInputs[] = {
    {"Reflectivity in preclassifier", kSZh, {}},
    {"Reflectivity texture in preclassifier", kSZhTexture, {}},
};

} // namespace

std::span<const NamedItem> quality_items() {
    return kQualityItems;
}
const DerivedSpec& channel_offset_input() {
    return kChannelOffset;
}
const BlockSpec& preclassifier_block() {
    return kPre;
}
// The overlay also carries the cell classifier's lowest Zh corner, 35 instead of 25, although that
// item is declared in precip_cell_items.cpp.
Overlay s_band_quality_pre_cell() {
    return {kSItems, kSInputs, {}};
}

} // namespace zarn::polclass::detail
