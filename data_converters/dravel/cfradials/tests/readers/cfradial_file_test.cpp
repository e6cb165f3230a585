// CfRadial file reader: conventions and versions, attributes, refusals with
// their log lines, the lidar maker's files and the site correction.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_file.hpp"

#include "reader_fixture.hpp"

#include <site_map.hpp>

#include <netcdf>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using cfr_test::ReaderTest;
using cfr_test::Replacements;

// The edits search the fixture's CDL text for this line, so it has to match the fixture exactly,
// tabs and newline included. Appending to it, as the scan_id tests do, adds a further global
// attribute right after the version.
const std::string kVersionLine = "\t\t:version = \"1.4\" ;\n";
const std::string kConventionsLine = "\t\t:Conventions = \"Cf/Radial instrument_parameters\" ;\n";

// Each test writes a fixture out as a NetCDF file, with small text edits, and opens it through
// cfr2::file. All opens of one test write to the same log_, so a test that opens several files
// takes log_mark() before an open and passes it to logged(), which keeps lines of an earlier open
// from satisfying the check.
class FileReaderTest : public ReaderTest {
protected:
    // The running number gives each file of a test its own name, so a later open does not write
    // over a file that an earlier cfr2::file was made from.
    cfr2::file open(const std::string& fixture, const Replacements& edits = {}) {
        return cfr2::file(make_nc(fixture, edits, "file" + std::to_string(count_++)), *log_);
    }
    // The refusal text of a fixture that must not be read.
    std::string refusal(const std::string& fixture, const Replacements& edits) {
        // Only NcException is turned into text. The std::invalid_argument and std::domain_error
        // that bad scan ids and times raise pass through, so those tests use EXPECT_THROW on
        // open() instead.
        try {
            open(fixture, edits);
        } catch (const netCDF::exceptions::NcException& e) {
            const std::string what = e.what();
            // NcException appends the source file and line after a newline, so only the first line
            // is stable enough to compare. Without a newline find() gives npos and the whole text
            // is returned.
            return what.substr(0, what.find('\n'));
        }
        // Returned rather than reported here, so that the caller's comparison fails and shows
        // "accepted" beside the refusal it wanted.
        return "accepted";
    }
    // GoogleTest builds a new fixture object for each test, so the numbers start from 0 again in
    // each of them.
    int count_ = 0;
};

