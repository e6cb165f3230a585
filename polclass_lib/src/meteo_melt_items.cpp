// The meteorological (CSU hydrometeor) classifier and the melting-layer
// classifier: their fixed values, which the two blocks share but for the
// header, and their inputs. Classes 0 rain, 1 wet snow, 2 snow, 3 graupel,
// 4 hail, 5 rain and hail mixture.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>

#include "detail/kernel_table.hpp"

namespace zarn::polclass::detail {

namespace {

// Describes two classifiers as constant data. Each BlockSpec joins one set of fixed values with an
// ordered list of five input descriptions, and meteo_block and melt_block hand these out by
// reference. s_band_meteo_melt supplies the values that differ in S band, addressed by input name
// and parameter name. Nothing here is computed or changed at run time, so a change of behaviour
// means editing a table and keeping names, counts and order in step.
constexpr BlockFixed kMeteoFixed{
    .categories = {0, 4, 5, 6},
    .first_tasks = {89, 198, 238, 248},
    .classifier_id = 0,
    .result_slot = 0,
    .result_first_bit = 0,
    .result_bits = 3,
    .output_type = 56,
    .inputs = 5,
    .derived = 0,
    .mbf = 5,
    .classes = 6,
    .assign_count = 6,
    .rule_function = 21,
    .assign_function = 31,
    .extra_function = 0,
    .task_type = 9,
    .gate_type = 143,
    .gate_threshold = 2.5,
    .max_non_meteo = 1,
    .non_meteo_id = kItem,
    .assign_classes = {1, 2, 3, 4, 5, 6},
    .rule_weight_count = 10,
    // Zh, melting level, Zdr, Kdp, RhoHV above the melting level, then below.
    .rule_weights = {1, 1, 0.5, 0.25, 0.25, 1, 0.333, 0.2333, 0.1, 0.333},
    .aux = {9, 99, 99},
};

// The ten rule weights are two sets of five, the layout that rs_hybrid, function code 21, reads.
// It uses entries 2 to 4 when its second input is not negative, which add up to 1, and entries 6
// to 9 otherwise, which add up to 0.9993. The assignment differs from the block above: code 34 is
// assign_melt_max_rs, where code 31 is assign_max_rs_merged.
constexpr BlockFixed kMeltFixed{
    .categories = {0, 13, 14, 15},
    .first_tasks = {89, 283, 323, 333},
    .classifier_id = 3,
    .result_slot = 3,
    .result_first_bit = 8,
    .result_bits = 2,
    .output_type = 56,
    .inputs = 5,
    .derived = 0,
    .mbf = 5,
    .classes = 6,
    .assign_count = 3,
    .rule_function = 21,
    .assign_function = 34,
    .extra_function = 0,
    .task_type = 9,
    .gate_type = 143,
    .gate_threshold = 2.5,
    .max_non_meteo = 1,
    .non_meteo_id = kItem,
    .assign_classes = {1, 3, 2},
    .rule_weight_count = 10,
    .rule_weights = {1, 1, 0.5, 0.25, 0.25, 1, 0.333, 0.2333, 0.1, 0.333},
    .aux = {9, 99, 99},
};

constexpr InputSpec kMeteoZh{
    .name = "Reflectivity in MeteoClassifiers",
    .classes = 6,
    .header = {{9, 9}, 1, 12, 0, 3, -1, -1},
    .rules = {Rule::None, Rule::None},
};
constexpr InputSpec kMeteoAltitude{
    .name = "Altitude in MeteoClassifiers",
    .classes = 6,
    .header = {{121, 121, 128, 127}, 1, 14, 0, 6, -1, -1},
    .rules = {Rule::ZeroUpper, Rule::None},
};
// The S-band table refers to this input by its name, so the text must stay identical in both
// places; the same holds for kMeltZdr.
constexpr InputSpec kMeteoZdr{
    .name = "Differential reflectivity in MeteoClassifiers",
    .classes = 6,
    .header = {{101, 12, 9}, 2, 13, 0, 5, 3, 6},
    .rules = {Rule::ZdrFixed, Rule::None},
};
constexpr InputSpec kMeteoKdp{
    .name = "Specific differential phase in MeteoClassifiers",
    .classes = 6,
    .header = {{15, 15, 9}, 2, 13, 0, 5, 3, 6},
    .rules = {Rule::KdpFixed, Rule::None},
};
constexpr InputSpec kMeteoRho{
    .name = "Cross correlation coefficient in MeteoClassifiers",
    .classes = 6,
    .header = {{108, 20}, 1, 12, 0, 3, -1, -1},
    .rules = {Rule::None, Rule::None},
};

constexpr InputSpec kMeltZh{
    .name = "Reflectivity in MeltClassifier",
    .classes = 6,
    .header = {{9, 9}, 1, 12, 0, 3, -1, -1},
    .rules = {Rule::None, Rule::None},
};
constexpr InputSpec kMeltSnr{
    .name = "SNR in MeltClassifier",
    .classes = 6,
    .header = {{155, 155}, 1, 12, 0, 3, -1, -1},
    .rules = {Rule::ZeroUpper, Rule::None},
};
constexpr InputSpec kMeltZdr{
    .name = "Differential reflectivity in MeltClassifier",
    .classes = 6,
    .header = {{101, 12, 9}, 2, 13, 0, 5, 3, 6},
    .rules = {Rule::ZdrFixed, Rule::None},
};
constexpr InputSpec kMeltKdp{
    .name = "Specific differential phase in MeltClassifier",
    .classes = 6,
    .header = {{15, 15, 9}, 2, 13, 0, 5, 3, 6},
    .rules = {Rule::KdpFixed, Rule::None},
};
constexpr InputSpec kMeltRho{
    .name = "Cross correlation coefficient in MeltClassifier",
    .classes = 6,
    .header = {{108, 20}, 1, 12, 0, 3, -1, -1},
    .rules = {Rule::None, Rule::None},
};

// The order matches that of the rule weights, so moving an entry would pair it with another
// weight. The second place is special, because rs_hybrid uses that input as a factor and its sign
// to select the weight set.
constexpr const InputSpec* kMeteoInputs[] = {&kMeteoZh, &kMeteoAltitude, &kMeteoZdr, &kMeteoKdp, &kMeteoRho};
// SNR takes the second place here instead of altitude. The other four have the same headers and
// rules as their meteorological counterparts but names of their own, so an override can reach one
// classifier without the other.
constexpr const InputSpec* kMeltInputs[] = {&kMeltZh, &kMeltSnr, &kMeltZdr, &kMeltKdp, &kMeltRho};

// S band: the snow column of both Zdr inputs has bounds of its own (width
// maximum, slope minimum and maximum).
constexpr FixedOverride kSFixed[] = {
    {"Differential reflectivity in MeteoClassifiers", "dP[2][1][5]", 2},
    {"Differential reflectivity in MeteoClassifiers", "dP[2][2][4]", 2},
    {"Differential reflectivity in MeteoClassifiers", "dP[2][2][5]", 30},
    {"Differential reflectivity in MeltClassifier", "dP[2][1][5]", 2},
    {"Differential reflectivity in MeltClassifier", "dP[2][2][4]", 2},
    {"Differential reflectivity in MeltClassifier", "dP[2][2][5]", 30},
};

// The block refers to the tables above by address, so they must keep static storage.
constexpr BlockSpec kMeteo{"MeteoClassifiers", &kMeteoFixed, {}, {}, kMeteoInputs};
constexpr BlockSpec kMelt{"MeltClassifier", &kMeltFixed, {}, {}, kMeltInputs};

} // namespace

const BlockSpec& meteo_block() {
    return kMeteo;
}
const BlockSpec& melt_block() {
    return kMelt;
}
// Only the last member is filled; the empty ones carry no S-band changes for these two blocks.
Overlay s_band_meteo_melt() {
    return {{}, {}, {}, kSFixed};
}

} // namespace zarn::polclass::detail
