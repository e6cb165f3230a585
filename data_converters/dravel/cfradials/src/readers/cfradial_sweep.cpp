// Sweep readers (CfRadial 1 from the whole-file data, CfRadial 2 from one
// sweep group), the ray order rule and the time texts.
//
// CfRadial 2 sweep group, as read here:
//   dimensions  time (rays), range or gate_index (gates)
//   sweep_mode           string  "ppi" | "volume" | "rhi" | "dbs" |
//                                "doppler_beam_swinging" | "fixed"
//   ray_angle_resolution double  (optional, PPI and RHI)
//   range(gates), azimuth(time), elevation(time)
//   timestamp(time) texts, or time(time) with units "seconds since <time>"
//                   ("seconds since time_reference": string time_reference)
//   data fields (time, gates), flag field radial_wind_speed_status
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_sweep.hpp"

#include "angle_fold.hpp"
#include "cfradial1_data.hpp"
#include "nc_read.hpp"
#include "ray_time.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace cfr2 {
namespace {

// Fills a sweep either by cutting a range of rays out of CfRadial 1 data already in memory or by
// reading one CfRadial 2 group. Both paths settle the mode and load the azimuths before
// process_angles, which depends on them and derives the order for writing rays. The public read
// methods are thin: read_cut serves the two CfRadial 1 forms, read_group the two CfRadial 2 forms,
// and each pair differs in whether field values come along. Fields are added with emplace and
// distinct values are appended, so a sweep object has to be filled once, starting from a new one.
constexpr const char* kSource = "cfr2sweep"; // the unit its refusals name: part of their text

// read_group looks up each of these names in the group and skips those that are absent, so a new
// name here is picked up from files without further changes in this reader.
const std::vector<std::string> kDataFields = {
    "cnr",
    "radial_wind_speed",
    "radial_wind_speed_ci",
    "doppler_spectrum_width",
    "doppler_spectrum_mean_error",
    "relative_beta",
    "absolute_beta",
    "horizontal_wind_speed",
    "vertical_wind_speed",
    "wind_direction",
    "horizontal_wind_speed_ci",
};
const std::vector<std::string> kFlagFields = {"radial_wind_speed_status"};

const std::locale& input_locale() {
    // The locale takes ownership of the facet, so the bare new needs no delete. Being a
    // function-local static, it is built once, on first use.
    static const std::locale loc(std::locale::classic(),
                                 new boost::posix_time::time_input_facet("%Y-%m-%dT%H:%M:%S%FZ"));
    return loc;
}

const std::locale& output_locale() {
    static const std::locale loc(std::locale::classic(),
                                 new boost::posix_time::time_facet("%Y-%m-%dT%H:%M:%S%FZ"));
    return loc;
}

// Appends v unless an equal value is there already (NaN equals nothing).
void add_distinct(std::vector<double>& list, double v) {
    // The comparison is exact, without tolerance, and order of first appearance is kept: 1000,
    // 1200, 1000 gives 1000, 1200.
    for (const double have : list) {
        if (have == v) return;
    }
    list.push_back(v);
}

// Matches the whole text, case included. Beam swinging is accepted here although it is not
// converted, so that read_group can still report the mode and the sizes of such a sweep.
std::uint32_t mode_from_cfr2_text(const std::string& text, const std::string& group) {
    if (text == "ppi" || text == "volume") return mode_ppi;
    if (text == "rhi") return mode_rhi;
    if (text == "dbs" || text == "doppler_beam_swinging") return mode_dbs;
    if (text == "fixed") return mode_fixed;
    nc::refuse("Unknown sweep mode \"" + text + "\" in sweep group \"" + group + "\"", kSource, __LINE__);
}

// Ray and gate counts are kept as 32-bit signed numbers, so a larger dimension is refused before
// the cast could change its value.
std::int32_t checked_count(std::size_t n, const char* what, const std::string& group) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        nc::refuse("Sweep \"" + group + "\" has too many " + what, kSource, __LINE__);
    return static_cast<std::int32_t>(n);
}

