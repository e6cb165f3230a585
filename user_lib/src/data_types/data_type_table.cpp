// The data-type table: per code its names, units, storage width and
// partner, and the value-range texts of the legends.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "data_types.h"
#include "detail/common_domain.hpp"

namespace {

// Holds one constant row per data code and answers questions about names, units, width and partner
// by indexing it. Lookups by code go through type_of, which puts a placeholder row in place of a
// code outside the table, so callers get printable text instead of a null pointer. Range texts
// come from a separate switch, with the unit-dependent and class-based codes settled afterwards in
// sDataSpanClass12. Most answers point at constant text, but the short name and the range text are
// written to two shared buffers that the next such call overwrites.
struct DataType {
    const char* name6;
    const char* name4;
    const char* name15;
    const char* units;
    const char* alt_units; // with the code's unit flag (13, 37: inches; 32, 60: kft)
    // Width of one stored value, 8 or 16; idata_max_value derives the largest usable count from
    // it.
    std::uint8_t bits;
    // Code of the same quantity in the other width, or -1 if there is none. The links run both
    // ways: row 2 names 9 and row 9 names 2, so a new pair needs both rows edited.
    std::int8_t partner;
};

constexpr int kCodes = DB_LAST_CODE + 1;
// The row's position is its code; the trailing numbers are only comments, so a row put in the
// middle would shift the codes of all rows after it. Short names must stay within four characters,
// because sDataName4 cuts them there.
constexpr DataType kTypes[kCodes] = {
    {"Xhdr", "XH", "Extended Header", "Xhdr", nullptr, 8, -1},      // 0
    {"dBT", "T", "Total Power", "dBZ", nullptr, 8, 8},              // 1
    {"dBZ", "Z", "Reflectivity", "dBZ", nullptr, 8, 9},             // 2
    {"V", "V", "Mean Velocity", "m/s", nullptr, 8, 10},             // 3
    {"W", "W", "Spectrum Width", "m/s", nullptr, 8, 11},            // 4
    {"ZDR", "ZDR", "Diff Refl", "dB", nullptr, 8, 12},              // 5
    {"ORain", "OR", "ORainfall Rate", "???", nullptr, 8, -1},       // 6
    {"dBZc", "Zc", "dBZc", "dBZ", nullptr, 8, 21},                  // 7
    {"dBT2", "T", "Total Power", "dBZ", nullptr, 16, 1},            // 8
    {"dBZ2", "Z", "Reflectivity", "dBZ", nullptr, 16, 2},           // 9
    {"V2", "V", "Mean Velocity", "m/s", nullptr, 16, 3},            // 10
    {"W2", "W", "Spectrum Width", "m/s", nullptr, 16, 4},           // 11
    {"ZDR2", "ZDR", "Diff Refl", "dB", nullptr, 16, 5},             // 12
    {"R", "R", "Rainfall Rate", "mm/h", "in/h", 16, -1},            // 13
    {"Kdp", "Kdp", "Kdp Diff Phase", "deg/km", nullptr, 8, 15},     // 14
    {"Kdp2", "Kdp", "Kdp Diff Phase", "deg/km", nullptr, 16, 14},   // 15
    {"PhiDP", "PDP", "PhiDp Dif Phase", "deg", nullptr, 8, 24},     // 16
    {"Vc", "Vc", "Corr Velocity", "m/s", nullptr, 8, 22},           // 17
    {"SQI", "SQI", "SQI", "", nullptr, 8, 23},                      // 18
    {"RhoHV", "RHV", "RhoHV CorelCoef", "", nullptr, 8, 20},        // 19
    {"RhoHV2", "RHV", "RhoHV CorelCoef", "", nullptr, 16, 19},      // 20
    {"dBZc2", "Zc", "dBZc", "dBZ", nullptr, 16, 7},                 // 21
    {"Vc2", "Vc", "Corr Velocity", "m/s", nullptr, 16, 17},         // 22
    {"SQI2", "SQI", "SQI", "", nullptr, 16, 18},                    // 23
    {"PhiDP2", "PDP", "PhiDp Dif Phase", "deg", nullptr, 16, 16},   // 24
    {"LDRH", "LDH", "LDR Horizontal", "dB", nullptr, 8, 26},        // 25
    {"LDRH2", "LDH", "LDR Horizontal", "dB", nullptr, 16, 25},      // 26
    {"LDRV", "LDV", "LDR Vertical", "dB", nullptr, 8, 28},          // 27
    {"LDRV2", "LDV", "LDR Vertical", "dB", nullptr, 16, 27},        // 28
    {"Flags", "FLG", "Bin Flags", "Bit", nullptr, 8, 30},           // 29
    {"Flags2", "FLG", "Bin Flags", "Bit", nullptr, 16, 29},         // 30
    {"Float", "Flt", "Float32", "???", nullptr, 16, -1},            // 31
    {"Height", "Ht", "Height", "km", "kft", 8, -1},                 // 32
    {"VIL", "Vl", "VIL", "mm", nullptr, 16, -1},                    // 33
    {"Null", "NA", "Not Applicable", "???", nullptr, 8, -1},        // 34
    {"Shear", "Sh", "Wind Shear", "m/s/km", nullptr, 8, -1},        // 35
    {"Diverg", "Div", "Divergence", "10**-4", nullptr, 16, -1},     // 36
    {"Rain", "Lq", "Rain Accum", "mm", "inches", 16, -1},           // 37
    {"User", "Us", "User Data", "", nullptr, 8, 54},                // 38
    {"Other", "Ot", "Other Data", "???", nullptr, 8, -1},           // 39
    {"Deform", "Def", "Deformation", "10**-4", nullptr, 16, -1},    // 40
    {"Vert_V", "VV", "Vert Velocity", "m/s", nullptr, 16, -1},      // 41
    {"Speed", "Spd", "Wind Speed", "m/s", nullptr, 16, -1},         // 42
    {"Direct", "Dir", "Wind Direction", "deg", nullptr, 16, -1},    // 43
    {"Axis", "Ax", "Axis of Dill", "deg", nullptr, 16, -1},         // 44
    {"Time", "Tm", "Time", "min", nullptr, 16, -1},                 // 45
    {"RhoH", "RhH", "Rho Horizontal", "", nullptr, 8, 47},          // 46
    {"RhoH2", "RhH", "Rho Horizontal", "", nullptr, 16, 46},        // 47
    {"RhoV", "RhV", "Rho Vertical", "", nullptr, 8, 49},            // 48
    {"RhoV2", "RhV", "Rho Vertical", "", nullptr, 16, 48},          // 49
    {"PhiH", "PhH", "Phi Horizontal", "deg", nullptr, 8, 51},       // 50
    {"PhiH2", "PhH", "Phi Horizontal", "deg", nullptr, 16, 50},     // 51
    {"PhiV", "PhV", "Phi Vertical", "deg", nullptr, 8, 53},         // 52
    {"PhiV2", "PhV", "Phi Vertical", "deg", nullptr, 16, 52},       // 53
    {"User2", "Us", "User Data", "", nullptr, 16, 38},              // 54
    {"Pelv", "Plv", "Pelvane", "", nullptr, 8, 56},                 // 55
    {"Plv2", "Plv", "Pelvane", "", nullptr, 16, 55},                // 56
    {"ZDRc", "DRc", "ZDRc", "dB", nullptr, 8, 58},                  // 57
    {"ZDRc2", "DRc", "ZDRc", "dB", nullptr, 16, 57},                // 58
    {"Temp", "Tem", "Temperature", "deg C", nullptr, 16, -1},       // 59
    {"VIR", "VIR", "Vert Int Refl", "dBZ-km", "dBZ-kft", 16, -1},   // 60
    {"dBTv", "Tv", "Total V Power", "dBZ", nullptr, 8, 62},         // 61
    {"dBTv2", "Tv", "Total V Power", "dBZ", nullptr, 16, 61},       // 62
    {"dBZv", "Zv", "V Reflectivity", "dBZ", nullptr, 8, 64},        // 63
    {"dBZv2", "Zv", "V Reflectivity", "dBZ", nullptr, 16, 63},      // 64
    {"SNR", "SNR", "S/N Ratio", "dB", nullptr, 8, 66},              // 65
    {"SNR2", "SNR", "S/N Ratio", "dB", nullptr, 16, 65},            // 66
    {"Albedo", "Alb", "Albedo", "%", nullptr, 8, 68},               // 67
    {"Alb2", "Alb", "Albedo", "%", nullptr, 16, 67},                // 68
    {"VILDen", "VlD", "VIL Density", "g/m**3", nullptr, 16, -1},    // 69
    {"Turb", "Tur", "Turbulence", "cmE2/3/s", nullptr, 16, -1},     // 70
    {"dBTe", "Te", "Total HV Power", "dBZ", nullptr, 8, 72},        // 71
    {"dBTe2", "Te", "Total HV Power", "dBZ", nullptr, 16, 71},      // 72
    {"dBZe", "Ze", "HV Reflectivity", "dBZ", nullptr, 8, 74},       // 73
    {"dBZe2", "Ze", "HV Reflectivity", "dBZ", nullptr, 16, 73},     // 74
    {"PMI", "PMI", "PMI", "", nullptr, 8, 76},                      // 75
    {"PMI2", "PMI", "PMI", "", nullptr, 16, 75},                    // 76
    {"LOG", "LOG", "LOG", "dB", nullptr, 8, 78},                    // 77
    {"LOG2", "LOG", "LOG", "dB", nullptr, 16, 77},                  // 78
    {"CSR", "CSR", "CSR", "dB", nullptr, 8, 80},                    // 79
    {"CSR2", "CSR", "CSR", "dB", nullptr, 16, 79},                  // 80
    {"XCOR", "XCOR", "XCOR", "", nullptr, 8, 82},                   // 81
    {"XCOR2", "XCOR", "XCOR", "", nullptr, 16, 81},                 // 82
    {"Ah", "Ah", "Attenuation Zh", "dB/km", nullptr, 8, 84},        // 83
    {"Ah2", "Ah", "Attenuation Zh", "dB/km", nullptr, 16, 83},      // 84
    {"Av", "Av", "Attenuation Zv", "dB/km", nullptr, 8, 86},        // 85
    {"Av2", "Av", "Attenuation Zv", "dB/km", nullptr, 16, 85},      // 86
    {"Azdr", "Azdr", "Attenuation Zdr", "dB/km", nullptr, 8, 88},   // 87
    {"Azdr2", "Azdr", "Attenuation Zdr", "dB/km", nullptr, 16, 87}, // 88
};

// Stands in for codes outside the table. Its width of 8 and partner of -1 also flow into the
// numeric queries, so an unknown code reports 8 bits, no partner and a largest count of 254.
constexpr DataType kUnknown = {"XXXXXX", "XXX", "Unknown data", "???", nullptr, 8, -1};

// The returned reference is to static data, so it stays valid for the whole run.
const DataType& type_of(int code) {
    return code >= 0 && code < kCodes ? kTypes[code] : kUnknown;
}

// Returns the kft flag for codes with no alternative units too, so the answer means something only
// after alt_units has been found non-null, as units_of does.
int alt_units_flag(int code) {
    return code == DB_R || code == DB_RAIN ? DATA_UNITS_INCHES : DATA_UNITS_KFEET;
}

const char* units_of(int code, int unit_flags) {
    const DataType& t = type_of(code);
    // The null test comes first: code 2 has no alternative, so it stays "dBZ" whatever flags are
    // set. The mask then picks out the one flag that concerns this code, so asking for kft does
    // not turn rain into inches.
    if (t.alt_units != nullptr && (unit_flags & alt_units_flag(code)) != 0) return t.alt_units;
    return t.units;
}

// Range texts by code; codes 13, 32, 37 (units) and 55, 56 (class names)
// are decided apart.
constexpr const char* kSpanDbz = "-32 to 96";
constexpr const char* kSpanRho = "0 to 1";
constexpr const char* kSpanPhi = "0 to 180";
constexpr const char* kSpanNone = "???";

const char* span_of(int code) {
    switch (code) {
    case 1:
    case 2:
    case 7:
    case 8:
    case 9:
    case 21:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 71:
    case 72:
    case 73:
    case 74:
    case 77:
    case 78:
    case 79:
    case 80:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
        return kSpanDbz;
    case 3:
    case 10:
        // Velocity and width limits depend on the radar settings, so the text names the limit
        // symbolically instead of giving a number.
        return "+- Vu";
    case 4:
    case 11:
        return "0 to Vu";
    case 5:
    case 12:
    case 57:
    case 58:
        return "-8 to +8";
    case 6:
        return "0 to 25";
    case 14:
    case 15:
        return "-50 to +50";
    case 16:
    case 24:
    case 50:
    case 51:
    case 52:
    case 53:
        return kSpanPhi;
    case 17:
        return "-75 to 75";
    case 18:
    case 19:
    case 20:
    case 23:
    case 46:
    case 47:
    case 48:
    case 49:
    case 75:
    case 76:
    case 81:
    case 82:
        return kSpanRho;
    case 25:
    case 26:
    case 27:
    case 28:
        return "-45 to +5";
    case 29:
        return "0 to 255";
    case 30:
        return "0 to 65535";
    case 33:
    case 69:
    case 70:
        return "0 to 65";
    case 35:
        return "+- 25";
    case 36:
        return "-32 to 32";
    case 38:
        return "1 to 254";
    case 39:
        return "";
    case 40:
        return "0 to 32";
    case 41:
        return "-327 to 327";
    case 45:
        return "0 to 720";
    case 54:
        return "1 to 65534";
    case 59:
        return "-273 to 327";
    case 67:
    case 68:
        return "0 to 100";
    default:
        return kSpanNone;
    }
}

// Room for four characters and the terminator. Each call to sDataName4 rewrites it, so a caller
// that needs two names at once must copy the first, and two threads must not call it together.
char g_name4[5];
// Twelve characters and the terminator, shared by both range functions under the same limits as
// g_name4. A longer range text would be cut.
char g_span[13];

void copy_terminated(char* dst, std::size_t size, const char* text) {
    // strncpy writes no terminator when the text fills the space: "XCOR" takes all four places of
    // g_name4, so the line below has to end the string. The size must be at least 1.
    std::strncpy(dst, text, size - 1);
    dst[size - 1] = '\0';
}

} // namespace

