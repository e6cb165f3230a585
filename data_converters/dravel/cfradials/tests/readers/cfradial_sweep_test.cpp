// Sweep readers, the ray order rule and the time texts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_sweep.hpp"

#include "cfradial1_data.hpp"
#include "reader_fixture.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <netcdf>

#include <cmath>
#include <stdexcept>

namespace {

using boost::posix_time::ptime;
using cfr2::sweep;
using cfr_test::ReaderTest;

// Each value is computed from its index instead of by repeated addition, so rounding errors do not
// build up along the 360 rays. A count of 0 gives an empty list.
std::vector<double> ramp(double first, double step, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(first + step * i);
    return v;
}

// Lists n ray indexes from the given one, upwards or downwards, wrapping at the ends. The
// remainder of a negative number is negative in C++, so n is added before the second remainder:
// with first 10, n 360 and dir -1, step 11 gives -1 and then 359.
std::vector<std::int32_t> order_from(int first, int n, int dir) {
    std::vector<std::int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(((first + dir * i) % n + n) % n);
    return v;
}

// process_angles() lists the rays of a PPI by rising azimuth, starting with the lowest one in 0 to
// 360, and finds the angular step unless the file gave one. An RHI keeps its file order and its
// step.
TEST(ProcessAngles, OrderTable) {
    // Ray 0 is set to 359.5, so the lowest azimuth, 0.5, belongs to ray 1 and the expected order
    // starts there and ends with ray 0.
    std::vector<double> circle = ramp(-0.5, 1.0, 360);
    circle[0] = 359.5;                               // 359.5, 0.5, 1.5, ... 358.5
    // Azimuth 0 is at ray 10. Rising azimuth runs backwards through the rays from there, 10, 9,
    // down to 0, and goes on at ray 359, whose -349 is azimuth 11. The step keeps its sign, -1.
    std::vector<double> ccw = ramp(10.0, -1.0, 360); // 10, 9, ... -349
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::vector<double> az;
        sweep::angle_ref ref;
        // 0 means that the file gave no step and it is to be worked out from the azimuths. The
        // case with 0.9 has rays 1 degree apart and still keeps 0.9.
        double step_in;
        // Entry i is the index of the ray that comes i-th, so the rays themselves are not moved.
        // For 315, 45, 135, 225 it is 1, 2, 3, 0.
        std::vector<std::int32_t> order;
        double step_out;
    } cases[] = {
        {"full circle from 359.5", cfr2::mode_ppi, circle, sweep::angle_ref::ordinary, 0.0,
         order_from(1, 360, 1), 1.0},
        {"same, lidar reference", cfr2::mode_ppi, circle, sweep::angle_ref::lidar, 0.0, order_from(1, 360, 1),
         1.0},
        {"counter-clockwise", cfr2::mode_ppi, ccw, sweep::angle_ref::ordinary, 0.0, order_from(10, 360, -1),
         -1.0},
        {"sector of 90", cfr2::mode_ppi, ramp(0.0, 1.0, 90), sweep::angle_ref::ordinary, 0.0,
         order_from(0, 90, 1), 1.0},
        {"step from the file kept", cfr2::mode_ppi, ramp(0.5, 1.0, 360), sweep::angle_ref::ordinary, 0.9,
         order_from(0, 360, 1), 0.9},
        {"four rays from north-west",
         cfr2::mode_ppi,
         {315, 45, 135, 225},
         sweep::angle_ref::ordinary,
         0.0,
         {1, 2, 3, 0},
         90.0},
        {"rhi untouched", cfr2::mode_rhi, {0, 1, 2, 3}, sweep::angle_ref::ordinary, 0.0, {0, 1, 2, 3}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sweep s;
        // Mode, azimuths and step have to be set before the call, as process_angles() works on the
        // sweep's own members and takes only the angle reference as an argument.
        s.mode = c.mode;
        s.azimuths = c.az;
        s.angular_step = c.step_in;
        s.process_angles(c.ref);
        EXPECT_EQ(s.ray_order, c.order);
        EXPECT_DOUBLE_EQ(s.angular_step, c.step_out);
    }
}

// A full circle with negative azimuths is brought into 0 to 360 in place: -179.5 becomes 180.5.
// Ray 180, at 0.5, is then the lowest and leads the order.
TEST(ProcessAngles, FullCircleFoldsAzimuthsAndOneRayHasNaNStep) {
    sweep s;
    s.mode = cfr2::mode_ppi;
    s.azimuths = ramp(-179.5, 1.0, 360);
    s.process_angles(sweep::angle_ref::ordinary);
    EXPECT_DOUBLE_EQ(s.azimuths[0], 180.5);
    EXPECT_DOUBLE_EQ(s.azimuths[180], 0.5);
    EXPECT_EQ(s.ray_order.front(), 180);

    sweep one;
    one.mode = cfr2::mode_ppi;
    one.azimuths = {42.0};
    one.process_angles(sweep::angle_ref::ordinary);
    EXPECT_EQ(one.ray_order, (std::vector<std::int32_t>{0}));
    // A single ray has no neighbour to measure a step from. The result is NaN rather than 0, which
    // as an input means "not given".
    EXPECT_TRUE(std::isnan(one.angular_step));
}

// The written form has a fraction only when there is one, and then with six digits, so 250 ms
// become ".250000". Reading takes a shorter fraction such as ".5" as well.
TEST(TimeTexts, ParseAndWrite) {
    const ptime t = cfr2::string2ptime("2020-05-01T00:00:00Z");
    EXPECT_EQ(cfr2::ptime2string(t), "2020-05-01T00:00:00Z");
    EXPECT_EQ(cfr2::ptime2string(t + boost::posix_time::hours(12)), "2020-05-01T12:00:00Z");
    EXPECT_EQ(cfr2::ptime2string(t + boost::posix_time::hours(12) + boost::posix_time::milliseconds(250)),
              "2020-05-01T12:00:00.250000Z");
    EXPECT_EQ(cfr2::string2ptime("2020-05-01T00:00:01.5Z"), t + boost::posix_time::milliseconds(1500));
    // Special values are written as words without raising an error, but they cannot be read back:
    // "not-a-date-time" is among the refused texts below.
    EXPECT_EQ(cfr2::ptime2string(ptime()), "not-a-date-time");
    EXPECT_EQ(cfr2::ptime2string(ptime(boost::posix_time::pos_infin)), "+infinity");
    EXPECT_EQ(cfr2::ptime2string(ptime(boost::posix_time::neg_infin)), "-infinity");
    // "2020-5-1T0:0:0Z" names a valid time and is refused all the same, because its fields are not
    // padded to two digits.
    for (const char* bad : {"", "garbage", "not-a-date-time", "2020-5-1T0:0:0Z"}) {
        SCOPED_TRACE(bad);
        try {
            cfr2::string2ptime(bad);
            // Reached only when nothing was thrown, as without it a text that parses would pass
            // unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const std::domain_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Failed to parse ") + bad + " as date-time!");
        }
    }
}

using SweepReaderTest = ReaderTest;

// Reads the tables of a CfRadial 1 file at once, with the fixture's start as the reference time.
// The sweeps are cut from the result afterwards, when the file is already closed, so the data must
// not depend on it.
cfr1::data read_whole(const std::string& path) {
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    cfr1::data d;
    d.read(nc, cfr2::string2ptime("2020-05-01T00:00:00Z"));
    return d;
}

// A CfRadial 1 file holds the rays of all sweeps in one run. sweep::read() cuts out the rays
// between the start and end index of the given sweep, both included: rays 0 to 3 here for the
// first sweep.
TEST_F(SweepReaderTest, CutsCfRadial1Sweeps) {
    const cfr1::data d = read_whole(make_nc("cfr1_volume"));
    sweep ppi;
    ppi.read(d, 0);
    EXPECT_EQ(ppi.name, "0");
    EXPECT_EQ(ppi.mode, cfr2::mode_ppi); // "sector"
    EXPECT_EQ(ppi.ray_count, 4);
    EXPECT_EQ(ppi.gate_count, 3);
    // The rays start in the north-west, so ray 1 has the lowest azimuth and ray 0 comes last.
    EXPECT_EQ(ppi.ray_order, (std::vector<std::int32_t>{1, 2, 3, 0}));
    EXPECT_DOUBLE_EQ(ppi.angular_step, 90.0);
    EXPECT_EQ(ppi.start_time, d.ray_times[0]);
    EXPECT_EQ(ppi.end_time, d.ray_times[3]);
    // Distinct values over all rays of the file; NaN is appended every time.
    EXPECT_EQ(ppi.frequencies.size(), 1u);
    // Two widths appear although they need not both occur in this sweep, since the values are
    // gathered over the whole file.
    EXPECT_EQ(ppi.pulse_widths.size(), 2u);
    ASSERT_EQ(ppi.prts.size(), 3u);
    // NaN differs from itself, so a search for an equal value never finds it and it is added
    // again. That makes one real value and two NaN here.
    EXPECT_TRUE(std::isnan(ppi.prts[1]) && std::isnan(ppi.prts[2]));
    // The values stand in the order in which they first appear, not sorted.
    EXPECT_EQ(ppi.nyquist_velocities, (std::vector<double>{16, 8}));
    // DBZH and VELH only. The fixture's lower-case dbzh has no known moment type and is left out.
    ASSERT_EQ(ppi.fields.size(), 2u);
    EXPECT_EQ(ppi.fields.at("VELH").data_buf.size(), 4u);
    EXPECT_EQ(ppi.fields.at("VELH").data_buf[0][0], 3.5);

    sweep rhi;
    rhi.read(d, 1);
    EXPECT_EQ(rhi.mode, cfr2::mode_rhi);
    // The ray order and the step are worked out for PPI sweeps, so an RHI read from CfRadial 1
    // keeps 0.
    EXPECT_EQ(rhi.angular_step, 0.0);
    EXPECT_EQ(rhi.elevations, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(rhi.ray_order, (std::vector<std::int32_t>{0, 1, 2, 3}));
    // The stored integer is 10 and the scale factor is a float. Widened to double, 0.01f is not
    // 0.01, so comparing with 0.1 would fail.
    EXPECT_EQ(rhi.fields.at("DBZH").data_buf[0][0], 10 * static_cast<double>(0.01f));
}

// The ray indexes must lie within the 8 rays, 0 to 7, with the end not before the start. The mode
// must be a known one, and the sweep must be in the tables.
TEST_F(SweepReaderTest, RefusesBadCfRadial1Sweeps) {
    struct Case {
        const char* name;
        cfr_test::Replacements edits;
        // The sweep to read. The other sweep of the edited file may be in order, so the index has
        // to name the one that was spoiled.
        std::size_t index;
        const char* what;
    } cases[] = {
        {"end before start",
         {{"sweep_end_ray_index = 3, 7", "sweep_end_ray_index = 3, 3"}},
         1,
         "ray indexes 4 to 3 are outside the 8 rays"},
        {"end past the rays",
         {{"sweep_end_ray_index = 3, 7", "sweep_end_ray_index = 3, 8"}},
         1,
         "ray indexes 4 to 8 are outside"},
        {"negative start",
         {{"sweep_start_ray_index = 0, 4", "sweep_start_ray_index = -1, 4"}},
         0,
         "ray indexes -1 to 3 are outside"},
        {"unknown mode",
         {{"\"sector\", \"rhi\"", "\"sector\", \"vertical_pointing\""}},
         1,
         "Unknown sweep type, only \"ppi\" and \"rhi\" are supported!"},
        {"no sweep modes",
         {{"char sweep_mode(sweep, string_length) ;", ""}, {"sweep_mode = \"sector\", \"rhi\" ;", ""}},
         0,
         "Unknown sweep type"},
        {"index past the sweeps", {}, 2, "is not in the file's sweep tables"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This stands outside the try on purpose of the check: reading the tables must succeed,
        // and the refusal has to come from cutting the sweep.
        const cfr1::data d = read_whole(make_nc("cfr1_volume", c.edits, "bad" + std::to_string(k++)));
        sweep s;
        try {
            s.read(d, c.index);
            ADD_FAILURE() << "accepted";
        } catch (const netCDF::exceptions::NcException& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

// The tables are filled by hand and no file is involved. Everything a sweep of two rays needs is
// there except the ranges.
TEST(SweepReader, RefusesCfRadial1SweepWithoutRanges) {
    cfr1::data d;
    d.sweep_numbers = {0};
    d.sweep_modes = {"ppi"};
    d.fixed_angles = {0.5};
    d.sweep_start_ray_indexes = {0};
    d.sweep_end_ray_indexes = {1};
    d.azimuths = {0, 1};
    d.elevations = {0.5, 0.5};
    d.ray_times.resize(2);
    sweep s;
    try {
        s.read(d, 0);
        ADD_FAILURE() << "accepted";
    } catch (const netCDF::exceptions::NcException& e) {
        EXPECT_NE(std::string(e.what()).find("Sweep 0 has no ranges"), std::string::npos) << e.what();
    }
    // Adding one range to the same data is enough for it to be accepted, which shows that the
    // refusal was about the ranges and nothing else.
    d.ranges = {100.0};
    EXPECT_NO_THROW(s.read(d, 0));
}

// A CfRadial 2 sweep is a group of its own, read by name. The last argument of read() is the fixed
// angle, 90: rays 1 and 3 lie at 270, so their azimuth becomes 90 and their elevations 30 and 70
// become 150 and 110.
TEST_F(SweepReaderTest, ReadsLidarRhiGroup) {
    const auto path = make_nc("cfr2_lidar");
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    sweep s;
    s.read(nc, "Sweep_1", 90.0);
    EXPECT_EQ(s.name, "Sweep_1");
    EXPECT_EQ(s.mode, cfr2::mode_rhi);
    EXPECT_EQ(s.ray_count, 4);
    EXPECT_EQ(s.gate_count, 3);
    // The spacing of the elevations as stored: 10, 30, 50, 70. After the turning, neighbouring
    // rays are no longer 20 apart.
    EXPECT_EQ(s.angular_step, 20.0);
    // Rays at azimuth 270 (180 away from the fixed angle) are turned over.
    EXPECT_EQ(s.azimuths, (std::vector<double>{90, 90, 90, 90}));
    EXPECT_EQ(s.elevations, (std::vector<double>{10, 150, 50, 110}));
    EXPECT_EQ(cfr2::ptime2string(s.ray_times[1]), "2020-05-01T00:00:01.500000Z");
    EXPECT_EQ(cfr2::ptime2string(s.start_time), "2020-05-01T00:00:00Z");
    EXPECT_EQ(cfr2::ptime2string(s.end_time), "2020-05-01T00:00:04.250000Z");
    EXPECT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields.at("radial_wind_speed").long_name, "radial_wind_speed");
    // Status variables go to flags as bytes, apart from the measured fields, of which two remain.
    ASSERT_EQ(s.flags.count("radial_wind_speed_status"), 1u);
    EXPECT_EQ(s.flags.at("radial_wind_speed_status").data_buf[0], (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_TRUE(s.frequencies.empty());
}

// Each case changes one property of the lidar group. The turning of opposite rays needs both the
// RHI mode and the exact institution text, so "fixed" and the longer institution name keep the
// azimuths at 90 and 270.
TEST_F(SweepReaderTest, CfRadial2Variants) {
    struct Case {
        const char* name;
        cfr_test::Replacements edits;
        std::uint32_t mode;
        double step;
        // The time of ray 1, whose offset of 1.5 seconds shows that both the reference and the
        // offset were used: 03:04:05 gives 03:04:06.5. With a timestamp variable the offset is not
        // used and the ray's own text counts.
        const char* second_time;
        std::vector<double> azimuths;
    } cases[] = {
        {"fixed",
         {{"sweep_mode = \"rhi\"", "sweep_mode = \"fixed\""}},
         cfr2::mode_fixed,
         0.0,
         "2020-05-01T00:00:01.500000Z",
         {90, 270, 90, 270}},
        {"other maker: no turning",
         {{":institution = \"Quenvar\"", ":institution = \"Quenvar Ltd\""}},
         cfr2::mode_rhi,
         20.0,
         "2020-05-01T00:00:01.500000Z",
         {90, 270, 90, 270}},
        {"gate_index dimension",
         {{"range = 3 ;", "gate_index = 3 ;"},
          {"range(range)", "range(gate_index)"},
          {"radial_wind_speed(time, range)", "radial_wind_speed(time, gate_index)"},
          {"cnr(time, range)", "cnr(time, gate_index)"},
          {"status(time, range)", "status(time, gate_index)"}},
         cfr2::mode_rhi,
         20.0,
         "2020-05-01T00:00:01.500000Z",
         {90, 90, 90, 90}},
        {"time reference variable",
         {{"seconds since 2020-05-01T00:00:00Z", "seconds since time_reference"},
          {"string sweep_mode ;", "string sweep_mode ;\n\tstring time_reference ;"},
          {"sweep_mode = \"rhi\" ;",
           "sweep_mode = \"rhi\" ;\n\ttime_reference = \"2021-01-02T03:04:05Z\" ;"}},
         cfr2::mode_rhi,
         20.0,
         "2021-01-02T03:04:06.500000Z",
         {90, 90, 90, 90}},
        {"timestamps",
         {{"string sweep_mode ;", "string sweep_mode ;\n\tstring timestamp(time) ;"},
          {"sweep_mode = \"rhi\" ;",
           "sweep_mode = \"rhi\" ;\n\ttimestamp = \"2020-01-01T00:00:00Z\", \"2020-01-01T00:00:09.5Z\", "
           "\"2020-01-01T00:00:01Z\", \"2020-01-01T00:00:02Z\" ;"}},
         cfr2::mode_rhi,
         20.0,
         "2020-01-01T00:00:09.500000Z",
         {90, 90, 90, 90}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = make_nc("cfr2_lidar", c.edits, "variant" + std::to_string(k++));
        const netCDF::NcFile nc(path, netCDF::NcFile::read);
        sweep s;
        s.read(nc, "Sweep_1", 90.0);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.angular_step, c.step);
        EXPECT_EQ(cfr2::ptime2string(s.ray_times[1]), c.second_time);
        EXPECT_EQ(s.azimuths, c.azimuths);
    }
}

// A beam-swinging group, which is not converted: its mode and sizes only,
// whatever its ranges and fields look like (a range per beam here).
TEST_F(SweepReaderTest, BeamSwingingGroupIsReadForItsModeOnly) {
    // For an RHI the swapped dimensions of cnr are a reason to refuse the group, as a later test
    // shows. Here they must not matter.
    const auto path =
        make_nc("cfr2_lidar", {{"sweep_mode = \"rhi\"", "sweep_mode = \"dbs\""},
                               {"double range(range) ;", "double range(time, range) ;"},
                               {"range = 50, 75, 100 ;", "range = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 ;"},
                               {"double cnr(time, range) ;", "double cnr(range, time) ;"}});
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    // The mode and the sizes have to come out the same whether or not the values are asked for.
    for (const bool values : {true, false}) {
        SCOPED_TRACE(values);
        sweep s;
        if (values)
            s.read(nc, "Sweep_1", 90.0);
        else
            s.read(nc, "Sweep_1", 90.0, cfr2::no_values);
        EXPECT_EQ(s.mode, cfr2::mode_dbs);
        EXPECT_EQ(s.ray_count, 4);
        // Taken from the dimension, since the ranges are not read and stay empty.
        EXPECT_EQ(s.gate_count, 3);
        EXPECT_EQ(s.angular_step, 0.0); // "ray_angle_resolution" is not read
        EXPECT_TRUE(s.ranges.empty());
        EXPECT_TRUE(s.azimuths.empty());
        EXPECT_TRUE(s.ray_times.empty());
        EXPECT_TRUE(s.fields.empty());
        EXPECT_TRUE(s.flags.empty());
    }
}

// The timestamps are out of order: ray 2 is the earliest and ray 1 the latest. Taking the first
// and last ray instead would give 05 and 02 seconds.
TEST_F(SweepReaderTest, TimestampsGiveEarliestAndLatest) {
    const auto path = make_nc(
        "cfr2_lidar",
        {{"string sweep_mode ;", "string sweep_mode ;\n\tstring timestamp(time) ;"},
         {"sweep_mode = \"rhi\" ;",
          "sweep_mode = \"rhi\" ;\n\ttimestamp = \"2020-01-01T00:00:05Z\", \"2020-01-01T00:00:09.5Z\", "
          "\"2020-01-01T00:00:01Z\", \"2020-01-01T00:00:02Z\" ;"}});
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    sweep s;
    s.read(nc, "Sweep_1", 90.0);
    EXPECT_EQ(cfr2::ptime2string(s.start_time), "2020-01-01T00:00:01Z");
    EXPECT_EQ(cfr2::ptime2string(s.end_time), "2020-01-01T00:00:09.500000Z");
}

// Each case spoils one thing that the reader relies on: the group, a dimension, the time units,
// the mode or the shape of a variable. Shape errors name both shapes, so (3, 4) against (4, 3)
// shows swapped dimensions at once.
TEST_F(SweepReaderTest, RefusesBadCfRadial2Groups) {
    struct Case {
        const char* name;
        cfr_test::Replacements edits;
        const char* group;
        const char* what;
    } cases[] = {
        {"no such group", {}, "Sweep_2", "Sweep group \"Sweep_2\" is missing"},
        {"no range dimension",
         {{"range = 3 ;", "gates = 3 ;"},
          {"range(range)", "range(gates)"},
          {"radial_wind_speed(time, range)", "radial_wind_speed(time, gates)"},
          {"cnr(time, range)", "cnr(time, gates)"},
          {"status(time, range)", "status(time, gates)"}},
         "Sweep_1",
         "The \"range\" dimension is missing!"},
        {"no rays",
         {{"time = 4 ;", "time = UNLIMITED ;"},
          {"azimuth = 90, 270, 90, 270 ;", ""},
          {"elevation = 10, 30, 50, 70 ;", ""},
          {"time = 0, 1.5, 3, 4.25 ;", ""},
          {"radial_wind_speed = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 ;", ""},
          {"cnr = -20, -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31 ;", ""},
          {"radial_wind_speed_status = 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0 ;", ""}},
         "Sweep_1",
         "has no rays"},
        {"bad units",
         {{"seconds since 2020-05-01T00:00:00Z", "days since 2020-05-01T00:00:00Z"}},
         "Sweep_1",
         "Failed to parse \"time\" \"units\" attribute!"},
        {"unknown mode",
         {{"sweep_mode = \"rhi\"", "sweep_mode = \"stare\""}},
         "Sweep_1",
         "Unknown sweep mode \"stare\""},
        {"no sweep mode",
         {{"string sweep_mode ;", ""}, {"sweep_mode = \"rhi\" ;", ""}},
         "Sweep_1",
         "Variable \"sweep_mode\" is missing"},
        {"azimuth per gate",
         {{"double azimuth(time) ;", "double azimuth(range) ;"},
          {"azimuth = 90, 270, 90, 270 ;", "azimuth = 1, 2, 3 ;"}},
         "Sweep_1",
         "Variable \"azimuth\" has shape (3), expected (4)"},
        {"field of other shape",
         {{"double cnr(time, range) ;", "double cnr(range, time) ;"}},
         "Sweep_1",
         "Variable \"cnr\" has shape (3, 4), expected (4, 3)"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = make_nc("cfr2_lidar", c.edits, "bad" + std::to_string(k++));
        const netCDF::NcFile nc(path, netCDF::NcFile::read);
        sweep s;
        try {
            s.read(nc, c.group, 90.0);
            ADD_FAILURE() << "accepted";
        } catch (const netCDF::exceptions::NcException& e) {
            // Part of the text is enough, as NcException adds its source position to the message.
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

// The "seconds since" part is in order and only the date is not. The error then comes from the
// time parser as std::domain_error, which a handler for NcException alone does not catch, unlike
// the one for bad units.
TEST_F(SweepReaderTest, UnparsableReferenceTimeIsADomainError) {
    const auto path =
        make_nc("cfr2_lidar", {{"seconds since 2020-05-01T00:00:00Z", "seconds since yesterday"}});
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    sweep s;
    EXPECT_THROW(s.read(nc, "Sweep_1", 90.0), std::domain_error);
}

} // namespace