// Turns the null variable of a failed lookup into a refusal naming the variable and the group, so
// callers can use the result without a check of their own.
netCDF::NcVar required_var(const netCDF::NcGroup& group, const std::string& name) {
    const netCDF::NcVar var = cfr2::nc::var_named(group, name);
    if (var.isNull())
        nc::refuse("Variable \"" + name + "\" is missing in sweep group \"" + group.getName() + "\"", kSource,
                   __LINE__);
    return var;
}

} // namespace

// Accepts fewer modes than the CfRadial 2 counterpart: fixed and beam swinging texts are refused
// here. An index past the end of the texts falls through to the same refusal, worded as a missing
// variable.
std::uint32_t cfr1_sweep_mode(const std::vector<std::string>& texts, std::size_t index) {
    if (index < texts.size()) {
        const std::string& text = texts[index];
        if (text == "ppi" || text == "azimuth_surveillance" || text == "sector" || text == "manual_ppi")
            return mode_ppi;
        if (text == "rhi" || text == "elevation_surveillance" || text == "manual_rhi") return mode_rhi;
    }
    const std::string what =
        index < texts.size()
            ? "Variable \"sweep_mode\" of sweep " + std::to_string(index) + " holds \"" + texts[index] + "\""
            : std::string("Variable \"sweep_mode\" is missing");
    nc::refuse(what + ": Unknown sweep type, only \"ppi\" and \"rhi\" are supported!", kSource, __LINE__);
}

sweep::sweep() : fixed_angle(std::numeric_limits<double>::quiet_NaN()) {}

// The shared part of the CfRadial 1 reads. It checks the tables before indexing them, then copies
// the sweep's rays, and returns the index of the first ray so that callers can cut field rows at
// the same place.
std::size_t sweep::read_cut(const cfr1::data& whole, std::size_t index) {
    const std::size_t sweeps = whole.sweep_numbers.size();
    if (index >= sweeps || index >= whole.fixed_angles.size() ||
        index >= whole.sweep_start_ray_indexes.size() || index >= whole.sweep_end_ray_indexes.size())
        nc::refuse("Sweep " + std::to_string(index) + " is not in the file's sweep tables", kSource,
                   __LINE__);

    // The ray count is made signed so that it compares correctly with the stored indexes, which
    // may be negative. The end index is inclusive: with 720 rays, 360 to 719 passes and 360 to 720
    // is refused.
    const std::int64_t rays = static_cast<std::int64_t>(whole.azimuths.size());
    const std::int64_t start = whole.sweep_start_ray_indexes[index];
    const std::int64_t end = whole.sweep_end_ray_indexes[index];
    if (!(0 <= start && start <= end && end < rays)) {
        nc::refuse("Sweep " + std::to_string(index) + ": ray indexes " + std::to_string(start) + " to " +
                       std::to_string(end) + " are outside the " + std::to_string(rays) + " rays of the file",
                   kSource, __LINE__);
    }
    if (whole.ranges.empty())
        nc::refuse("Sweep " + std::to_string(index) + " has no ranges", kSource, __LINE__);

    name = std::to_string(whole.sweep_numbers[index]);
    fixed_angle = whole.fixed_angles[index];
    // Both ends belong to the sweep, hence the added one: rays 360 to 719 are 360 rays.
    ray_count = static_cast<std::int32_t>(end - start + 1);
    gate_count = static_cast<std::int32_t>(whole.ranges.size());

    // A file without sweep mode texts has no text for this sweep either.
    mode = cfr1_sweep_mode(whole.sweep_modes, index);

    // These lists come from the whole file, not from this sweep's rays, so sweeps of one file get
    // the same distinct values.
    for (const double v : whole.frequencies) add_distinct(frequencies, v);
    for (const double v : whole.prts) add_distinct(prts, v);
    for (const double v : whole.nyquist_velocities) add_distinct(nyquist_velocities, v);
    for (const double v : whole.pulse_widths) add_distinct(pulse_widths, v);

    // Iterator ranges exclude their end, so the inclusive end index is moved on by one.
    const auto first = static_cast<std::ptrdiff_t>(start);
    const auto last = static_cast<std::ptrdiff_t>(end + 1);
    ranges = whole.ranges;
    azimuths.assign(whole.azimuths.begin() + first, whole.azimuths.begin() + last);
    elevations.assign(whole.elevations.begin() + first, whole.elevations.begin() + last);

    // Needs mode and azimuths, both set above. It may fold the azimuths in place, which touches
    // this sweep's copy and not the file data.
    process_angles(angle_ref::ordinary);

    // The times are cut with indexes checked against the azimuths, so both arrays must be equally
    // long before the slice is taken.
    if (whole.ray_times.size() != whole.azimuths.size())
        nc::refuse("The file has " + std::to_string(whole.ray_times.size()) + " ray times for " +
                       std::to_string(rays) + " rays",
                   kSource, __LINE__);
    ray_times.assign(whole.ray_times.begin() + first, whole.ray_times.begin() + last);
    // The first and last ray in file order give the times, without a search for the extremes as in
    // read_group. The index check guarantees at least one ray, so front and back exist.
    start_time = ray_times.front();
    end_time = ray_times.back();
    return static_cast<std::size_t>(start);
}

