// The CfRadial field names the converter knows, with their raw moment type.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "moment_names.hpp"

namespace tzkcfr2pb {

// Several spellings share one code, so that files with different naming styles end up as the same
// moment: "DBZ", "DBZH" and "reflectivity" all map to 4. Lookup is by exact, case-sensitive name.
// Keep keys unique when adding entries, because a std::map built from a list keeps one entry per
// key and drops repeats without an error.
const std::map<std::string, raw_data_type> raw_type_map = {
    {"radial_wind_speed", 9},
    {"doppler_spectrum_width", 11},
    {"cnr", 32},
    {"doppler_spectrum_mean_error", 32},
    {"DBZ", 4},
    {"VEL", 9},
    {"WIDTH", 11},
    {"ZDR", 12},
    {"LDR", 17},
    {"LDRH", 17},
    {"LDRV", 18},
    {"PHIDP", 15},
    {"KDP", 16},
    {"RHOHV", 14},
    {"NCP", 24},
    {"UH", 1},
    {"UV", 2},
    {"DBZH", 4},
    {"DBZV", 5},
    {"NCPH", 24},
    {"NCPV", 0},
    {"SNRHC", 0},
    {"SNRVC", 0},
    {"RR", 0},
    {"VELH", 9},
    {"VELV", 0},
    {"WIDTHH", 11},
    {"WIDTHV", 0},
    {"SNR", 8},
    {"SQI", 24},
    {"CCORH", 27},
    {"CCORV", 0},
    {"HMC", 0},
    {"cross_correlation_ratio", 14},
    {"differential_phase", 15},
    {"differential_reflectivity", 12},
    {"reflectivity", 4},
    {"spectrum_width", 11},
    {"velocity", 9},
    {"relative_beta", 32},
    {"absolute_beta", 32},
    {"radial_wind_speed_ci", 32},
    {"radial_wind_speed_status", 32},
};

} // namespace tzkcfr2pb
