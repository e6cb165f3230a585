// Helpers of the libobz tests beside the shared test support: a fixed
// clock, report text to tokens, the shared data folder.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/info_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "obz/utc_clock.hpp"
#include "zarn/test/support.hpp"

namespace obz_test {

inline boost::posix_time::ptime& fixed_now() {
    static boost::posix_time::ptime now;
    return now;
}

inline boost::posix_time::ptime fixed_clock() {
    return fixed_now();
}

// Installs a clock that stands still at `iso` ("20261210T120000") for the
// life of the object.
class FixedClock {
public:
    explicit FixedClock(const std::string& iso) {
        fixed_now() = boost::posix_time::from_iso_string(iso);
        previous_ = tzk::zarn::obz::set_utc_clock(&fixed_clock);
    }
    ~FixedClock() { tzk::zarn::obz::set_utc_clock(previous_); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    tzk::zarn::obz::UtcClock previous_;
};

inline std::vector<std::string> tokens_of(const std::string& report) {
    std::istringstream in(report);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}

inline std::vector<const boost::property_tree::ptree*> children(const boost::property_tree::ptree& tree,
                                                                const std::string& key) {
    std::vector<const boost::property_tree::ptree*> out;
    for (const auto& [k, child] : tree)
        if (k == key) out.push_back(&child);
    return out;
}

// The shared data folder, or an empty path when it is not there.
inline std::filesystem::path shared_data() {
    return zarn::test::shared_data();
}

} // namespace obz_test

namespace obz_test {

// The tree below the time key as one line: "key=value" pairs and
// "key{...}" children, doubles written with 6 significant digits.
inline std::string flat(const boost::property_tree::ptree& tree, bool top = true) {
    std::ostringstream out;
    bool first = true;
    for (const auto& [key, child] : tree) {
        if (top && (key == "message" || key == "type" || key == "yyyymmddhhmm")) continue;
        if (!first) out << ' ';
        first = false;
        if (!child.empty()) {
            out << key << '{' << flat(child, false) << '}';
            continue;
        }
        const std::string& text = child.data();
        out << key << '=';
        if (text.find_first_of(".e") != std::string::npos &&
            text.find_first_not_of("0123456789.e+-") == std::string::npos)
            out << std::stod(text);
        else
            out << text;
    }
    return out.str();
}

// A tree from INFO text.
inline boost::property_tree::ptree info(const std::string& text) {
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_info(in, tree);
    return tree;
}

} // namespace obz_test