using zarn::user::detail::translate_common;

extern "C" {

const char* sdata_name15(int code) noexcept {
    return type_of(code).name15;
}
const char* sdata_name15_nls(int code) noexcept {
    return translate_common(type_of(code).name15);
}
const char* sdata_name6(int code) noexcept {
    return type_of(code).name6;
}

// Gives both widths of a quantity the same name: code 9 has partner 2 and so yields "dBZ" instead
// of "dBZ2". A 16-bit code without a partner, such as 13, keeps its own name.
const char* sdata_name6_ns(int code) noexcept {
    const DataType& t = type_of(code);
    // The partner test also keeps -1 from being used as an index.
    if (t.bits == 16 && t.partner >= 0) return kTypes[t.partner].name6;
    return t.name6;
}

// Compares the whole name with case, so "dbz" does not match "dBZ". The placeholder's "XXXXXX" is
// not in the searched table and gives -1, like a null name.
int iDataFromName6(const char* name) noexcept {
    if (name == nullptr) return -1;
    for (int code = 0; code < kCodes; ++code) {
        if (std::strcmp(kTypes[code].name6, name) == 0) return code;
    }
    return -1;
}

const char* sDataName4(int code) noexcept {
    copy_terminated(g_name4, sizeof g_name4, type_of(code).name4);
    return g_name4;
}

const char* sdata_units8(int code, int unit_flags) noexcept {
    return units_of(code, unit_flags);
}
const char* sdata_units8_nls(int code, int unit_flags) noexcept {
    return translate_common(units_of(code, unit_flags));
}

// Starts from the fixed text and overrides it for codes whose range depends on units or on the
// classifier. The class_type argument matters only for the two Pelv codes.
const char* sDataSpanClass12(std::uint16_t code, int unit_flags, int class_type) noexcept {
    const char* text = span_of(code);
    switch (code) {
    case DB_R:
        // The inch limits here and for DB_RAIN are rounded: 10000 / 25.4 is about 394, shown as
        // 400, and 100000 / 25.4 is about 3937, shown as 4000.
        text = (unit_flags & DATA_UNITS_INCHES) ? "0 to 400" : "0 to 10000";
        break;
    case DB_HEIGHT:
        // Both texts describe the same span, since 25.3 km / 0.3048 is about 83 kft.
        text = (unit_flags & DATA_UNITS_KFEET) ? "0 to 83" : "0 to 25.3";
        break;
    case DB_RAIN:
        text = (unit_flags & DATA_UNITS_INCHES) ? "0 to 4000" : "0 to 100000";
        break;
    case DB_PELV:
    case DB_PELV2:
        return sClassifierName12(class_type, g_span, sizeof g_span);
    default:
        break;
    }
    copy_terminated(g_span, sizeof g_span, text);
    return g_span;
}

const char* sDataSpan12(int code, int unit_flags) noexcept {
    // Codes that do not fit 16 bits are unknown, not another code's.
    if (code < 0 || code > 0xFFFF) code = kCodes;
    return sDataSpanClass12(static_cast<std::uint16_t>(code), unit_flags, 0);
}

int idata_resolution(int code) noexcept {
    return type_of(code).bits;
}
int idata_alt_type(int code) noexcept {
    return type_of(code).partner;
}

// The all-ones count is left out in both widths: 0xFFFE for 16 bits and 254 for 8. fuser_max_value
// converts this count to get the largest physical value.
std::uint16_t idata_max_value(int code) noexcept {
    if (idata_resolution(code) == 16) return 0xFFFE;
    // Height stops one count earlier than the other 8-bit codes.
    return code == DB_HEIGHT ? 253 : 254;
}

// True for the same two codes whose range text comes from the classifier, so the two places must
// change together.
int is_data_enum(int code) noexcept {
    return code == DB_PELV || code == DB_PELV2 ? 1 : 0;
}

} // extern "C"