// The version comes from the "version" attribute or, with that line taken out, from a number that
// follows the convention's name after blanks. "CF/Radial-1.4" in Conventions therefore gives no
// number, and neither does the "ARM-1.3" before it, while "Cf/Radial  1.3,radar_parameters" gives
// 1.3. Other spellings of the name are accepted with a warning that quotes the spelling found and
// the attribute it stood in.
TEST_F(FileReaderTest, ConventionsAndVersions) {
    const char* const kCfRadialWarning =
        "\"CF/Radial\" is reported instead of \"Cf/Radial\" in \"Conventions\"";
    struct Case {
        const char* name;
        Replacements edits;
        // The version text as reported, which can hold more than the two numbers: "1.2beta" stays
        // whole while major and minor are read as 1 and 2, and "CF-Radial-1.4" is cut to "1.4".
        const char* version;
        // A file that names the convention without a number counts as major version 1.
        int major;
        // -1 when there is no minor number, as for the version "1" or no version at all, which
        // keeps it apart from a real minor version 0.
        int minor;
        const char* warning; // empty: none
    } cases[] = {
        {"version attribute", {}, "1.4", 1, 4, ""},
        {"number after the name",
         {{kConventionsLine, "\t\t:Conventions = \"CF/Radial 1.4 instrument_parameters\" ;\n"},
          {kVersionLine, ""}},
         "1.4",
         1,
         4,
         kCfRadialWarning},
        {"no number", {{kVersionLine, ""}}, "", 1, -1, ""},
        {"hyphen before the number",
         {{kConventionsLine, "\t\t:Conventions = \"ARM-1.3 CF/Radial-1.4 instrument_parameters\" ;\n"},
          {kVersionLine, ""}},
         "",
         1,
         -1,
         kCfRadialWarning},
        {"comma after the number",
         {{kConventionsLine, "\t\t:Conventions = \"Cf/Radial  1.3,radar_parameters\" ;\n"},
          {kVersionLine, ""}},
         "1.3",
         1,
         3,
         ""},
        // Current writers: "CF-1.7", CfRadial named with a hyphen elsewhere.
        {"named in Sub_conventions",
         {{kConventionsLine, "\t\t:Conventions = \"CF-1.7\" ;\n\t\t:Sub_conventions = \"CF-Radial "
                             "instrument_parameters\" ;\n"},
          {kVersionLine, "\t\t:version = \"CF-Radial-1.4\" ;\n"}},
         "1.4",
         1,
         4,
         "\"CF-Radial\" is reported instead of \"Cf/Radial\" in \"Sub_conventions\""},
        {"lower case with the number",
         {{kConventionsLine, "\t\t:Conventions = \"cf/radial 1.2\" ;\n"}, {kVersionLine, ""}},
         "1.2",
         1,
         2,
         "\"cf/radial\" is reported instead of \"Cf/Radial\" in \"Conventions\""},
        {"major only", {{kVersionLine, "\t\t:version = \"1\" ;\n"}}, "1", 1, -1, ""},
        {"minor with text", {{kVersionLine, "\t\t:version = \"1.2beta\" ;\n"}}, "1.2beta", 1, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = log_mark();
        const cfr2::file f = open("cfr1_volume", c.edits);
        EXPECT_EQ(f.convention_version, c.version);
        EXPECT_EQ(f.major_version, c.major);
        EXPECT_EQ(f.minor_version, c.minor);
        // The general phrase is looked for first, so a case that expects no warning fails on a
        // warning about any spelling. The exact text is compared only where one is expected.
        const bool warned = logged("warning", " is reported instead of ", mark);
        EXPECT_EQ(warned, *c.warning != '\0');
        if (*c.warning != '\0') {
            EXPECT_TRUE(logged("warning", c.warning, mark));
        }
    }
}

// A refusal has to show up twice: as an error line in the log and as the text of the exception.
// The two wordings differ, so each case holds both.
TEST_F(FileReaderTest, RefusalsAreLoggedAndRaised) {
    // The last three cases part the version checks. "3.1" is a readable major version and is taken
    // down the sweep group path, where it fails for lack of sweep_group_name, whereas " 2.0" and
    // "x2" yield no major version because the text does not begin with a digit.
    struct Case {
        const char* name;
        Replacements edits;
        const char* error_line;
        const char* what;
    } cases[] = {
        {"no conventions",
         {{kConventionsLine, ""}},
         "\"Conventions\" attribute is missing!",
         "Missing \"Conventions\" attribute"},
        {"other convention",
         {{kConventionsLine, "\t\t:Conventions = \"CF-1.5\" ;\n"}},
         "\"Cf/Radial\" is not found in \"Conventions\"",
         "Missing \"CF/Radial\" convention"},
        {"CfRadial in neither attribute",
         {{kConventionsLine,
           "\t\t:Conventions = \"CF-1.7\" ;\n\t\t:Sub_conventions = \"instrument_parameters\" ;\n"}},
         "\"Cf/Radial\" is not found in \"Conventions\"",
         "Missing \"CF/Radial\" convention"},
        {"no latitude",
         {{"\tdouble latitude ;\n", ""}, {"\tlatitude = 60.2 ;\n", ""}},
         "latitude variable is missing!",
         "Missing latitude variable"},
        {"no longitude",
         {{"\tdouble longitude ;\n", ""}, {"\tlongitude = 24.96 ;\n", ""}},
         "longitude variable is missing!",
         "Missing longitude variable"},
        {"no altitude",
         {{"\tdouble altitude ;\n", ""}, {"\taltitude = 150.5 ;\n", ""}},
         "altitude variable is missing!",
         "Missing altitude variable"},
        {"version 3 without groups",
         {{kVersionLine, "\t\t:version = \"3.1\" ;\n"}},
         "sweep_group_name is missing!",
         "Missing sweep_group_name"},
        {"blank before the version",
         {{kVersionLine, "\t\t:version = \" 2.0\" ;\n"}},
         "unknown major version of CF/Radial!",
         "Missing major version"},
        {"letter before the version",
         {{kVersionLine, "\t\t:version = \"x2\" ;\n"}},
         "unknown major version of CF/Radial!",
         "Missing major version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = log_mark();
        // The first line of the exception must be equal in full, so a longer or shorter wording
        // fails here.
        EXPECT_EQ(refusal("cfr1_volume", c.edits), c.what);
        EXPECT_TRUE(logged("error", c.error_line, mark));
    }
}

// These files are built from a minimal CDL text in which the dimension, the variables and the
// version vary. Latitude, longitude, altitude and the convention name are in place, so the reader
// gets past those checks and stops at the sweep tables.
TEST_F(FileReaderTest, RefusesMissingSweepDimensionAndSweepFixedAngle) {
    const std::string minimal =
        "netcdf m {\ndimensions:\n %DIM% ;\nvariables:\n double latitude ; double longitude ; double "
        "altitude ;\n"
        " %VARS%\n// global attributes:\n :Conventions = \"Cf/Radial\" ; :version = \"%V%\" ;\n"
        "data:\n latitude = 1 ; longitude = 2 ; altitude = 3 ;\n}\n";
    // The counts 5, 6 and 3 are the lengths of the placeholders "%DIM%", "%VARS%" and "%V%", and
    // must change with them. A placeholder that is not found makes replace() throw
    // std::out_of_range.
    const auto make = [&](const std::string& dim, const std::string& vars, const std::string& version,
                          const std::string& name) {
        std::string cdl = minimal;
        cdl.replace(cdl.find("%DIM%"), 5, dim);
        cdl.replace(cdl.find("%VARS%"), 6, vars);
        cdl.replace(cdl.find("%V%"), 3, version);
        return make_nc_text(cdl, name);
    };
    // Does for a ready path what refusal() does for a fixture and its edits.
    const auto what = [&](const std::string& path) -> std::string {
        try {
            cfr2::file f(path, *log_);
        } catch (const netCDF::exceptions::NcException& e) {
            return std::string(e.what()).substr(0, std::string(e.what()).find('\n'));
        }
        return "accepted";
    };
    EXPECT_EQ(what(make("other = 1", "", "1.4", "nosweep")), "Missing sweep dimension");
    EXPECT_TRUE(logged("error", "sweep dimension is missing!"));
    // sweep_group_name is declared here, so that the version 2.0 file passes the check which stops
    // "3.1" in the test above and reaches the one for sweep_fixed_angle.
    EXPECT_EQ(what(make("sweep = 1", "string sweep_group_name(sweep) ;", "2.0", "noangle")),
              "Missing sweep_fixed_angle");
    EXPECT_TRUE(logged("error", "sweep_fixed_angle is missing!"));

    // The version test is made per sweep: no sweeps, no refusal.
    const cfr2::file empty(make("sweep = UNLIMITED", "", "x2", "empty"), *log_);
    // An unlimited dimension without any data has length 0. The dimension exists, so this is not
    // the "Missing sweep dimension" case.
    EXPECT_EQ(empty.sweep_count, 0);
    // The same "x2" that is refused for the two-sweep fixture is left as an unknown major version,
    // -1.
    EXPECT_EQ(empty.major_version, -1);
    EXPECT_TRUE(empty.sweeps.empty());
}

// The unedited fixture, read in full: global attributes, site position, time coverage and sweeps,
// then the log lines that report them.
TEST_F(FileReaderTest, ReadsAttributesPositionTimesAndSweeps) {
    const cfr2::file f = open("cfr1_volume");
    EXPECT_EQ(f.conventions, "Cf/Radial instrument_parameters");
    EXPECT_EQ(f.title, "two sweeps");
    EXPECT_EQ(f.institution, "Test institute");
    EXPECT_EQ(f.instrument_name, "XTEST");
    EXPECT_EQ(f.site_name, "Testsite");
    EXPECT_EQ(f.scan_name, "vol_a");
    EXPECT_EQ(f.scan_file_name, "PPI_2_deg");
    // -999 stands for a scan id that the file does not give. The log then leaves the scan_id line
    // out instead of printing the number, which is checked below.
    EXPECT_EQ(f.scan_id, -999);
    EXPECT_EQ(f.volume_number, 12);
    EXPECT_FALSE(f.is_lidar);
    EXPECT_EQ(f.angle_reference, cfr2::file::angle_ref::middle);
    EXPECT_EQ(f.latitude, 60.2);
    EXPECT_EQ(f.longitude, 24.96);
    EXPECT_EQ(f.altitude, 150.5);
    // A height above ground that the file does not hold is NaN, not 0, since 0 would be a valid
    // height. It is still logged, as "nan".
    EXPECT_TRUE(std::isnan(f.altitude_agl));
    EXPECT_EQ(cfr2::ptime2string(f.time_coverage_start), "2020-05-01T00:00:00Z");
    EXPECT_EQ(cfr2::ptime2string(f.time_coverage_end), "2020-05-01T00:00:30Z");
    EXPECT_EQ(f.sweep_count, 2);
    ASSERT_EQ(f.sweeps.size(), 2u);
    EXPECT_EQ(f.sweeps[1].mode, cfr2::mode_rhi);

    EXPECT_TRUE(logged("info", "  convention_version: 1.4"));
    EXPECT_TRUE(logged("info", "  instrument_name:    XTEST"));
    EXPECT_TRUE(logged("info", "  volume_number: 12"));
    EXPECT_FALSE(logged("info", "  scan_id: "));
    EXPECT_FALSE(logged("error", ""));
    EXPECT_TRUE(logged("info", "  instrument_type: radar"));
    EXPECT_TRUE(logged("info", "  latitude:        60.2"));
    EXPECT_TRUE(logged("info", "  altitude_agl:    nan"));
    // This is the ray count of one sweep. The file has 8 rays, split evenly between its two
    // sweeps.
    EXPECT_TRUE(logged("info", "4 rays"));
    EXPECT_TRUE(logged("info", "3 ranges"));
    EXPECT_TRUE(logged("info", "Radar Calibration Data:"));
    EXPECT_TRUE(logged("info", "  radar_constant_h: 0"));

    // A copy owns its own sweeps.
    cfr2::file copy = f;
    // If the copy shared its sweeps with the original, clearing the azimuths here would leave f
    // with none instead of its 4.
    copy.sweeps[0].azimuths.clear();
    EXPECT_EQ(f.sweeps[0].azimuths.size(), 4u);
}

// A site value is absent, and so NaN, when it equals the variable's _FillValue or any one element
// of its missing_value. A fill value that differs from the value has no effect, and a
// missing_value given as text is not compared, even when it spells the same number.
TEST_F(FileReaderTest, SiteValuesEqualToTheirFillOrMissingValueAreAbsent) {
    // The edits put attributes and the altitude_agl variable right behind this declaration, so it
    // must match the fixture's line exactly.
    const std::string kAltitude = "\tdouble altitude ;\n";
    struct Case {
        const char* what;
        Replacements edits;
        double latitude, altitude, altitude_agl; // NaN: absent
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"_FillValue", {{kAltitude, kAltitude + "\t\taltitude:_FillValue = 150.5 ;\n"}}, 60.2, nan, nan},
        {"one of the missing values",
         {{kAltitude, kAltitude + "\t\taltitude:missing_value = -1., 150.5 ;\n"}},
         60.2,
         nan,
         nan},
        {"another fill value",
         {{kAltitude, kAltitude + "\t\taltitude:_FillValue = -9999. ;\n"}},
         60.2,
         150.5,
         nan},
        {"a missing value as text",
         {{kAltitude, kAltitude + "\t\taltitude:missing_value = \"150.5\" ;\n"}},
         60.2,
         150.5,
         nan},
        {"altitude_agl holding its fill value",
         {{kAltitude, kAltitude + "\tdouble altitude_agl ;\n\t\taltitude_agl:_FillValue = -9999. ;\n"},
          {"\taltitude = 150.5 ;\n", "\taltitude = 150.5 ;\n\taltitude_agl = -9999. ;\n"}},
         60.2,
         150.5,
         nan},
        {"altitude_agl holding a value",
         {{kAltitude, kAltitude + "\tdouble altitude_agl ;\n\t\taltitude_agl:_FillValue = -9999. ;\n"},
          {"\taltitude = 150.5 ;\n", "\taltitude = 150.5 ;\n\taltitude_agl = 12.5 ;\n"}},
         60.2,
         150.5,
         12.5},
        // A float compared as the float it is.
        {"float latitude at its fill value",
         {{"\tdouble latitude ;\n", "\tfloat latitude ;\n\t\tlatitude:_FillValue = 60.2f ;\n"}},
         nan,
         150.5,
         nan},
    };
    // NaN is unequal to itself, so a plain comparison would fail for each absent value. The second
    // argument is the expected one: when it is a number, a NaN that was read fails as well.
    const auto same = [](double a, double b) { return std::isnan(b) ? std::isnan(a) : a == b; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t mark = log_mark();
        const cfr2::file f = open("cfr1_volume", c.edits);
        EXPECT_TRUE(same(f.latitude, c.latitude)) << f.latitude;
        EXPECT_TRUE(same(f.altitude, c.altitude)) << f.altitude;
        EXPECT_TRUE(same(f.altitude_agl, c.altitude_agl)) << f.altitude_agl;
        // An absent altitude has to reach the log as "nan" too, not as the fill value that was
        // read. The mark keeps the lines of earlier cases out.
        if (std::isnan(c.altitude)) {
            EXPECT_TRUE(logged("info", "  altitude:        nan", mark));
        }
    }
}

// A field laid out as (time, range) whose name has no known moment type draws one warning. Known
// fields draw none, and neither do variables of other shapes.
TEST_F(FileReaderTest, FieldsThatNoMomentTableNamesAreWarnedOf) {
    // Collects the matching log lines from the given mark on. The mark serves as an index into
    // log_lines(), and the level of a line is not looked at here.
    const auto warnings = [&](std::size_t from) {
        std::vector<std::string> out;
        const auto lines = log_lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find("is not converted") != std::string::npos) out.push_back(lines[i]);
        return out;
    };
    const std::string kTail = " is not converted: no moment type is known for its name";
    // CfRadial 1: "dbzh" (the names are case-sensitive) and a field of its
    // own; not a (time, range) variable of another shape.
    std::size_t mark = log_mark();
    // QQQ has only the time dimension and PPP has its dimensions the other way round, so neither
    // counts as a field. XYZ and the lower-case dbzh do.
    open("cfr1_volume", {{"\tfloat dbzh(time, range) ;\n",
                          "\tfloat QQQ(time) ;\n\t\tQQQ:units = \"1\" ;\n\tfloat PPP(range, time) ;\n"
                          "\tfloat XYZ(time, range) ;\n\tfloat dbzh(time, range) ;\n"}});
    auto lines = warnings(mark);
    // Two lines and no more: QQQ and PPP stay unmentioned, and although the file has two sweeps
    // each field is named once.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("NetCDF field XYZ" + kTail), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("NetCDF field dbzh" + kTail), std::string::npos) << lines[1];
    // The lambda ignores levels, so this is the check that the line was logged as a warning.
    EXPECT_TRUE(logged("warning", "NetCDF field XYZ", mark));

    // CfRadial 2: per sweep group; the fields it reads are not named.
    mark = log_mark();
    open("cfr2_lidar",
         {{"\tubyte radial_wind_speed_status(time, range) ;\n",
           "\tubyte radial_wind_speed_status(time, range) ;\n\tdouble beta_raw(time, range) ;\n"}});
    lines = warnings(mark);
    // One line shows that the group's own fields, radial_wind_speed, cnr and the status flags, are
    // known and go unnamed.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("NetCDF field beta_raw" + kTail), std::string::npos) << lines[0];
}

