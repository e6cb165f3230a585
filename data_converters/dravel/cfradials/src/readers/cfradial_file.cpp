// CfRadial file reader: conventions and version, global attributes, site
// position, time coverage and sweeps; and the site correction from the site
// table.
//
// Root group, as read here:
//   :Conventions   must contain "Cf/Radial" ("CF/Radial" accepted with a
//                  warning); :version, else the number after the name
//   :title :institution :references :source :history :comment
//   :instrument_name :site_name :scan_name :scan_file_name :scan_id
//   :volume_number
//   instrument_type (text), latitude, longitude, altitude (required),
//   altitude_agl, time_coverage_start/_end (texts)
//   dimension sweep; version 2 and later: sweep_group_name (strings) and
//   sweep_fixed_angle (sweep), one group per sweep
//   group radar_calibration: radar_constant_h/_v, xmit_power_h (logged only)
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_file.hpp"

#include "cfradial1_data.hpp"
#include "nc_read.hpp"
#include "zarn/common/c_numbers.hpp"

#include <qorlog_stream.hpp>
#include <site_map.hpp>

#include <netcdf>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace cfr2 {
namespace {

constexpr const char* kSource = "cfr2file"; // the unit its refusals name: part of their text
const std::string kConventionsAtt = "Conventions";
// The two spellings looked for in this exact case before the looser search. The first passes
// silently, the second with a warning.
const std::string kExpectedForm = "Cf/Radial";
const std::string kAcceptedForm = "CF/Radial";
constexpr const char* kSubConventionsAtt = "Sub_conventions";

// The first "CF/Radial" or "CF-Radial" in any case: its position (npos when
// there is none) and length.
std::pair<std::size_t, std::size_t> find_cfradial_name(const std::string& text) {
    // The '?' stands for one character, '/' or '-'; the rest is compared in lower case. So
    // "CF/Radial" and "cf-radial" match, and "CF Radial" does not.
    constexpr std::string_view kName = "cf?radial";
    // The bound is written as a sum because text.size() - kName.size() would wrap around for a
    // text shorter than the nine characters of the name. As it stands, such a text skips the loop
    // and gives npos.
    for (std::size_t at = 0; at + kName.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t k = 0; k < kName.size() && same; ++k) {
            // The cast through unsigned char is needed: std::tolower is undefined for negative
            // values, which a non-ASCII byte gives where char is signed.
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + k])));
            same = kName[k] == '?' ? (c == '/' || c == '-') : c == kName[k];
        }
        if (same) return {at, kName.size()};
    }
    return {std::string::npos, 0};
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Logs the error line, naming the file, then raises the refusal.
[[noreturn]] void refuse(qorlog_stream& log, const std::string& path, const std::string& line,
                         const std::string& text, int source_line) {
    // Logged and flushed before the throw, so the line is out even if the exception ends the run.
    // The source line is passed in by the caller, since __LINE__ taken here would name this helper
    // for every refusal.
    log.error() << path << ": " << line << std::endl;
    nc::refuse(text, kSource, source_line);
}

// A plain range test, independent of the locale. It also guards leading_number, whose
// std::from_chars would accept a minus sign.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The leading decimal number of a piece that begins with a digit; -1 when
// it does not fit.
std::int32_t leading_number(const std::string& piece) {
    std::int32_t value = -1;
    // Conversion stops at the first character that is no digit and still succeeds, so "4-rc" gives
    // 4. A number too large, such as "99999999999", reports an error, and the function returns -1.
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    (void)ptr;
    return ec == std::errc() ? value : -1;
}

