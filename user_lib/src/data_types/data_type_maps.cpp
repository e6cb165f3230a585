// Maps between data-type codes and the outside numberings (task data-mask
// bits, signal-processor data bits, data and display indices), the display
// flags of the codes, and the names of the task scan types.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "data_types.h"

namespace {

// Translates between data codes and several outside numberings by constant tables in which the
// position is the key, so reordering or inserting an entry renumbers everything after it. Bit
// lookups answer -1 for an unknown bit, while the index lookups answer 0. Codes of one quantity
// share an index, so going from code to index and back may end on a different code. Names are
// copied into buffers that the caller owns and must size; no state is kept between calls.
constexpr int kCodes = DB_LAST_CODE + 1;

// Position is the task bit, 0 to 32. Bit 18 yields code 0, a real answer that callers must tell
// apart from the -1 for no entry.
constexpr std::int8_t kTaskBits[] = {2,  7, 1,  3,  17, 4,  5,  57, 14, 16, 19, 18, 25, 46, 50, 27, 48,
                                     52, 0, 38, 55, 63, 61, 65, 73, 71, 75, 77, 79, 81, 83, 85, 87};

// Runs parallel to kDspBits16, both covering bits 0 to 28: bit 0 gives code 2 here and code 9
// there.
constexpr std::int8_t kDspBits8[] = {2,  1,  3,  4,  5,  14, 16, 19, 18, 25, 46, 50, 27, 48, 52,
                                     29, 55, 63, 61, 65, 73, 71, 75, 77, 79, 81, 83, 85, 87};
// Bits 17 to 19 give 66, 64, 62: not the partners (64, 62, 66) of the
// 8-bit row. Kept as the signal processor numbers them.
constexpr std::int8_t kDspBits16[] = {9,  8,  10, 11, 12, 15, 24, 20, 23, 26, 47, 51, 28, 49, 53,
                                      30, 56, 66, 64, 62, 74, 72, 76, 78, 80, 82, 84, 86, 88};

template <std::size_t N>
int lookup_bit(const std::int8_t (&table)[N], int bit) {
    // Only the low byte counts: 256 is read as bit 0, and -1 becomes 255, which lies past the
    // tables and yields -1.
    const int b = bit & 0xFF;
    return b < static_cast<int>(N) ? table[b] : -1;
}

// Data index of each code (index 0 also beyond 88).
constexpr std::int8_t kDataIndex[kCodes] = {
    0,  0,  0,  2,  3,  8,  0,  0,  0,  0,  // 0-9
    2,  3,  8,  1,  9,  9,  11, 2,  15, 12, // 10-19
    12, 0,  2,  15, 11, 14, 14, 14, 14, 0,  // 20-29
    0,  0,  5,  4,  0,  7,  22, 6,  10, 0,  // 30-39
    24, 23, 0,  0,  0,  13, 12, 12, 12, 12, // 40-49
    11, 11, 11, 11, 10, 16, 16, 8,  8,  20, // 50-59
    17, 0,  0,  0,  0,  0,  0,  19, 19, 18, // 60-69
    21, 0,  0,  0,  0,  15, 15, 0,  0,  0,  // 70-79
    0,  12, 12, 25, 25, 25, 25, 26, 26,     // 80-88
};

// Display index of each code (index 0 also beyond 88).
constexpr std::int8_t kGuiIndex[kCodes] = {
    0,  0,  0,  2,  3,  13, 0,  0,  0,  0,  // 0-9
    2,  3,  13, 1,  15, 15, 17, 2,  19, 18, // 10-19
    18, 0,  2,  19, 17, 20, 20, 20, 20, 0,  // 20-29
    0,  0,  6,  4,  0,  8,  11, 7,  16, 0,  // 30-39
    10, 12, 0,  0,  0,  21, 18, 18, 18, 18, // 40-49
    17, 17, 17, 17, 16, 25, 25, 13, 13, 23, // 50-59
    5,  0,  0,  0,  0,  14, 14, 24, 24, 9,  // 60-69
    22, 0,  0,  0,  0,  19, 19, 14, 14, 14, // 70-79
    14, 18, 18, 26, 26, 26, 26, 27, 27,     // 80-88
};

struct IndexEntry {
    const char* name;
    std::int8_t code;
};

// Here the index picks one code to stand for its group: codes 2 and 9 both have index 0, which
// leads back to 9. The display table below picks 2 for the same name.
constexpr IndexEntry kDataIndexNames[] = {
    {"dBZ", 9},     {"R", 13},    {"V", 10},      {"W", 11},      {"VIL", 33},
    {"Height", 32}, {"Rain", 37}, {"Shear", 35},  {"ZDR", 12},    {"Kdp", 15},
    {"User", 54},   {"Phi", 24},  {"Rho", 20},    {"Time", 45},   {"LDR", 26},
    {"Qualit", 18}, {"Pelv", 56}, {"VIR", 60},    {"VILDen", 69}, {"Albedo", 68},
    {"Temper", 59}, {"Turb", 70}, {"Diverg", 36}, {"Vert_V", 41}, {"Deform", 40},
};

constexpr IndexEntry kGuiIndexNames[] = {
    {"dBZ", 2},     {"R", 13},      {"V", 3},      {"W", 4},       {"VIL", 33},    {"VIR", 60},
    {"Height", 32}, {"Rain", 37},   {"Shear", 35}, {"VILDen", 69}, {"Deform", 40}, {"Diverg", 36},
    {"Vert_V", 41}, {"ZDR", 5},     {"SNR", 65},   {"Kdp", 14},    {"User", 38},   {"Phi", 16},
    {"Rho", 19},    {"Qualit", 18}, {"LDR", 25},   {"Time", 45},   {"Turb", 70},   {"Temper", 59},
    {"Albedo", 68}, {"Pelv", 55},   {"Ah", 85},    {"Azdr", 87},
};

template <std::size_t N>
const IndexEntry* entry_of(const IndexEntry (&table)[N], int index) {
    return index >= 0 && index < static_cast<int>(N) ? &table[index] : nullptr;
}

// The longest names have six characters, so buf needs seven bytes. With an index outside the table
// buf is left untouched, so the caller should set it beforehand.
template <std::size_t N>
void copy_name(const IndexEntry (&table)[N], int index, char* buf) {
    const IndexEntry* e = entry_of(table, index);
    if (e == nullptr || buf == nullptr) return;
    // The added 1 copies the terminator as well.
    std::memcpy(buf, e->name, std::strlen(e->name) + 1);
}

struct ScanName {
    const char* name10;
    const char* name4;
};

// Ordered by scan type number, 0 to 7. Entry 0 also serves each type above 7.
constexpr ScanName kScanNames[] = {
    {"None", "????"},     {"PPI Sector", "PPIS"}, {"RHI Sector", "RHI"}, {"Manual", "MAN"},
    {"PPI Full", "PPIF"}, {"File", "FILE"},       {"Exec", "EXEC"},      {"RHI Full", "RHIF"},
};

const ScanName& scan_name(std::uint16_t type) {
    return kScanNames[type <= 7 ? type : 0];
}

bool in_code_range(int code) {
    return code >= 0 && code < kCodes;
}

} // namespace

