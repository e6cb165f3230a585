// Test support of the raw-scan library: the build's public header, owners of
// its objects, small builders of scales, masks and configurations, and the
// expectations that differ between librawscan and librawscan_vesk (with
// what each build's build_specifics.hpp gives).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "build_specifics.hpp"
#include "rawscan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace rawscantest {

// The builds' differences as the tests see them.
struct BuildExpectations {
    bool set_compare_checks_count; // cfgset_compare looks at the item counts
    bool scale_has_thresholds;     // rmoment_scale carries filter text and thresholds
    std::size_t scale_size;        // bytes of rmoment_scale
    bool pointing_sweeps;          // sweep configurations of type 4 (sweepconf_new_pointing)
};
constexpr BuildExpectations kBuild =
    kVesk ? BuildExpectations{false, false, 32, false} : BuildExpectations{true, true, 152, true};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class T, void (*Release)(T*) noexcept>
struct Releaser {
    void operator()(T* p) const noexcept { Release(p); }
};
inline void delete_scan(rawscan* s) noexcept {
    rawscan_delete(s);
}
using SetPtr = std::unique_ptr<cfgset, Releaser<cfgset, cfgset_delete>>;
using PositionPtr = std::unique_ptr<rposition, Releaser<rposition, rposition_unref>>;
using RayconfPtr = std::unique_ptr<rayconf, Releaser<rayconf, rayconf_unref>>;
using RayPtr = std::unique_ptr<rray, Releaser<rray, rray_delete>>;
using SweepconfPtr = std::unique_ptr<sweepconf, Releaser<sweepconf, sweepconf_unref>>;
using SweepPtr = std::unique_ptr<rsweep, Releaser<rsweep, rsweep_delete>>;
using ScanPtr = std::unique_ptr<rawscan, Releaser<rawscan, delete_scan>>;

// A caller's value record, released with its buffer.
struct RayData {
    radar_ray_data d{};
    RayData() = default;
    RayData(const RayData&) = delete;
    RayData& operator=(const RayData&) = delete;
    ~RayData() { std::free(d.data); }
    const double* values() const { return static_cast<const double*>(d.data); }
};

// A record that lends the caller's values (not owned).
inline radar_ray_data lend(int type, const void* values, std::uint64_t bins) {
    radar_ray_data d{};
    d.type = type;
    d.data = const_cast<void*>(values);
    d.bins = bins;
    return d;
}

inline rmoment_scale code_scale(int format, double gain, double offset, unsigned nodata, unsigned threshold,
                                unsigned min_code, unsigned max_code) {
    rmoment_scale s;
    std::memset(&s, 0, sizeof s);
    s.bin_format = format;
    s.gain = gain;
    s.offset = offset;
    s.nodata_code = static_cast<std::uint16_t>(nodata);
    s.threshold_code = static_cast<std::uint16_t>(threshold);
    s.min_code = static_cast<std::uint16_t>(min_code);
    s.max_code = static_cast<std::uint16_t>(max_code);
    clear_thresholds(s);
    return s;
}

// The 8-bit scale of the examples: gain 0.5, offset -32, no data 0,
// threshold 1, codes 2 to 255.
inline rmoment_scale scale8() {
    return code_scale(BITS_8, 0.5, -32.0, 0, 1, 2, 255);
}
inline rmoment_scale scale16() {
    return code_scale(BITS_16, 0.01, -327.68, 0, 1, 2, 65535);
}

inline rmoment_range_mask range_mask(std::uint64_t bins, double start = 0.0, double step = 250.0) {
    return rmoment_range_mask{start, step, bins};
}

inline RayconfPtr make_rayconf(double prf = 1000.0) {
    return RayconfPtr(rayconf_new(32, 1, prf, 5.6246e9, 13.325, 149.89625, 1e-6, 70.0, -40.0, 0.011));
}

// A configuration with one moment of the given scale and bins.
inline RayconfPtr rayconf_with(const rmoment_scale& scale, std::uint64_t bins, unsigned type = 4) {
    RayconfPtr conf = make_rayconf();
    const rmoment_range_mask mask = range_mask(bins);
    rayconf_add_moment(conf.get(), type, &mask, &scale);
    return conf;
}

inline timeval tv(long sec, long usec = 0) {
    timeval t{};
    t.tv_sec = sec;
    t.tv_usec = usec;
    return t;
}

// What a dump function writes.
template <class Dump>
std::string captured(Dump&& dump) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    dump(f);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

// The library's assertion message for a condition, as a death-test pattern.
inline std::string assertion(const std::string& condition) {
    std::string re;
    for (char ch : condition) {
        if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) re += '\\';
        re += ch;
    }
    return "librawscan(_vesk)?: [a-z_]+\\.cpp:[0-9]+: [a-z_0-9]+: Assertion `" + re + "' failed";
}

} // namespace rawscantest
