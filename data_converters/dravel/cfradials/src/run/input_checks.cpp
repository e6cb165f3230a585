// What the run checks of its input before it records or writes anything.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "input_checks.hpp"

#include "moment_names.hpp"
#include "volume_assembly.hpp"

#include <qorlog_stream.hpp>

#include <netcdf>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include <sys/stat.h>

namespace tzkcfr2pb {
namespace {

// The fields named in an error line: at most this many, then a count.
constexpr std::size_t kNamedFields = 20;

// Joins at most kNamedFields names with ", " and counts the rest: 23 names give the first 20
// followed by " and 3 more", exactly 20 give no count, and an empty list gives an empty string.
std::string field_list(const std::vector<std::string>& names) {
    std::string out;
    const std::size_t named = std::min(names.size(), kNamedFields);
    for (std::size_t i = 0; i < named; ++i) out += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > named) out += " and " + std::to_string(names.size() - named) + " more";
    return out;
}

// A name can be in the map with the value 0: it is known but gives no moment, so being in the map
// is not enough.
bool becomes_moment(const std::string& name) {
    const auto it = raw_type_map.find(name);
    return it != raw_type_map.end() && it->second != 0;
}

bool has_moment(const cfr2::file& file) {
    for (const cfr2::sweep& sw : file.sweeps) {
        for (const auto& [name, f] : sw.fields)
            if (becomes_moment(name)) return true;
        for (const auto& [name, f] : sw.flags)
            if (becomes_moment(name)) return true;
    }
    return false;
}

// Throws for the first value that is not finite, in the order latitude, longitude, altitude. It
// has to run before convert() turns an altitude that is not normal into 0.0, or a NaN altitude
// would pass as sea level. An altitude of 0 is finite and is accepted.
void check_position(const cfr2::file& file, bool site_table_asked) {
    const std::pair<const char*, double> values[] = {
        {"latitude", file.latitude}, {"longitude", file.longitude}, {"altitude", file.altitude}};
    for (const auto& [name, value] : values) {
        if (std::isfinite(value)) continue;
        std::string line = "No position in " + file.path + ": variable \"" + name +
                           "\" holds no value (NaN, infinite, or its _FillValue or missing_value)";
        if (site_table_asked)
            line += ", and no section of sites_map.conf gives one";
        else
            line += "; the file names its site (\"" + file.site_name + "\"), so sites_map.conf is not asked";
        throw run_error(line);
    }
}

// Needs at least one sweep, which check_convertible makes sure of before the call.
void check_moments(const cfr2::file& file, qorlog_stream& log) {
    if (has_moment(file)) return;
    const cfr2::sweep& first = file.sweeps.front();
    // Only names absent from the map are logged; one mapped to 0 is passed over here although it
    // gives no moment either.
    for (const auto& [name, f] : first.fields)
        if (raw_type_map.count(name) == 0) log_skipped(log, true, name);
    for (const auto& [name, f] : first.flags)
        if (raw_type_map.count(name) == 0) log_skipped(log, false, name);
    std::string line = "No moment to convert in " + file.path + ": ";
    if (file.ragged_storage) {
        line +=
            "its fields are kept in ragged storage (dimension \"n_points\"), which the converter does not "
            "read: " +
            field_list(file.field_variables);
    } else if (file.field_variables.empty()) {
        line += "it holds no (time, range) field";
    } else {
        line += "none of its (time, range) fields is a moment the converter knows: " +
                field_list(file.field_variables);
    }
    throw run_error(line);
}

} // namespace

// A stat that fails on either path gives no refusal, so a missing input is left for open_input to
// report.
std::optional<std::string> same_file_refusal(const std::string& input, const std::string& output) {
    if (output == "-") return std::nullopt;
    struct stat in {};
    struct stat out {};
    if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return std::nullopt;
    // Inode numbers are unique only within one file system, so the device has to match too.
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) return std::nullopt;
    return "The output file " + output + " is the input file " + input + ": nothing is converted";
}

// The reference points into `slot` and is valid until the slot is reset or filled again.
cfr2::file& open_input(std::optional<cfr2::file>& slot, const std::string& input, qorlog_stream& log) {
    try {
        // NcException and bad_alloc also derive from std::exception, so their handlers must come
        // first: run() has its own error line for each, which a run_error would replace.
        return slot.emplace(input, log, cfr2::file::values::on_demand);
    } catch (const netCDF::exceptions::NcException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // Time texts that do not parse, a "scan_id" without a number.
        throw run_error("Failed to read " + input + ": " + e.what());
    }
}

void check_convertible(const cfr2::file& file, bool site_table_asked, qorlog_stream& log) {
    // Must stay first, as front() below and in check_moments is undefined on an empty list.
    if (file.sweeps.empty()) throw run_error("No sweep found in " + file.path);
    // A scan type that is not converted is refused as such by the run.
    if (!cfr2::converted_mode(file.sweeps.front().mode)) return;
    // A file lacking both a position and a moment is refused for its position, before any "Skip"
    // line is logged.
    check_position(file, site_table_asked);
    check_moments(file, log);
}

} // namespace tzkcfr2pb
