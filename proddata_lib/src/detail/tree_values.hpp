// Typed keys of property trees in the "C" notation whatever the process
// locale is: a value converts only as a whole text (blanks around it
// allowed); doubles are written with 17 significant digits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>

#include "zarn/common/c_numbers.hpp"

namespace tzk::zarn::detail {

using boost::property_tree::ptree;

// The key's number; none when it is absent or does not convert.
template <class T>
std::optional<T> num(const ptree& tree, const std::string& path) {
    const auto child = tree.get_child_optional(path);
    if (!child) return std::nullopt;
    return ::zarn::common::read_number<T>(child->data());
}

// The key's number; ptree_bad_path when absent, ptree_bad_data when it does
// not convert.
template <class T>
T need(const ptree& tree, const std::string& path) {
    const auto child = tree.get_child_optional(path);
    if (!child)
        throw boost::property_tree::ptree_bad_path("No such node (" + path + ")", ptree::path_type(path));
    const auto v = ::zarn::common::read_number<T>(child->data());
    if (!v) {
        throw boost::property_tree::ptree_bad_data(
            std::string("conversion of data to type \"") + typeid(T).name() + "\" failed", child->data());
    }
    return *v;
}

template <class T>
void put_num(ptree& tree, const std::string& path, T value) {
    if constexpr (std::is_floating_point_v<T>) {
        tree.put(path, ::zarn::common::number_text(static_cast<double>(value)));
    } else {
        tree.put(path, std::to_string(value));
    }
}

} // namespace tzk::zarn::detail
