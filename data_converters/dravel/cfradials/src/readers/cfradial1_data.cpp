// CfRadial 1 whole-file reader.
//
// Root group, as read here (shapes are checked against the dimensions):
//   dimensions  sweep, range, time (rays of all sweeps), frequency (optional)
//   sweep_number, sweep_start_ray_index, sweep_end_ray_index (sweep)  int
//   fixed_angle(sweep), range(range), azimuth(time), elevation(time)  float
//   sweep_mode, prt_mode, polarization_mode (sweep, n)  char, optional
//   pulse_width, prt, nyquist_velocity,
//   radar_measured_transmit_power_h/_v (time), frequency(frequency)  optional
//   radar_receiver_bandwidth, radar_antenna_gain_h/_v,
//   radar_beam_width_h/_v  scalars, optional
//   time(time)  double, seconds after the time coverage start
//   moment fields (time, range), see moment_names()
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial1_data.hpp"

#include "cfradial_sweep.hpp"
#include "moment_names.hpp"
#include "nc_read.hpp"
#include "ray_time.hpp"

#include <netcdf>

#include <algorithm>

namespace cfr1 {
namespace {

constexpr const char* kSource = "cfr1data"; // the unit its refusals name: part of their text

std::size_t required_dim(const netCDF::NcGroup& file, const std::string& name) {
    const netCDF::NcDim dim = file.getDim(name, netCDF::NcGroup::Current);
    if (dim.isNull()) cfr2::nc::refuse("Missing \"" + name + "\" dimension", kSource, __LINE__);
    return dim.getSize();
}

netCDF::NcVar required_var(const netCDF::NcGroup& file, const std::string& name) {
    const netCDF::NcVar var = cfr2::nc::var_named(file, name);
    if (var.isNull()) cfr2::nc::refuse("Missing \"" + name + "\" variable", kSource, __LINE__);
    return var;
}

void read_optional_scalar(const netCDF::NcGroup& file, const char* name, double& out) {
    const netCDF::NcVar var = cfr2::nc::var_named(file, name);
    if (!var.isNull() && cfr2::nc::value_count(var, kSource) > 0) out = cfr2::nc::first_double(var, kSource);
}

// Per-sweep texts: each slot of the variable's own last dimension up to its
// first NUL, trailing blanks dropped (files pad them either way).
void read_sweep_texts(const netCDF::NcGroup& file, const char* name, std::size_t sweeps,
                      std::vector<std::string>& out) {
    const netCDF::NcVar var = cfr2::nc::var_named(file, name);
    if (var.isNull()) return;
    for (std::string text : cfr2::nc::read_texts(var, sweeps, kSource)) {
        text.erase(text.find_last_not_of(' ') + 1);
        out.push_back(std::move(text));
    }
}

std::vector<double> widen(const std::vector<float>& values) {
    return std::vector<double>(values.begin(), values.end());
}

void read_float_list(const netCDF::NcVar& var, std::size_t n, std::vector<double>& out) {
    const auto values = widen(cfr2::nc::read_floats(var, {n}, kSource));
    out.insert(out.end(), values.begin(), values.end());
}

void read_optional_list(const netCDF::NcGroup& file, const char* name, std::size_t n,
                        std::vector<double>& out) {
    const netCDF::NcVar var = cfr2::nc::var_named(file, name);
    if (!var.isNull()) read_float_list(var, n, out);
}

void read_int_list(const netCDF::NcGroup& file, const char* name, std::size_t n,
                   std::vector<std::int32_t>& out) {
    const auto values = cfr2::nc::read_ints(required_var(file, name), {n}, kSource);
    out.insert(out.end(), values.begin(), values.end());
}

// Dimensions named "time" and "range", in this order.
bool shaped_time_range(const netCDF::NcVar& var) {
    const auto dims = var.getDims();
    return dims.size() == 2 && dims[0].getName() == "time" && dims[1].getName() == "range";
}

} // namespace

const std::vector<std::string>& data::moment_names() {
    static const std::vector<std::string> first = {
        "UH",
        "UV",
        "DBZH",
        "DBZV",
        "ZDR",
        "RHOHV",
        "PHIDP",
        "KDP",
        "NCPH",
        "NCPV",
        "SNRHC",
        "SNRVC",
        "SNR",
        "RR",
        "VELH",
        "VELV",
        "WIDTHH",
        "WIDTHV",
        "CCORH",
        "CCORV",
        "HMC",
        "reflectivity",
        "velocity",
        "spectrum_width",
        "differential_reflectivity",
        "cross_correlation_ratio",
        "differential_phase",
    };
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out = first;
        for (const auto& [name, raw] : tzkcfr2pb::raw_type_map) {
            (void)raw;
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
        return out;
    }();
    return all;
}

void data::read(const netCDF::NcGroup& file, const boost::posix_time::ptime& reference) {
    read_tables(file, reference);
    const std::size_t rays = azimuths.size();
    const std::size_t gates = ranges.size();
    for (const field& layout : field_layouts)
        fields.emplace(layout.name, field(file, layout.name, rays, gates));
}

void data::read_tables(const netCDF::NcGroup& file, const boost::posix_time::ptime& reference,
                       bool modes_first) {
    const std::size_t sweeps = required_dim(file, "sweep");
    const std::size_t gates = required_dim(file, "range");
    const std::size_t rays = required_dim(file, "time");
    const netCDF::NcDim frequency_dim = file.getDim("frequency", netCDF::NcGroup::Current);
    const std::size_t frequency_count = frequency_dim.isNull() ? 0 : frequency_dim.getSize();

    read_optional_scalar(file, "radar_receiver_bandwidth", receiver_bandwidth);
    read_optional_scalar(file, "radar_antenna_gain_h", antenna_gain_h);
    read_optional_scalar(file, "radar_antenna_gain_v", antenna_gain_v);
    read_optional_scalar(file, "radar_beam_width_h", beam_width_h);
    read_optional_scalar(file, "radar_beam_width_v", beam_width_v);

    read_sweep_texts(file, "sweep_mode", sweeps, sweep_modes);
    // The scan type first: a sweep the converter does not convert is refused
    // as such, whatever the variables after it hold.
    if (modes_first) {
        for (std::size_t i = 0; i < sweeps; ++i) cfr2::cfr1_sweep_mode(sweep_modes, i);
    }
    read_sweep_texts(file, "prt_mode", sweeps, prt_modes);
    read_sweep_texts(file, "polarization_mode", sweeps, polarization_modes);

    read_int_list(file, "sweep_number", sweeps, sweep_numbers);
    read_int_list(file, "sweep_start_ray_index", sweeps, sweep_start_ray_indexes);
    read_int_list(file, "sweep_end_ray_index", sweeps, sweep_end_ray_indexes);

    read_float_list(required_var(file, "fixed_angle"), sweeps, fixed_angles);
    read_float_list(required_var(file, "range"), gates, ranges);
    read_float_list(required_var(file, "azimuth"), rays, azimuths);
    read_float_list(required_var(file, "elevation"), rays, elevations);

    read_optional_list(file, "pulse_width", rays, pulse_widths);
    read_optional_list(file, "prt", rays, prts);
    read_optional_list(file, "nyquist_velocity", rays, nyquist_velocities);
    // Without a "frequency" dimension there are no frequencies to read.
    if (frequency_count > 0) read_optional_list(file, "frequency", frequency_count, frequencies);
    read_optional_list(file, "radar_measured_transmit_power_h", rays, transmit_powers_h);
    read_optional_list(file, "radar_measured_transmit_power_v", rays, transmit_powers_v);

    const std::vector<double> offsets = cfr2::nc::read_doubles(required_var(file, "time"), {rays}, kSource);
    ray_times.reserve(ray_times.size() + offsets.size());
    for (const double offset : offsets) ray_times.push_back(cfr2::detail::ray_time(reference, offset));

    const auto& names = moment_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const netCDF::NcVar var = cfr2::nc::var_named(file, names[i]);
        if (var.isNull()) continue;
        if (ragged(var)) continue; // named by the file reader
        if (i < first_release_names) {
            field_layouts.emplace_back(file, names[i], rays, gates, 0, 0);
            continue;
        }
        // The names read beyond the first release's never lose the file.
        if (!shaped_time_range(var)) continue;
        try {
            field layout(file, names[i], rays, gates, 0, 0);
            if (!layout.unpacked) {
                left_out.emplace_back(names[i], "its type " + layout.type + " is not read as a field");
                continue;
            }
            field_layouts.push_back(std::move(layout));
        } catch (const cfr2::nc::refusal& e) {
            const std::string why = e.what();
            left_out.emplace_back(names[i], why.substr(0, why.find('\n')));
        }
    }
}

bool data::ragged(const netCDF::NcVar& var) {
    const auto dims = var.getDims();
    return dims.size() == 1 && dims[0].getName() == "n_points";
}

} // namespace cfr1
