// Sandbox, process runner, CDL builders and text-format decoder of the
// end-to-end tests.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include <lz4.h>

#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace cfrtest {

// An environment variable overrides the value compiled in, even when it is set to an empty string,
// because only a null result from getenv falls through to the table. A name that is neither set
// nor listed yields an empty string, not an error.
std::string build_env(const char* name) {
    if (const char* v = std::getenv(name)) return v;
    // Built once, on the first call that misses the environment. The values are macros that the
    // build must define as string literals.
    static const std::map<std::string, std::string> kBuild = {
        {"CFR2VOLUME", CFR2VOLUME},
        {"CFR2VOLUME_SEAMED", CFR2VOLUME_SEAMED},
        {"CFR_SAMPLE", CFR_SAMPLE},
        {"CFR_TEMPLATES", CFR_TEMPLATES},
        {"CFR_REAL_DATA", CFR_REAL_DATA},
        {"VOLMSG_SCHEMA_DIR", VOLMSG_SCHEMA_DIR},
        {"PROTOC", PROTOC},
        {"NCGEN", NCGEN},
    };
    const auto it = kBuild.find(name);
    return it != kBuild.end() ? it->second : "";
}

run_result run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const std::string& stdin_path) {
    zarn::test::RunOptions options;
    options.env = env;
    options.stdin_path = stdin_path;
    return zarn::test::run_program(argv, options);
}

// ---------------------------------------------------------------------------
// Text format

const pb_node* pb_node::find(std::string_view field) const {
    // The first match in document order wins, so use all() for a repeated field. The returned
    // pointer refers into children and dangles once that vector is changed or the tree is
    // destroyed.
    for (const auto& c : children)
        if (c.name == field) return &c;
    return nullptr;
}

// Matches keep their order in the message, and a field that does not occur gives an empty vector.
// The pointers have the same lifetime limits as the one from find().
std::vector<const pb_node*> pb_node::all(std::string_view field) const {
    std::vector<const pb_node*> out;
    for (const auto& c : children)
        if (c.name == field) out.push_back(&c);
    return out;
}

// num() and str() both look fields up through here, so an absent field raises an exception naming
// the field and its parent, and no null pointer is dereferenced.
const pb_node& pb_node::at(std::string_view field) const {
    const pb_node* n = find(field);
    if (n == nullptr) throw std::out_of_range("no field " + std::string(field) + " in " + name);
    return *n;
}

double pb_node::num(std::string_view field) const {
    const std::string& v = at(field).value;
    // Non-finite values are matched by their spelling before the general conversion below.
    if (v == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (v == "inf") return std::numeric_limits<double>::infinity();
    if (v == "-inf") return -std::numeric_limits<double>::infinity();
    std::size_t used = 0;
    const double d = std::stod(v, &used);
    // std::stod stops quietly at the first character it cannot use. For "12abc" it returns 12 with
    // used == 2, while the text has 5 characters, so the value is rejected instead of being cut
    // short.
    if (used != v.size()) throw std::invalid_argument("not a number: " + v);
    return d;
}

std::string pb_node::str(std::string_view field) const {
    return at(field).value;
}

namespace {

// protoc writes strings and bytes C-escaped: \n \r \t \" \' \\ and \ooo.
std::string unescape(std::string_view quoted) {
    // The length test has to come first: a lone quote character is both front and back, and would
    // otherwise pass as a complete quoted string.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        throw std::invalid_argument("not a quoted string: " + std::string(quoted));
    const std::string_view s = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        const char c = s[++i];
        switch (c) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '"':
        case '\'':
        case '\\':
            out.push_back(c);
            break;
        default:
            if (c >= '0' && c <= '7') {
                int v = 0;
                std::size_t n = 0;
                // Takes at most three octal digits, so a digit after a full escape stays literal
                // text. For \303 the value grows 3, 24, 195, which is the single byte 0xC3; \0011
                // gives byte 1 followed by the character 1.
                while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                    v = v * 8 + (s[i] - '0');
                    ++i;
                    ++n;
                }
                // The digit loop leaves i one past the last digit. Stepping back lets the
                // increment of the outer loop land on the next unread character instead of
                // skipping it.
                --i;
                out.push_back(static_cast<char>(v));
            } else {
                throw std::invalid_argument(std::string("unknown escape \\") + c);
            }
        }
    }
    return out;
}

} // namespace

