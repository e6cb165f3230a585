// A CfRadial 1 file read whole from its root group: per-sweep tables along
// "sweep", per-ray values along "time" (rays of all sweeps one after the
// other), per-gate ranges along "range", and the moment fields. Sweeps are
// cut from it by cfr2::sweep::read. Refusals raise NcException.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfradial_field.hpp"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace netCDF {
class NcGroup;
class NcVar;
} // namespace netCDF

namespace cfr1 {

class data {
public:
    double antenna_gain_h = 0.0;     // "radar_antenna_gain_h"
    double antenna_gain_v = 0.0;     // "radar_antenna_gain_v"
    double beam_width_h = 0.0;       // "radar_beam_width_h"
    double beam_width_v = 0.0;       // "radar_beam_width_v"
    double receiver_bandwidth = 0.0; // "radar_receiver_bandwidth"

    std::vector<std::int32_t> sweep_numbers;     // per sweep
    std::vector<std::string> sweep_modes;        // per sweep, optional
    std::vector<std::string> prt_modes;          // per sweep, optional
    std::vector<std::string> polarization_modes; // per sweep, optional
    std::vector<double> fixed_angles;            // per sweep, degrees
    std::vector<std::int32_t> sweep_start_ray_indexes;
    std::vector<std::int32_t> sweep_end_ray_indexes;

    std::vector<double> ranges;                      // per gate, metres
    std::vector<double> azimuths;                    // per ray, degrees
    std::vector<double> elevations;                  // per ray, degrees
    std::vector<boost::posix_time::ptime> ray_times; // per ray
    std::vector<double> pulse_widths;                // per ray, optional
    std::vector<double> prts;                        // per ray, optional
    std::vector<double> nyquist_velocities;          // per ray, optional
    std::vector<double> transmit_powers_h;           // per ray, optional
    std::vector<double> transmit_powers_v;           // per ray, optional
    std::vector<double> frequencies;                 // per frequency, optional

    std::map<std::string, field> fields; // moment variables by name
    // The moment variables of the file, in reading order, as fields without
    // rows (read_tables); `unpacked` tells whether values can be read.
    std::vector<field> field_layouts;
    // Moment variables after the first release's names that are not read,
    // each with the reason: the field reader refuses them, or does not read
    // their type. (Those kept in ragged storage are not read either.)
    std::vector<std::pair<std::string, std::string>> left_out;

    // The moment variable names read as fields, in reading order: the 27 of
    // the first release (refused when not shaped (time, range)), then every
    // other name of the field-name table (a field only when shaped so, left
    // out when the field reader refuses it).
    static const std::vector<std::string>& moment_names();
    // How many of moment_names() the first release read.
    static constexpr std::size_t first_release_names = 27;
    // Whether the variable is kept in ragged storage: one dimension, "n_points".
    static bool ragged(const netCDF::NcVar& var);

    // Fills the object from `file`; ray times are offsets from `reference`
    // (a reference that is not a date-time gives ray times that are not
    // either). Checks every shape against the dimensions before reading.
    void read(const netCDF::NcGroup& file, const boost::posix_time::ptime& reference);
    // The same without the values of the fields: `fields` stays empty and
    // `field_layouts` names the fields that read() would read. With
    // `modes_first`, a sweep mode that is not converted is refused as such
    // before anything after the sweep texts is read.
    void read_tables(const netCDF::NcGroup& file, const boost::posix_time::ptime& reference,
                     bool modes_first = false);
};

} // namespace cfr1