// The end indexes stay 3 and 7. Starts "0, 4" give two sweeps of 4 rays, while "0, 2" gives the
// second sweep rays 2 to 7, so rays 2 and 3 belong to both. Rows moved out for one sweep instead
// of copied would be missing from the other, which the row lengths below would show.
TEST_F(FileReaderTest, SweepsSharingRaysEachGetTheirRows) {
    for (const char* starts : {"0, 4", "0, 2"}) {
        SCOPED_TRACE(starts);
        const cfr2::file f =
            open("cfr1_volume",
                 {{"sweep_start_ray_index = 0, 4", std::string("sweep_start_ray_index = ") + starts},
                  {"\"sector\", \"rhi\"", "\"sector\", \"ppi\""}});
        ASSERT_EQ(f.sweeps.size(), 2u);
        for (const auto& s : f.sweeps) {
            // Each sweep must hold one row per ray of its own, and each row all 3 gates, also for
            // the shared rays.
            const auto& rows = s.fields.at("VELH").data_buf;
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(s.ray_count));
            for (const auto& row : rows) EXPECT_EQ(row.size(), 3u);
        }
        // Ray 4 is the first ray of the second sweep or its third.
        const std::size_t at = std::string(starts) == "0, 4" ? 0 : 2;
        EXPECT_EQ(f.sweeps[1].fields.at("VELH").data_buf[at][0], 10.0);
        EXPECT_EQ(f.sweeps[0].fields.at("VELH").data_buf[0][0], 3.5);
    }
}