// Works line by line: "name {" opens a message, "}" closes it and "name: value" adds a leaf.
// Repeated fields become siblings with the same name, in input order. The root gets its name here
// because the decoded text holds only the fields of the outermost message, not its name.
pb_node parse_text_format(const std::string& text) {
    pb_node root;
    root.name = "Volume";
    // Path from the root to the message now open. The pointers refer into children vectors, which
    // may reallocate on push_back. That is harmless here because only the innermost node gains
    // children, and every earlier child of it has already been popped.
    std::vector<pb_node*> stack{&root};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        const std::string_view l = std::string_view(line).substr(b);
        if (l == "}") {
            stack.pop_back();
            // The root sits at the bottom of the stack, so an empty stack means one closing brace
            // too many.
            if (stack.empty()) throw std::invalid_argument("unbalanced braces");
            continue;
        }
        // Tested before the colon split. A string value that contains a brace cannot be taken for
        // an opening line, since its line ends with the closing quote.
        if (l.ends_with(" {")) {
            pb_node n;
            n.name = std::string(l.substr(0, l.size() - 2));
            stack.back()->children.push_back(std::move(n));
            // The address is taken after the move into the vector, because the local n is not the
            // node that later lines must fill.
            stack.push_back(&stack.back()->children.back());
            continue;
        }
        // Splits at the first colon and space, so any later ones remain part of the value.
        const auto colon = l.find(": ");
        if (colon == std::string_view::npos) throw std::invalid_argument("bad line: " + line);
        pb_node n;
        n.name = std::string(l.substr(0, colon));
        const std::string_view v = l.substr(colon + 2);
        // Only quoted values are unescaped. Numbers, enum names and booleans keep their text, and
        // num() converts them on demand.
        n.value = v.starts_with('"') ? unescape(v) : std::string(v);
        stack.back()->children.push_back(std::move(n));
    }
    // Anything above the root is a message that was never closed, as happens when the output is
    // cut off.
    if (stack.size() != 1) throw std::invalid_argument("unbalanced braces");
    return root;
}

// Unpacks the nested data message into 16-bit codes. A raw LZ4 block does not record its unpacked
// length, so uncompressed_size has to supply it.
std::vector<std::uint16_t> moment_codes(const pb_node& sweep_moment) {
    const pb_node& data = sweep_moment.at("data");
    const std::string& packed = data.str("data");
    const auto size = static_cast<std::size_t>(data.num("uncompressed_size"));
    std::string raw(size, '\0');
    const int n = LZ4_decompress_safe(packed.data(), raw.data(), static_cast<int>(packed.size()),
                                      static_cast<int>(size));
    // A negative result means a malformed block or one that needs more than size bytes; a smaller
    // count means the declared size was too large. Both are errors, so the codes never include
    // leftover zero padding.
    if (n < 0 || static_cast<std::size_t>(n) != size)
        throw std::runtime_error("LZ4 block does not decompress to uncompressed_size");
    std::vector<std::uint16_t> codes(size / 2);
    // Each pair is read low byte first whatever the host byte order: 0x34 0x12 becomes 0x1234. The
    // unsigned char casts keep bytes from 0x80 up from being sign-extended, which would set all
    // the high bits of the code.
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                              static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    return codes;
}

// ---------------------------------------------------------------------------
// CDL builders

namespace {

// The classic locale guarantees a decimal point and no digit grouping, which CDL needs. Ten
// significant digits hide binary rounding noise, so 3 * 0.1 prints as 0.3, and tests comparing
// with the computed value must allow for that rounding.
std::string fmt(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(10);
    s << v;
    return s.str();
}

// Calls value once per index in ascending order and puts a line break before every twelfth item to
// keep the CDL lines short. A count of zero gives an empty string.
template <class F>
std::string join(int n, F value) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i != 0) out += (i % 12 == 0) ? ",\n  " : ", ";
        out += value(i);
    }
    return out;
}

} // namespace

