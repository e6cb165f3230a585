// Files as other writers make them, through the program: no volume without a
// moment, never the input as the output, a blank site name taken as none,
// positions that are not there refused, refusals that name their file and
// variable, extra fields left out instead of the file, and the scan type
// checked before what the file holds besides.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace cfrtest {
namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The text with each `from` replaced by `to`, every time it occurs (each
// must occur).
std::string edited(std::string text, const Edits& edits) {
    for (const auto& [from, to] : edits) {
        std::size_t at = text.find(from);
        if (at == std::string::npos) throw std::invalid_argument("no \"" + from + "\" to edit");
        for (; at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// A task that the single-sweep PPI of cfr1_spec{} matches at its first angle.
constexpr const char* kTask = "\n[task_test]\nname=TEST_VOL\ntype=PPI\nscan_step=1.0\n"
                              "fixed_angle=0.5 1.5\nrange=5850 5850\n";

class OthersFilesTest : public RunTest {
protected:
    struct outcome {
        int status = -1;
        bool output = false;
        std::string log;
        std::string first_error; // the first error line, empty when none
    };

    outcome run(const fs::path& input) const {
        const fs::path out = work() / "out.pb";
        fs::remove(out);
        outcome o;
        o.status = cfr2volume({"-i", input.string(), "-o", out.string()}).status;
        o.output = fs::exists(out);
        o.log = log_text();
        std::istringstream lines(o.log);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("] [error] ") == std::string::npos) continue;
            o.first_error = line;
            break;
        }
        return o;
    }

    // A file refused with `line` (IN standing for its path) as an error
    // line of its own, the first error line naming the file.
    void expect_refused(const fs::path& input, const std::string& line) const {
        const outcome o = run(input);
        EXPECT_EQ(o.status, 1);
        EXPECT_FALSE(o.output);
        std::string want = line;
        if (const auto at = want.find("IN"); at != std::string::npos) want.replace(at, 2, input.string());
        EXPECT_NE(o.log.find("] [error] vm : " + want), std::string::npos) << o.log;
        EXPECT_NE(o.first_error.find(input.string()), std::string::npos) << o.first_error;
    }

    std::size_t count(const std::string& text, const std::string& what) const {
        std::size_t n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    std::vector<std::string> labels(const fs::path& volume) const {
        std::vector<std::string> out;
        const pb_node v = decode(volume);
        for (const auto* m : v.at("sweep").all("sweep_moment"))
            out.push_back(m->at("moment_descriptor").at("data_descriptor").str("label"));
        return out;
    }
};

// A CfRadial 1 file whose fields hold the names of `spec` and are then
// renamed to `names` (a writer's own names, which no moment table holds).
std::string cfr1_with_fields(cfr1_spec spec, const std::vector<std::string>& names) {
    spec.fields.clear();
    for (std::size_t i = 0; i < names.size(); ++i) spec.fields.push_back("F" + std::to_string(100 + i));
    Edits renames;
    for (std::size_t i = 0; i < names.size(); ++i)
        renames.emplace_back("F" + std::to_string(100 + i), names[i]);
    return edited(cfr1_cdl(spec), renames);
}

TEST_F(OthersFilesTest, NoMomentNoVolume) {
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back("field_" + std::to_string(10 + i));
    std::string many_line;
    for (int i = 0; i < 20; ++i) many_line += (i ? ", field_" : "field_") + std::to_string(10 + i);
    // A lidar file of another writer: none of the names of the sweep groups.
    const std::string lidar = edited(
        cfr2_cdl(cfr2_spec{}),
        {{"radial_wind_speed_status", "quality"}, {"radial_wind_speed", "rws"}, {"cnr", "carrier_to_noise"}});
    // Ragged storage: gates of each ray one after the other along "n_points".
    const std::string ragged =
        edited(cfr1_cdl(cfr1_spec{}), {{"  sweep = 1 ;\n", "  sweep = 1 ;\n  n_points = 7200 ;\n"},
                                       {"DBZH(time, range)", "REF(n_points)"},
                                       {"VELH(time, range)", "ZDR(n_points)"},
                                       {"DBZH", "REF"},
                                       {"VELH", "ZDR"}});
    const struct {
        const char* what;
        std::string cdl;
        bool nc4;
        std::string line;
        std::string also = {}; // another line of the log, if any
    } cases[] = {
        // As Radx writes them, with a scan and a volume number.
        {"writer's names",
         edited(cfr1_with_fields(cfr1_spec{}, {"VEL_F", "reflectivity_horizontal"}),
                {{":instrument_name = \"TESTRAD\" ;", ":instrument_name = \"TESTRAD\" ;\n  :scan_id = 0 ;\n"
                                                      "  :volume_number = 3 ;"}}),
         false,
         "No moment to convert in IN: none of its (time, range) fields is a moment the converter knows: "
         "VEL_F, reflectivity_horizontal\n"},
        {"names known to be left out", cfr1_with_fields(cfr1_spec{}, {"HMC", "SNRHC"}), false,
         "No moment to convert in IN: none of its (time, range) fields is a moment the converter knows: "
         "HMC, SNRHC\n"},
        {"more than 20 fields", cfr1_with_fields(cfr1_spec{}, many), false,
         "No moment to convert in IN: none of its (time, range) fields is a moment the converter knows: " +
             many_line + " and 5 more\n"},
        {"no field", cfr1_with_fields(cfr1_spec{}, {}), false,
         "No moment to convert in IN: it holds no (time, range) field\n"},
        {"lidar", lidar, true,
         "No moment to convert in IN: none of its (time, range) fields is a moment the converter knows: "
         "carrier_to_noise, quality, rws, wind_direction\n",
         // As the conversion logs a field of the sweep groups' names that no moment has.
         "] [info] vm : NetCDF field wind_direction: Skip\n"},
        {"ragged storage", ragged, false,
         "No moment to convert in IN: its fields are kept in ragged storage (dimension \"n_points\"), which "
         "the converter does not read: REF, ZDR\n"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path nc = make_nc("none" + std::to_string(k++), c.cdl, c.nc4);
        expect_refused(nc, c.line);
        if (!c.also.empty()) {
            EXPECT_NE(log_text().find(c.also), std::string::npos) << log_text();
        }
        EXPECT_FALSE(fs::exists(state_file()));
    }
    // The ragged fields are named each as left out, ZDR among them although
    // the first release read that name.
    EXPECT_NE(log_text().find(" : NetCDF field ZDR is not converted: it is kept in ragged storage"),
              std::string::npos);
}

// A single sweep of a gathered volume without a moment leaves the volume in
// progress as it was.
TEST_F(OthersFilesTest, SweepWithoutMomentLeavesTheStateAsItWas) {
    append_settings(kTask);
    cfr1_spec spec;
    spec.time_coverage_start = "2020-05-01T00:00:00Z";
    convert(make_nc("first", cfr1_cdl(spec)), "first.pb");
    const std::string state = read_file(state_file());
    ASSERT_NE(state.find("TEST_VOL"), std::string::npos);
    spec.time_coverage_start = "2020-05-01T00:01:00Z";
    expect_refused(make_nc("second", cfr1_with_fields(spec, {"VEL_F"})),
                   "No moment to convert in IN: none of its (time, range) fields is a moment the converter "
                   "knows: VEL_F\n");
    EXPECT_EQ(read_file(state_file()), state);
    std::vector<std::string> temp;
    // No temporary is left; the lock file beside the state stays.
    for (const auto& e : fs::directory_iterator(state_file().parent_path()))
        temp.push_back(e.path().filename().string());
    std::sort(temp.begin(), temp.end());
    EXPECT_EQ(temp, (std::vector<std::string>{"cfr2volume.state", "cfr2volume.state.lock"}));
}

TEST_F(OthersFilesTest, OutputThatIsTheInputIsRefused) {
    const fs::path nc = make_nc("in", cfr1_cdl(cfr1_spec{}));
    const std::string bytes = read_file(nc);
    fs::create_directory(work() / "sub");
    fs::create_hard_link(nc, work() / "hard.nc");
    fs::create_symlink(nc, work() / "link.nc");
    const struct {
        const char* what;
        fs::path input, output;
    } cases[] = {
        {"same path", nc, nc},
        {"another path", nc, work() / "sub" / ".." / "in.nc"},
        {"hard link", nc, work() / "hard.nc"},
        {"symbolic link as output", nc, work() / "link.nc"},
        {"symbolic link as input", work() / "link.nc", nc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = cfr2volume({"-i", c.input.string(), "-o", c.output.string()});
        EXPECT_EQ(r.status, 1);
        const std::string log = log_text();
        EXPECT_NE(log.find("] [error] vm : The output file " + c.output.string() + " is the input file " +
                           c.input.string() + ": nothing is converted\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(count(log, "] [error] "), 1u) << log;
        EXPECT_EQ(read_file(nc), bytes);
        EXPECT_TRUE(fs::is_symlink(work() / "link.nc"));
        EXPECT_FALSE(fs::exists(state_file()));
    }
    // A copy is another file; so is an output that is not there yet.
    write_file(work() / "copy.nc", bytes);
    EXPECT_EQ(cfr2volume({"-i", nc.string(), "-o", (work() / "copy.nc").string()}).status, 0) << log_text();
    EXPECT_NE(read_file(work() / "copy.nc"), bytes);
    EXPECT_EQ(cfr2volume({"-i", nc.string(), "-o", (work() / "new.pb").string()}).status, 0);
}

// Two radars whose files name their site with an empty or blank text, in
// one task: each keyed under the site the site table gives it.
TEST_F(OthersFilesTest, BlankSiteNamesAreLookedUpAndNeverMixed) {
    append_settings(kTask);
    const auto file = [&](const std::string& name, const std::string& site, double lat, double lon,
                          const std::string& start) {
        cfr1_spec spec;
        spec.site_name = "PLACEHOLDER";
        spec.latitude = lat;
        spec.longitude = lon;
        spec.time_coverage_start = start;
        return make_nc(name, edited(cfr1_cdl(spec), {{"\"PLACEHOLDER\"", "\"" + site + "\""}}));
    };
    // Sections "sample_hill" and "harbour" of the shipped site table.
    convert(file("a0", "", 47.3769, 8.5417, "2020-05-01T00:00:00Z"), "a0.pb");
    convert(file("b0", " \t ", 60.2, 24.96, "2020-05-01T00:00:30Z"), "b0.pb");
    EXPECT_NE(log_text().find(" : Using \"site_name\" \"HARBOUR\" extracted from the site_map.conf\n"),
              std::string::npos);
    // The second sweep of each continues its own volume.
    const auto second_sweep = [&](const std::string& name, const std::string& site, double lat, double lon) {
        cfr1_spec spec;
        spec.sweeps = {cfr1_sweep{1.5, "azimuth_surveillance", 360, 0.5, 1.0, 1.5}};
        spec.site_name = "PLACEHOLDER";
        spec.latitude = lat;
        spec.longitude = lon;
        spec.time_coverage_start = "2020-05-01T00:01:00Z";
        return make_nc(name, edited(cfr1_cdl(spec), {{"\"PLACEHOLDER\"", "\"" + site + "\""}}));
    };
    const pb_node a1 = decode(convert(second_sweep("a1", "", 47.3769, 8.5417), "a1.pb"));
    const pb_node b1 = decode(convert(second_sweep("b1", "   ", 60.2, 24.96), "b1.pb"));
    EXPECT_EQ(a1.at("start_time").num("esec"), 1588291200);
    EXPECT_EQ(b1.at("start_time").num("esec"), 1588291230);
    const std::string state = read_file(state_file());
    EXPECT_EQ(count(state, "    site SAMPLE_HILL\n"), 1u) << state;
    EXPECT_EQ(count(state, "    site HARBOUR\n"), 1u) << state;
    EXPECT_EQ(count(state, "    site "), 2u) << state;

    // Neither the site table nor a blank setting gives an empty site.
    set_setting("default_site_name", " ");
    convert(file("c0", "", 10.0, 10.0, "2020-05-01T00:02:00Z"), "c0.pb");
    EXPECT_NE(log_text().find(" : Using \"site_name\" \"UNKNOWN\" extracted from the pipe config file "),
              std::string::npos)
        << log_text();
    EXPECT_EQ(count(read_file(state_file()), "    site UNKNOWN\n"), 1u);
}

TEST_F(OthersFilesTest, PositionsThatAreNotThereAreAbsent) {
    // The site table's "sample_hill" lies at 47.3769, 8.5417 and 612 m.
    const auto file = [&](const std::string& name, const std::string& site, const Edits& edits) {
        cfr1_spec spec;
        spec.site_name = site;
        return make_nc(name, edited(cfr1_cdl(spec), edits));
    };
    const Edits nan_altitude = {{"altitude = 612 ;", "altitude = NaN ;"}};
    const Edits fill_altitude = {
        {"double altitude ;", "double altitude ;\n    altitude:_FillValue = -9999. ;"},
        {"altitude = 612 ;", "altitude = -9999 ;"}};
    const Edits missing_altitude = {
        {"double altitude ;", "double altitude ;\n    altitude:missing_value = -1., -2. ;"},
        {"altitude = 612 ;", "altitude = -2 ;"}};
    const Edits fill_latitude = {
        {"double latitude ;", "double latitude ;\n    latitude:_FillValue = -9999. ;"},
        {"latitude = 47.3769 ;", "latitude = -9999 ;"}};
    const Edits nan_longitude = {{"longitude = 8.5417 ;", "longitude = NaN ;"}};
    const Edits elsewhere = {{"latitude = 47.3769 ;", "latitude = 10 ;"},
                             {"altitude = 612 ;", "altitude = NaN ;"}};

    // Filled from the site table.
    for (const auto& [what, edits] : std::vector<std::pair<const char*, Edits>>{
             {"NaN", nan_altitude}, {"_FillValue", fill_altitude}, {"missing_value", missing_altitude}}) {
        SCOPED_TRACE(what);
        const pb_node v = decode(convert(file(std::string("alt_") + what, "", edits), "alt.pb"));
        EXPECT_EQ(v.at("radar").num("tower_height"), 612.0);
        EXPECT_EQ(v.at("radar").at("location").num("altitude"), 35.0); // the file's own altitude_agl
    }

    // Still absent.
    const std::string asked = ", and no section of sites_map.conf gives one\n";
    const std::string value = "\" holds no value (NaN, infinite, or its _FillValue or missing_value)";
    expect_refused(file("lat", "", fill_latitude), "No position in IN: variable \"latitude" + value + asked);
    expect_refused(file("lon", "", nan_longitude), "No position in IN: variable \"longitude" + value + asked);
    expect_refused(file("away", "", elsewhere), "No position in IN: variable \"altitude" + value + asked);
    expect_refused(file("named", "Test Site", nan_altitude),
                   "No position in IN: variable \"altitude" + value +
                       "; the file names its site (\"Test Site\"), so sites_map.conf is not asked\n");
}

TEST_F(OthersFilesTest, RefusalsNameTheirFileAndVariable) {
    const std::string cfr1 = cfr1_cdl(cfr1_spec{});
    cfr1_spec vel;
    vel.fields = {"VELH"};
    const std::string cfr1_vel = cfr1_cdl(vel);
    const std::string cfr2 = cfr2_cdl(cfr2_spec{});
    const struct {
        const char* what;
        std::string cdl;
        bool nc4;
        std::string line; // IN: the input's path
    } cases[] = {
        {"no _FillValue", edited(cfr1_vel, {{"    VELH:_FillValue = -9999.f ;\n", ""}}), false,
         "NetCDF ERROR: IN: Variable \"VELH\": attribute \"_FillValue\" not found\n"},
        {"no units", edited(cfr1_vel, {{"    VELH:units = \"1\" ;\n", ""}}), false,
         "NetCDF ERROR: IN: Variable \"VELH\": attribute \"units\" not found\n"},
        {"no names", edited(cfr1_vel, {{"    VELH:long_name = \"test field VELH\" ;\n", ""}}), false,
         "NetCDF ERROR: IN: Variable \"VELH\": Both \"standard_name\" and \"long_name\" are missing!\n"},
        {"packed without scale_factor",
         edited(cfr1,
                {{"float DBZH(time, range)", "short DBZH(time, range)"},
                 {"DBZH:_FillValue = -9999.f", "DBZH:_FillValue = -9999s ;\n    DBZH:add_offset = 0.f"}}),
         false, "NetCDF ERROR: IN: Variable \"DBZH\": attribute \"scale_factor\" not found\n"},
        {"type not read", edited(cfr1, {{"float DBZH(time, range)", "int DBZH(time, range)"}}), false,
         "NetCDF ERROR: IN: Field \"DBZH\" has 0 rows (its type int is not read as a field)"},
        {"lidar field of another shape",
         edited(cfr2, {{"double cnr(time, range)", "double cnr(range, time)"}}), true,
         "NetCDF ERROR: IN: Variable \"cnr\" has shape (10, 72), expected (72, 10)\n"},
        {"lidar time without units",
         edited(cfr2, {{"      time:units = \"seconds since 2020-05-01T00:00:00Z\" ;\n", ""}}), true,
         "NetCDF ERROR: IN: Variable \"time\": attribute \"units\" not found\n"},
        {"lidar group without a range",
         edited(cfr2, {{"    range = 10 ;\n", "    gates = 10 ;\n"},
                       {"(time, range)", "(time, gates)"},
                       {"range(range)", "range(gates)"}}),
         true, "NetCDF ERROR: IN: Sweep group \"sweep_1\": The \"range\" dimension is missing!\n"},
        {"unknown mode", edited(cfr1, {{"\"azimuth_surveillance\"", "\"vertical_pointing\""}}), false,
         "NetCDF ERROR: IN: Variable \"sweep_mode\" of sweep 0 holds \"vertical_pointing\": Unknown sweep "
         "type, only \"ppi\" and \"rhi\" are supported!\n"},
        {"no latitude", edited(cfr1, {{"  double latitude ;\n", ""}, {"  latitude = 47.3769 ;\n", ""}}),
         false, "IN: latitude variable is missing!\n"},
        {"bad time text",
         edited(cfr1,
                {{"time_coverage_start = \"2020-05-01T00:00:00Z\"", "time_coverage_start = \"yesterday\""}}),
         false, "Failed to read IN: Failed to parse yesterday as date-time!\n"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(make_nc("refused" + std::to_string(k++), c.cdl, c.nc4), c.line);
    }

    // Files that cannot be read name the file and what the system says.
    fs::create_directory(work() / "folder.nc");
    expect_refused(work() / "folder.nc", "NetCDF ERROR: IN: Is a directory\n");
    expect_refused(work() / "missing.nc", "NetCDF ERROR: IN: No such file or directory\n");
    const std::string hdf5 = read_file(make_nc("whole", cfr2, true));
    write_file(work() / "cut.nc", hdf5.substr(0, hdf5.size() / 2));
    expect_refused(work() / "cut.nc", "NetCDF ERROR: IN: ");
    if (::geteuid() != 0) {
        const fs::path closed = make_nc("closed", cfr1);
        fs::permissions(closed, fs::perms::none);
        expect_refused(closed, "NetCDF ERROR: IN: Permission denied\n");
    }
}

// A field beyond the names the first release read never loses the file:
// left out with a warning saying why. Those names keep their rules.
TEST_F(OthersFilesTest, ExtraFieldsAreLeftOutNotTheFile) {
    const std::string cfr1 = cfr1_cdl([] {
        cfr1_spec s;
        s.fields = {"DBZH", "VEL", "WIDTH"};
        return s;
    }());
    const struct {
        const char* what;
        Edits edits;
        std::string warning; // empty: none
    } cases[] = {
        {"no names",
         {{"    VEL:long_name = \"test field VEL\" ;\n", ""}},
         "NetCDF field VEL is not converted: Variable \"VEL\": Both \"standard_name\" and \"long_name\" are "
         "missing!\n"},
        {"no _FillValue",
         {{"    VEL:_FillValue = -9999.f ;\n", ""}},
         "NetCDF field VEL is not converted: Variable \"VEL\": attribute \"_FillValue\" not found\n"},
        {"type not read",
         {{"float VEL(time, range)", "int VEL(time, range)"}},
         "NetCDF field VEL is not converted: its type int is not read as a field\n"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path nc = make_nc("extra" + std::to_string(k++), edited(cfr1, c.edits));
        const fs::path out = convert(nc, "extra.pb");
        EXPECT_EQ(labels(out), (std::vector<std::string>{"Z", "W"}));
        EXPECT_EQ(count(log_text(), "] [warning] vm : " + c.warning), 1u) << log_text();
        EXPECT_EQ(count(log_text(), "] [error] "), 0u) << log_text();
    }
    // One of the first release's names refuses the file, as it did.
    expect_refused(
        make_nc("first", edited(cfr1, {{"    DBZH:long_name = \"test field DBZH\" ;\n", ""}})),
        "NetCDF ERROR: IN: Variable \"DBZH\": Both \"standard_name\" and \"long_name\" are missing!\n");
}

// A beam-swinging lidar file is refused for its scan type, whatever its
// range variable and fields look like.
TEST_F(OthersFilesTest, BeamSwingingIsRefusedForItsScanType) {
    cfr2_spec spec;
    spec.mode = "dbs";
    spec.rays = 5;
    const std::string cdl = edited(cfr2_cdl(spec), {{"double range(range)", "double range(time, range)"}});
    // Five beams, one range row each.
    const std::string rows = [] {
        std::string r;
        for (int i = 0; i < 50; ++i) r += (i ? ", " : "") + std::to_string(100 + 50 * (i % 10));
        return r;
    }();
    const std::string cdl_2d = edited(
        cdl, {{"range = 100, 150, 200, 250, 300, 350, 400, 450, 500, 550 ;", "range = " + rows + " ;"}});
    const fs::path nc = make_nc("dbs", cdl_2d, true);
    expect_refused(nc, "Unsupported scan type - only PPI is supported: IN holds a beam-swinging scan\n");
    EXPECT_NE(log_text().find(" : Task name is set to: UNKNOWN_VVP\n"), std::string::npos);

    // CfRadial 1: a mode the reader does not know is refused as such, before
    // a range of another shape is read.
    cfr1_spec one;
    one.sweeps[0].mode = "vertical_pointing";
    one.sweeps[0].rays = 4;
    one.gates = 3;
    std::string cdl1 = edited(cfr1_cdl(one), {{"float range(range)", "float range(time, range)"}});
    const std::size_t at = cdl1.find("  range = ", cdl1.find("data:"));
    ASSERT_NE(at, std::string::npos);
    cdl1.replace(at, cdl1.find(" ;\n", at) - at,
                 "  range = 150, 450, 750, 150, 450, 750, 150, 450, 750, 150, 450, 750");
    expect_refused(
        make_nc("pointing", cdl1),
        "NetCDF ERROR: IN: Variable \"sweep_mode\" of sweep 0 holds \"vertical_pointing\": Unknown sweep "
        "type, only \"ppi\" and \"rhi\" are supported!\n");
}

} // namespace
} // namespace cfrtest