// A scan id can be a number or text. Text is read for its leading integer, past blanks and up to
// the first other character, so "  17 deg" gives 17, and the original text is kept beside it.
TEST_F(FileReaderTest, ScanIdForms) {
    const Replacements add_char_id = {{kVersionLine, kVersionLine + "\t\t:scan_id = \"  17 deg\" ;\n"}};
    const cfr2::file text_id = open("cfr1_volume", add_char_id);
    EXPECT_EQ(text_id.scan_id, 17);
    EXPECT_EQ(text_id.scan_id_text, "  17 deg");
    EXPECT_TRUE(logged("info", "  scan_id: 17"));

    // A numeric attribute may be negative, and it leaves scan_id_text empty, which tells the two
    // forms apart.
    const cfr2::file int_id = open("cfr1_volume", {{kVersionLine, kVersionLine + "\t\t:scan_id = -17 ;\n"}});
    EXPECT_EQ(int_id.scan_id, -17);
    EXPECT_EQ(int_id.scan_id_text, "");

    // Text without a leading number is not treated as a missing id. It ends the open with
    // std::invalid_argument, not with NcException.
    EXPECT_THROW(open("cfr1_volume", {{kVersionLine, kVersionLine + "\t\t:scan_id = \"none\" ;\n"}}),
                 std::invalid_argument);
}