// A pure function of field, ray and gate, so a test can recompute the expected value of any cell.
// k counts rays across the whole file, not within one sweep.
double cfr1_value(std::size_t f, int k, int g) {
    // Every eleventh cell along a ray is missing, shifted by one per ray and per field. The number
    // must stay equal to the _FillValue that cfr1_cdl declares.
    if ((k + g + static_cast<int>(f)) % 11 == 0) return -9999.0;
    // Field 1, ray 2, gate 3 gives 14 + 39 + 31 = 84, so -10 + 8.4 + 0.0111 = -1.5889. The small
    // gate term keeps values off an exact 0.1 grid.
    return -10.0 + ((k * 7 + g * 13 + static_cast<int>(f) * 31) % 600) * 0.1 + 0.0037 * g;
}

std::string cfr1_cdl(const cfr1_spec& spec) {
    int nrays = 0;
    for (const auto& s : spec.sweeps) nrays += s.rays;
    const int nsweeps = static_cast<int>(spec.sweeps.size());
    std::ostringstream c;
    c << "netcdf cfr1 {\ndimensions:\n  time = " << nrays << " ;\n  range = " << spec.gates
      << " ;\n  sweep = " << nsweeps << " ;\n  string_length = 32 ;\n";
    // The frequency dimension, variable and data depend on the same flag in three places, which
    // must change together or ncgen meets an undeclared name.
    if (spec.with_frequency) c << "  frequency = 1 ;\n";
    c << "variables:\n"
         "  char time_coverage_start(string_length) ;\n"
         "  char time_coverage_end(string_length) ;\n"
         "  double latitude ;\n  double longitude ;\n  double altitude ;\n"
         "  double altitude_agl ;\n"
         "  int sweep_number(sweep) ;\n"
         "  char sweep_mode(sweep, string_length) ;\n"
         "  float fixed_angle(sweep) ;\n"
         "  int sweep_start_ray_index(sweep) ;\n"
         "  int sweep_end_ray_index(sweep) ;\n"
         "  float range(range) ;\n    range:units = \"meters\" ;\n"
         "  double time(time) ;\n    time:units = \"seconds since "
      << spec.time_coverage_start
      << "\" ;\n"
         "  float azimuth(time) ;\n  float elevation(time) ;\n";
    if (spec.with_frequency) c << "  float frequency(frequency) ;\n";
    for (const auto& f : spec.fields)
        c << "  float " << f << "(time, range) ;\n    " << f << ":_FillValue = -9999.f ;\n    " << f
          << ":units = \"1\" ;\n    " << f << ":long_name = \"test field " << f << "\" ;\n";
    // A non-empty conventions string replaces both default lines and is inserted verbatim, so it
    // must hold complete CDL attribute lines.
    c << "\n// global attributes:\n"
      << (spec.conventions.empty() ? "  :Conventions = \"Cf/Radial instrument_parameters\" ;\n"
                                     "  :version = \"1.4\" ;\n"
                                   : spec.conventions)
      << "  :instrument_name = \"" << spec.instrument_name << "\" ;\n";
    if (!spec.site_name.empty()) c << "  :site_name = \"" << spec.site_name << "\" ;\n";

    // Rays of all sweeps lie end to end along the time dimension, and starts and ends record
    // inclusive indices. Two sweeps of 360 rays give starts 0 and 360, ends 359 and 719.
    std::vector<double> az, el;
    std::vector<int> starts, ends;
    for (const auto& s : spec.sweeps) {
        starts.push_back(static_cast<int>(az.size()));
        // In these modes elevation is scanned and azimuth stays at other_angle; in the rest the
        // roles are swapped.
        const bool rhi = s.mode.find("rhi") != std::string::npos || s.mode == "elevation_surveillance";
        for (int r = 0; r < s.rays; ++r) {
            const double a = s.first_angle + r * s.step;
            az.push_back(rhi ? s.other_angle : a);
            el.push_back(rhi ? a : s.other_angle);
        }
        ends.push_back(static_cast<int>(az.size()) - 1);
    }
    c << "data:\n  time_coverage_start = \"" << spec.time_coverage_start << "\" ;\n"
      << "  time_coverage_end = \"" << spec.time_coverage_start << "\" ;\n"
      << "  latitude = " << fmt(spec.latitude) << " ;\n  longitude = " << fmt(spec.longitude)
      << " ;\n  altitude = " << fmt(spec.altitude) << " ;\n  altitude_agl = " << fmt(spec.altitude_agl)
      << " ;\n"
      << "  sweep_number = " << join(nsweeps, [](int i) { return std::to_string(i); }) << " ;\n"
      << "  sweep_mode = " << join(nsweeps, [&](int i) { return "\"" + spec.sweeps[i].mode + "\""; })
      << " ;\n"
      << "  fixed_angle = " << join(nsweeps, [&](int i) { return fmt(spec.sweeps[i].fixed_angle); }) << " ;\n"
      << "  sweep_start_ray_index = " << join(nsweeps, [&](int i) { return std::to_string(starts[i]); })
      << " ;\n"
      << "  sweep_end_ray_index = " << join(nsweeps, [&](int i) { return std::to_string(ends[i]); }) << " ;\n"
      << "  range = "
      << join(spec.gates, [&](int g) { return fmt(spec.first_range + g * spec.gate_spacing); }) << " ;\n"
      << "  time = " << join(nrays, [](int k) { return fmt(k * 0.1); }) << " ;\n"
      << "  azimuth = " << join(nrays, [&](int k) { return fmt(az[k]); }) << " ;\n"
      << "  elevation = " << join(nrays, [&](int k) { return fmt(el[k]); }) << " ;\n";
    if (spec.with_frequency) c << "  frequency = 5.6e9 ;\n";
    for (std::size_t f = 0; f < spec.fields.size(); ++f)
        c << "  " << spec.fields[f] << " = " << join(nrays * spec.gates, [&](int i) {
            // The data is flat with gates varying fastest, matching the (time, range) declaration.
            // With 100 gates, index 250 is ray 2, gate 50.
            return fmt(cfr1_value(f, i / spec.gates, i % spec.gates));
        }) << " ;\n";
    c << "}\n";
    return c.str();
}

