// The code tables of clouds and present weather. Row order matters: a lookup
// by code finds the first row with that code (BKN is 6, not 5).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/report_codes.hpp"

namespace tzk::zarn::obz {

namespace {
// Holds the constant tables that tie each cloud or weather code to an enum value and an English
// description. The METAR parser searches them by code and stores the code in the tree; the report
// classes turn it into the enum value, and the dump goes from the value to the description. Each
// table closes with a row of value 0 and null texts. A real row has the value 0 too, so the value
// alone cannot mark the end.
template <class T>
constexpr MapElement<T> row(std::int32_t value, const char* code, const char* description) {
    return MapElement<T>{static_cast<T>(value), code, description};
}
} // namespace

const MapElement<CloudType> cloud_type_table[] = {
    row<CloudType>(0, "CU", "cumulus"),           row<CloudType>(1, "CB", "cumulonumbus"),
    row<CloudType>(2, "TCU", "towering cumulus"), row<CloudType>(3, "CI", "cirrus"),
    row<CloudType>(0, nullptr, nullptr),
};

// FEW, SCT and BKN stand in several rows, one per okta value. By code the first row counts, so a
// METAR FEW is stored as 1, SCT as 3 and BKN as 6; the later rows serve lookups by value, such as
// 2 or 7. Swapping the BKN rows would change the okta value of every such layer.
const MapElement<CloudCover> cloud_cover_table[] = {
    row<CloudCover>(0, "SKC", "sky is clear"),
    row<CloudCover>(0, "CLR", "clear sky"),
    row<CloudCover>(0, "NSC", "no significant clouds"),
    row<CloudCover>(1, "FEW", "few clouds"),
    row<CloudCover>(2, "FEW", "few clouds"),
    row<CloudCover>(3, "SCT", "scattered clouds"),
    row<CloudCover>(4, "SCT", "scattered clouds"),
    row<CloudCover>(6, "BKN", "broken clouds"),
    row<CloudCover>(5, "BKN", "broken clouds"),
    row<CloudCover>(7, "BKN", "broken clouds"),
    row<CloudCover>(8, "OVC", "overcast sky"),
    row<CloudCover>(9, "VV", "sky is obscured"),
    row<CloudCover>(0, nullptr, nullptr),
};

// weather_group tries this table last and does not strip the match, so text behind a phenomenon
// code goes unread.
const MapElement<WPhenomena> phenomena_table[] = {
    row<WPhenomena>(0, "PO", "dust whirls"),
    row<WPhenomena>(1, "SQ", "squalls"),
    row<WPhenomena>(2, "FC", "funnel cloud/tornado/waterspout"),
    row<WPhenomena>(3, "SS", "sandstorm"),
    row<WPhenomena>(4, "DS", "dust storm"),
    row<WPhenomena>(0, nullptr, nullptr),
};

const MapElement<WObscuration> obscuration_table[] = {
    row<WObscuration>(0, "BR", "mist"),     row<WObscuration>(1, "FG", "fog"),
    row<WObscuration>(2, "FU", "smoke"),    row<WObscuration>(3, "VA", "volcanic ash"),
    row<WObscuration>(4, "DU", "dust"),     row<WObscuration>(5, "SA", "sand"),
    row<WObscuration>(6, "HZ", "haze"),     row<WObscuration>(7, "PY", "spray"),
    row<WObscuration>(0, nullptr, nullptr),
};

const MapElement<WPrecipitation> precipitation_table[] = {
    row<WPrecipitation>(0, "DZ", "drizzle"),      row<WPrecipitation>(1, "RA", "rain"),
    row<WPrecipitation>(2, "SN", "snow"),         row<WPrecipitation>(3, "SG", "snow grains"),
    row<WPrecipitation>(4, "IC", "ice crystals"), row<WPrecipitation>(5, "PL", "ice pellets"),
    row<WPrecipitation>(6, "GR", "hail"),         row<WPrecipitation>(7, "GS", "small hail/snow pellets"),
    row<WPrecipitation>(8, "UP", "unknown"),      row<WPrecipitation>(0, nullptr, nullptr),
};

// The codes of the descriptor, precipitation, obscuration and phenomena tables are all different,
// which lets the parser strip them one after another: TSRA splits into TS and RA. A new code must
// keep that. Of the descriptors, only TS makes a weather group on its own.
const MapElement<WDescriptor> descriptor_table[] = {
    row<WDescriptor>(0, "MI", "shallow"),      row<WDescriptor>(1, "BC", "patches"),
    row<WDescriptor>(2, "PR", "partial"),      row<WDescriptor>(3, "DR", "low drifting"),
    row<WDescriptor>(4, "BL", "blowing"),      row<WDescriptor>(5, "SH", "shower"),
    row<WDescriptor>(6, "TS", "thunderstorm"), row<WDescriptor>(7, "FZ", "freezing"),
    row<WDescriptor>(0, nullptr, nullptr),
};

// The description of VC ends in ", " because the dump writes it straight in
// front of the next weather word.
const MapElement<WIntensity> intensity_table[] = {
    row<WIntensity>(0, nullptr, "moderate"), row<WIntensity>(1, "VC", "in vicinity, "),
    row<WIntensity>(2, "-", "light"),        row<WIntensity>(3, "+", "heavy"),
    row<WIntensity>(0, nullptr, nullptr),
};

} // namespace tzk::zarn::obz