TEST_F(FileReaderTest, TimeCoverageForms) {
    // A string variable, and a character variable sized by its own
    // dimension.
    const cfr2::file as_string =
        open("cfr1_volume", {{"char time_coverage_start(string_length) ;", "string time_coverage_start ;"},
                             {"time_coverage_start = \"2020-05-01T00:00:00Z\"",
                              "time_coverage_start = \"2020-05-01T00:00:05Z\""}});
    EXPECT_EQ(cfr2::ptime2string(as_string.time_coverage_start), "2020-05-01T00:00:05Z");
    // The coverage start is also the reference for the ray times. Moving it by 5 seconds moves the
    // start of the first sweep by the same amount.
    EXPECT_EQ(cfr2::ptime2string(as_string.sweeps[0].start_time), "2020-05-01T00:00:05Z");

    // A coverage start of numeric type is not refused. The file opens and the time stays unset.
    const cfr2::file numeric =
        open("cfr1_volume", {{"char time_coverage_start(string_length) ;", "double time_coverage_start ;"},
                             {"time_coverage_start = \"2020-05-01T00:00:00Z\"", "time_coverage_start = 0"}});
    EXPECT_TRUE(numeric.time_coverage_start.is_not_a_date_time());
    // Without a reference the ray times, and so the sweep times, are unset.
    EXPECT_TRUE(numeric.sweeps[0].start_time.is_not_a_date_time());

    // Text that cannot be parsed is refused, unlike a variable of the wrong type, and the error is
    // the std::domain_error of the time parser rather than an NcException.
    EXPECT_THROW(open("cfr1_volume",
                      {{"time_coverage_end = \"2020-05-01T00:00:30Z\"", "time_coverage_end = \"soon\""}}),
                 std::domain_error);
}

