// The converter's picture of one CfRadial file (major version 1: all
// variables in the root group, indexed by ray; 2 and later: one group per
// sweep). The constructor opens, checks, reads and closes the file; the
// object then holds plain values only. Read with values::on_demand it keeps
// the file open and reads the values of one field of one sweep at a time,
// so that a volume is converted sweep by sweep. Refusals are logged as one error line
// naming the file and raised as netCDF::exceptions::NcException; errors of
// netCDF, of the time texts and of the sweep readers pass through unchanged.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfradial_sweep.hpp"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class qorlog_stream;

namespace netCDF {
class NcGroup;
}

namespace tzk {
class SiteMap;
}

namespace cfr2 {

namespace nc {
class input_file;
}

class file {
public:
    // When the values of the fields are read: all of them by the
    // constructor, or one field of one sweep at a time while the file stays
    // open (the fields of the sweeps then have no rows).
    enum class values { at_once, on_demand };

    // Where a ray's angle lies within the ray.
    enum class angle_ref : int { start = 0, middle = 1, end = 2 };

    std::string path; // of the file read, as given
    std::string conventions;
    std::string convention_version;
    std::int32_t major_version = -1;
    std::int32_t minor_version = -1;
    std::string title;
    std::string institution;
    std::string references;
    std::string source;
    std::string history;
    std::string comment;
    std::string instrument_name;
    std::string scan_id_text;
    std::string scan_file_name;        // blanks replaced by underscores
    std::string site_name = "Unknown"; // also for an empty or all-blank "site_name"
    std::string scan_name = "Unknown";
    std::int32_t scan_id = -999;       // -999: not given
    std::int32_t volume_number = -999; // -999: not given
    bool is_lidar = false;
    angle_ref angle_reference = angle_ref::middle;
    boost::posix_time::ptime time_coverage_start; // not-a-date-time: unset
    boost::posix_time::ptime time_coverage_end;
    double latitude = std::numeric_limits<double>::quiet_NaN();     // degrees north
    double longitude = std::numeric_limits<double>::quiet_NaN();    // degrees east
    double altitude = std::numeric_limits<double>::quiet_NaN();     // m above sea
    double altitude_agl = std::numeric_limits<double>::quiet_NaN(); // m above ground
    std::int32_t sweep_count = -1;
    std::vector<sweep> sweeps; // file order
    // The variables shaped as fields, read or not, each once in name order:
    // (time, range) in the root group (CfRadial 1) or in the sweep groups,
    // there also (time, gate_index); and those kept in ragged storage.
    std::vector<std::string> field_variables;
    // The file keeps fields in ragged storage (one dimension "n_points"),
    // which is not read.
    bool ragged_storage = false;

    // Reads the file at `path`, logging what it finds through `log`.
    file(const std::string& path, qorlog_stream& log, values when = values::at_once);

    // The values of a field (data or flag field) of sweep `index`, read now
    // from the open file (on_demand) or copied from the sweep (at_once).
    field read_field(std::size_t index, const std::string& name) const;
    uint8_flag read_flag(std::size_t index, const std::string& name) const;
    // The values of a data field of sweep `index` a few rows at a time,
    // without keeping them.
    void stream_field(std::size_t index, const std::string& name, const take_values& take) const;
    // A data field of sweep `index` stored as packed 16-bit integers (read
    // on demand from a CfRadial 1 file): its packing; none otherwise.
    std::optional<cfr1::packing> packing_of(std::size_t index, const std::string& name) const;
    // Its stored integers, a few rows at a time (see cfr1::take_packed).
    void stream_packed(std::size_t index, const std::string& name, const cfr1::take_packed& take) const;
    // Closes the file; the copies of this object share it.
    void close() noexcept { input_.reset(); }

    // Completes position, site name and description from the site table;
    // a position value that is not a normal number (zero included) is taken
    // from the matching section, an empty or all-blank "zarn_name" is not.
    // Changes nothing when no section matches.
    void correct_site(const tzk::SiteMap& sites);

private:
    // The constructor's steps, in their order.
    void read_conventions(const netCDF::NcGroup& nc, qorlog_stream& log);
    void read_global_attributes(const netCDF::NcGroup& nc, qorlog_stream& log);
    void read_position(const netCDF::NcGroup& nc, qorlog_stream& log); // instrument, position, time coverage
    // The sweep count and, from version 2 on, the sweep groups and their fixed angles.
    void read_sweep_list(const netCDF::NcGroup& nc, qorlog_stream& log, std::vector<std::string>& group_names,
                         std::vector<double>& group_angles);
    void apply_maker_rules(const netCDF::NcGroup& nc, const std::vector<std::string>& group_names);
    void log_site(qorlog_stream& log) const;
    void read_sweeps(const netCDF::NcGroup& nc, qorlog_stream& log, values when,
                     const std::vector<std::string>& group_names, const std::vector<double>& group_angles);
    void complete_time_coverage(); // from the sweeps when the file gives none
    void log_calibration(const netCDF::NcGroup& nc, qorlog_stream& log) const;

    const netCDF::NcGroup& open_root() const;
    field read_field_from(const netCDF::NcGroup& root, std::size_t index, const std::string& name) const;

    values when_ = values::at_once;
    std::shared_ptr<const nc::input_file> input_; // on_demand: open until close()
    std::vector<std::size_t> first_rays_;         // CfRadial 1: first ray of each sweep
    std::size_t file_rays_ = 0;                   // CfRadial 1: rays of the file
    std::vector<std::string> group_names_;        // CfRadial 2: group of each sweep
};

} // namespace cfr2
