// The rig's clock, pedestal motion, script and call log.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "rig.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace scantest {

namespace {

double wrap360(double deg) {
    deg = std::fmod(deg, 360.0);
    // fmod keeps the sign of its input, so -10 stays -10 and becomes 350 here.
    return deg < 0 ? deg + 360.0 : deg;
}

std::unique_ptr<Rig>& instance() {
    // Built on first use; reset() later swaps the object inside.
    static std::unique_ptr<Rig> r = std::make_unique<Rig>();
    return r;
}

} // namespace

void Axis::advance(double seconds, double slew, double max_rate) {
    if (mode == kVelocity) {
        const double moved = std::clamp(speed, -max_rate, max_rate) * seconds;
        deg = wraps ? wrap360(deg + moved) : deg + moved;
    } else if (mode == kPosition) {
        // Azimuth goes the short way round.
        double d = target - deg;
        // From 350 to 10 the plain difference is -340; remainder turns it into +20.
        if (wraps) d = std::remainder(d, 360.0);
        const double step = slew * seconds;
        // The last step is cut to the distance left, so the axis lands on its target without
        // overshooting.
        const double moved = std::fabs(d) <= step ? d : std::copysign(step, d);
        deg = wraps ? wrap360(deg + moved) : deg + moved;
    }
}

void Rig::elapse_us(std::int64_t us) {
    usec += us;
    pedestal.advance(static_cast<double>(us) / 1e6);
}

message_code Rig::record(const char* name, std::string args) {
    // Counted before the lookup, so the first call is number 1 and 0 is free for the catch-all
    // script.
    const int n = ++counts_[name];
    calls.push_back(Call{name, std::move(args)});
    auto it = scripted_.find({name, n});
    // A script for this exact call number wins over the catch-all.
    if (it == scripted_.end()) it = scripted_.find({name, 0});
    return it == scripted_.end() ? MESSAGE_SUCCESS : it->second;
}

std::vector<std::string> Rig::trace(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        if (names.empty() || std::find(names.begin(), names.end(), c.name) != names.end())
            out.push_back(c.text());
    }
    return out;
}

int Rig::count(const std::string& name) const {
    // Using find keeps a query from adding an entry.
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}

Rig& rig() {
    return *instance();
}

void reset() {
    // Scripts and counts go too, unlike with forget(), and references from earlier rig() calls
    // become invalid.
    instance() = std::make_unique<Rig>();
}

std::string hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", value);
    return buf;
}

} // namespace scantest
