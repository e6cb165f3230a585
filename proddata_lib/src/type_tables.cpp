// The library's own name tables of data types and product types.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/type_rows.hpp"

namespace tzk::zarn {

namespace {
constexpr const char* k8 = "unit8_t"; // the storage names are spelled so in files
constexpr const char* k16 = "unit16_t";
} // namespace

// Each code from 0 to 88 has one row, but the rows are not sorted by code, so they have to be
// searched and cannot be indexed. A name alone does not pick a row either: "Z" is code 2 with 8
// bits and code 9 with 16 bits. The Null row must stay last because data_row returns the last row
// for codes it does not find. If kDataTypeRows is raised without a new row, the array ends in a
// zeroed row with null names, and that row becomes the fallback.
const DataTypeRow dataTypeTable[kDataTypeRows] = {
    {31, 32, "Float", "none", "float"},
    {44, 16, "Axis", "deg", k16},
    {35, 8, "Shear", "m/s/km", k8},
    {40, 16, "Deform", "10**-4", k16},
    {36, 16, "Diverg", "10**-4", k16},
    {37, 16, "Rain", "mm", k16},
    {43, 16, "Direct", "deg", k16},
    {67, 8, "Albedo", "%", k8},
    {68, 16, "Albedo", "%", k16},
    {59, 16, "Temp", "C\u00b0", k16},
    {70, 16, "Turb", "cm^(2/3)/s", k16},
    {54, 16, "User", "", k16},
    {38, 8, "User", "", k8},
    {39, 8, "Other", "", k8},
    {6, 8, "OldR", "?", k8},
    {29, 8, "Flags", "Bit", k8},
    {30, 16, "Flags", "Bit", k16},
    {65, 8, "SNR", "dB", k8},
    {66, 16, "SNR", "dB", k16},
    {77, 8, "LOG", "dB", k8},
    {78, 16, "LOG", "dB", k16},
    {79, 8, "CSR", "dB", k8},
    {80, 16, "CSR", "dB", k16},
    {83, 8, "Ah", "dB/km", k8},
    {84, 16, "Ah", "dB/km", k16},
    {85, 8, "Av", "dB/km", k8},
    {86, 16, "Av", "dB/km", k16},
    {87, 8, "Azdr", "dB/km", k8},
    {88, 16, "Azdr", "dB/km", k16},
    {1, 8, "T", "dBZ", k8},
    {8, 16, "T", "dBZ", k16},
    {61, 8, "Tv", "dBZ", k8},
    {62, 16, "Tv", "dBZ", k16},
    {71, 8, "Te", "dBZ", k8},
    {72, 16, "Te", "dBZ", k16},
    {2, 8, "Z", "dBZ", k8},
    {9, 16, "Z", "dBZ", k16},
    {7, 8, "Zc", "dBZ", k8},
    {21, 16, "Zc", "dBZ", k16},
    {63, 8, "Zv", "dBZ", k8},
    {64, 16, "Zv", "dBZ", k16},
    {73, 8, "Ze", "dBZ", k8},
    {74, 16, "Ze", "dBZ", k16},
    {3, 8, "V", "m/s", k8},
    {10, 16, "V", "m/s", k16},
    {17, 8, "Vc", "m/s", k8},
    {22, 16, "Vc", "m/s", k16},
    {4, 8, "W", "m/s", k8},
    {11, 16, "W", "m/s", k16},
    {5, 8, "ZDR", "dB", k8},
    {12, 16, "ZDR", "dB", k16},
    {57, 8, "ZDRc", "dB", k8},
    {58, 16, "ZDRc", "dB", k16},
    {14, 8, "KDP", "deg/km", k8},
    {15, 16, "KDP", "deg/km", k16},
    {16, 8, "PhiDP", "deg", k8},
    {24, 16, "PhiDP", "deg", k16},
    {50, 8, "PhiH", "deg", k8},
    {51, 16, "PhiH", "deg", k16},
    {52, 8, "PhiV", "deg", k8},
    {53, 16, "PhiV", "deg", k16},
    {19, 8, "RhoHV", "", k8},
    {20, 16, "RhoHV", "", k16},
    {46, 8, "RhoH", "", k8},
    {47, 16, "RhoH", "", k16},
    {48, 8, "RhoV", "", k8},
    {49, 16, "RhoV", "", k16},
    {81, 8, "XCOR", "", k8},
    {82, 16, "XCOR", "", k16},
    {25, 8, "LDRH", "dB", k8},
    {26, 16, "LDRH", "dB", k16},
    {27, 8, "LDRV", "dB", k8},
    {28, 16, "LDRV", "dB", k16},
    {13, 16, "R", "mm/h", k16},
    {18, 8, "SQI", "", k8},
    {23, 16, "SQI", "", k16},
    {75, 8, "PMI", "", k8},
    {76, 16, "PMI", "", k16},
    {45, 16, "Time", "min", k16},
    {32, 8, "Height", "km", "uint8_t"},
    {33, 16, "VIL", "mm", k16},
    {69, 16, "VILDen", "mm/km", k16},
    {60, 16, "VIR", "dBZ km", k16},
    {41, 16, "VertV", "m/s", k16},
    {42, 16, "HorizV", "m/s", k16},
    {55, 8, "Pelv", "", k8},
    {56, 16, "Pelv", "", k16},
    {0, 0, "Xhdr", "???", "none"},
    {34, 0, "Null", "???", "none"},
};

// Codes 1 to 40 stand in ascending order, followed by code 0. Row k thus holds code k + 1, so
// using a code as an index would give the next type. A new type goes before the NONE row, which
// product_row relies on being last, and kProductTypeRows has to grow with it: with too small a
// count the table does not compile.
const ProductTypeRow productTypeTable[kProductTypeRows] = {
    {1, "PPI", 2, true},     {2, "RHI", 3, true},    {3, "CAPPI", 2, true},   {4, "XSECT", 3, true},
    {5, "TOPS", 2, true},    {6, "TRACK", 6, false}, {7, "RAIN1", 2, true},   {8, "RAINN", 2, true},
    {9, "VVP", 8, false},    {10, "VIL", 2, true},   {11, "SHEAR", 2, true},  {12, "WARN", 6, false},
    {13, "CATCH", 6, false}, {14, "RTI", 4, true},   {15, "RAW", 0, false},   {16, "MAX", 2, true},
    {17, "USER", 2, true},   {18, "VUSER", 3, true}, {19, "OTHER", 8, false}, {20, "STAT", 7, false},
    {21, "SLINE", 6, false}, {22, "WIND", 1, false}, {23, "BEAM", 4, true},   {24, "TEXT", 7, false},
    {25, "FCAST", 2, false}, {26, "NDOP", 2, false}, {27, "IMAGE", 4, false}, {28, "COMP", 9, false},
    {29, "TDWR", 6, false},  {30, "GAGE", 5, false}, {31, "DWELL", 2, true},  {32, "SRI", 2, true},
    {33, "BASE", 2, true},   {34, "HMAX", 2, true},  {35, "VAD", 8, false},   {36, "THICK", 2, true},
    {37, "SAT", 2, true},    {38, "LAYER", 2, true}, {39, "OBZ", 5, false},   {40, "MLHGT", 2, true},
    {0, "NONE", 9, false},
};

namespace detail {

// The result refers to the static table, so it stays valid and is there for any code.
const ProductTypeRow& product_row(std::uint16_t code) {
    for (const auto& row : productTypeTable) {
        if (row.code == code) return row;
    }
    // An unknown code such as 41 gives the NONE row, the same one that code 0 finds in the loop. A
    // caller that must tell them apart has to compare row.code with the code it asked for.
    return productTypeTable[kProductTypeRows - 1];
}

const DataTypeRow& data_row(std::uint16_t code) {
    for (const auto& row : dataTypeTable) {
        if (row.code == code) return row;
    }
    // An unknown code such as 89 gives the Null row, whose own code is 34, and not the row of code
    // 0. Its bit count is 0, so callers must not divide by it unchecked.
    return dataTypeTable[kDataTypeRows - 1];
}

} // namespace detail

} // namespace tzk::zarn
