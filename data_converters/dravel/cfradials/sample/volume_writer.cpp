// The synthetic volume of make_volume.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_writer.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace cfr_sample {

namespace {

// Writes a synthetic radar volume through the netCDF C API. write_volume first defines the
// dimensions, attributes and variables, then leaves define mode and fills in the coordinates, and
// last computes the moments ray by ray. For a gate, scene gives noise-free values from its
// position, hash_noise optionally disturbs them, and pack turns them into scaled shorts. Nothing
// depends on a clock or random state, so equal options give equal field values. Calls to the
// library go through check, which ends the program at the first error.
constexpr double kPi = 3.14159265358979323846;
// Lies just outside the -32767 to 32767 that pack can return, so a packed value can never be
// mistaken for a missing gate.
constexpr short kFill = -32768;

// A stored code stands for code x scale + offset, in units: with a scale of 0.01, 52 dBZ is stored
// as 5200.
struct moment {
    const char* name;
    const char* standard_name;
    const char* units;
    float scale;
    float offset;
};

// Names the converter knows; scales fit each quantity's range into int16.
constexpr moment kMoments[] = {
    {"DBZH", "equivalent_reflectivity_factor", "dBZ", 0.01f, 0.0f},
    {"VELH", "radial_velocity_of_scatterers_away_from_instrument", "m/s", 0.01f, 0.0f},
    {"WIDTHH", "doppler_spectrum_width", "m/s", 0.01f, 0.0f},
    {"ZDR", "log_differential_reflectivity_hv", "dB", 0.01f, 0.0f},
    {"RHOHV", "cross_correlation_ratio_hv", "1", 0.0001f, 0.0f},
    {"PHIDP", "differential_phase_hv", "degrees", 0.01f, 0.0f},
};
// The position in kMoments also selects the entry of kNoise and of the values array in
// write_volume, so a moment must be added or moved in all three places.
constexpr int kMomentCount = sizeof kMoments / sizeof kMoments[0];

// Exits with status 1 instead of returning, so callers can rely on the ids and data of the call
// before having been produced.
void check(int status, const char* what) {
    if (status != NC_NOERR) {
        std::fprintf(stderr, "make_volume: %s: %s\n", what, nc_strerror(status));
        std::exit(1);
    }
}

// The length is passed without the terminating NUL; an empty value gives an attribute of length
// zero.
void text_attr(int nc, int var, const char* name, const std::string& value) {
    check(nc_put_att_text(nc, var, name, value.size(), value.c_str()), name);
}

int define_var(int nc, const char* name, nc_type type, std::vector<int> dims, bool deflate) {
    int id = 0;
    check(nc_def_var(nc, name, type, static_cast<int>(dims.size()), dims.data(), &id), name);
    // Only two-dimensional variables are compressed, with byte shuffling at deflate level 4.
    // Shuffling groups the high and the low bytes of the shorts, which usually compresses better.
    if (deflate && dims.size() == 2) check(nc_def_var_deflate(nc, id, 1, 1, 4), name);
    return id;
}

// One gate of the scene, at ground position (x, y) km east and north of the
// radar and slant range r km.
struct gate_values {
    double dbz, vel, width, zdr, rhohv;
    bool echo;
};

gate_values scene(double x, double y, double r, double elev_deg) {
    const auto cell = [&](double cx, double cy, double size, double peak) {
        // A Gaussian bump: the peak at the centre, and 1/e of it at a distance of size. The 52 dBZ
        // cell is down to about 19 dBZ at 6 km from its centre.
        const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (size * size);
        return peak * std::exp(-d2);
    };
    // Two cells and a band of light rain; the beam rises out of it with range.
    double dbz =
        std::max({cell(18.0, 12.0, 6.0, 52.0), cell(-10.0, 25.0, 9.0, 41.0), cell(5.0, -30.0, 25.0, 26.0)});
    // Takes off 0.2 dB per degree of elevation and 10 km of range: 10 dB at 10 degrees and 50 km.
    dbz -= 0.2 * elev_deg * r / 10.0;
    dbz += 3.0 * std::sin(0.7 * x) * std::cos(0.5 * y);
    gate_values g{};
    // The other members are computed even where echo is false, so the caller must look at echo
    // before using them.
    g.echo = dbz > 2.0;
    g.dbz = dbz;
    // South-westerly wind of 15 m/s, stronger aloft; folded at 16 m/s.
    const double az = std::atan2(x, y);
    // r x sin(elevation) is the height in km, so the wind grows by 0.3 m/s per km.
    const double wind = 15.0 + 0.3 * r * std::sin(elev_deg * kPi / 180.0);
    // A south-westerly wind blows towards 45 degrees, so the velocity is positive, away from the
    // radar, when looking north-east and negative when looking south-west.
    double vel = wind * std::cos(az - 45.0 * kPi / 180.0) * std::cos(elev_deg * kPi / 180.0);
    // Folding shifts by 32, twice the limit: 17 m/s becomes -15. One shift is enough, as the wind
    // stays below 38 m/s within 150 km and 30 degrees of elevation.
    if (vel > 16.0) vel -= 32.0;
    if (vel < -16.0) vel += 32.0;
    g.vel = vel;
    g.width = 1.0 + 0.04 * dbz + 0.3 * std::fabs(std::sin(x * y / 50.0));
    // Crosses zero at 15 dBZ; 45 dBZ gives 1.8 dB.
    g.zdr = std::clamp(0.06 * (dbz - 15.0), -0.5, 4.0);
    // Falls above 40 dBZ and slowly with range: 50 dBZ at 60 km gives 0.995 - 0.015 - 0.004 =
    // 0.976.
    g.rhohv = std::clamp(0.995 - 0.0015 * std::max(0.0, dbz - 40.0) - 0.002 * r / 30.0, 0.7, 1.0);
    return g;
}

// A repeatable value in [-1, 1) for bin (ray, gate) of moment m.
double hash_noise(int ray, int gate, int m) {
    // The value depends only on the three indices, not on the order of calls. The products wrap in
    // unsigned 32-bit arithmetic, which is well defined.
    std::uint32_t h = static_cast<std::uint32_t>(ray) * 0x9E3779B1u ^
                      static_cast<std::uint32_t>(gate) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(m) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // Dividing by 2^31 maps the hash to 0 up to just under 2: a hash of 0 gives -1 and 2^31 gives
    // 0.
    return static_cast<double>(h) / 2147483648.0 - 1.0;
}

// Noise amplitude of each moment, in its own unit.
constexpr double kNoise[] = {1.5, 0.6, 0.3, 0.25, 0.008, 2.0};

short pack(double value, const moment& m) {
    const double v = std::round((value - m.offset) / m.scale);
    // The clamp has to come before the cast, since converting a double outside the range of short
    // is undefined.
    return static_cast<short>(std::clamp(v, -32767.0, 32767.0));
}

} // namespace