// The index is the flat ray and gate position. Multiples of 0.5 are exact in binary and survive
// the trip through decimal text unchanged.
double cfr2_extra_value(int i) {
    return 0.5 * (i % 7) - 1.0; // -1 to 2: negative, zero and positive values
}

namespace {

std::string cfr2_group(const cfr2_spec& spec, const std::string& name, const std::string& mode);

} // namespace

// An empty second_mode gives one sweep. Otherwise both groups share the fixed angle, sizes and
// data and differ in name and mode. Groups and string variables exist only in the netCDF-4 model,
// so make_nc needs nc4 set for this text.
std::string cfr2_cdl(const cfr2_spec& spec) {
    const bool two = !spec.second_mode.empty();
    std::ostringstream c;
    c << "netcdf cfr2 {\ndimensions:\n  sweep = " << (two ? 2 : 1)
      << " ;\nvariables:\n"
         "  string sweep_group_name(sweep) ;\n  double sweep_fixed_angle(sweep) ;\n"
         "  double latitude ;\n  double longitude ;\n  double altitude ;\n"
         "  string instrument_type ;\n"
         "  string time_coverage_start ;\n  string time_coverage_end ;\n"
         "\n// global attributes:\n  :Conventions = \"Cf/Radial\" ;\n  :version = \"2.0\" ;\n"
         "  :institution = \""
      << spec.institution << "\" ;\n  :instrument_name = \"LIDAR1\" ;\n  :site_name = \"Lidar Site\" ;\n";
    if (!spec.scan_file_name.empty()) c << "  :scan_file_name = \"" << spec.scan_file_name << "\" ;\n";
    // These names must equal the ones passed to cfr2_group below, since they are the link from the
    // root to the sweep groups.
    c << "data:\n  sweep_group_name = \"sweep_1\"" << (two ? ", \"sweep_2\"" : "")
      << " ;\n  sweep_fixed_angle = " << fmt(spec.fixed_angle) << (two ? ", " + fmt(spec.fixed_angle) : "")
      << " ;\n  latitude = 60.2 ;\n  longitude = 24.96 ;\n  altitude = 52 ;\n"
         "  instrument_type = \"lidar\" ;\n"
         "  time_coverage_start = \"2020-05-01T00:00:00Z\" ;\n"
         "  time_coverage_end = \"2020-05-01T00:00:10Z\" ;\n\n"
      << cfr2_group(spec, "sweep_1", spec.mode);
    if (two) c << cfr2_group(spec, "sweep_2", spec.second_mode);
    c << "}\n";
    return c.str();
}

