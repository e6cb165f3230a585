// Site map matching: the last section that matches a query on one of its
// names, codes or its position.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "site_map.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "zarn/common/c_numbers.hpp"

namespace tzk {
namespace {

using boost::property_tree::ptree;

const std::string* text_of(const ptree& tree, const std::string& key) {
    const auto it = tree.find(key);
    if (it == tree.not_found()) return nullptr;
    return &it->second.data();
}

// A typed read in the "C" locale: the whole text must convert, blanks
// around the number allowed.
template <class T>
std::optional<T> number_of(const ptree& tree, const std::string& key) {
    const std::string* text = text_of(tree, key);
    return text ? ::zarn::common::read_number<T>(*text) : std::nullopt;
}

bool same_text(const ptree& query, const ptree& section, const std::string& key) {
    const std::string* a = text_of(query, key);
    const std::string* b = text_of(section, key);
    return a != nullptr && b != nullptr && *a == *b;
}

bool same_wmo_code(const ptree& query, const ptree& section) {
    const auto a = number_of<std::int32_t>(query, "wmo_code");
    const auto b = number_of<std::int32_t>(section, "wmo_code");
    return a && b && *a == *b;
}

bool same_position(const ptree& query, const ptree& section) {
    const auto qlat = number_of<float>(query, "latitude");
    const auto qlon = number_of<float>(query, "longitude");
    const auto slat = number_of<float>(section, "latitude");
    const auto slon = number_of<float>(section, "longitude");
    if (!qlat || !qlon || !slat || !slon) return false;
    const float dlat = *qlat - *slat;
    const float dlon = *qlon - *slon;
    return std::fabs(dlat) < 0.01 && std::fabs(dlon) < 0.01;
}

bool matches(const ptree& query, const ptree& section) {
    return same_text(query, section, "zarn_name") || same_text(query, section, "zarn_code") ||
           same_text(query, section, "country_id") || same_wmo_code(query, section) ||
           same_text(query, section, "icao_station") || same_position(query, section);
}

} // namespace

boost::optional<const ptree&> SiteMap::match(const ptree& query) const {
    const ptree* found = nullptr;
    for (const auto& [name, section] : *this) {
        // The last matching section of the file wins.
        if (matches(query, section)) found = &section;
    }
    if (found == nullptr) return boost::none;
    return boost::optional<const ptree&>(*found);
}

} // namespace tzk