void sweep::read(const cfr1::data& whole, std::size_t index) {
    const std::size_t first = read_cut(whole, index);
    for (const auto& [field_name, whole_field] : whole.fields)
        fields.emplace(field_name, field(whole_field, first, static_cast<std::size_t>(ray_count)));
}

std::size_t sweep::read_tables(const cfr1::data& whole, std::size_t index) {
    const std::size_t first = read_cut(whole, index);
    // Copies the layouts, leaving the file's own untouched, so that the caller can supply rows
    // later from the returned first ray.
    for (const cfr1::field& layout : whole.field_layouts) {
        // A field of a type without values has no rows to give this sweep.
        if (!layout.unpacked)
            nc::refuse("Field \"" + layout.name + "\" has 0 rows (its type " + layout.type +
                           " is not read as a field), rays " + std::to_string(first) + " to " +
                           std::to_string(first + static_cast<std::size_t>(ray_count)) +
                           " (exclusive) are outside it",
                       "cfr2field", __LINE__);
        fields.emplace(layout.name, field(cfr1::field(layout)));
    }
    return first;
}

void sweep::read(const netCDF::NcGroup& file, const std::string& group_name, double angle) {
    read_group(file, group_name, angle, true);
}

void sweep::read(const netCDF::NcGroup& file, const std::string& group_name, double angle, no_values_t) {
    read_group(file, group_name, angle, false);
}

const std::vector<std::string>& cfr2_data_field_names() {
    return kDataFields;
}

const std::vector<std::string>& cfr2_flag_field_names() {
    return kFlagFields;
}

