// The synthetic CfRadial 1.4 PPI volume of make_volume: a C-band radar
// watching two convective cells in a south-westerly wind, with reflectivity,
// velocity, spectrum width, ZDR, RHOHV and PHIDP packed as 16-bit integers.
// The data come from a fixed formula, so every build writes the same values;
// `noise` adds a measurement noise from a hash of the bin (as real moments
// have, and as compression then has to cope with).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>

namespace cfr_sample {

// The file's format: netCDF-4 (classic model, moments deflated), or one of
// the classic formats (CDF-1, CDF-2 with 64-bit offsets, CDF-5).
enum class volume_format { netcdf4, cdf1, cdf2, cdf5 };

// The defaults are the shipped sample's.
struct volume_options {
    int sweeps = 3;
    int rays = 360;
    int gates = 200;
    volume_format format = volume_format::netcdf4;
    bool record_time = false; // time as the record (unlimited) dimension
    bool noise = false;
    std::string path;
};

// Writes the volume; a netCDF error is printed and ends the process with
// status 1.
void write_volume(const volume_options& opt);

} // namespace cfr_sample
