// The meteorological (CSU hydrometeor) classifier and the melting-layer
// classifier: their fixed values, which the two blocks share but for the
// header, and their inputs. Classes 0 rain, 1 wet snow, 2 snow, 3 graupel,
// 4 hail, 5 rain and hail mixture.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>

#include "setup/kernel_table.hpp"

namespace zarn::polclass::detail {

namespace {

// Holds the constant tables that describe the meteorological and the melting-layer classifier, and
// hands them out through three small functions. Each block joins its fixed values, its header
// items and five input specs; a spec refers to rows of beta parameters with their ranges and, for
// Zdr and Kdp, to polynomial rows. The S-band overlay holds replacement values that name their
// block, input and item as strings, which must match the names used here. Several parameter rows
// and the polynomials are shared, so a change to them alters both classifiers.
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

// Knows six classes but assigns three, and assign_count must equal the number of entries in
// assign_classes. The values 1 to 3 fit in 2 result bits, while the other block needs 3 bits for
// its 1 to 6. The bits of the two must not overlap: 0 to 2 there, 8 and 9 here.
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

// Each item gives minimum, maximum and default. uiNonMeteoID is an item here, hence kItem in the
// fixed values; its maximum 6 is the highest number in assign_classes.
constexpr NamedItem kMeteoHeader[] = {
    PC_ITEM(fuzzy_method_setup, uiNonMeteoID, 0, 6, 1), PC_ITEM(fuzzy_method_setup, dMinRS[0], 0, 1, 0.01),
    PC_ITEM(fuzzy_method_setup, dMinRS[1], 0, 1, 0.01), PC_ITEM(fuzzy_method_setup, dMinRS[2], 0, 1, 0.01),
    PC_ITEM(fuzzy_method_setup, dMinRS[3], 0, 1, 0.01), PC_ITEM(fuzzy_method_setup, dMinRS[4], 0, 1, 0.01),
    PC_ITEM(fuzzy_method_setup, dMinRS[5], 0, 1, 0.01),
};
// The maximum of uiNonMeteoID is 3 here, the highest number in this block's assign_classes and the
// most that 2 result bits can hold.
constexpr NamedItem kMeltHeader[] = {
    PC_ITEM(fuzzy_method_setup, uiNonMeteoID, 0, 3, 1), PC_ITEM(fuzzy_method_setup, dMinRS[0], 0, 1, 0.1),
    PC_ITEM(fuzzy_method_setup, dMinRS[1], 0, 1, 0.1),  PC_ITEM(fuzzy_method_setup, dMinRS[2], 0, 1, 0.1),
    PC_ITEM(fuzzy_method_setup, dMinRS[3], 0, 1, 0.1),  PC_ITEM(fuzzy_method_setup, dMinRS[4], 0, 1, 0.1),
    PC_ITEM(fuzzy_method_setup, dMinRS[5], 0, 1, 0.1),
};

// Beta of Zh (dBZ): central value, width, slope. Classes: rain, wet snow,
// snow, graupel, hail, mixture.
constexpr ParamRow kZhSlope{2, {40, 40, 40, 20, 20, 20}, {0, 180}};
// A row is the parameter index, one value for each of the six classes and the range they share.
// Read downwards, rain has centre 30, width 31 and slope 40.
constexpr ParamRow kMeteoZhParams[] = {
    {0, {30, 25, 0, 45, 57.5, 60}, {-60, 180}},
    {1, {31, 21, 36, 11, 14, 11}, {0, 180}},
    kZhSlope,
};
// Differs from the meteorological rows for rain, wet snow and snow; the numbers of graupel, hail
// and mixture are the same and stand in both tables.
constexpr ParamRow kMeltZhParams[] = {
    {0, {32.5, 27.5, 20, 45, 57.5, 60}, {-60, 180}},
    {1, {27.5, 17.5, 10, 11, 14, 11}, {0, 180}},
    kZhSlope,
};

// Melting-layer beta of the altitude; rows 3 to 5 are a second set for
// rain and wet snow below a negative melting level.
constexpr ParamRow kAltitudeParams[] = {
    {0, {0, -0.3, 10, 10, 10, 0}, {-10, 100}, {{{3, {-10, 200}}}}},
    {1, {-0.2, 0.5, 10.2, 12, 15, 0.5}, {0, 100}, {{{0, {-10, 100}}, {3, {0, 200}}}}},
    {2, {20, 5, 60, 60, 20, 20}, {0, 100}},
    {3, {0, 0, 0, 0, 0, 0}, {-10, 100}},
    {4, {0.5, 1, 0, 0, 0, 0}, {0, 100}},
    {5, {5, 5, 0, 0, 0, 0}, {0, 100}},
};
// Beta of the signal-to-noise ratio (three parameters handed to the task;
// rows 3 to 5 are items all the same).
constexpr ParamRow kSnrParams[] = {
    {0, {40, 40, 40, 40, 40, 40}, {0, 100}}, {1, {20, 20, 20, 20, 20, 20}, {0, 60}, {{{4, {0, 100}}}}},
    {2, {20, 20, 20, 20, 20, 20}, {0, 100}}, {3, {0, 0, 0, 0, 0, 0}, {-10, 100}},
    {4, {0.5, 1, 0, 0, 0, 0}, {0, 100}},     {5, {5, 5, 0, 0, 0, 0}, {0, 100}},
};

// 2-D beta of Zdr (dB) in Zh: central value, width, slope at the class's
// <Zh> (row 3), within +-R (row 4); snow has no polynomial.
constexpr ParamRow kZdrSlope{2, {10.958, 15, 8, 12.5, 15.859, 15}, {0, 100}};
// kNo marks a class without this item. It must stand at the same classes in the range row below,
// and those classes have no row in the polynomial table; for Zdr that is class 2 alone.
constexpr ParamRow kZdrCentre{3, {30, 27.5, kNo, 42.5, 57.5, 60}, {L, H}};
constexpr ParamRow kZdrRange{4, {30, 17.5, kNo, 12.5, 12.5, 10}, {L, H}};
// The braces after a range give single classes a range of their own: class 2 may reach 20 in rows
// 0 and 1, the others 8.
constexpr ParamRow kMeteoZdrParams[] = {
    {0, {0.48155, 1.1031, 3.75, 0.42969, -0.75928, 0.93571}, {-8, 8}, {{{2, {-4, 20}}}}},
    {1, {0.70578, 1.3594, 4.25, 0.92969, 1.2778, 2}, {0, 8}, {{{2, {0, 20}}}}},
    kZdrSlope,
    kZdrCentre,
    kZdrRange,
};
// Only snow differs from the meteorological rows: centre 0.25 instead of 3.75, width 0.75 instead
// of 4.25.
constexpr ParamRow kMeltZdrParams[] = {
    {0, {0.48155, 1.1031, 0.25, 0.42969, -0.75928, 0.93571}, {-8, 8}, {{{2, {-4, 20}}}}},
    {1, {0.70578, 1.3594, 0.75, 0.92969, 1.2778, 2}, {0, 8}, {{{2, {0, 20}}}}},
    kZdrSlope,
    kZdrCentre,
    kZdrRange,
};
// dP[c][k]: coefficients of d, d^2, d^3, d^4 (d = Zh - <Zh>), then the
// lower and upper bound of beta parameter k.
constexpr PolyRow kZdrPolys[] = {
    {0, 0, {0.047498, 0.0017624, 6.993e-06, -4.4975e-07, 0.1, 5.5}},
    {0, 1, {0.025917, 0.00043621, -4.8951e-06, -5.6218e-08, 0.4, 8}},
    {0, 2, {0.22873, 0.0054945, -5.8275e-05, 0, 8, 25}},
    {1, 0, {0.004623, 0.00064286, 2.2222e-05, 0, 1.1, 2.5}},
    {1, 1, {-0.0091144, 0.00021429, 3.8384e-05, 0, 1, 2.5}},
    {1, 2, {0, 0, 0, 0, 5, 20}},
    {3, 0, {0.033714, 0.00096429, 0, 0, 0.155, 1.5}},
    {3, 1, {0.033714, 0.00096429, 0, 0, 0.5, 2}},
    {3, 2, {0.25714, 0, 0, 0, 9, 17}},
    {4, 0, {-0.017336, 0.0015104, -8.3333e-05, 4.1667e-06, -2, 0}},
    {4, 1, {0.0057788, -0.0045313, 2.7778e-05, 1.25e-05, 0.1, 1.3}},
    {4, 2, {0, -0.14167, 0, 0.00066667, 7, 17}},
    {5, 0, {-0.054167, -0.0057143, 0.00016667, 0, -0.5, 1.5}},
    {5, 1, {0.0041667, -0.02375, -0.00016667, 0.00015, 0.5, 3}},
    {5, 2, {-5.9212e-17, 0.016667, 5.9212e-19, -0.00066667, 5, 20}},
};
// Each entry names class, parameter and coefficient and gives that coefficient its own range in
// place of the general one. Hail's fourth-order slope coefficient 0.00066667 needs this, as the
// general limit is 0.0001; so do 0.00015 and -0.00066667 of class 5.
constexpr PolyLimit kZdrPolyExcept[] = {
    {5, 0, 1, {-10, 10}},       {3, 1, 3, {-0.0001, 10000}}, {4, 2, 3, {-0.001, 0.001}},
    {5, 1, 3, {-0.001, 0.001}}, {5, 2, 3, {-0.001, 0.001}},
};

// 2-D beta of Kdp (deg/km) in Zh; wet snow, snow and hail have fixed
// centres and ranges and no polynomial.
constexpr ParamRow kKdpSlope{2, {11.154, 10, 10, 12.5, 10, 15}, {0, 100}};
// A class that gets a polynomial needs a number here and in the range row, since d is measured
// from this centre. Classes 0, 3 and 5 have both.
constexpr ParamRow kKdpCentre{3, {30, kNo, kNo, 42.5, kNo, 60}, {L, H}};
constexpr ParamRow kKdpRange{4, {35, kNo, kNo, 12.5, kNo, 20}, {L, H}};
// Rain has its own range in row 1 because its width of -0.032435 lies below the general minimum 0.
constexpr ParamRow kMeteoKdpParams[] = {
    {0, {0.0079391, 0.25, 0, 0.26875, 0.5, 2.3714}, {-4, 20}},
    {1, {-0.032435, 1.2, 0.25, 0.76875, 1, 2.3971}, {0, 20}, {{{0, {-0.1, 20}}}}},
    kKdpSlope,
    kKdpCentre,
    kKdpRange,
};
constexpr ParamRow kMeltKdpParams[] = {
    {0, {0.0079391, 0.15, 0, 0.26875, 0.5, 2.3714}, {-4, 20}},
    {1, {-0.032435, 0.15, 0.25, 0.76875, 1, 2.3971}, {0, 20}, {{{0, {-0.1, 20}}}}},
    kKdpSlope,
    kKdpCentre,
    kKdpRange,
};
// For graupel at Zh 52.5, d is 52.5 - 42.5 = 10 and the centre becomes 0.26875 + 0.68704 + 0.1 -
// 0.14815 = 0.90764, within its bounds -0.25 and 1.5.
constexpr PolyRow kKdpPolys[] = {
    {0, 0, {-0.0049584, 0.0020558, 0.00019114, 3.9888e-06, 0.05, 14}},
    {0, 1, {0.011085, 0.0029526, 0.00010385, 6.1086e-07, 0.2, 8}},
    {0, 2, {0.22873, 0.0054945, -5.8275e-05, 0, 9, 16}},
    {3, 0, {0.068704, 0.001, -0.00014815, 0, -0.25, 1.5}},
    {3, 1, {0.068704, 0.001, -0.00014815, 0, 0.3, 2}},
    {3, 2, {0.25714, 0, 0, 0, 9, 17}},
    {5, 0, {0.30833, 0.0085714, -0.00033333, 0, 0, 10}},
    {5, 1, {0.29667, 0.0088571, -0.00026667, 0, -1, 10}},
    {5, 2, {-0.16667, 2.4371e-17, 0.0066667, 0, 8, 25}},
};
// These ranges also have room for S-band slope coefficients: 2.6738 and -2 of class 5 lie beyond
// the general limits 1 and 0.01, and 0.00047804 of class 3 lies beyond 0.0001.
constexpr PolyLimit kKdpPolyExcept[] = {
    {5, 2, 0, {-1, 3}},
    {5, 0, 1, {-10, 10}},
    {5, 2, 2, {-100, 0.01}},
    {3, 2, 3, {-0.0001, 0.001}},
};

// Beta of RhoHV.
constexpr ParamRow kRhoSlope{2, {10, 20, 10, 10, 10, 30}, {0, 100}};
constexpr ParamRow kMeteoRhoParams[] = {
    {0, {1, 0.88, 1, 0.96, 0.9, 0.8}, {0, 1}},
    {1, {0.04, 0.11, 0.06, 0.04, 0.045, 0.13}, {0, 1}},
    kRhoSlope,
};
constexpr ParamRow kMeltRhoParams[] = {
    {0, {1, 0.85, 1, 0.96, 0.9, 0.8}, {0, 1}},
    {1, {0.04, 0.1, 0.06, 0.04, 0.045, 0.13}, {0, 1}},
    kRhoSlope,
};

// One range per column of a PolyRow: four coefficients, then the two bounds. The ranges narrow as
// the power of d grows; at d = 10 the limit 0.0001 still allows a fourth-order term of 0.0001 *
// 10000 = 1.
#define PC_POLY_LIMITS                                                                                       \
    {                                                                                                        \
        {-1, 1}, {-1, 1}, {-0.01, 0.01}, {-0.0001, 0.0001}, {L, H}, {                                        \
            L, H                                                                                             \
        }                                                                                                    \
    }

// kSInputs refers to this input by the same string, so a new wording has to be repeated there.
constexpr InputSpec kMeteoZh{
    .name = "Reflectivity in MeteoClassifiers",
    .classes = 6,
    .header = {{9, 9}, 1, 12, 0, 3, -1, -1},
    .params = kMeteoZhParams,
};
// The 6 in the header equals the number of rows in kAltitudeParams, both sets included. Rain's
// width of -0.2 is within range only through the entry for class 0 in row 1, which starts at -10
// instead of 0.
constexpr InputSpec kMeteoAltitude{
    .name = "Altitude in MeteoClassifiers",
    .classes = 6,
    .header = {{121, 121, 128, 127}, 1, 14, 0, 6, -1, -1},
    .params = kAltitudeParams,
    .rules = {Rule::ZeroUpper, Rule::None},
};
// orders is the number of columns in a PolyRow and in the limits, so the three have to change
// together.
constexpr InputSpec kMeteoZdr{
    .name = "Differential reflectivity in MeteoClassifiers",
    .classes = 6,
    .header = {{101, 12, 9}, 2, 13, 0, 5, 3, 6},
    .params = kMeteoZdrParams,
    .orders = 6,
    .polys = kZdrPolys,
    .poly_limit = PC_POLY_LIMITS,
    .poly_except = kZdrPolyExcept,
    .rules = {Rule::ZdrFixed, Rule::None},
};
constexpr InputSpec kMeteoKdp{
    .name = "Specific differential phase in MeteoClassifiers",
    .classes = 6,
    .header = {{15, 15, 9}, 2, 13, 0, 5, 3, 6},
    .params = kMeteoKdpParams,
    .orders = 6,
    .polys = kKdpPolys,
    .poly_limit = PC_POLY_LIMITS,
    .poly_except = kKdpPolyExcept,
    .rules = {Rule::KdpFixed, Rule::None},
};
constexpr InputSpec kMeteoRho{
    .name = "Cross correlation coefficient in MeteoClassifiers",
    .classes = 6,
    .header = {{108, 20}, 1, 12, 0, 3, -1, -1},
    .params = kMeteoRhoParams,
};

constexpr InputSpec kMeltZh{
    .name = "Reflectivity in MeltClassifier",
    .classes = 6,
    .header = {{9, 9}, 1, 12, 0, 3, -1, -1},
    .params = kMeltZhParams,
};
// The header says 3 although kSnrParams has six rows, so this number must not be taken from the
// length of the table.
constexpr InputSpec kMeltSnr{
    .name = "SNR in MeltClassifier",
    .classes = 6,
    .header = {{155, 155}, 1, 12, 0, 3, -1, -1},
    .params = kSnrParams,
    .rules = {Rule::ZeroUpper, Rule::None},
};
// Shares polynomials, centres and ranges with kMeteoZdr, so d is the same in both classifiers for
// a given Zh and class.
constexpr InputSpec kMeltZdr{
    .name = "Differential reflectivity in MeltClassifier",
    .classes = 6,
    .header = {{101, 12, 9}, 2, 13, 0, 5, 3, 6},
    .params = kMeltZdrParams,
    .orders = 6,
    .polys = kZdrPolys,
    .poly_limit = PC_POLY_LIMITS,
    .poly_except = kZdrPolyExcept,
    .rules = {Rule::ZdrFixed, Rule::None},
};
constexpr InputSpec kMeltKdp{
    .name = "Specific differential phase in MeltClassifier",
    .classes = 6,
    .header = {{15, 15, 9}, 2, 13, 0, 5, 3, 6},
    .params = kMeltKdpParams,
    .orders = 6,
    .polys = kKdpPolys,
    .poly_limit = PC_POLY_LIMITS,
    .poly_except = kKdpPolyExcept,
    .rules = {Rule::KdpFixed, Rule::None},
};
constexpr InputSpec kMeltRho{
    .name = "Cross correlation coefficient in MeltClassifier",
    .classes = 6,
    .header = {{108, 20}, 1, 12, 0, 3, -1, -1},
    .params = kMeltRhoParams,
};
#undef PC_POLY_LIMITS

// The order is that of the rule weights. Moving an input means moving its weight in both sets of
// five, and the length must stay equal to inputs in the fixed values.
constexpr const InputSpec* kMeteoInputs[] = {&kMeteoZh, &kMeteoAltitude, &kMeteoZdr, &kMeteoKdp, &kMeteoRho};
// SNR stands where the other block has the altitude and so goes with the second weight of each
// set, 1 and 0.333.
constexpr const InputSpec* kMeltInputs[] = {&kMeltZh, &kMeltSnr, &kMeltZdr, &kMeltKdp, &kMeltRho};

// S band. Classes as rows: central value, width, slope (Zdr and Kdp: then
// <Zh> and R, kNo where fixed).
constexpr ItemOverride kSItems[] = {
    {"MeteoClassifiers", "dMinRS[0]", 0}, {"MeteoClassifiers", "dMinRS[1]", 0},
    {"MeteoClassifiers", "dMinRS[2]", 0}, {"MeteoClassifiers", "dMinRS[3]", 0},
    {"MeteoClassifiers", "dMinRS[4]", 0}, {"MeteoClassifiers", "dMinRS[5]", 0},
};
// Ordered by class, unlike the base tables: class, number of values, values. The row of class 3
// puts 41.5, 11.5 and 36 in place of 45, 11 and 20.
constexpr ClassRow kSMeteoZh[] = {
    {0, 3, {30, 31, 70}},     {1, 3, {30, 16, 35.6}},   {2, 3, {0, 36, 81.6}},
    {3, 3, {41.5, 11.5, 36}}, {4, 3, {57.5, 13.5, 30}}, {5, 3, {57.5, 13.5, 30}},
};
// The second number must match the values that follow: 5 for a class with a polynomial, 3 for
// snow. Both classifiers use this table at S band.
constexpr ClassRow kSZdr[] = {
    {0, 5, {1.5334, 1.6292, 17.5905, 30, 31}},
    {1, 5, {1.5, 1.7, 37.9, 30, 16}},
    {2, 3, {0.25, 0.95, 20.7}},
    {3, 5, {0.2983, 0.9283, 9.7482, 41.5, 13}},
    {4, 5, {-0.75, 1.45, 32.2, 57.5, 13.5}},
    {5, 5, {0.5045, 1.3545, 30.0125, 57.5, 15.5}},
};
// For wet snow and hail the four coefficients are zero, so d adds nothing to their parameters; the
// last two columns still hold bounds.
constexpr PolyRow kSZdrPolys[] = {
    {0, 0, {0.0766, 0.00013578, -1.4943E-05, 2.6655E-07, 0, 5.5}},
    {0, 1, {0.0438, -0.0011, -8.6469E-06, 1.1002E-06, 0.4, 8}},
    {0, 2, {0.4983, -0.0128, -9.0093E-05, 1.2834E-05, 8, 30}},
    {1, 0, {0, 0, 0, 0, 1.1, 2.5}},
    {1, 1, {0, 0, 0, 0, 1, 2.5}},
    {1, 2, {0, 0, 0, 0, 5, 20}},
    {3, 0, {0.035, 0.0015, 0, 0, 0, 1}},
    {3, 1, {0.035, 0.0015, 0, 0, 0.5, 2}},
    {3, 2, {0.3, 0.008, 0, 0, 5, 15}},
    {4, 0, {0, 0, 0, 0, -2, 0}},
    {4, 1, {0, 0, 0, 0, 0.1, 1.3}},
    {4, 2, {0, 0, 0, 0, 7, 17}},
    {5, 0, {-0.0461, -0.00068749, 0.00018148, -5E-06, -0.5, 1.5}},
    {5, 1, {-0.0261, -0.00068749, 0.00018148, -5E-06, 0.5, 2}},
    {5, 2, {-0.6002, -0.0173, 0.0042, -0.00010667, 20, 35}},
};
// Graupel's <Zh> is 37.5 here but 41.5 in kSZdr, so at Zh 45 d is 7.5 for Kdp and 3.5 for Zdr.
constexpr ClassRow kSKdp[] = {
    {0, 5, {0.7916, 0.8538, 17.2646, 30, 31}},
    {1, 3, {0.5, 0.6, 12.6}},
    {2, 3, {0, 0.6, 12.6}},
    {3, 5, {0.2123, 0.4873, 9.9993, 37.5, 8.5}},
    {4, 3, {0.25, 0.85, 18.4}},
    {5, 5, {1.8241, 1.9253, 26.8047, 57.5, 15.5}},
};
// Has rows for classes 0, 3 and 5, the ones with five values in kSKdp; the two tables must agree
// on this.
constexpr PolyRow kSKdpPolys[] = {
    {0, 0, {0.0011, -0.00071936, 0.00015317, 5.0804E-06, 0, 14}},
    {0, 1, {0.0132, -0.00043912, 6.8089E-05, 2.6246E-06, 0.2, 8}},
    {0, 2, {-0.0093, -0.033, 0.00090559, 5.3507E-05, 4, 55}},
    {3, 0, {0.0045, 0.00010064, 8.6663E-05, -1.201E-05, -0.25, 1.5}},
    {3, 1, {0.0353, -0.00022246, -4.6667E-05, 4.1159E-05, 0.3, 2}},
    {3, 2, {0.7825, -0.0029, 0.0028, 0.00047804, 4, 20}},
    {5, 0, {0.3156, 0.0124, -0.00066667, -3.8E-05, 0, 10}},
    {5, 1, {0.3138, 0.0122, -0.00062963, -3.4667E-05, 0, 10}},
    {5, 2, {2.6738, 0.0805, -2, 0, 4, 70}},
};
// Rain, wet snow and snow repeat the base values. Graupel differs in slope, hail in width and
// slope, mixture in all three.
constexpr ClassRow kSMeltZh[] = {
    {0, 3, {32.5, 27.5, 40}}, {1, 3, {27.5, 17.5, 40}}, {2, 3, {20, 10, 40}},
    {3, 3, {45, 11, 36}},     {4, 3, {57.5, 13.5, 30}}, {5, 3, {57.5, 13.5, 30}},
};
// Only the width of wet snow differs from the base table, 0.11 instead of 0.1.
constexpr ClassRow kSMeltRho[] = {
    {0, 3, {1, 0.04, 10}},    {1, 3, {0.85, 0.11, 20}}, {2, 3, {1, 0.06, 10}},
    {3, 3, {0.96, 0.04, 10}}, {4, 3, {0.9, 0.045, 10}}, {5, 3, {0.8, 0.13, 30}},
};
// The altitude and RhoHV of the meteorological block and the SNR of the melting-layer block have
// no entry, so the overlay brings no values for them. An empty last member goes with an input that
// has no polynomials.
constexpr InputOverlay kSInputs[] = {
    {"Reflectivity in MeteoClassifiers", kSMeteoZh, {}},
    {"Differential reflectivity in MeteoClassifiers", kSZdr, kSZdrPolys},
    {"Specific differential phase in MeteoClassifiers", kSKdp, kSKdpPolys},
    {"Reflectivity in MeltClassifier", kSMeltZh, {}},
    {"Differential reflectivity in MeltClassifier", kSZdr, kSZdrPolys},
    {"Specific differential phase in MeltClassifier", kSKdp, kSKdpPolys},
    {"Cross correlation coefficient in MeltClassifier", kSMeltRho, {}},
};
// The snow column of both Zdr inputs has bounds of its own (width maximum,
// slope minimum and maximum).
constexpr FixedOverride kSFixed[] = {
    {"Differential reflectivity in MeteoClassifiers", "dP[2][1][5]", 2},
    {"Differential reflectivity in MeteoClassifiers", "dP[2][2][4]", 2},
    {"Differential reflectivity in MeteoClassifiers", "dP[2][2][5]", 30},
    {"Differential reflectivity in MeltClassifier", "dP[2][1][5]", 2},
    {"Differential reflectivity in MeltClassifier", "dP[2][2][4]", 2},
    {"Differential reflectivity in MeltClassifier", "dP[2][2][5]", 30},
};

// The block name is also the first column of kSItems, so the two strings must stay equal.
constexpr BlockSpec kMeteo{"MeteoClassifiers", &kMeteoFixed, kMeteoHeader, {}, kMeteoInputs};
constexpr BlockSpec kMelt{"MeltClassifier", &kMeltFixed, kMeltHeader, {}, kMeltInputs};

} // namespace

// The constant has static storage, so the reference stays valid after the call.
const BlockSpec& meteo_block() {
    return kMeteo;
}
const BlockSpec& melt_block() {
    return kMelt;
}
Overlay s_band_meteo_melt() {
    return {kSItems, kSInputs, kSFixed};
}

} // namespace zarn::polclass::detail