void sweep::read_group(const netCDF::NcGroup& file, const std::string& group_name, double angle,
                       bool values) {
    name = group_name;
    fixed_angle = angle;
    const netCDF::NcGroup group = file.getGroup(group_name);
    if (group.isNull()) nc::refuse("Sweep group \"" + group_name + "\" is missing", kSource, __LINE__);

    std::string institution;
    if (const auto att = cfr2::nc::att_named(file, "institution"); !att.isNull())
        institution = nc::att_text(att, kSource);

    // The scan type first: a sweep the converter does not convert is refused
    // as such (by the run), whatever the variables after it hold.
    mode = mode_from_cfr2_text(nc::read_texts(required_var(group, "sweep_mode"), 1, kSource)[0], group_name);
    // Looks in the sweep group itself, so a dimension of the same name in a parent group is not
    // taken instead.
    const netCDF::NcDim time_dim = group.getDim("time", netCDF::NcGroup::Current);
    netCDF::NcDim gate_dim = group.getDim("range", netCDF::NcGroup::Current);
    if (gate_dim.isNull()) gate_dim = group.getDim("gate_index", netCDF::NcGroup::Current);
    // Leaves before angles, times and fields are touched. ray_order stays empty and a missing
    // dimension leaves its count at 0.
    if (mode == mode_dbs) {
        if (!time_dim.isNull()) ray_count = checked_count(time_dim.getSize(), "rays", group_name);
        if (!gate_dim.isNull()) gate_count = checked_count(gate_dim.getSize(), "ranges", group_name);
        return;
    }
    const std::string in_group = "Sweep group \"" + group_name + "\": ";
    if (time_dim.isNull()) nc::refuse(in_group + "The \"time\" dimension is missing!", kSource, __LINE__);
    if (gate_dim.isNull()) nc::refuse(in_group + "The \"range\" dimension is missing!", kSource, __LINE__);
    ray_count = checked_count(time_dim.getSize(), "rays", group_name);
    gate_count = checked_count(gate_dim.getSize(), "ranges", group_name);
    if (ray_count == 0) nc::refuse("Sweep group \"" + group_name + "\" has no rays", kSource, __LINE__);
    if (gate_count == 0) nc::refuse("Sweep group \"" + group_name + "\" has no ranges", kSource, __LINE__);
    const auto rays = static_cast<std::size_t>(ray_count);
    const auto gates = static_cast<std::size_t>(gate_count);

    // Must come before process_angles, which replaces a step of 0 by the measured mean for PPI. An
    // RHI without this variable keeps 0.
    if (mode == mode_ppi || mode == mode_rhi) {
        if (const auto var = cfr2::nc::var_named(group, "ray_angle_resolution"); !var.isNull())
            angular_step = nc::first_double(var, kSource);
    }

    ranges = nc::read_doubles(required_var(group, "range"), {gates}, kSource);
    azimuths = nc::read_doubles(required_var(group, "azimuth"), {rays}, kSource);
    elevations = nc::read_doubles(required_var(group, "elevation"), {rays}, kSource);

    angle_ref ref = angle_ref::ordinary;
    // An absent institution attribute leaves the text empty, so the azimuths are then taken as
    // ordinary.
    if (institution == "Quenvar") {
        ref = angle_ref::lidar;
        if (mode == mode_rhi) {
            // The lidar turns over the zenith: rays pointing away from the
            // fixed angle are given as seen from the other side.
            for (std::size_t i = 0; i < rays; ++i) {
                const double d = detail::fold180(fixed_angle - azimuths[i]);
                // Rays within 10 degrees of the opposite direction are mirrored. With a fixed
                // angle of 10, azimuth 190 and elevation 80 become azimuth 10 and elevation 100,
                // so the elevation runs on past 90 instead of turning back.
                if (std::fabs(d) > 170.0) {
                    azimuths[i] = detail::fold360(azimuths[i] + 180.0);
                    elevations[i] = 180.0 - elevations[i];
                }
            }
        }
    }
    process_angles(ref);

    ray_times.clear();
    // Timestamp texts win over numeric offsets when a group has both.
    if (const auto stamps = cfr2::nc::var_named(group, "timestamp"); !stamps.isNull()) {
        for (const auto& text : nc::read_texts(stamps, rays, kSource))
            ray_times.push_back(string2ptime(text));
    } else {
        const netCDF::NcVar time_var = required_var(group, "time");
        const std::vector<double> offsets = nc::read_doubles(time_var, {rays}, kSource);
        const std::string units = nc::att_text(cfr2::nc::att_named(time_var, "units"), kSource);
        static const std::string kSince = "seconds since ";
        const auto at = units.find(kSince);
        if (at == std::string::npos)
            nc::refuse("Failed to parse \"time\" \"units\" attribute!", kSource, __LINE__);
        // Keeps what follows the prefix: "seconds since 2020-05-01T00:00:00Z" leaves
        // "2020-05-01T00:00:00Z". The literal "time_reference" instead points to a variable
        // holding the time.
        std::string reference_text = units.substr(at + kSince.size());
        if (reference_text == "time_reference")
            reference_text = nc::read_texts(required_var(group, "time_reference"), 1, kSource)[0];
        const boost::posix_time::ptime reference = string2ptime(reference_text);
        for (const double offset : offsets) ray_times.push_back(detail::ray_time(reference, offset));
    }
    // Takes the earliest and latest time, so rays need not be stored in time order. Unset times
    // are skipped, and if no ray has a time both ends stay unset.
    for (const auto& t : ray_times) {
        if (t.is_not_a_date_time()) continue;
        if (start_time.is_not_a_date_time() || t < start_time) start_time = t;
        if (end_time.is_not_a_date_time() || t > end_time) end_time = t;
    }

    for (const std::string& field_name : kDataFields) {
        if (cfr2::nc::var_named(group, field_name).isNull()) continue;
        if (values)
            fields.emplace(field_name, field(group, field_name, rays, gates));
        else
            fields.emplace(field_name, field(group, field_name, rays, gates, no_values));
    }
    for (const std::string& flag_name : kFlagFields) {
        if (cfr2::nc::var_named(group, flag_name).isNull()) continue;
        if (values)
            flags.emplace(flag_name, uint8_flag(group, flag_name, rays, gates));
        else
            flags.emplace(flag_name, uint8_flag(group, flag_name, rays, gates, no_values));
    }
}

