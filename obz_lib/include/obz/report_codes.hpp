// Code tables of clouds and present weather as they stand in METAR and SYNOP
// reports, and their lookup by the group letters.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "obz_export.h"

namespace tzk::zarn::obz {

// Cloud genus of a cloud layer.
enum class CloudType : std::int32_t { cumulus = 0, cumulonimbus = 1, towering_cumulus = 2, cirrus = 3 };

// Cloud amount in oktas; 9 is an obscured sky. Values in between are valid too.
enum class CloudCover : std::int32_t {
    clear = 0,
    few = 1,
    scattered = 3,
    broken = 6,
    overcast = 8,
    obscured = 9
};

enum class WPhenomena : std::int32_t {
    dust_whirls = 0,
    squalls = 1,
    funnel_cloud = 2,
    sandstorm = 3,
    dust_storm = 4
};

enum class WObscuration : std::int32_t {
    mist = 0,
    fog = 1,
    smoke = 2,
    volcanic_ash = 3,
    dust = 4,
    sand = 5,
    haze = 6,
    spray = 7
};

enum class WPrecipitation : std::int32_t {
    drizzle = 0,
    rain = 1,
    snow = 2,
    snow_grains = 3,
    ice_crystals = 4,
    ice_pellets = 5,
    hail = 6,
    small_hail = 7,
    unknown = 8
};

enum class WDescriptor : std::int32_t {
    shallow = 0,
    patches = 1,
    partial = 2,
    low_drifting = 3,
    blowing = 4,
    shower = 5,
    thunderstorm = 6,
    freezing = 7
};

// A weather group without an intensity prefix is moderate.
enum class WIntensity : std::int32_t { moderate = 0, in_vicinity = 1, light = 2, heavy = 3 };

// One row of a code table. `code` is null for a value that has no letters in
// reports; a row with value 0 and neither text ends the table.
template <class T>
struct MapElement {
    T value;
    const char* code;
    const char* description;
};

extern OBZ_API const MapElement<CloudType> cloud_type_table[];
extern OBZ_API const MapElement<CloudCover> cloud_cover_table[];
extern OBZ_API const MapElement<WPhenomena> phenomena_table[];
extern OBZ_API const MapElement<WObscuration> obscuration_table[];
extern OBZ_API const MapElement<WPrecipitation> precipitation_table[];
extern OBZ_API const MapElement<WDescriptor> descriptor_table[];
extern OBZ_API const MapElement<WIntensity> intensity_table[];

// The table of an enumeration: code_table<CloudCover>() is cloud_cover_table.
template <class T>
const MapElement<T>* code_table() noexcept;
template <>
inline const MapElement<CloudType>* code_table<CloudType>() noexcept {
    return cloud_type_table;
}
template <>
inline const MapElement<CloudCover>* code_table<CloudCover>() noexcept {
    return cloud_cover_table;
}
template <>
inline const MapElement<WPhenomena>* code_table<WPhenomena>() noexcept {
    return phenomena_table;
}
template <>
inline const MapElement<WObscuration>* code_table<WObscuration>() noexcept {
    return obscuration_table;
}
template <>
inline const MapElement<WPrecipitation>* code_table<WPrecipitation>() noexcept {
    return precipitation_table;
}
template <>
inline const MapElement<WDescriptor>* code_table<WDescriptor>() noexcept {
    return descriptor_table;
}
template <>
inline const MapElement<WIntensity>* code_table<WIntensity>() noexcept {
    return intensity_table;
}

template <class T>
constexpr bool is_table_end(const MapElement<T>& row) noexcept {
    return static_cast<std::int32_t>(row.value) == 0 && row.code == nullptr && row.description == nullptr;
}

// The first row whose code is a prefix of `text`, or null. Rows without a
// code are passed over:
//   "FEW015" in cloud_cover_table -> FEW, 1     "+SHRA" in intensity_table -> "+"
//   "SHRA"   in intensity_table   -> null       "T" in cloud_type_table   -> null
template <class T>
const MapElement<T>* get_element(const MapElement<T>* table, std::string_view text) noexcept {
    for (const MapElement<T>* row = table; !is_table_end(*row); ++row) {
        const char* code = row->code;
        if (code == nullptr) continue;
        // Codes are two or three letters: compare in place rather than
        // measuring each one first.
        std::size_t i = 0;
        while (code[i] != '\0' && i < text.size() && code[i] == text[i]) ++i;
        if (code[i] == '\0') return row;
    }
    return nullptr;
}

// The first row whose code equals `text` exactly, or null.
template <class T>
const MapElement<T>* find_exact(const MapElement<T>* table, std::string_view text) noexcept {
    for (const MapElement<T>* row = table; !is_table_end(*row); ++row) {
        if (row->code != nullptr && text == row->code) return row;
    }
    return nullptr;
}

// The first row holding `value` (with or without a code), or null.
template <class T>
const MapElement<T>* find_value(const MapElement<T>* table, T value) noexcept {
    for (const MapElement<T>* row = table; !is_table_end(*row); ++row) {
        if (row->value == value) return row;
    }
    return nullptr;
}

} // namespace tzk::zarn::obz