// The institution attribute must match exactly for the special treatment of this maker's files.
// The second open only lengthens that text, and the angle reference, scan id and scan file name
// fall back to their defaults.
TEST_F(FileReaderTest, LidarMakerFile) {
    const cfr2::file f = open("cfr2_lidar");
    EXPECT_EQ(f.major_version, 2);
    EXPECT_EQ(f.minor_version, 0);
    EXPECT_TRUE(f.is_lidar);
    EXPECT_EQ(f.angle_reference, cfr2::file::angle_ref::end);
    EXPECT_EQ(f.scan_id, 17);
    EXPECT_EQ(f.scan_file_name, "RHI_over_zenith");
    ASSERT_EQ(f.sweeps.size(), 1u);
    // The stored elevation is 30 at azimuth 270, opposite the fixed angle. The ray is turned over
    // to 180 - 30 = 150.
    EXPECT_EQ(f.sweeps[0].elevations[1], 150.0);
    // No time coverage variables: the sweeps give it.
    EXPECT_EQ(cfr2::ptime2string(f.time_coverage_start), "2020-05-01T00:00:00Z");
    EXPECT_EQ(cfr2::ptime2string(f.time_coverage_end), "2020-05-01T00:00:04.250000Z");
    EXPECT_TRUE(logged("info", "Sweep Sweep_1"));
    EXPECT_TRUE(logged("info", "  instrument_type: lidar"));

    const cfr2::file other =
        open("cfr2_lidar", {{":institution = \"Quenvar\"", ":institution = \"Quenvar Ltd\""}});
    EXPECT_EQ(other.angle_reference, cfr2::file::angle_ref::middle);
    EXPECT_EQ(other.scan_id, -999);
    EXPECT_EQ(other.scan_file_name, "");
}