namespace {

std::string cfr2_group(const cfr2_spec& spec, const std::string& name, const std::string& mode) {
    std::ostringstream c;
    c << "group: " << name << " {\n  dimensions:\n    time = " << spec.rays
      << " ;\n    range = " << spec.gates
      << " ;\n  variables:\n    string sweep_mode ;\n"
         "    double time(time) ;\n      time:units = \"seconds since 2020-05-01T00:00:00Z\" ;\n"
         "    double range(range) ;\n    double azimuth(time) ;\n    double elevation(time) ;\n"
         "    double radial_wind_speed(time, range) ;\n"
         "      radial_wind_speed:units = \"m s-1\" ;\n"
         "      radial_wind_speed:long_name = \"Radial wind speed\" ;\n"
         "    ubyte radial_wind_speed_status(time, range) ;\n"
         "      radial_wind_speed_status:long_name = \"Status\" ;\n"
         "    double cnr(time, range) ;\n      cnr:units = \"dB\" ;\n"
         "      cnr:long_name = \"Carrier to noise ratio\" ;\n"
         "    double wind_direction(time, range) ;\n      wind_direction:units = \"deg\" ;\n"
         "      wind_direction:long_name = \"Wind direction\" ;\n";
    for (const auto& f : spec.extra_fields)
        c << "    double " << f << "(time, range) ;\n      " << f << ":units = \"1\" ;\n      " << f
          << ":long_name = \"extra " << f << "\" ;\n";
    c << "  data:\n    sweep_mode = \"" << mode << "\" ;\n";
    // Only the exact mode "rhi" holds azimuth at the fixed angle and raises elevation one degree
    // per ray. Other modes hold elevation and place azimuths at the middle of equal sectors: 4
    // rays give 45, 135, 225 and 315.
    const bool rhi = mode == "rhi";
    const double step = 360.0 / spec.rays;
    c << "    time = " << join(spec.rays, [](int k) { return fmt(k * 0.125); }) << " ;\n"
      << "    range = " << join(spec.gates, [](int g) { return fmt(100.0 + 50.0 * g); }) << " ;\n"
      << "    azimuth = "
      << join(spec.rays, [&](int k) { return fmt(rhi ? spec.fixed_angle : (k + 0.5) * step); })
      << " ;\n    elevation = "
      << join(spec.rays, [&](int k) { return fmt(rhi ? k * 1.0 : spec.fixed_angle); }) << " ;\n"
      << "    radial_wind_speed = "
      << join(spec.rays * spec.gates,
              [&](int i) { return fmt(-5.0 + 0.1 * (i % spec.gates) + 0.01 * (i / spec.gates)); })
      << " ;\n    radial_wind_speed_status = "
      << join(spec.rays * spec.gates, [&](int i) { return std::string((i % 4 == 0) ? "0" : "1"); })
      << " ;\n    cnr = "
      << join(spec.rays * spec.gates, [&](int i) { return fmt(-30.0 + 0.5 * (i % spec.gates)); })
      << " ;\n    wind_direction = " << join(spec.rays * spec.gates, [](int i) { return fmt(i % 360); })
      << " ;\n";
    // Must cover the same fields as the declarations above. Every extra field receives identical
    // values.
    for (const auto& f : spec.extra_fields)
        c << "    " << f << " = "
          << join(spec.rays * spec.gates, [](int i) { return fmt(cfr2_extra_value(i)); }) << " ;\n";
    c << "  }\n";
    return c.str();
}

} // namespace

// ---------------------------------------------------------------------------
// Sandbox

