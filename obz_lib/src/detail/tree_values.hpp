// Typed reads of direct children of a property tree; a value that does not
// convert as a whole counts as absent.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "detail/number_text.hpp"

namespace tzk::zarn::obz::detail {

inline const std::string* text_of(const boost::property_tree::ptree& tree, const std::string& key) {
    auto it = tree.find(key);
    return it == tree.not_found() ? nullptr : &it->second.data();
}

inline std::optional<double> double_of(const boost::property_tree::ptree& tree, const std::string& key) {
    const std::string* text = text_of(tree, key);
    return text ? read_number<double>(*text) : std::nullopt;
}

inline std::optional<std::int32_t> int32_of(const boost::property_tree::ptree& tree, const std::string& key) {
    const std::string* text = text_of(tree, key);
    return text ? read_number<std::int32_t>(*text) : std::nullopt;
}

inline std::optional<std::uint32_t> uint32_of(const boost::property_tree::ptree& tree,
                                              const std::string& key) {
    const std::string* text = text_of(tree, key);
    return text ? read_number<std::uint32_t>(*text) : std::nullopt;
}

} // namespace tzk::zarn::obz::detail

namespace tzk::zarn::obz::detail {

// Writes `value` under the direct child `key`: in place when the key is there,
// appended otherwise (as ptree::put does, without parsing a path).
inline void put_text(boost::property_tree::ptree& tree, const std::string& key, std::string value) {
    auto it = tree.find(key);
    if (it != tree.not_found()) {
        it->second.data() = std::move(value);
    } else {
        tree.push_back({key, boost::property_tree::ptree(std::move(value))});
    }
}

// Appends an empty child `key` and returns it for filling in place.
inline boost::property_tree::ptree& append_child(boost::property_tree::ptree& tree, const std::string& key) {
    return tree.push_back({key, boost::property_tree::ptree()})->second;
}

} // namespace tzk::zarn::obz::detail