// Builds a site map from INI text, one section per site, so that a test can show its sites beside
// the expected results. Malformed text throws from read_ini.
tzk::SiteMap sites(const std::string& text) {
    std::istringstream in(text);
    tzk::SiteMap map;
    boost::property_tree::ini_parser::read_ini(in, map);
    return map;
}

// A site is found by position, and it fills in what the file lacks without replacing what the file
// has. An unknown latitude or a position far from each site leaves the file as it was, the site
// name included.
TEST_F(FileReaderTest, CorrectSite) {
    const cfr2::file base = open("cfr1_volume");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first site has both heights. A file altitude of 150.5 is kept over m_above_sea, and the
    // height above ground becomes 150.5 - 120 = 30.5. The second has no "altitude" key, so there
    // the height above ground stays NaN.
    const tzk::SiteMap map =
        sites("[van]\nzarn_name=VAN\nlatitude=60.2\nlongitude=24.96\nm_above_sea=200\naltitude=120\n"
              "description=Vantaa radar\n"
              "[zero]\nzarn_name=ZERO\nlatitude=45.5\nlongitude=0.004\nm_above_sea=12\n");
    struct Case {
        const char* name;
        // Longitude 0.0 and altitude 0.0 are taken as not given: the "zero longitude taken" case
        // gets 0.004 and 12 from the site, whereas 24.96 and 150.5 in the first case stay.
        double lat, lon, alt, agl;
        const char* comment;
        double want_lat, want_lon, want_alt, want_agl;
        const char* want_site;
        const char* want_comment;
    } cases[] = {
        {"position match", 60.2, 24.96, 150.5, nan, "", 60.2, 24.96, 150.5, 30.5, "VAN", "Vantaa radar"},
        {"comment kept", 60.2, 24.96, 150.5, 10, "own", 60.2, 24.96, 150.5, 10, "VAN", "own"},
        {"no latitude", nan, 24.96, 150.5, nan, "", nan, 24.96, 150.5, nan, "Testsite", ""},
        {"zero longitude taken", 45.5, 0.0, 0.0, nan, "", 45.5, 0.004, 12, nan, "ZERO", ""},
        {"far away", 10, 10, 1, nan, "", 10, 10, 1, nan, "Testsite", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // correct_site() changes the object in place, so each case starts from a new copy of the
        // file as read.
        cfr2::file f = base;
        f.latitude = c.lat;
        f.longitude = c.lon;
        f.altitude = c.alt;
        f.altitude_agl = c.agl;
        f.comment = c.comment;
        f.correct_site(map);
        // Several expected values are NaN, which EXPECT_EQ would never find equal.
        const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
        EXPECT_TRUE(same(f.latitude, c.want_lat)) << f.latitude;
        EXPECT_TRUE(same(f.longitude, c.want_lon)) << f.longitude;
        EXPECT_TRUE(same(f.altitude, c.want_alt)) << f.altitude;
        EXPECT_TRUE(same(f.altitude_agl, c.want_agl)) << f.altitude_agl;
        EXPECT_EQ(f.site_name, c.want_site);
        EXPECT_EQ(f.comment, c.want_comment);
    }
}

} // namespace