void sweep::process_angles(angle_ref ref) {
    const std::size_t n = azimuths.size();
    // Starts with file order, which is what remains for other modes and for a PPI that is not a
    // full circle.
    ray_order.resize(n);
    for (std::size_t i = 0; i < n; ++i) ray_order[i] = static_cast<std::int32_t>(i);
    if (mode != mode_ppi || n == 0) return;

    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double d = azimuths[i] - azimuths[i - 1];
        // Leaves out the jump at north: from 359.5 to 0.5 the difference is -359, which would
        // spoil the mean. The sign is kept, so falling azimuths give a negative mean.
        if (std::fabs(d) < 180.0) {
            sum += d;
            ++count;
        }
    }
    // With a single ray there is no step and the mean is NaN. The comparison for a full circle is
    // then false and file order stays.
    const double mean =
        count > 0 ? sum / static_cast<double>(count) : std::numeric_limits<double>::quiet_NaN();
    if (angular_step == 0.0) angular_step = mean;

    // The covered angle may miss 360 by less than 1.75 steps. At 1 degree per ray, 359 to 361 rays
    // count as a full circle, while 358 are off by 2 and do not.
    const bool full_circle =
        std::fabs(1.75 * mean) > std::fabs(std::fabs(mean) * static_cast<double>(n) - 360.0);
    if (!full_circle) return;

    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        azimuths[i] = detail::fold360(azimuths[i]);
        if (azimuths[i] < azimuths[m]) m = i;
    }
    // Neighbours wrap around the ends of the array, since the smallest azimuth may be the first or
    // last ray of the file.
    const std::size_t next = m + 1 == n ? 0 : m + 1;
    const std::size_t prev = m == 0 ? n - 1 : m - 1;

    // Lidar azimuths mark the end of a ray, so half a step back gives its middle. The signed mean
    // makes this work for both turning directions.
    const double o = ref == angle_ref::lidar ? -0.5 * mean : 0.0;
    const double a_next = std::fabs(detail::fold180(azimuths[next] + o));
    const double a_m = std::fabs(detail::fold180(azimuths[m] + o));
    const double a_prev = std::fabs(detail::fold180(azimuths[prev] + o));

    // The smallest azimuth need not be the nearest to north. With rays at 0.8, 1.8 and so on to
    // 359.8, the smallest is 0.8 off, but the previous ray is 0.2 off and becomes the first.
    std::size_t first = m;
    if (a_m > a_next && a_m < a_prev) {
        first = next;
    } else if (a_m > a_prev && a_next > a_prev) {
        first = prev;
    }

    std::size_t k = first;
    for (std::size_t i = 0; i < n; ++i) {
        ray_order[i] = static_cast<std::int32_t>(k);
        // Walks the file backwards when azimuths fall, so the written order turns with rising
        // azimuth either way. Four falling rays starting at index 1 give 1, 0, 3, 2.
        if (mean > 0.0) {
            k = k + 1 == n ? 0 : k + 1;
        } else {
            k = k == 0 ? n - 1 : k - 1;
        }
    }
}

boost::posix_time::ptime string2ptime(const std::string& text) {
    std::istringstream in(text);
    in.imbue(input_locale());
    // Starting from not-a-date-time lets the check after extraction recognise a text that gave no
    // time.
    boost::posix_time::ptime time(boost::posix_time::not_a_date_time);
    in >> time;
    if (time.is_not_a_date_time()) throw std::domain_error("Failed to parse " + text + " as date-time!");
    return time;
}

std::string ptime2string(const boost::posix_time::ptime& time) {
    std::ostringstream out;
    out.imbue(output_locale());
    out << time;
    return out.str();
}

} // namespace cfr2
