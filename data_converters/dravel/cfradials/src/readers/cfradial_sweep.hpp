// One sweep in memory, the same shape for CfRadial 1 and 2: angles, ranges,
// ray times, the order in which rays are written, and the data fields.
// Also the converter's time texts "%Y-%m-%dT%H:%M:%S%FZ".
// Refusals raise netCDF::exceptions::NcException; string2ptime raises
// std::domain_error.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfradial_field.hpp"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace netCDF {
class NcGroup;
}
namespace cfr1 {
class data;
}

namespace cfr2 {

// Sweep modes, numbered as the sweep types of the volume message.
enum sweep_mode : std::uint32_t {
    mode_ppi = 0,
    mode_rhi = 1,
    mode_dbs = 2, // beam swinging
    mode_fixed = 3,
};

// The modes the converter converts: all but beam swinging.
constexpr bool converted_mode(std::uint32_t mode) noexcept {
    return mode == mode_ppi || mode == mode_rhi || mode == mode_fixed;
}

class sweep {
public:
    // Reference of the azimuths: middle of the ray for ordinary files, end
    // of the ray for files of the lidar maker.
    enum class angle_ref : int { ordinary = 1, lidar = 2 };

    std::string name;                       // CfRadial 1: sweep number; CfRadial 2: group name
    double fixed_angle;                     // degrees; NaN until read
    std::string reserved_text1;             // carried, filled by neither reader
    std::string reserved_text2;             // carried, filled by neither reader
    std::vector<double> frequencies;        // distinct values (CfRadial 1)
    std::vector<double> prts;               // distinct values (CfRadial 1)
    std::vector<double> nyquist_velocities; // distinct values (CfRadial 1)
    std::vector<double> pulse_widths;       // distinct values (CfRadial 1)
    double angular_step = 0.0;              // degrees between rays
    std::uint64_t reserved_u64 = 0;         // carried, set by neither reader
    std::int32_t ray_count = 0;
    std::int32_t gate_count = 0;
    std::uint32_t mode = 0;              // sweep_mode
    boost::posix_time::ptime start_time; // not-a-date-time until read
    boost::posix_time::ptime end_time;
    std::vector<boost::posix_time::ptime> ray_times; // per ray, file order
    std::vector<std::int32_t> ray_order;             // ray indexes in writing order
    std::vector<double> ranges;                      // per gate, metres
    std::vector<double> azimuths;                    // per ray, degrees
    std::vector<double> elevations;                  // per ray, degrees
    std::map<std::string, field> fields;
    std::map<std::string, uint8_flag> flags;

    sweep();

    // Sweep `index` of a CfRadial 1 file read whole. Refuses a sweep whose
    // ray indexes do not satisfy 0 <= start <= end < rays, and a sweep
    // without rays or without ranges.
    void read(const cfr1::data& whole, std::size_t index);
    // The same from the tables of the file only (cfr1::data::read_tables):
    // `fields` gets the file's fields without rows. Returns the index of the
    // sweep's first ray in the file.
    std::size_t read_tables(const cfr1::data& whole, std::size_t index);

    // The sweep group `group_name` of a CfRadial 2 file; `fixed_angle` comes
    // from the root group's "sweep_fixed_angle". Refuses a sweep without
    // rays or without ranges and a variable whose shape does not fit. Of a
    // sweep of a mode that is not converted (beam swinging) only the mode
    // and the sizes of the dimensions that are there are read.
    void read(const netCDF::NcGroup& file, const std::string& group_name, double fixed_angle);
    // The same with fields and flags checked but not read (no rows).
    void read(const netCDF::NcGroup& file, const std::string& group_name, double fixed_angle, no_values_t);

    // Fills ray_order; for a full-circle PPI also folds the azimuths into
    // [0, 360] and starts the order at the ray nearest north. Sets
    // angular_step to the mean step when it is 0 (PPI only).
    void process_angles(angle_ref ref);

private:
    // Everything of the CfRadial 1 read but the fields; returns the first ray.
    std::size_t read_cut(const cfr1::data& whole, std::size_t index);
    void read_group(const netCDF::NcGroup& file, const std::string& group_name, double fixed_angle,
                    bool values);
};

// The mode of sweep `index` of a CfRadial 1 file from the file's sweep mode
// texts; refuses a text that names no mode converted (and a missing text).
std::uint32_t cfr1_sweep_mode(const std::vector<std::string>& texts, std::size_t index);

// The names of the data and flag fields read from a CfRadial 2 sweep group.
const std::vector<std::string>& cfr2_data_field_names();
const std::vector<std::string>& cfr2_flag_field_names();

// Parses a time text ("2020-05-01T00:00:00Z", "2020-05-01T00:00:01.5Z");
// throws std::domain_error "Failed to parse <text> as date-time!".
boost::posix_time::ptime string2ptime(const std::string& text);

// "2020-05-01T12:00:00Z", "2020-05-01T12:00:00.250000Z"; special values as
// "not-a-date-time", "+infinity", "-infinity".
std::string ptime2string(const boost::posix_time::ptime& time);

} // namespace cfr2
