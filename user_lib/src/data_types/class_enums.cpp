// The classifier's enumerated classes inside one stored value (a list of
// six enum_convert placements), their checks, and the display classes that
// merge one or two class types.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "data_types.h"
#include "detail/messages.hpp"

namespace {

using zarn::user::msg::kPelvaneCorrupt;
using zarn::user::msg::kPelvaneMergerInvalid;
using zarn::user::msg::kPelvaneTypeMissing;
// Packs small enumerated fields into one stored word and takes them apart again, each field placed
// by the first_bit and bit_count of its list entry. Values are held by list position:
// find_required_pelvanes turns a merger into positions, and merge_enums_indices reads the values
// there, so unpacking and merging need the same list. merge_enums does both merging steps in one
// call. This marker for an absent class lies beyond every list position.
constexpr std::uint8_t kNotFound = 0xFF;

// The low bit_count bits (all 32 from a count of 32 on).
std::uint32_t low_mask(unsigned bit_count) {
    // Shifting a 32-bit one by 32 or more is undefined, hence the separate case. A count of 3
    // gives 7.
    return bit_count >= 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1u;
}

// The field's bits within a 16-bit word; 0 when they lie above it.
std::uint32_t field_mask(const enum_convert& e) {
    if (e.first_bit >= 16) return 0;
    return (low_mask(e.bit_count) << e.first_bit) & 0xFFFFu;
}

// The whole buffer is cleared and at most len - 1 characters are copied, so the text always ends
// in a zero; a longer name is cut, and a null name leaves an empty string.
void copy_clearing(char* buf, int len, const char* name) {
    if (buf == nullptr || len <= 0) return;
    std::memset(buf, 0, static_cast<std::size_t>(len));
    if (name == nullptr) return;
    std::strncpy(buf, name, static_cast<std::size_t>(len - 1));
}

// The first CLASS_EMPTY entry ends the search, so a class placed behind one is not found.
int find_class(const enum_convert* list, int type) {
    for (int i = 0; i < CLASS_LIST_ENTRIES; ++i) {
        if (list[i].class_type == type) return i;
        if (list[i].class_type == CLASS_EMPTY) break;
    }
    return kNotFound;
}

} // namespace

extern "C" {

char* sClassifierName12(int class_type, char* buf, int len) noexcept {
    const char* name = "Unknown";
    switch (class_type) {
    case CLASS_METEO:
        name = "MeteoClass";
        break;
    case CLASS_PRECIP:
        name = "PrecipClass";
        break;
    case CLASS_CELL:
        name = "CellClass";
        break;
    case CLASS_MELT:
        name = "MeltClass";
        break;
    case CLASS_ALL:
        name = "AllClass";
        break;
    default:
        break;
    }
    copy_clearing(buf, len, name);
    return buf;
}

// A merger outside 0 to 5 gives an empty string, not "Unknown" as for a class type.
char* sClassifierMergerName12(int merger, char* buf, int len) noexcept {
    static constexpr const char* kNames[] = {"Meteo", "Precip", "Cell", "Melt", "Meteo+Precip", "Meteo+Cell"};
    copy_clearing(buf, len, merger >= 0 && merger <= 5 ? kNames[merger] : nullptr);
    return buf;
}

// Fields are cut to their width and joined by or: value 5 in bits 0-2 and value 2 in bits 3-4 give
// 5 | 16 = 21. The result is never 0: an unsupported code, a null pointer or fields that are all
// zero give 1.
std::uint16_t ienums_to_data(const std::uint16_t values[CLASS_LIST_ENTRIES], int code,
                             const enum_convert list[CLASS_LIST_ENTRIES]) noexcept {
    if ((code != DB_PELV && code != DB_PELV2) || values == nullptr || list == nullptr) return 1;
    // A field placed above bit 31 still counts as too large, never as 0.
    std::uint64_t bits = 0;
    bool too_large = false;
    for (int i = 0; i < CLASS_LIST_ENTRIES; ++i) {
        if (list[i].class_type == CLASS_EMPTY) continue;
        const std::uint32_t v = values[i] & low_mask(list[i].bit_count);
        if (v == 0) continue;
        if (list[i].first_bit >= 32) {
            too_large = true;
        } else {
            // The 64-bit shift keeps bits pushed past bit 31, so the limit test below still sees
            // them.
            bits |= static_cast<std::uint64_t>(v) << list[i].first_bit;
        }
    }
    // Larger results go to the limit: with DB_PELV, 300 is returned as 254.
    const std::uint64_t limit = code == DB_PELV ? 254 : 0xFFFE;
    if (too_large || bits > limit) return static_cast<std::uint16_t>(limit);
    return bits == 0 ? 1 : static_cast<std::uint16_t>(bits);
}

// Returns the number of entries before the first CLASS_EMPTY; values from that position on are
// left unwritten.
int data_to_enums(std::uint16_t stored, std::uint16_t values[CLASS_LIST_ENTRIES],
                  const enum_convert list[CLASS_LIST_ENTRIES]) noexcept {
    if (values == nullptr || list == nullptr) return 0;
    int n = 0;
    for (; n < CLASS_LIST_ENTRIES && list[n].class_type != CLASS_EMPTY; ++n) {
        const enum_convert& e = list[n];
        values[n] = e.first_bit >= 16
                        ? 0
                        : static_cast<std::uint16_t>((stored >> e.first_bit) & low_mask(e.bit_count));
    }
    return n;
}

// Checks entries in list order up to the first CLASS_EMPTY and reports the first failure met.
message_code verify_class_list(const enum_convert list[CLASS_LIST_ENTRIES]) noexcept {
    if (list == nullptr || list[0].class_type == CLASS_EMPTY) {
        return iMessageMod_va(kPelvaneCorrupt, 1, "%s", "Empty list");
    }
    std::uint32_t used = 0;
    for (int i = 0; i < CLASS_LIST_ENTRIES && list[i].class_type != CLASS_EMPTY; ++i) {
        const enum_convert& e = list[i];
        if (e.bit_count == 0) return iMessageMod_va(kPelvaneCorrupt, 1, "%s", "Zero length");
        // A field may end exactly at the top of the word: first bit 8 with 8 bits passes, with 9
        // bits it fails.
        if (e.first_bit + e.bit_count > 16) return iMessageMod_va(kPelvaneCorrupt, 1, "%s", "Bits overflow");
        const std::uint32_t mask = field_mask(e);
        // Bits 0-2 (0x07) and bits 2-3 (0x0C) share bit 2, so the second field is refused.
        if ((used & mask) != 0) return iMessageMod_va(kPelvaneCorrupt, 1, "%s", "Duplicate bits");
        used |= mask;
    }
    return MESSAGE_SUCCESS;
}

// A null source, or one whose first entry has no bits, counts as no list and gives a single 8-bit
// CLASS_METEO field at bit 0. The move allows source and destination to overlap.
void enum_convert_copy(enum_convert* dst, const enum_convert* src, int count) noexcept {
    if (dst == nullptr || count <= 0) return;
    if (src != nullptr && src[0].bit_count != 0) {
        std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(enum_convert));
        return;
    }
    dst[0].class_type = CLASS_METEO;
    dst[0].first_bit = 0;
    dst[0].bit_count = 8;
    // Only the class type is set here; the bit fields of these entries keep their former contents.
    for (int i = 1; i < count; ++i) dst[i].class_type = CLASS_EMPTY;
}

