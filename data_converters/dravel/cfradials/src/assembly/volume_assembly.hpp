// The assembly of the Volume message from a read CfRadial file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfradial_file.hpp"

#include <ostrane/volmsg/volume.pb.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class qorlog_stream;

namespace tzkcfr2pb {

// Settings of the converter's settings file that the assembly uses.
struct conversion_settings {
    bool realign_rays = false; // "realign_rays" == "yes"
    bool threshold_v_w = true; // "threshold_v_w" == "yes"
    double nyquist_velocity = 30.0;
    bool convert_cnr2snr = false; // "convert_cnr2snr" == "yes"
    double cnr2snr_offset = 0.0;
    double cnr2snr_scale = 1.0;
    bool fill_nan_value = true; // "fill_nan_value" == "true"
};

// Where a single-sweep file stands in its task; -1 and 0 without a match.
struct task_position {
    std::int32_t match_index = -1;
    std::int32_t task_angle_count = -1;
    std::int32_t first_sweep_index = 0;
};

// An error the run reports itself: its text is logged at error level and the
// run ends with status 1 without writing output.
class run_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Logs that a field (or, not `field`, a flag) of the first sweep has no
// moment type: "NetCDF field NAME: Skip".
void log_skipped(qorlog_stream& log, bool field, const std::string& name);

// Sets the Volume's start and end time, radar and name (the file's scan_name).
void fill_volume_header(const cfr2::file& file, tzk::pb::input::Volume& volume);

// Takes each Sweep as soon as it is whole (to write it out): true when it
// is taken, and the volume drops it.
using sweep_taker = std::function<bool(const tzk::pb::input::Sweep&)>;

// Appends one Sweep per sweep of the file, in file order, and hands each to
// `take` (if any) once it is whole. Throws run_error for an unsupported
// sweep mode, a sweep without rays or ranges, or a failed compression;
// std::out_of_range for ray lists shorter than the sector.
void convert_sweeps(const cfr2::file& file, const conversion_settings& settings,
                    const task_position& position, qorlog_stream& log, tzk::pb::input::Volume& volume,
                    const sweep_taker& take = {});

} // namespace tzkcfr2pb