// The stored integers of a packed moment in every format: a classic file
// whose moment lies outside the record dimension hands its values over as
// the file stores them (big-endian: swapped on a little-endian machine), the
// other files as the library converts them; swapped back they are the same.
// A file cut after it was opened is read by the library where the stored
// values end, and answers as the library does.
TEST_F(FileReaderTest, PackedValuesStreamAsStoredInEveryFormat) {
    // 24 values: 2 sweeps of 4 rays with 3 gates. Some have two different bytes, so a missed swap
    // shows: 258 is 0x0102 and would come out as 0x0201, which is 513.
    const std::vector<short> kStored = {1234, -32768, -2, 258, 32767, -300, 4,  5,  6,  7,  8,  9,
                                        10,   11,     12, 13,  14,    15,   16, 17, 18, 19, 20, 21};
    const Replacements kValues = {
        {"DBZH = 1234, -32768, 0, 1, 2, 3,", "DBZH = 1234, -32768, -2, 258, 32767, -300,"}};
    // Making time unlimited turns DBZH into a record variable. Its values are then not handed over
    // as stored, although the file is classic.
    const Replacements kRecords = {kValues[0], {"\ttime = 8 ;", "\ttime = UNLIMITED ;"}};
    // The file order is big-endian, so values passed on as stored need swapping only on a
    // little-endian machine.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    struct Case {
        const char* kind;
        bool record_time;
        // The cut takes off 2 * 24 * 4 = 192 bytes for the two float fields and 10 more. DBZH has
        // 48 bytes, of which 38 remain: the first sweep's 24 are complete and the second sweep's
        // are not.
        bool cut;
        bool as_stored; // the first slab
    };
    const Case cases[] = {
        {"classic", false, false, true}, {"64-bit-offset", false, false, true},
        {"cdf5", false, false, true},    {"nc4", false, false, false},
        {"classic", true, false, false}, {"classic", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.record_time ? " records" : "") + (c.cut ? " cut" : ""));
        const std::string path = make_nc("cfr1_volume", c.record_time ? kRecords : kValues,
                                         "packed" + std::to_string(count_++), c.kind);
        // With on_demand the values are read by stream_packed() and not by the open, which is why
        // shortening the file after this line can still affect them.
        const cfr2::file f(path, *log_, cfr2::file::values::on_demand);
        ASSERT_EQ(f.sweeps.size(), 2u);
        // Into the second sweep's values of DBZH, which two float fields of
        // 24 values follow.
        if (c.cut) std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2 * 24 * 4 - 10);
        std::vector<short> got;
        std::vector<bool> swapped;
        std::string failure;
        for (std::size_t i = 0; i < f.sweeps.size(); ++i) {
            ASSERT_TRUE(f.packing_of(i, "DBZH"));
            try {
                // The callback gets the position of the slab, its values, and a flag that says
                // whether they are still in the opposite byte order. The receiver has to swap them
                // when it is set.
                f.stream_packed(i, "DBZH", [&](std::size_t at, std::span<const short> values, bool s) {
                    EXPECT_EQ(at, 0u); // three gates a ray: one slab a sweep
                    // The swap goes through unsigned 16-bit values, because shifting a negative
                    // short to the right would copy its sign bit into the upper byte. The outer
                    // cast cuts the result back to 16 bits.
                    for (short v : values)
                        got.push_back(s ? static_cast<short>(static_cast<std::uint16_t>(
                                              (static_cast<std::uint16_t>(v) >> 8) |
                                              (static_cast<std::uint16_t>(v) << 8)))
                                        : v);
                    swapped.push_back(s);
                });
            } catch (const netCDF::exceptions::NcException& e) {
                // The loop goes on after a failure, so the text is kept and shown by the checks
                // that follow.
                failure = e.what();
            }
        }
        if (c.cut) {
            // The first sweep as stored; the second from the library (which
            // holds this small file in its buffer since the open).
            ASSERT_GE(got.size(), 12u) << failure;
            EXPECT_EQ(std::vector<short>(got.begin(), got.begin() + 12),
                      std::vector<short>(kStored.begin(), kStored.begin() + 12));
            // The first sweep comes straight from the file, swapped where the machine needs it.
            // The second comes through the library, which hands over values in the machine's own
            // order.
            EXPECT_EQ(swapped, (std::vector<bool>{kLittle, false}));
            continue;
        }
        EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_EQ(got, kStored);
        // One flag per sweep. On a big-endian machine both are false even for values passed on as
        // stored.
        EXPECT_EQ(swapped, std::vector<bool>(2, c.as_stored && kLittle));
    }
}
