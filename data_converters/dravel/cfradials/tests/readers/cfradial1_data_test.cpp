// CfRadial 1 whole-file reader: tables, lists, ray times, fields and the
// refusal of missing or misshapen variables.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial1_data.hpp"

#include "cfradial_sweep.hpp"
#include "reader_fixture.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <netcdf>

#include <cmath>

namespace {

using boost::posix_time::ptime;
using cfr_test::ReaderTest;

using WholeFileTest = ReaderTest;

// Builds small CfRadial 1 files, reads them whole into cfr1::data and checks what arrives or which
// error is raised. The tests start from the "cfr1_volume" fixture, changed by text edits where a
// special case is needed, and pass through read_whole(). This time is the default reference to
// which the reader adds the ray offsets in seconds; one test passes an invalid reference instead.
const ptime kReference = cfr2::string2ptime("2020-05-01T00:00:00Z");

cfr1::data read_whole(const std::string& path, const ptime& reference = kReference) {
    // The file closes when this function returns, so the checks on the result work purely on what
    // read() stored.
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    cfr1::data d;
    d.read(nc, reference);
    return d;
}

TEST_F(WholeFileTest, ReadsTablesListsAndFields) {
    const cfr1::data d = read_whole(make_nc("cfr1_volume"));
    EXPECT_EQ(d.sweep_numbers, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(d.sweep_modes, (std::vector<std::string>{"sector", "rhi"}));
    EXPECT_EQ(d.prt_modes, (std::vector<std::string>{"fixed", "fixed"}));
    EXPECT_TRUE(d.polarization_modes.empty());
    // 37.3 is stored as a float. Widened to double it is not the double 37.3, so the expected
    // value takes the same path.
    EXPECT_EQ(d.fixed_angles, (std::vector<double>{0.5, static_cast<double>(37.3f)}));
    EXPECT_EQ(d.sweep_start_ray_indexes, (std::vector<std::int32_t>{0, 4}));
    // End indexes are inclusive: sweep 0 has rays 0 to 3 and sweep 1 rays 4 to 7, which makes the
    // 8 rays.
    EXPECT_EQ(d.sweep_end_ray_indexes, (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(d.ranges, (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(d.azimuths.size(), 8u);
    EXPECT_EQ(d.frequencies, (std::vector<double>{static_cast<double>(5.6e9f)}));
    EXPECT_EQ(d.prts.size(), 8u);
    // A ray without a PRT keeps its place as NaN, so that positions in the list still match ray
    // numbers.
    EXPECT_TRUE(std::isnan(d.prts[1]));
    EXPECT_TRUE(d.transmit_powers_h.empty());
    EXPECT_EQ(d.beam_width_h, 1.0);
    EXPECT_EQ(d.antenna_gain_h, 0.0);
    // The lower-case "dbzh" is not a moment name.
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(d.fields.count("DBZH"), 1u);
    EXPECT_EQ(d.fields.at("VELH").data_buf.size(), 8u);
}

TEST_F(WholeFileTest, EveryNameOfTheTypeTableShapedTimeRangeIsAField) {
    // "VEL" and the lidar "cnr" are in the type table; an "SQI" per ray is
    // not (time, range) shaped and stays out, as does "dbzh".
    const cfr1::data d = read_whole(make_nc(
        "cfr1_volume",
        {{"\tfloat dbzh(time, range) ;",
          "\tfloat VEL(time, range) ;\n\t\tVEL:long_name = \"v\" ;\n\t\tVEL:units = \"m/s\" ;\n"
          "\t\tVEL:_FillValue = -9999.f ;\n\tdouble cnr(time, range) ;\n\t\tcnr:long_name = "
          "\"c\" ;\n\t\tcnr:units = \"dB\" ;\n\t\tcnr:_FillValue = -9999.f ;\n"
          "\tfloat SQI(time) ;\n\t\tSQI:long_name = \"q\" ;\n\t\tSQI:units = \"1\" ;\n"
          "\t\tSQI:_FillValue = -9999.f ;\n\tfloat dbzh(time, range) ;"},
         {"\tdbzh = ", "\tVEL = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
                       "21, 22, 23, 24 ;\n\tcnr = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
                       "16, 17, 18, 19, 20, 21, 22, 23, -9999 ;\n\tSQI = 1, 2, 3, 4, 5, 6, 7, 8 ;\n"
                       "\tdbzh = "}}));
    std::vector<std::string> names;
    for (const auto& [name, f] : d.fields) names.push_back(name);
    // The comparison includes the order: names come sorted by character code, capitals before
    // lower case, which puts "cnr" last.
    EXPECT_EQ(names, (std::vector<std::string>{"DBZH", "VEL", "VELH", "cnr"}));
    // Values run gate by gate within a ray, so ray 7, gate 2 is number 7 * 3 + 2 = 23 counted from
    // 0, the last of the 24. The same place in "cnr" holds the fill value and must turn into NaN.
    EXPECT_EQ(d.fields.at("VEL").data_buf[7][2], 24.0);
    EXPECT_TRUE(std::isnan(d.fields.at("cnr").data_buf[7][2]));
}

TEST_F(WholeFileTest, RayTimesTruncateToMilliseconds) {
    const cfr1::data d = read_whole(make_nc("cfr1_volume"));
    ASSERT_EQ(d.ray_times.size(), 8u);
    EXPECT_EQ(d.ray_times[0], kReference); // -0.0005 truncates to 0 s and 0 ms
    // The file holds 12.3456 s; the digits after the millisecond are cut, not rounded to 12.346.
    EXPECT_EQ(cfr2::ptime2string(d.ray_times[3]), "2020-05-01T00:00:12.345000Z");
    EXPECT_EQ(cfr2::ptime2string(d.ray_times[7]), "2020-05-01T00:00:23Z");

    // Without a valid reference the offsets have nothing to count from, so the times come out as
    // not-a-date-time instead of raising an error.
    const cfr1::data no_reference = read_whole(make_nc("cfr1_volume", {}, "noref"), ptime());
    for (const auto& t : no_reference.ray_times) EXPECT_TRUE(t.is_not_a_date_time());
}

TEST_F(WholeFileTest, TextSlotsComeFromTheVariableAndNaNTimesAreNoTimes) {
    const cfr1::data d = read_whole(make_nc(
        "cfr1_volume", {{"string_length = 32 ;", "string_length = 32 ;\n\tstring_length_8 = 8 ;"},
                        {"char sweep_mode(sweep, string_length)", "char sweep_mode(sweep, string_length_8)"},
                        {"\"sector\", \"rhi\"", "\"ppi     \", \"manual_r\""},
                        {"time = -0.0005, 1,", "time = NaN, 1e300,"}}));
    // The slots here are 8 characters wide although string_length is still 32, so a reader using
    // that dimension would cut the text in the wrong places. "ppi" loses its padding, and
    // "manual_r" fills its slot with no room for a terminator.
    EXPECT_EQ(d.sweep_modes, (std::vector<std::string>{"ppi", "manual_r"}));
    // NaN and 1e300 cannot become a time. They affect just their own rays: ray 2 keeps its 2
    // seconds.
    EXPECT_TRUE(d.ray_times[0].is_not_a_date_time());
    EXPECT_TRUE(d.ray_times[1].is_not_a_date_time());
    EXPECT_EQ(d.ray_times[2], kReference + boost::posix_time::seconds(2));
}

TEST_F(WholeFileTest, RefusesMissingAndMisshapenVariables) {
    struct Case {
        const char* name;
        // The edited text must still be valid CDL, or ncgen would fail before the reader is tried.
        // Removing a variable therefore also removes its data and attributes, and a changed shape
        // comes with a matching number of values.
        cfr_test::Replacements edits;
        const char* what;
    } cases[] = {
        {"no range dimension",
         {{"range = 3 ;", "gate = 3 ;"},
          {"float range(range)", "float range(gate)"},
          {"DBZH(time, range)", "DBZH(time, gate)"},
          {"VELH(time, range)", "VELH(time, gate)"},
          {"dbzh(time, range)", "dbzh(time, gate)"}},
         "Missing \"range\" dimension"},
        {"no sweep_number",
         {{"int sweep_number(sweep) ;", ""}, {"sweep_number = 0, 1 ;", ""}},
         "Missing \"sweep_number\" variable"},
        {"no time",
         {{"double time(time) ;", ""},
          {"time = -0.0005, 1, 2, 12.3456, 20, 21, 22, 23 ;", ""},
          {"time:units = \"seconds since 2020-05-01T00:00:00Z\" ;", ""}},
         "Missing \"time\" variable"},
        {"azimuth per sweep",
         {{"float azimuth(time) ;", "float azimuth(sweep) ;"},
          {"azimuth = 315, 45, 135, 225, 37.3, 37.3, 37.3, 37.3 ;", "azimuth = 1, 2 ;"}},
         "Variable \"azimuth\" has shape (2), expected (8)"},
        {"sweep mode per ray",
         {{"char sweep_mode(sweep, string_length)", "char sweep_mode(time, string_length)"},
          {"\"sector\", \"rhi\"", "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\""}},
         "expected 2 character slots"},
        {"numeric sweep mode",
         {{"char sweep_mode(sweep, string_length)", "int sweep_mode(sweep)"},
          {"\"sector\", \"rhi\"", "1, 2"}},
         "is not a text variable"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered output names keep one case from overwriting the file of another.
        const auto path = make_nc("cfr1_volume", c.edits, "bad" + std::to_string(k++));
        try {
            read_whole(path);
            // Reached when read_whole() did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const netCDF::exceptions::NcException& e) {
            // The text is checked because several faults raise the same exception type; a file
            // refused for the wrong reason must not pass.
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

} // namespace