// The leading decimal integer of a text: white space and a sign allowed
// before it, anything after it ignored ("  17 deg" gives 17).
std::int32_t leading_integer(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // Two positions are kept: i stays on the sign, if there is one, and is looked at again after
    // the digits are read, while digits moves past it.
    std::size_t digits = i;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    // A digit must follow the sign directly: "-" alone and "+ 5" are refused here, as are an empty
    // text and "scan 5".
    if (digits >= text.size() || !is_digit(text[digits]))
        throw std::invalid_argument("scan_id " + quoted(text) + " holds no number");
    std::int64_t value = 0;
    for (std::size_t k = digits; k < text.size() && is_digit(text[k]); ++k) {
        value = value * 10 + (text[k] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
        // it is at most 2147483648 when the next digit multiplies it by ten. The extra 1 lets in
        // the magnitude of the smallest 32-bit integer, whose sign is not applied yet.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            throw std::out_of_range("scan_id " + quoted(text) + " is out of range");
    }
    // "-2147483648" becomes negative here and fits. "2147483648" without the minus came through
    // the loop too, and the next check refuses it.
    if (text[i] == '-') value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("scan_id " + quoted(text) + " is out of range");
    return static_cast<std::int32_t>(value);
}

std::vector<std::string> split(const std::string& text, const std::string& separators) {
    // Starting with one empty piece means the result is never empty, so callers may use pieces[0]
    // and front() unchecked. Neighbouring separators give empty pieces: "1." split at "." gives
    // "1" and "", which is why read_conventions tests a piece before looking at its first
    // character.
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (separators.find(c) != std::string::npos) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

// Only the space character is stripped; a tab stays. A text of nothing but blanks gives an empty
// text, so test the result before calling front() on it.
std::string strip_blanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void blanks_to_underscores(std::string& text) {
    for (char& c : text) {
        if (c == ' ') c = '_';
    }
}

// netCDF stores text either as a character array or as strings, and both count. The scan_id
// readers use this to choose between parsing digits and reading a number.
bool is_text(const netCDF::NcAtt& att) {
    const auto type = att.getType().getTypeClass();
    return type == netCDF::NcType::nc_CHAR || type == netCDF::NcType::nc_STRING;
}

// Reads a numeric attribute as an integer. Text and empty attributes are refused rather than given
// a default, so a present but unusable attribute ends the reading of the file.
std::int32_t att_int(const netCDF::NcAtt& att) {
    if (is_text(att) || att.getAttLength() == 0)
        nc::refuse("Attribute " + quoted(att.getName()) + " holds no number", kSource, __LINE__);
    // The buffer holds the whole attribute although just the first value is returned, because
    // getValues writes every element.
    std::vector<int> values(att.getAttLength());
    att.getValues(values.data());
    return values[0];
}

// An absent attribute leaves out as it was, so the defaults of the members survive: scan_name
// stays "Unknown" and title stays empty.
void read_text_att(const netCDF::NcGroup& group, const char* name, std::string& out) {
    const auto att = cfr2::nc::att_named(group, name);
    if (!att.isNull()) out = nc::att_text(att, kSource);
}

// A time coverage variable: a string, or characters up to the first NUL.
// An empty character slot or another type leaves the time unset.
boost::posix_time::ptime read_coverage(const netCDF::NcVar& var) {
    const auto type = var.getType().getTypeClass();
    const auto dims = nc::shape(var);
    if (type == netCDF::NcType::nc_STRING) {
        // A scalar variable has no dimensions but still holds one string, hence the 1.
        const std::size_t n = dims.empty() ? 1 : dims[0];
        if (dims.size() > 1 || n == 0)
            nc::refuse("Variable " + quoted(var.getName()) + " has shape " + nc::shape_text(dims) +
                           ", expected one string",
                       kSource, __LINE__);
        return string2ptime(nc::read_texts(var, n, kSource)[0]);
    }
    if (type == netCDF::NcType::nc_CHAR) {
        // Tested before reading, so an empty slot leaves the time unset instead of handing an
        // empty read to the time parser.
        if (nc::value_count(var, kSource) == 0) return boost::posix_time::ptime();
        return string2ptime(nc::read_texts(var, 1, kSource)[0]);
    }
    // Unset is not final: complete_time_coverage later takes the time from the sweeps, if they
    // have one.
    return boost::posix_time::ptime();
}

// A calibration value logged as an integer; 0 when it has none.
std::int64_t calibration_int(const netCDF::NcGroup& group, const char* name) {
    const netCDF::NcVar var = cfr2::nc::var_named(group, name);
    if (var.isNull() || nc::value_count(var, kSource) == 0) return 0;
    const double v = nc::first_double(var, kSource);
    // NaN fails both comparisons and gives 0. The bounds lie just inside the 64-bit range, which
    // ends near 9.223e18, because converting a double beyond that range is undefined. The fraction
    // is cut off: 57.9 is logged as 57.
    return (v > -9.2e18 && v < 9.2e18) ? static_cast<std::int64_t>(v) : 0;
}

// A number of a site section in the "C" locale, the whole text converting.
std::optional<double> section_double(const boost::property_tree::ptree& section, const std::string& key) {
    // find looks at the direct children of the section by their exact key and marks a miss with
    // not_found(), which is not the same as end().
    const auto it = section.find(key);
    if (it == section.not_found()) return std::nullopt;
    return zarn::common::read_number<double>(it->second.data());
}

const std::string kRaggedReason =
    "it is kept in ragged storage (dimension \"n_points\"), which the converter does not read";

// Relies on the order of netCDF's type numbers: the numeric types run from NC_BYTE to NC_UINT64
// with NC_CHAR among them, so that one is taken out by name. Strings and user-defined types have
// higher numbers.
bool is_number_att(const netCDF::NcAtt& att) {
    const auto type = att.getType().getTypeClass();
    return type >= netCDF::NcType::nc_BYTE && type <= netCDF::NcType::nc_UINT64 &&
           type != netCDF::NcType::nc_CHAR;
}

// A site value: the variable's first value, absent (NaN) when it is the
// variable's _FillValue or one of its missing_value numbers.
double site_value(const netCDF::NcVar& var) {
    const double value = nc::first_double(var, kSource);
    for (const char* name : {"_FillValue", "missing_value"}) {
        const auto att = nc::find_att(var, name);
        // Text attributes are passed over because netCDF does not convert text to numbers and
        // would raise an error, and an empty attribute has no mark to compare.
        if (!att || !is_number_att(*att) || att->getAttLength() == 0) continue;
        // missing_value may hold several numbers; the buffer takes them all and a match with one
        // of them is enough.
        std::vector<double> marks(att->getAttLength());
        att->getValues(marks.data());
        // The comparison is exact. A latitude of -9999 with _FillValue -9999 becomes NaN, which
        // correct_site treats as not set and may fill from the site table.
        if (std::find(marks.begin(), marks.end(), value) != marks.end())
            return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
}

// Variables of shape (time, gates) in the group, in name order.
std::vector<std::string> field_shaped(const netCDF::NcGroup& group,
                                      std::initializer_list<const char*> gate_dims) {
    std::vector<std::string> out;
    // getVars returns a map ordered by name, which gives the name order of the result.
    for (const auto& [name, var] : group.getVars()) {
        const auto dims = var.getDims();
        // The order of the dimensions counts: (time, range) passes, (range, time) does not.
        if (dims.size() != 2 || dims[0].getName() != "time") continue;
        const std::string gates = dims[1].getName();
        if (std::none_of(gate_dims.begin(), gate_dims.end(), [&](const char* g) { return gates == g; }))
            continue;
        out.push_back(name);
    }
    return out;
}

// Those of `fields` that are not among the names the reader takes.
std::vector<std::string> unread_fields(const std::vector<std::string>& fields,
                                       const std::vector<std::string>& read) {
    std::vector<std::string> out;
    // Keeps the order of fields, so the warnings come out in name order too.
    for (const std::string& name : fields)
        if (std::find(read.begin(), read.end(), name) == read.end()) out.push_back(name);
    return out;
}

void warn_left_out(qorlog_stream& log, const std::string& name, const std::string& why) {
    log.warn() << "NetCDF field " << name << " is not converted: " << why << std::endl;
}

void warn_unread(qorlog_stream& log, const std::string& name) {
    warn_left_out(log, name, "no moment type is known for its name");
}

// Normal: finite, not zero, not subnormal.
bool is_set(double value) {
    // This one test turns down NaN, infinities, zero and subnormal numbers. correct_site therefore
    // has to test for zero separately where zero is still wanted.
    return std::isnormal(value);
}

} // namespace

// The steps depend on their order. The version decides how sweeps are listed and read, the
// coverage start goes into the version 1 tables, and apply_maker_rules needs the institution,
// scan_id, sweep count and group names. log_site comes after it to show the final scan_id, and
// complete_time_coverage needs the sweeps. An exception in a step leaves no object behind.
file::file(const std::string& file_path, qorlog_stream& log, values when) : path(file_path) {
    constexpr std::size_t kReadBuffer = std::size_t{256} << 10;
    // Held by a local pointer while the steps run, so that nc stays valid. In at_once mode no
    // member takes a share, and the file is let go when the constructor ends, by return or by
    // exception.
    const auto input = std::make_shared<const nc::input_file>(path, kReadBuffer);
    const netCDF::NcGroup& nc = input->root();

    read_conventions(nc, log);
    read_global_attributes(nc, log);
    read_position(nc, log);
    std::vector<std::string> group_names;
    std::vector<double> group_angles;
    read_sweep_list(nc, log, group_names, group_angles);
    apply_maker_rules(nc, group_names);
    log_site(log);
    read_sweeps(nc, log, when, group_names, group_angles);
    // Moved only now, since read_sweeps still uses the names. Later reads on demand find the group
    // of a sweep here; for version 1 the list is empty.
    group_names_ = std::move(group_names);
    complete_time_coverage();
    log_calibration(nc, log);

    when_ = when;
    // Copies of the object share this pointer, so close() on one copy releases just its own share.
    if (when == values::on_demand) input_ = input;
}

// The convention and its version.
void file::read_conventions(const netCDF::NcGroup& nc, qorlog_stream& log) {
    const auto conventions_att = cfr2::nc::att_named(nc, kConventionsAtt);
    if (conventions_att.isNull()) {
        refuse(log, path, quoted(kConventionsAtt) + " attribute is missing!",
               "Missing " + quoted(kConventionsAtt) + " attribute", __LINE__);
    }
    conventions = nc::att_text(conventions_att, kSource);
    // Where the version number may follow the convention's name.
    std::string named_in = conventions;
    // The position just past the convention's name within named_in. It stays npos until a name is
    // found, which the check after the loop relies on.
    std::size_t name_end = std::string::npos;
    if (const auto at = conventions.find(kExpectedForm); at != std::string::npos) {
        name_end = at + kExpectedForm.size();
    } else if (const auto at2 = conventions.find(kAcceptedForm); at2 != std::string::npos) {
        name_end = at2 + kAcceptedForm.size();
        log.warn() << quoted(kAcceptedForm) << " is reported instead of " << quoted(kExpectedForm) << " in "
                   << quoted(kConventionsAtt) << std::endl;
    } else {
        // Current writers give "CF-1.7" and name CfRadial, in any case and
        // with a hyphen, here or in "Sub_conventions".
        for (const char* att_name : {kConventionsAtt.c_str(), kSubConventionsAtt}) {
            // "Conventions" is tried before "Sub_conventions", and the first one that names the
            // convention wins.
            const auto att = cfr2::nc::att_named(nc, att_name);
            if (att.isNull()) continue;
            const std::string text = att_name == kConventionsAtt ? conventions : nc::att_text(att, kSource);
            const auto [at, length] = find_cfradial_name(text);
            if (at == std::string::npos) continue;
            // named_in and name_end must change together: the position is valid only in the text
            // it was found in, and the version is cut from that text.
            named_in = text;
            name_end = at + length;
            log.warn() << quoted(text.substr(at, length)) << " is reported instead of "
                       << quoted(kExpectedForm) << " in " << quoted(att_name) << std::endl;
            break;
        }
        if (name_end == std::string::npos) {
            refuse(log, path, quoted(kExpectedForm) + " is not found in " + quoted(kConventionsAtt),
                   "Missing " + quoted(kAcceptedForm) + " convention", __LINE__);
        }
    }

    // Version: "CF/Radial 1.4 instrument_parameters" gives "1.4"; a version
    // attribute "CF-Radial-1.4" gives "1.4" as well.
    if (const auto att = cfr2::nc::att_named(nc, "version"); !att.isNull()) {
        // A version attribute takes precedence over a number after the convention's name, which is
        // then not looked at.
        convention_version = nc::att_text(att, kSource);
        const auto [at, length] = find_cfradial_name(convention_version);
        if (at == 0) {
            // For "CF-Radial-1.4" the name is 9 long and one hyphen is skipped, so from is 10 and
            // "1.4" remains. If no digit follows, the text is kept whole; it then begins with no
            // digit, and major_version stays -1.
            std::size_t from = length;
            while (from < convention_version.size() &&
                   (convention_version[from] == '-' || convention_version[from] == ' '))
                ++from;
            if (from < convention_version.size() && is_digit(convention_version[from]))
                convention_version.erase(0, from);
        }
    } else {
        // With "Cf/Radial 2.0, instrument_parameters" the rest begins with "2.0" and the split at
        // blank or comma gives "2.0". With "Cf/Radial instrument_parameters" no digit comes first
        // and the version stays empty. A text that ends with the name gives an empty rest.
        const std::string rest = strip_blanks(named_in.substr(name_end));
        if (!rest.empty() && is_digit(rest.front())) convention_version = split(rest, " ,").front();
    }
    if (convention_version.empty()) {
        // No version at all means version 1, with minor_version left at -1. This differs from a
        // version text that cannot be understood, which leaves major_version at -1.
        major_version = 1;
    } else {
        // "2.1" gives major 2 and minor 1; "2" gives major 2 and leaves minor at -1. Text after
        // the digits of a piece is ignored.
        const auto pieces = split(convention_version, ".");
        if (!pieces[0].empty() && is_digit(pieces[0].front())) major_version = leading_number(pieces[0]);
        if (pieces.size() >= 2 && !pieces[1].empty() && is_digit(pieces[1].front()))
            minor_version = leading_number(pieces[1]);
    }
}

void file::read_global_attributes(const netCDF::NcGroup& nc, qorlog_stream& log) {
    read_text_att(nc, "title", title);
    read_text_att(nc, "institution", institution);
    read_text_att(nc, "references", references);
    read_text_att(nc, "source", source);
    read_text_att(nc, "history", history);
    read_text_att(nc, "comment", comment);
    read_text_att(nc, "instrument_name", instrument_name);
    read_text_att(nc, "site_name", site_name);
    // A blank name names no site: the site table is asked, as for a file
    // without one, and no sweep is ever recorded under an empty site.
    if (zarn::common::all_blank(site_name)) site_name = "Unknown";
    read_text_att(nc, "scan_name", scan_name);
    read_text_att(nc, "scan_file_name", scan_file_name);
    blanks_to_underscores(scan_file_name);
    // A text scan_id is kept as written in scan_id_text as well as parsed; a numeric one leaves
    // scan_id_text empty. A text without a leading number throws and ends the construction.
    if (const auto att = cfr2::nc::att_named(nc, "scan_id"); !att.isNull()) {
        if (is_text(att)) {
            scan_id_text = nc::att_text(att, kSource);
            scan_id = leading_integer(scan_id_text);
        } else {
            scan_id = att_int(att);
        }
    }
    // Unlike scan_id, a volume_number stored as text is refused by att_int.
    if (const auto att = cfr2::nc::att_named(nc, "volume_number"); !att.isNull())
        volume_number = att_int(att);

    log.info() << "Generic attributes:" << std::endl;
    log.info() << "  " << kConventionsAtt << ": " << conventions << std::endl;
    log.info() << "  convention_version: " << convention_version << std::endl;
    log.info() << "  title:              " << title << std::endl;
    log.info() << "  institution:        " << institution << std::endl;
    log.info() << "  references:         " << references << std::endl;
    log.info() << "  source:             " << source << std::endl;
    log.info() << "  history:            " << history << std::endl;
    log.info() << "  comment:            " << comment << std::endl;
    log.info() << "  instrument_name:    " << instrument_name << std::endl;
}

void file::read_position(const netCDF::NcGroup& nc, qorlog_stream& log) {
    // Only the exact text "lidar" counts; another text, or no variable, leaves the instrument a
    // radar.
    if (const auto var = cfr2::nc::var_named(nc, "instrument_type"); !var.isNull())
        is_lidar = nc::read_texts(var, 1, kSource)[0] == "lidar";
    // The three position variables must exist, but their values may still be absent: site_value
    // then gives NaN, and correct_site can complete them. Their presence is checked before a value
    // is read.
    const netCDF::NcVar latitude_var = cfr2::nc::var_named(nc, "latitude");
    if (latitude_var.isNull())
        refuse(log, path, "latitude variable is missing!", "Missing latitude variable", __LINE__);
    const netCDF::NcVar longitude_var = cfr2::nc::var_named(nc, "longitude");
    if (longitude_var.isNull())
        refuse(log, path, "longitude variable is missing!", "Missing longitude variable", __LINE__);
    const netCDF::NcVar altitude_var = cfr2::nc::var_named(nc, "altitude");
    if (altitude_var.isNull())
        refuse(log, path, "altitude variable is missing!", "Missing altitude variable", __LINE__);
    latitude = site_value(latitude_var);
    longitude = site_value(longitude_var);
    altitude = site_value(altitude_var);
    // Optional: without it altitude_agl stays NaN, and correct_site may derive it.
    if (const auto var = cfr2::nc::var_named(nc, "altitude_agl"); !var.isNull())
        altitude_agl = site_value(var);

    // Time coverage.
    if (const auto var = cfr2::nc::var_named(nc, "time_coverage_start"); !var.isNull())
        time_coverage_start = read_coverage(var);
    if (const auto var = cfr2::nc::var_named(nc, "time_coverage_end"); !var.isNull())
        time_coverage_end = read_coverage(var);
}

void file::read_sweep_list(const netCDF::NcGroup& nc, qorlog_stream& log,
                           std::vector<std::string>& group_names, std::vector<double>& group_angles) {
    // Looked up in the root group itself, not in parents or children.
    const netCDF::NcDim sweep_dim = nc.getDim("sweep", netCDF::NcGroup::Current);
    if (sweep_dim.isNull())
        refuse(log, path, "sweep dimension is missing!", "Missing sweep dimension", __LINE__);
    // sweep_count is a 32-bit integer, so this check has to come before the cast below.
    if (sweep_dim.getSize() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        refuse(log, path, "sweep dimension is too large!", "Too large sweep dimension", __LINE__);
    sweep_count = static_cast<std::int32_t>(sweep_dim.getSize());
    const auto sweeps_n = static_cast<std::size_t>(sweep_count);

    // For version 1, and for a version that was not understood, both lists stay empty. Code that
    // indexes them must therefore be reached only with a major version of 2 or more.
    if (major_version > 1) {
        const netCDF::NcVar names_var = cfr2::nc::var_named(nc, "sweep_group_name");
        if (names_var.isNull())
            refuse(log, path, "sweep_group_name is missing!", "Missing sweep_group_name", __LINE__);
        const netCDF::NcVar angles_var = cfr2::nc::var_named(nc, "sweep_fixed_angle");
        if (angles_var.isNull())
            refuse(log, path, "sweep_fixed_angle is missing!", "Missing sweep_fixed_angle", __LINE__);
        // One name and one angle are read per sweep, so index i means the same sweep in both lists
        // and in sweeps.
        group_names = nc::read_texts(names_var, sweeps_n, kSource);
        group_angles = nc::read_doubles(angles_var, {sweeps_n}, kSource);
    }
}

// Files of the lidar maker.
void file::apply_maker_rules(const netCDF::NcGroup& nc, const std::vector<std::string>& group_names) {
    // An exact match of the institution text switches the angle reference from the default middle
    // to the end of the ray, for either major version.
    if (institution == "Quenvar") {
        angle_reference = angle_ref::end;
        // Only version 2 files name their sweep groups.
        if (scan_id == -999 && sweep_count == 1 && !group_names.empty()) {
            const netCDF::NcGroup group = nc.getGroup(group_names[0]);
            if (!group.isNull()) {
                if (const auto att = cfr2::nc::att_named(group, "scan_id"); !att.isNull())
                    scan_id = is_text(att) ? leading_integer(nc::att_text(att, kSource)) : att_int(att);
                if (const auto att = cfr2::nc::att_named(group, "scan_file_name"); !att.isNull()) {
                    // Replaces a scan_file_name from the root, and needs the same blank
                    // replacement, as that one was applied before this step.
                    scan_file_name = nc::att_text(att, kSource);
                    blanks_to_underscores(scan_file_name);
                }
            }
        }
    }
}

void file::log_site(qorlog_stream& log) const {
    log.info() << "Site name and Task name in the NetCDF file:" << std::endl;
    log.info() << "  site_name: " << site_name << std::endl;
    log.info() << "  scan_name: " << scan_name << std::endl;
    // What the file says, not errors: the first error line of a run is the
    // one that says what went wrong, naming the file.
    if (scan_id != -999) log.info() << "  scan_id: " << scan_id << std::endl;
    if (volume_number != -999) log.info() << "  volume_number: " << volume_number << std::endl;
    log.info() << "Site description according to NetCDF input:" << std::endl;
    log.info() << "  instrument_type: " << (is_lidar ? "lidar" : "radar") << std::endl;
    log.info() << "  latitude:        " << latitude << std::endl;
    log.info() << "  longitude:       " << longitude << std::endl;
    log.info() << "  altitude:        " << altitude << std::endl;
    log.info() << "  altitude_agl:    " << altitude_agl << std::endl;
}

void file::read_sweeps(const netCDF::NcGroup& nc, qorlog_stream& log, values when,
                       const std::vector<std::string>& group_names, const std::vector<double>& group_angles) {
    // Version 1 keeps all rays in the root group, so its tables are read once here and each sweep
    // is then cut out of them.
    cfr1::data whole;
    if (major_version == 1) {
        whole.read_tables(nc, time_coverage_start, true);
        // The ray count of the whole file, not of a sweep. Later reads need it together with the
        // first ray of the sweep to find the sweep's rows in a root variable.
        file_rays_ = whole.azimuths.size();
        field_variables = field_shaped(nc, {"range"});
        for (const auto& name : unread_fields(field_variables, cfr1::data::moment_names()))
            warn_unread(log, name);
        for (const auto& [name, why] : whole.left_out) warn_left_out(log, name, why);
        // Ragged variables do not have the (time, range) shape, so field_shaped misses them. They
        // are added to field_variables here, with a warning, and the list is sorted at the end.
        for (const auto& [name, var] : nc.getVars()) {
            if (!cfr1::data::ragged(var)) continue;
            ragged_storage = true;
            field_variables.push_back(name);
            warn_left_out(log, name, kRaggedReason);
        }
    }
    // A sweep group may hold data fields and flag fields, so both lists of names count as read and
    // neither kind raises the warning about unknown names.
    std::vector<std::string> read_by_groups = cfr2_data_field_names();
    const auto& flag_names = cfr2_flag_field_names();
    read_by_groups.insert(read_by_groups.end(), flag_names.begin(), flag_names.end());
    std::set<std::string> warned;
    const auto sweeps_n = static_cast<std::size_t>(sweep_count);
    for (std::size_t i = 0; i < sweeps_n; ++i) {
        sweep s;
        if (major_version == 1) {
            // Fills the sweep from the tables and returns its first ray, kept at the same index as
            // the sweep for later reads.
            first_rays_.push_back(s.read_tables(whole, i));
        } else if (major_version < 1) {
            // Catches the -1 of a version that was not understood. It must stand before the next
            // branch, which indexes group names that do not exist in that case.
            refuse(log, path, "unknown major version of CF/Radial!", "Missing major version", __LINE__);
        } else {
            if (when == values::at_once) {
                s.read(nc, group_names[i], group_angles[i]);
            } else {
                // The no_values form leaves the fields without rows; read_field and stream_field
                // fetch them later from the open file.
                s.read(nc, group_names[i], group_angles[i], no_values);
            }
            log.info() << "Sweep " << group_names[i] << std::endl;
            // Once a name, as a file's sweeps mostly hold the same fields.
            const auto group = nc.getGroup(group_names[i]);
            const auto fields = field_shaped(group, {"range", "gate_index"});
            for (const auto& name : unread_fields(fields, read_by_groups))
                if (warned.insert(name).second) warn_unread(log, name);
            field_variables.insert(field_variables.end(), fields.begin(), fields.end());
        }
        log.info() << s.ray_count << " rays" << std::endl;
        log.info() << s.gate_count << " ranges" << std::endl;
        // Must come before the reading of values below, because read_field_from looks the sweep up
        // by index to get its ray and gate counts.
        sweeps.push_back(std::move(s));
        if (major_version == 1 && when == values::at_once) {
            // Version 1 tables carry no field values, so at_once fills them in here. The root is
            // passed along because input_ and when_ are not set yet while the constructor runs.
            for (auto& [name, f] : sweeps.back().fields) f = read_field_from(nc, i, name);
        }
    }
    // std::unique removes only neighbours that are equal, so the sort must come first. Ten sweeps
    // that each hold "DBZ" leave one "DBZ".
    std::sort(field_variables.begin(), field_variables.end());
    field_variables.erase(std::unique(field_variables.begin(), field_variables.end()), field_variables.end());
}

void file::complete_time_coverage() {
    // A time given by the file is kept. Otherwise the earliest start of the sweeps is taken, and
    // below the latest end; sweeps without a time are passed over, and if none has one the
    // coverage stays unset.
    if (time_coverage_start.is_not_a_date_time()) {
        for (const auto& s : sweeps) {
            if (s.start_time.is_not_a_date_time()) continue;
            // The first half of the condition lets the first dated sweep in, as an unset time
            // cannot be usefully compared.
            if (time_coverage_start.is_not_a_date_time() || s.start_time < time_coverage_start)
                time_coverage_start = s.start_time;
        }
    }
    if (time_coverage_end.is_not_a_date_time()) {
        for (const auto& s : sweeps) {
            if (s.end_time.is_not_a_date_time()) continue;
            if (time_coverage_end.is_not_a_date_time() || s.end_time > time_coverage_end)
                time_coverage_end = s.end_time;
        }
    }
}

// Calibration, logged only.
void file::log_calibration(const netCDF::NcGroup& nc, qorlog_stream& log) const {
    std::int64_t constant_h = 0;
    std::int64_t constant_v = 0;
    // Logged as NaN when the group or the variable is missing, while the two constants are logged
    // as 0.
    double xmit_power_h = std::numeric_limits<double>::quiet_NaN();
    if (const auto cal = nc.getGroup("radar_calibration"); !cal.isNull()) {
        constant_h = calibration_int(cal, "radar_constant_h");
        constant_v = calibration_int(cal, "radar_constant_v");
        if (const auto var = cfr2::nc::var_named(cal, "xmit_power_h");
            !var.isNull() && nc::value_count(var, kSource) > 0)
            xmit_power_h = nc::first_double(var, kSource);
    }
    log.info() << "Radar Calibration Data:" << std::endl;
    log.info() << "  radar_constant_h: " << constant_h << std::endl;
    log.info() << "  radar_constant_v: " << constant_v << std::endl;
    log.info() << "  xmit_power_h: " << xmit_power_h << std::endl;
}

const netCDF::NcGroup& file::open_root() const {
    // There is no open file after close(), nor in an object read with at_once, which keeps its
    // values in the sweeps instead.
    if (!input_) nc::refuse("The values of the file are no longer open", kSource, __LINE__);
    return input_->root();
}

field file::read_field(std::size_t index, const std::string& name) const {
    // Copied from memory, so this works without the file. An unknown index or name throws
    // std::out_of_range.
    if (when_ == values::at_once) return sweeps.at(index).fields.at(name);
    return read_field_from(open_root(), index, name);
}

// Takes the root as a parameter, so that it serves both the constructor and read_field. It needs
// the sweep in sweeps and, for version 1, its entry in first_rays_.
field file::read_field_from(const netCDF::NcGroup& root, std::size_t index, const std::string& name) const {
    const sweep& s = sweeps.at(index);
    const auto rays = static_cast<std::size_t>(s.ray_count);
    const auto gates = static_cast<std::size_t>(s.gate_count);
    // A version 1 variable spans the rays of all sweeps, so the sweep is a slice of it. With first
    // ray 360 and 360 rays, it is rows 360 to 719.
    if (major_version == 1)
        return field(cfr1::field(root, name, file_rays_, gates, first_rays_.at(index), rays));
    return field(root.getGroup(group_names_.at(index)), name, rays, gates);
}

uint8_flag file::read_flag(std::size_t index, const std::string& name) const {
    const sweep& s = sweeps.at(index);
    // Version 1 flags are held in the sweep in both modes, so they can still be read after
    // close(). Version 2 flags on demand need the open file.
    if (when_ == values::at_once || major_version == 1) return s.flags.at(name);
    return uint8_flag(open_root().getGroup(group_names_.at(index)), name,
                      static_cast<std::size_t>(s.ray_count), static_cast<std::size_t>(s.gate_count));
}

std::optional<cfr1::packing> file::packing_of(std::size_t index, const std::string& name) const {
    // No packing is offered when the values are already in memory or come from sweep groups;
    // callers then use stream_field or read_field.
    if (when_ == values::at_once || major_version != 1) return std::nullopt;
    const sweep& s = sweeps.at(index);
    return cfr1::field::packing_of(open_root(), name, file_rays_, static_cast<std::size_t>(s.gate_count));
}

void file::stream_packed(std::size_t index, const std::string& name, const cfr1::take_packed& take) const {
    // Meant for a field for which packing_of gave a packing. It needs the open file and, through
    // first_rays_, a version 1 file: for version 2 that list is empty and at() throws.
    const sweep& s = sweeps.at(index);
    cfr1::field::stream_packed(open_root(), name, file_rays_, static_cast<std::size_t>(s.gate_count),
                               first_rays_.at(index), static_cast<std::size_t>(s.ray_count), take,
                               input_.get());
}

void file::stream_field(std::size_t index, const std::string& name, const take_values& take) const {
    const sweep& s = sweeps.at(index);
    const auto rays = static_cast<std::size_t>(s.ray_count);
    const auto gates = static_cast<std::size_t>(s.gate_count);
    if (when_ == values::at_once) {
        const auto& rows = s.fields.at(name).data_buf;
        // Counts values, not rows: with 1000 gates the rows are handed over at 0, 1000 and 2000.
        // Here each call of take gets one row.
        std::size_t at = 0;
        for (const auto row : rows) {
            take(at, std::span<const double>(row.data(), row.size()));
            at += row.size();
        }
        return;
    }
    if (major_version == 1) {
        cfr1::field::stream(open_root(), name, file_rays_, gates, first_rays_.at(index), rays, take);
    } else {
        field::stream(open_root().getGroup(group_names_.at(index)), name, rays, gates, take);
    }
}

void file::correct_site(const tzk::SiteMap& sites) {
    // With only these keys a section can match by its position alone.
    boost::property_tree::ptree query;
    // Zero is a valid coordinate and takes part in the search, although is_set turns it down; NaN
    // and infinities are left out of the query.
    if (latitude == 0.0 || is_set(latitude))
        query.push_back({"latitude", boost::property_tree::ptree(zarn::common::number_text(latitude))});
    if (longitude == 0.0 || is_set(longitude))
        query.push_back({"longitude", boost::property_tree::ptree(zarn::common::number_text(longitude))});
    if (altitude == 0.0 || is_set(altitude))
        query.push_back({"m_above_sea", boost::property_tree::ptree(zarn::common::number_text(altitude))});

    const auto section = sites.match(query);
    if (!section) return;

    // A value from the file wins; the section fills in just what is not set. Zero counts as not
    // set here, so a latitude of 0 helps to find the section and is then replaced by the section's
    // value, if it has one.
    if (const auto v = section_double(*section, "longitude"); v && !is_set(longitude)) longitude = *v;
    if (const auto v = section_double(*section, "latitude"); v && !is_set(latitude)) latitude = *v;
    if (const auto v = section_double(*section, "m_above_sea"); v && !is_set(altitude)) altitude = *v;
    // Must follow the line above, since it uses the altitude that may just have come from the
    // section. With altitude 250 and a section "altitude" of 235, altitude_agl becomes 15.
    if (const auto v = section_double(*section, "altitude"); v && is_set(altitude) && !is_set(altitude_agl))
        altitude_agl = altitude - *v;

    // Unlike the position values, a name from the table replaces the file's site_name even when
    // the file gave one.
    if (const auto it = section->find("zarn_name");
        it != section->not_found() && !zarn::common::all_blank(it->second.data()))
        site_name = it->second.data();
    // The description is used only where the file has no comment of its own.
    if (const auto it = section->find("description"); it != section->not_found() && comment.empty())
        comment = it->second.data();
}

} // namespace cfr2