extern "C" {

int iDataFromTaskIndex(int bit) noexcept {
    return lookup_bit(kTaskBits, bit);
}
int iDataFromDspIndex(int bit) noexcept {
    return lookup_bit(kDspBits8, bit);
}
int iData2FromDspIndex(int bit) noexcept {
    return lookup_bit(kDspBits16, bit);
}

// An unknown code gives 0, which is also the index of dBZ, so the result alone does not show
// whether the code was known.
int index_from_datatype(int code) noexcept {
    return in_code_range(code) ? kDataIndex[code] : 0;
}
int gui_index_from_datatype(int code) noexcept {
    return in_code_range(code) ? kGuiIndex[code] : 0;
}

// An index outside the table gives code 0, itself a valid code.
int idatatype_from_index(int index) noexcept {
    const IndexEntry* e = entry_of(kDataIndexNames, index);
    return e != nullptr ? e->code : 0;
}

int idatatype_from_gui_index(int index) noexcept {
    const IndexEntry* e = entry_of(kGuiIndexNames, index);
    return e != nullptr ? e->code : 0;
}

void sdata_name6_from_index(int index, char* buf) noexcept {
    copy_name(kDataIndexNames, index, buf);
}
void sdata_name6_from_gui_index(int index, char* buf) noexcept {
    copy_name(kGuiIndexNames, index, buf);
}

std::int16_t brtdisp_valid_datatype(int code) noexcept {
    // The mask has one bit per accepted code: 0, 2, 3, 8, 9, 11, 12, 14, 15 and 16. Testing the
    // range first matters, because a shift by a negative count or by the full word width is
    // undefined.
    return code >= 0 && code <= 16 && ((0x1DB0Du >> code) & 1u) != 0 ? 1 : 0;
}

int iflag_from_datatype(int code) noexcept {
    switch (code) {
    case 36:
    case 40:
    case 41:
        return 2;
    case 0:
    case 6:
    case 29:
    case 30:
    case 31:
    case 34:
    case 39:
    case 42:
    case 43:
    case 44:
        return 0;
    default:
        // Codes not listed above give 3, but only inside the table; negative codes and those past
        // the end give 0.
        return in_code_range(code) ? 3 : 0;
    }
}

int iRtFlagFromDatatype(int code) noexcept {
    // The same -1 is returned for some valid codes further down, so it does not prove that a code
    // is out of range.
    if (!in_code_range(code)) return -1;
    if ((code >= 2 && code <= 4) || (code >= 9 && code <= 11)) return 0;
    switch (code) {
    case 1:
    case 7:
    case 8:
    case 17:
    case 18:
    case 21:
    case 22:
    case 23:
    case 65:
    case 66:
    case 77:
    case 78:
    case 79:
    case 80:
        return 1;
    case 0:
    case 6:
    case 13:
    case 54:
    case 59:
    case 60:
    case 67:
    case 68:
    case 69:
    case 70:
        return -1;
    default:
        break;
    }
    // Tested after the switch, so it covers just the codes that no case has claimed. Code 5 passes
    // it and gets 2, as does 46, while 37 gets -1.
    if (code >= 29 && code <= 45) return -1;
    return 2;
}

char* sTaskScanName10_r(std::uint16_t type, char* buf) noexcept {
    if (buf == nullptr) return buf;
    // Writes 11 bytes whatever the name's length: ten characters, as in "PPI Sector", plus a
    // terminator. The copy below leaves out the terminator and relies on this clearing.
    std::memset(buf, 0, 11);
    const char* name = scan_name(type).name10;
    std::memcpy(buf, name, std::strlen(name));
    return buf;
}

char* sTaskScanName4_r(std::uint16_t type, char* buf) noexcept {
    if (buf == nullptr) return buf;
    const char* name = scan_name(type).name4;
    std::memcpy(buf, name, std::strlen(name) + 1);
    return buf;
}

} // extern "C"