// Clears all of out, then fills one position for mergers 0 to 3 and two for 4 and 5. When a class
// is absent, its slot holds kNotFound beside the error code.
message_code find_required_pelvanes(std::uint8_t out[CLASS_LIST_ENTRIES], int merger,
                                    const enum_convert list[CLASS_LIST_ENTRIES]) noexcept {
    if (out != nullptr) std::memset(out, 0, CLASS_LIST_ENTRIES);
    if (merger < 0 || merger > 5) return kPelvaneMergerInvalid;
    if (out == nullptr || list == nullptr) return kPelvaneTypeMissing;
    if (merger <= 3) {
        // For the single mergers the merger number itself serves as the class type.
        out[0] = static_cast<std::uint8_t>(find_class(list, merger));
        return out[0] == kNotFound ? kPelvaneTypeMissing : MESSAGE_SUCCESS;
    }
    out[0] = static_cast<std::uint8_t>(find_class(list, CLASS_METEO));
    out[1] = static_cast<std::uint8_t>(find_class(list, merger == 4 ? CLASS_PRECIP : CLASS_CELL));
    return out[0] == kNotFound || out[1] == kNotFound ? kPelvaneTypeMissing : MESSAGE_SUCCESS;
}

int merge_enums_indices(const std::uint16_t values[CLASS_LIST_ENTRIES], int merger,
                        const std::uint8_t positions[2]) noexcept {
    if (values == nullptr || positions == nullptr) return 0;
    const auto at = [&](int which) -> int {
        const int p = positions[which];
        // A position beyond the list, kNotFound included, reads as value 0 instead of past the
        // array.
        return p < CLASS_LIST_ENTRIES ? values[p] : 0;
    };
    const int m = at(0);
    switch (merger) {
    case 0:
        return m;
    case 1:
        // Values 1 to 7 move to display classes 7 to 13; anything else gives 0.
        return m >= 1 && m <= 7 ? m + 6 : 0;
    case 2:
        return m == 1 ? 14 : (m == 2 ? 15 : 0);
    case 3:
        return m == 1 ? 1 : (m == 2 ? 16 : (m == 3 ? 17 : 0));
    case 4: {
        if (m == 0 || m > 6) return 0;
        const int q = at(1);
        // The second class refines only the first class's values 1 and 2 in this merger; 3 to 6
        // pass unchanged.
        if (m == 1) return q == 1 ? 7 : (q == 2 ? 8 : 1);
        // The offset is that of merger 1, so a second value of 5 gives 11 in both; outside 4 to 7
        // the first class's 2 stands.
        if (m == 2) return q >= 4 && q <= 7 ? q + 6 : 2;
        return m;
    }
    case 5: {
        if (m == 0 || m > 6) return 0;
        if (m == 2) {
            const int q = at(1);
            // The same 14 and 15 as merger 2 gives for values 1 and 2.
            return q == 1 ? 14 : (q == 2 ? 15 : 2);
        }
        return m;
    }
    default:
        return 0;
    }
}

int merge_enums(const std::uint16_t values[CLASS_LIST_ENTRIES], int merger,
                const enum_convert list[CLASS_LIST_ENTRIES]) noexcept {
    // Six entries, though merging reads at most two, because find_required_pelvanes clears the
    // full list length.
    std::uint8_t positions[CLASS_LIST_ENTRIES];
    const message_code status = find_required_pelvanes(positions, merger, list);
    // A failed lookup is signalled and gives 0, which is also the result for values without a
    // display class.
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return 0;
    }
    return merge_enums_indices(values, merger, positions);
}

} // extern "C"
