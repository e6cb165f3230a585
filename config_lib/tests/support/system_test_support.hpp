// What the tests of the system setups share: records of defaults, texts of
// an op, checks and reads through setup_limits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config_lib.h"
#include "config_test_support.hpp"

namespace systemtest {

// A zeroed record with its defaults stored twice (so that the union
// members get theirs too).
template <class T>
T defaults(const char* name, lim_limits_fn limits = setup_limits) {
    T r{};
    EXPECT_EQ(limits(name, &r, LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    EXPECT_EQ(limits(name, &r, LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    return r;
}

inline std::string text_of(const char* name, void* record, int op, lim_limits_fn limits = setup_limits) {
    configtest::StringStream out;
    EXPECT_EQ(limits(name, record, static_cast<std::uint32_t>(op), out.get()), MESSAGE_SUCCESS);
    return out.text();
}

// Runs op (LIM_TEST or LIM_REPAIR): its status and report.
inline std::pair<message_code, std::string> check(const char* name, void* record, int op,
                                                  lim_limits_fn limits = setup_limits) {
    configtest::StringStream out;
    const message_code rc = limits(name, record, static_cast<std::uint32_t>(op), out.get());
    return {rc, out.text()};
}

inline message_code read(const char* name, void* record, const std::string& text, int op = LIM_READ,
                         lim_limits_fn limits = setup_limits) {
    configtest::TextFile f(text);
    return limits(name, record, static_cast<std::uint32_t>(op), f.get());
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

inline int count_with(const std::string& text, const std::string& part) {
    int n = 0;
    for (const auto& l : lines_of(text))
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// The code without its modifier slot.
inline message_code bare(message_code code) {
    return code & ~MESSAGE_SLOT_MASK;
}

} // namespace systemtest