void write_volume(const volume_options& opt) {
    const int nrays = opt.sweeps * opt.rays;
    int nc = 0;
    // A mode of 0 selects the classic format. A format not named here falls through to netCDF-4
    // restricted to the classic data model.
    const int mode = opt.format == volume_format::cdf1   ? 0
                     : opt.format == volume_format::cdf2 ? NC_64BIT_OFFSET
                     : opt.format == volume_format::cdf5 ? NC_64BIT_DATA
                                                         : NC_NETCDF4 | NC_CLASSIC_MODEL;
    // NC_CLOBBER replaces an existing file at this path.
    check(nc_create(opt.path.c_str(), NC_CLOBBER | mode, &nc), opt.path.c_str());
    // The classic formats have no compression, and asking for it there would return an error and
    // end the run.
    const bool deflate = opt.format == volume_format::netcdf4;

    int d_time = 0, d_range = 0, d_sweep = 0, d_str = 0, d_freq = 0;
    // With record_time the dimension has length 0 until the first rays are written.
    check(nc_def_dim(nc, "time", opt.record_time ? NC_UNLIMITED : static_cast<size_t>(nrays), &d_time),
          "time");
    check(nc_def_dim(nc, "range", static_cast<size_t>(opt.gates), &d_range), "range");
    check(nc_def_dim(nc, "sweep", static_cast<size_t>(opt.sweeps), &d_sweep), "sweep");
    // Text variables along this dimension need exactly 32 characters per entry, as the library
    // reads that many from the buffer.
    check(nc_def_dim(nc, "string_length", 32, &d_str), "string_length");
    check(nc_def_dim(nc, "frequency", 1, &d_freq), "frequency");

    text_attr(nc, NC_GLOBAL, "Conventions", "CF/Radial instrument_parameters radar_parameters");
    text_attr(nc, NC_GLOBAL, "version", "1.4");
    text_attr(nc, NC_GLOBAL, "title", "Synthetic C-band PPI volume");
    text_attr(nc, NC_GLOBAL, "institution", "Ostrane sample data");
    text_attr(nc, NC_GLOBAL, "references", "");
    text_attr(nc, NC_GLOBAL, "source", "make_volume (synthetic)");
    text_attr(nc, NC_GLOBAL, "history", "written by make_volume");
    text_attr(nc, NC_GLOBAL, "comment", "two convective cells in a south-westerly wind");
    text_attr(nc, NC_GLOBAL, "instrument_name", "OSTRANE-C1");
    text_attr(nc, NC_GLOBAL, "site_name", "Sample Hill");
    text_attr(nc, NC_GLOBAL, "scan_name", "VOL_SAMPLE");

    const int v_tcs = define_var(nc, "time_coverage_start", NC_CHAR, {d_str}, false);
    const int v_tce = define_var(nc, "time_coverage_end", NC_CHAR, {d_str}, false);
    const int v_lat = define_var(nc, "latitude", NC_DOUBLE, {}, false);
    const int v_lon = define_var(nc, "longitude", NC_DOUBLE, {}, false);
    const int v_alt = define_var(nc, "altitude", NC_DOUBLE, {}, false);
    const int v_agl = define_var(nc, "altitude_agl", NC_DOUBLE, {}, false);
    text_attr(nc, v_lat, "units", "degrees_north");
    text_attr(nc, v_lon, "units", "degrees_east");
    text_attr(nc, v_alt, "units", "meters");
    text_attr(nc, v_agl, "units", "meters");
    const int v_snum = define_var(nc, "sweep_number", NC_INT, {d_sweep}, false);
    const int v_smode = define_var(nc, "sweep_mode", NC_CHAR, {d_sweep, d_str}, false);
    const int v_fixed = define_var(nc, "fixed_angle", NC_FLOAT, {d_sweep}, false);
    const int v_sstart = define_var(nc, "sweep_start_ray_index", NC_INT, {d_sweep}, false);
    const int v_send = define_var(nc, "sweep_end_ray_index", NC_INT, {d_sweep}, false);
    text_attr(nc, v_fixed, "units", "degrees");
    const int v_range = define_var(nc, "range", NC_FLOAT, {d_range}, false);
    text_attr(nc, v_range, "units", "meters");
    text_attr(nc, v_range, "standard_name", "projection_range_coordinate");
    const int v_time = define_var(nc, "time", NC_DOUBLE, {d_time}, false);
    // The same start time is built into time_text below; the two must change together.
    text_attr(nc, v_time, "units", "seconds since 2024-05-01T12:00:00Z");
    text_attr(nc, v_time, "standard_name", "time");
    const int v_az = define_var(nc, "azimuth", NC_FLOAT, {d_time}, false);
    const int v_el = define_var(nc, "elevation", NC_FLOAT, {d_time}, false);
    text_attr(nc, v_az, "units", "degrees");
    text_attr(nc, v_el, "units", "degrees");
    const int v_pw = define_var(nc, "pulse_width", NC_FLOAT, {d_time}, false);
    const int v_prt = define_var(nc, "prt", NC_FLOAT, {d_time}, false);
    const int v_nyq = define_var(nc, "nyquist_velocity", NC_FLOAT, {d_time}, false);
    const int v_freq = define_var(nc, "frequency", NC_FLOAT, {d_freq}, false);
    text_attr(nc, v_pw, "units", "seconds");
    text_attr(nc, v_prt, "units", "seconds");
    text_attr(nc, v_nyq, "units", "meters_per_second");
    text_attr(nc, v_freq, "units", "s-1");

    int v_mom[kMomentCount];
    for (int m = 0; m < kMomentCount; ++m) {
        const moment& mo = kMoments[m];
        // With time first and range second, one ray is a contiguous row, which suits the
        // ray-by-ray writing below.
        v_mom[m] = define_var(nc, mo.name, NC_SHORT, {d_time, d_range}, deflate);
        text_attr(nc, v_mom[m], "standard_name", mo.standard_name);
        text_attr(nc, v_mom[m], "units", mo.units);
        // The fill value has the type of the variable, short, as netCDF requires, while scale and
        // offset are floats.
        check(nc_put_att_short(nc, v_mom[m], "_FillValue", NC_SHORT, 1, &kFill), "_FillValue");
        check(nc_put_att_float(nc, v_mom[m], "scale_factor", NC_FLOAT, 1, &mo.scale), "scale");
        check(nc_put_att_float(nc, v_mom[m], "add_offset", NC_FLOAT, 1, &mo.offset), "offset");
        text_attr(nc, v_mom[m], "coordinates", "elevation azimuth range");
    }
    // Definitions end here; the classic model refuses data writes while still in define mode.
    check(nc_enddef(nc), "enddef");

    const double seconds_per_sweep = 24.0;
    // Drops fractions of a second and pads with NULs to the 32 characters of the dimension: 240
    // seconds gives 2024-05-01T12:04:00Z.
    const auto time_text = [](double seconds) {
        char buf[40];
        const int s = static_cast<int>(seconds);
        std::snprintf(buf, sizeof buf, "2024-05-01T12:%02d:%02dZ", s / 60, s % 60);
        std::string t(buf);
        t.resize(32, '\0');
        return t;
    };
    check(nc_put_var_text(nc, v_tcs, time_text(0).c_str()), "time_coverage_start");
    check(nc_put_var_text(nc, v_tce, time_text(seconds_per_sweep * opt.sweeps).c_str()), "time_coverage_end");
    const double lat = 47.3769, lon = 8.5417, alt = 612.0, agl = 35.0;
    check(nc_put_var_double(nc, v_lat, &lat), "latitude");
    check(nc_put_var_double(nc, v_lon, &lon), "longitude");
    check(nc_put_var_double(nc, v_alt, &alt), "altitude");
    check(nc_put_var_double(nc, v_agl, &agl), "altitude_agl");

    static const double kElevations[] = {0.5,  1.5,  2.5,  3.5,  5.0,  6.5,  8.0,
                                         10.0, 12.5, 15.0, 18.0, 22.0, 26.0, 30.0};
    std::vector<int> numbers, starts, ends;
    std::vector<float> fixed;
    std::string modes;
    for (int s = 0; s < opt.sweeps; ++s) {
        numbers.push_back(s);
        starts.push_back(s * opt.rays);
        // Inclusive, so with 360 rays sweep 1 runs from 360 to 719.
        ends.push_back((s + 1) * opt.rays - 1);
        // The table has 14 angles and is used again from the start: sweep 14 is back at 0.5
        // degrees.
        fixed.push_back(static_cast<float>(kElevations[s % 14]));
        std::string mode = "azimuth_surveillance";
        mode.resize(32, '\0');
        modes += mode;
    }
    check(nc_put_var_int(nc, v_snum, numbers.data()), "sweep_number");
    check(nc_put_var_text(nc, v_smode, modes.data()), "sweep_mode");
    check(nc_put_var_float(nc, v_fixed, fixed.data()), "fixed_angle");
    check(nc_put_var_int(nc, v_sstart, starts.data()), "sweep_start_ray_index");
    check(nc_put_var_int(nc, v_send, ends.data()), "sweep_end_ray_index");

    const double gate_m = 150000.0 / opt.gates; // 150 km of range
    std::vector<float> ranges(static_cast<size_t>(opt.gates));
    // Ranges are gate centres: 1000 gates are 150 m long, the first centred at 75 m and the last
    // at 149,925 m.
    for (int g = 0; g < opt.gates; ++g) ranges[g] = static_cast<float>(gate_m * (g + 0.5));
    check(nc_put_var_float(nc, v_range, ranges.data()), "range");

    std::vector<double> times(static_cast<size_t>(nrays));
    // These stay constant over the volume. The Nyquist velocity of 16 m/s must match the folding
    // limit in scene.
    std::vector<float> az(times.size()), el(times.size()), pw(times.size(), 1e-6f),
        prt(times.size(), 1.0f / 1200.0f), nyq(times.size(), 16.0f);
    for (int s = 0; s < opt.sweeps; ++s)
        for (int r = 0; r < opt.rays; ++r) {
            const size_t k = static_cast<size_t>(s * opt.rays + r);
            // Rays are spread evenly over the 24 seconds of a sweep: with 360 rays, ray 180 of
            // sweep 2 is at 48 + 12 = 60 seconds.
            times[k] = s * seconds_per_sweep + r * seconds_per_sweep / opt.rays;
            az[k] = static_cast<float>((r + 0.5) * 360.0 / opt.rays);
            // The elevation wavers by up to 0.01 degrees around the fixed angle, so it is not
            // exactly constant within a sweep.
            el[k] = fixed[s] + 0.01f * static_cast<float>(std::sin(r * 0.1));
        }
    // By start and count: a variable along a record dimension holds no
    // record yet.
    const size_t first = 0, rays = times.size();
    check(nc_put_vara_double(nc, v_time, &first, &rays, times.data()), "time");
    check(nc_put_vara_float(nc, v_az, &first, &rays, az.data()), "azimuth");
    check(nc_put_vara_float(nc, v_el, &first, &rays, el.data()), "elevation");
    check(nc_put_vara_float(nc, v_pw, &first, &rays, pw.data()), "pulse_width");
    check(nc_put_vara_float(nc, v_prt, &first, &rays, prt.data()), "prt");
    check(nc_put_vara_float(nc, v_nyq, &first, &rays, nyq.data()), "nyquist_velocity");
    const float freq = 5.625e9f;
    check(nc_put_var_float(nc, v_freq, &freq), "frequency");

    // Ray by ray, all moments of a ray at once.
    std::vector<std::vector<short>> rows(kMomentCount, std::vector<short>(opt.gates));
    for (int k = 0; k < nrays; ++k) {
        const double a = az[k] * kPi / 180.0;
        // Stays in degrees, as scene expects, while the azimuth above is in radians.
        const double e = el[k];
        double phidp = 10.0;
        for (int g = 0; g < opt.gates; ++g) {
            const double r = ranges[g] / 1000.0;
            const double ground = r * std::cos(e * kPi / 180.0);
            const gate_values v = scene(ground * std::sin(a), ground * std::cos(a), r, e);
            // The phase builds up outwards along the ray and restarts at 10 degrees on the next.
            // Only echo above 35 dBZ adds to it: 45 dBZ gives 0.2 degrees per km, or 0.03 for a
            // 150 m gate.
            phidp += v.echo ? std::max(0.0, (v.dbz - 35.0) * 0.02) * gate_m / 1000.0 : 0.0;
            const double values[] = {v.dbz, v.vel, v.width, v.zdr, v.rhohv, phidp};
            for (int m = 0; m < kMomentCount; ++m) {
                const double noise = opt.noise ? kNoise[m] * hash_noise(k, g, m) : 0.0;
                // The echo test uses the noise-free scene, so noise changes values but not which
                // gates are filled.
                rows[m][g] = v.echo ? pack(values[m] + noise, kMoments[m]) : kFill;
            }
        }
        for (int m = 0; m < kMomentCount; ++m) {
            const size_t start[2] = {static_cast<size_t>(k), 0};
            const size_t count[2] = {1, static_cast<size_t>(opt.gates)};
            check(nc_put_vara_short(nc, v_mom[m], start, count, rows[m].data()), kMoments[m].name);
        }
    }
    // Closing writes out what is still buffered, so a late write error can first show here.
    check(nc_close(nc), "close");
}

} // namespace cfr_sample