void RunTest::SetUp() {
    for (const char* d : {"config", "log", "temp", "work"}) fs::create_directory(root() / d);
    const fs::path templates = build_env("CFR_TEMPLATES");
    // Stops the setup with the path in the message, before copy_file would throw. Tests then edit
    // their own copies, so the templates stay unchanged.
    ASSERT_TRUE(fs::exists(templates / "cfr2volume.conf")) << templates;
    fs::copy_file(templates / "sites_map.conf", config() / "sites_map.conf");
    fs::copy_file(templates / "cfr2volume.conf", config() / "cfr2volume.conf");
    // Rewrite the log at every run so that each test reads only its own run.
    set_setting("append_log", "false");
}

std::map<std::string, std::string> RunTest::env() const {
    return {{"ZARN_CONFIG", config().string()},          {"ZARN_LOG", (root() / "log").string()},
            {"ZARN_TEMP", (root() / "temp").string()},   {"ZARN_BIN", (root() / "bin").string()},
            {"ZARN_PIPES", (root() / "pipes").string()}, {"ZARN_LOG_LEVEL", "INFO"}};
}

run_result RunTest::cfr2volume(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extra_env) const {
    std::vector<std::string> argv{build_env("CFR2VOLUME")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto e = env();
    // Assignment lets the caller replace a sandbox variable; insert would keep the existing one.
    for (const auto& [k, v] : extra_env) e[k] = v;
    return run_process(argv, e);
}

fs::path RunTest::convert(const fs::path& input, const std::string& name) const {
    const fs::path out = work() / name;
    const run_result r = cfr2volume({"-i", input.string(), "-o", out.string()});
    // A non-fatal check, because the fatal gtest assertions need a void function. The path is
    // returned even after a failed run, so the file may not exist.
    EXPECT_EQ(r.status, 0) << r.out << r.err << log_text();
    return out;
}

fs::path RunTest::make_nc(const std::string& name, const std::string& cdl, bool nc4) const {
    const fs::path cdl_path = work() / (name + ".cdl");
    const fs::path nc = work() / (name + ".nc");
    write_file(cdl_path, cdl);
    const run_result r = run_process(
        {build_env("NCGEN"), "-k", nc4 ? "nc4" : "nc3", "-o", nc.string(), cdl_path.string()}, {});
    // Throws instead of recording a test failure, as no later step can work without the input
    // file.
    if (r.status != 0) throw std::runtime_error("ncgen failed: " + r.err);
    return nc;
}

// protoc reads the binary message from standard input, hence the volume file as the third
// argument, and prints the text that parse_text_format takes.
pb_node RunTest::decode(const fs::path& volume_file) const {
    const run_result r = run_process({build_env("PROTOC"), "--decode=tzk.pb.input.Volume", "-I",
                                      build_env("VOLMSG_SCHEMA_DIR"), "volume.proto"},
                                     {}, volume_file.string());
    if (r.status != 0) throw std::runtime_error("protoc --decode failed: " + r.err);
    return parse_text_format(r.out);
}

// Replaces the key where it first stands before any section and drops later duplicates there. A
// key not found goes in just ahead of the first section, or at the end if there is none. Lines
// inside sections are copied as they are.
void RunTest::set_setting(const std::string& key, const std::string& value) const {
    std::istringstream in(read_file(config() / "cfr2volume.conf"));
    std::string line, out;
    bool in_sections = false, done = false;
    while (std::getline(in, line)) {
        if (!in_sections && !line.empty() && line[0] == '[') {
            in_sections = true;
            if (!done) out += key + "=" + value + "\n";
            done = true;
        }
        // The equals sign is part of the prefix, so setting append_log leaves a key such as
        // append_log_size alone. Commented lines, or ones with a space before the sign, do not
        // match either.
        if (!in_sections && line.starts_with(key + "=")) {
            if (!done) out += key + "=" + value + "\n";
            done = true;
            continue;
        }
        out += line + "\n";
    }
    if (!done) out += key + "=" + value + "\n";
    write_file(config() / "cfr2volume.conf", out);
}

// The text goes at the very end, so without its own section header it belongs to the last section.
// It starts on a fresh line because set_setting, already called in SetUp, ends every line with a
// newline.
void RunTest::append_settings(const std::string& text) const {
    write_file(config() / "cfr2volume.conf", read_file(config() / "cfr2volume.conf") + text);
}

} // namespace cfrtest
