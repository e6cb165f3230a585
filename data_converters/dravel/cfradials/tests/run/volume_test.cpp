// What one run writes: the Volume message of multi-sweep, RHI and lidar
// files decoded by protoc, beam-swinging files refused, and the output
// written whole (or not at all), directly to FIFOs and devices.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include "volume_writer.hpp"

#include <cmath>
#include <thread>

#include <sys/stat.h>

namespace cfrtest {
namespace {

// Runs the cfr2volume program on generated NetCDF files and checks the decoded Volume message, the
// log, the exit status and the files left behind. Tests of the message content build a spec, turn
// it into a file with make_nc, and pass the result of convert to decode, so their expected numbers
// follow from the spec. Tests of refusals, log levels and output paths start the program directly,
// because they need its exit status or its environment. Settings made with set_setting must be in
// place before the run that should read them.
class VolumeTest : public RunTest {};

// The code of a value on a linear scale: truncated, never below 1.
std::uint16_t code(double value, double offset, double step) {
    // The cast to a signed integer comes first, so a value under the offset stays negative and
    // ends as 0 instead of wrapping. For example -26.5 with offset -40 and step 0.01 gives 13.5 /
    // 0.01 = 1350. There is no upper limit here: callers must keep the quotient within 65535.
    const auto c = static_cast<std::int32_t>((value - offset) / step);
    return static_cast<std::uint16_t>(c < 1 ? 0 : c);
}

// Looks only at the directory itself, not below it, and takes a leading dot as the mark of a
// temporary file. A test that uses it must therefore not put dot files of its own there.
bool has_temp_files(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".")) return true;
    return false;
}

TEST_F(VolumeTest, MultiSweepPpiFileBecomesOneVolume) {
    // The two sweeps differ in scan mode, ray count and start angle, so a value carried over from
    // the first sweep to the second shows up as a mismatch.
    cfr1_spec spec;
    spec.sweeps = {cfr1_sweep{0.46, "azimuth_surveillance", 360, 0.5, 1.0, 0.46},
                   cfr1_sweep{1.44, "sector", 90, 10.0, 1.0, 1.44}};
    const fs::path nc = make_nc("two", cfr1_cdl(spec));
    const pb_node v = decode(convert(nc, "two.pb"));

    EXPECT_EQ(v.str("name"), "PPI_A");
    EXPECT_EQ(v.at("start_time").num("esec"), 1588291200);
    const pb_node& radar = v.at("radar");
    EXPECT_EQ(radar.str("name"), "TESTRAD");
    // Height above ground in the location, above sea level in tower_height.
    EXPECT_EQ(radar.at("location").num("altitude"), 35.0);
    // The two heights differ by the ground height: 612 above sea level minus 35 above ground is
    // 577.
    EXPECT_EQ(radar.num("tower_height"), 612.0);
    EXPECT_EQ(radar.at("radar_id").str("type"), "RADAR");
    EXPECT_EQ(radar.at("radar_id").str("id"), "TESTRAD");

    const auto sweeps = v.all("sweep");
    ASSERT_EQ(sweeps.size(), 2u);
    // The expected fixed angles are the spec's values rounded to one decimal: 0.46 becomes 0.5 and
    // 1.44 becomes 1.4. The azimuth of ray 1 is the unrounded start plus one step, 0.5 + 1 = 1.5
    // and 10 + 1 = 11.
    struct Expect {
        double index, fixed, start, step, count, ray1_azimuth;
    };
    // A full circle from 0.5 starts at 0; a 90-degree sector keeps its start.
    const Expect expect[] = {{0, 0.5, 0.0, 1.0, 360, 1.5}, {1, 1.4, 10.0, 1.0, 90, 11.0}};
    for (std::size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const pb_node& sw = *sweeps[s];
        EXPECT_EQ(sw.num("index"), expect[s].index);
        // Neither minor task field may be set, although the volume has more than one sweep.
        EXPECT_FALSE(sw.has("minor_task_id"));
        EXPECT_FALSE(sw.has("minor_task_cardinality"));
        EXPECT_EQ(sw.num("sweep_ray_count"), expect[s].count);
        const pb_node& cfg = sw.at("sweep_config");
        EXPECT_EQ(cfg.str("type"), "PPI");
        EXPECT_DOUBLE_EQ(cfg.num("fixed_angle"), expect[s].fixed);
        EXPECT_EQ(cfg.at("sector").num("start"), expect[s].start);
        EXPECT_EQ(cfg.at("sector").num("step"), expect[s].step);
        EXPECT_EQ(cfg.at("sector").num("count"), expect[s].count);
        const pb_node& rc = cfg.at("ray_config");
        EXPECT_EQ(rc.num("pulse_count"), 32);
        // The range of the last of the 20 gates: 150 + 19 * 300 = 5850.
        EXPECT_EQ(rc.num("unamb_range"), 150.0 + 19 * 300.0);
        // No PRT and no Nyquist velocity: the default 30 m/s and the PRF of
        // the default 5 GHz, though the file says 5.6 GHz.
        EXPECT_EQ(rc.num("unamb_velocity"), 30.0);
        // Four times the velocity times the frequency over the speed of light: 4 * 30 * 5e9 / c is
        // about 2001.38. With the file's 5.6 GHz it would be about 2241.6, so the tolerance
        // clearly tells the two apart.
        EXPECT_NEAR(rc.at("pulse_sequence").num("prf"), 2001.3843, 1e-4);
        EXPECT_EQ(rc.at("pulse_definition").num("rf_frequency"), 5.6e9);
        EXPECT_EQ(rc.at("pulse_definition").num("pulse_width"), 0.002);
        EXPECT_EQ(rc.at("pulse_definition").str("tx_polarization"), "HORIZONTAL");
        const pb_node& gates = rc.at("moment_descriptor").at("range_mask").at("range");
        EXPECT_EQ(gates.num("start"), 150.0);
        EXPECT_EQ(gates.num("step"), 300.0);
        EXPECT_EQ(gates.num("count"), 20);
        // DBZH then VELH (name order); the first one describes the rays.
        EXPECT_EQ(rc.at("moment_descriptor").at("data_descriptor").str("label"), "Z");
        const auto moments = sw.all("sweep_moment");
        ASSERT_EQ(moments.size(), 2u);
        EXPECT_EQ(moments[0]->at("moment_descriptor").at("data_descriptor").str("data_type"), "REFLECTIVITY");
        EXPECT_EQ(moments[1]->at("moment_descriptor").at("data_descriptor").str("label"), "V");
        EXPECT_EQ(moments[1]->at("moment_descriptor").at("data_descriptor").str("data_unit"),
                  "METERS_PER_SECOND");
        // One code for each ray and gate: 360 * 20 = 7200 in the first sweep and 90 * 20 = 1800 in
        // the second.
        EXPECT_EQ(moment_codes(*moments[0]).size(), expect[s].count * 20);

        const auto rays = sw.all("ray");
        // An ASSERT, because the lines below index the rays and must not run on a shorter list.
        ASSERT_EQ(rays.size(), static_cast<std::size_t>(expect[s].count));
        EXPECT_EQ(rays[0]->num("index"), 0);
        EXPECT_EQ(rays[1]->at("az_range").num("between"), expect[s].ray1_azimuth);
        EXPECT_TRUE(rays[1]->at("start_time").has("usec"));
    }
    EXPECT_FALSE(fs::exists(state_file()));
    const std::string log = log_text();
    // Moment lines only while the first sweep is converted.
    std::size_t lines = 0;
    // Searching on from p + 1 finds each further occurrence. Two moments in two sweeps would give
    // 4 lines if the second sweep logged them too.
    for (auto p = log.find("Reading as datatype"); p != std::string::npos;
         p = log.find("Reading as datatype", p + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_NE(log.find(" : NetCDF field DBZH: Reading as datatype Z\n"), std::string::npos);
    EXPECT_NE(log.find(" : Task name is set to: PPI_A\n"), std::string::npos);
}

TEST_F(VolumeTest, RhiFileIsNamedFromTheSettings) {
    cfr1_spec spec;
    spec.sweeps = {cfr1_sweep{184.0, "rhi", 180, 0.25, 0.5, 184.0}};
    spec.site_name.clear(); // matches no site of the table: default name
    // The site name is empty, so the position is what could still select a site. This latitude
    // keeps the file away from the sites of the table and forces the default name.
    spec.latitude = 10.0;
    set_setting("default_rhi_task_name", "MY_RHI");
    const fs::path nc = make_nc("rhi", cfr1_cdl(spec));
    const pb_node v = decode(convert(nc, "rhi.pb"));
    EXPECT_EQ(v.str("name"), "MY_RHI");
    const pb_node& sw = v.at("sweep");
    const pb_node& cfg = sw.at("sweep_config");
    EXPECT_EQ(cfg.str("type"), "RHI");
    EXPECT_EQ(cfg.num("fixed_angle"), 184.0);
    // 180 rays of 0.5 degree from 0.25 cover a quarter circle: snapped to 0.
    EXPECT_EQ(cfg.at("sector").num("start"), 0.0);
    EXPECT_EQ(cfg.at("sector").num("step"), 0.5);
    EXPECT_EQ(cfg.at("sector").num("count"), 180);
    EXPECT_EQ(sw.all("ray").size(), 180u);
    // Ray 2 keeps its measured elevation, 0.25 + 2 * 0.5 = 1.25, although the sector start is
    // snapped to 0. In an RHI the azimuth stays at the fixed angle.
    EXPECT_EQ(sw.all("ray")[2]->at("el_range").num("between"), 1.25);
    EXPECT_EQ(sw.all("ray")[2]->at("az_range").num("between"), 184.0);
    EXPECT_NE(log_text().find(" : Using \"site_name\" \"UNKNOWN\" extracted from the pipe "
                              "config file " +
                              (config() / "cfr2volume.conf").string() + "\n"),
              std::string::npos)
        << log_text();
}

TEST_F(VolumeTest, SiteNameComesFromTheSiteTable) {
    cfr1_spec spec;
    spec.site_name.clear();
    // With the name cleared and no height above ground, both have to come from the matching site.
    // Its ground height of 577 leaves 612 - 577 = 35 for the location.
    spec.altitude_agl = 0.0; // completed from the site's ground height
    const fs::path nc = make_nc("site", cfr1_cdl(spec));
    const pb_node v = decode(convert(nc, "site.pb"));
    EXPECT_NE(log_text().find(" : Using \"site_name\" \"SAMPLE_HILL\" extracted from the "
                              "site_map.conf\n"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(v.at("radar").at("location").num("altitude"), 612.0 - 577.0);
}

TEST_F(VolumeTest, LidarFileCodesStatusAndCarrierToNoise) {
    // This setting adds the SNR moment computed from cnr. Without it the list is CNR, V, STV, as
    // the status flag test below relies on.
    set_setting("convert_cnr2snr", "yes");
    set_setting("cnr2snr_offset", "-10");
    const fs::path nc = make_nc("lidar", cfr2_cdl(cfr2_spec{}), true);
    const pb_node v = decode(convert(nc, "lidar.pb"));
    EXPECT_EQ(v.at("radar").at("radar_id").str("type"), "LIDAR");
    const auto moments = v.at("sweep").all("sweep_moment");
    std::vector<std::string> labels;
    for (const auto* m : moments)
        labels.push_back(m->at("moment_descriptor").at("data_descriptor").str("label"));
    // Fields by name (cnr, radial_wind_speed, SNR copy of cnr), then the flag;
    // wind_direction has no moment type.
    ASSERT_EQ(labels, (std::vector<std::string>{"SNR", "CNR", "V", "STV"}));
    const int gates = 10;
    const auto snr = moment_codes(*moments[0]);
    const auto cnr = moment_codes(*moments[1]);
    const auto vel = moment_codes(*moments[2]);
    const auto stv = moment_codes(*moments[3]);
    ASSERT_EQ(vel.size(), 72u * gates);
    // A step of 7 shares no factor with the 10 gates or with the flag period of 4, so the samples
    // reach every gate both flagged and unflagged without comparing all 720 bins.
    for (std::size_t i = 0; i < vel.size(); i += 7) {
        SCOPED_TRACE(i);
        // Repeats the formula of the generated cnr field, which depends on the gate only. At i = 7
        // it gives -30 + 3.5 = -26.5, so the CNR code is 1350.
        const double c = -30.0 + 0.5 * static_cast<double>(i % gates);
        EXPECT_EQ(cnr[i], code(c, -40.0, 0.01));
        EXPECT_EQ(snr[i], code(c - 10.0, -327.68, 0.01)); // offset -10, scale 1
        const bool flagged = i % 4 == 0;
        // The offset lies one step below zero, so a flagged bin with status 0 gets code 1 and not
        // 0. An unflagged bin with status 1 lands near the top of the 16-bit range.
        EXPECT_EQ(stv[i], code(flagged ? 0.0 : 1.0, -1.0 / 65533, 1.0 / 65533));
        if (flagged) {
            EXPECT_EQ(vel[i], 0); // under threshold ("fill_nan_value" true)
        } else {
            // The generated wind grows by 0.1 per gate and 0.01 per ray. The integer division i /
            // gates is the ray number: i = 14 is gate 4 of ray 1, so w = -5 + 0.4 + 0.01 = -4.59.
            const double w = -5.0 + 0.1 * static_cast<double>(i % gates) + 0.01 * (i / gates);
            EXPECT_EQ(vel[i], code(w, -327.68, 0.01));
        }
    }
    const auto& custom = moments[1]->at("moment_descriptor").at("data_descriptor");
    EXPECT_EQ(custom.str("data_type"), "CUSTOM_TYPE");
    EXPECT_EQ(custom.str("custom_data_type"), "CNR");
    EXPECT_EQ(custom.str("custom_data_unit"), "dBZ");
    EXPECT_NE(log_text().find(" : NetCDF field cnr: Reading as datatype CNR, unit: dBZ (offset: "
                              "-40 scale: 0.01)\n"),
              std::string::npos)
        << log_text();
    EXPECT_NE(log_text().find(" : NetCDF field wind_direction: Skip\n"), std::string::npos);
}

TEST_F(VolumeTest, StatusFlagSettingsDecideFlaggedVelocities) {
    struct Case {
        const char* threshold_v_w;
        const char* fill_nan_value;
        // -1 can serve as the marker because a 16-bit code is never negative.
        int flagged; // code of a flagged bin; -1: the value itself is coded
    };
    const Case cases[] = {{"yes", "true", 0}, {"yes", "false", 65535}, {"no", "true", -1}};
    const fs::path nc = make_nc("lidar", cfr2_cdl(cfr2_spec{}), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threshold_v_w) + " " + c.fill_nan_value);
        // Both settings are written in each pass, so no case depends on what the one before it
        // left behind.
        set_setting("threshold_v_w", c.threshold_v_w);
        set_setting("fill_nan_value", c.fill_nan_value);
        const pb_node v = decode(convert(nc, "lidar.pb"));
        const auto vel = moment_codes(*v.at("sweep").all("sweep_moment")[1]); // CNR, V, STV
        for (std::size_t i = 0; i < vel.size(); i += 4) {                     // every fourth bin is flagged
            const double w = -5.0 + 0.1 * static_cast<double>(i % 10) + 0.01 * (i / 10);
            // In the last case the flagged bins must hold their measured wind. At i = 4 that is -5
            // + 0.4 = -4.6, coded from the same offset and step as in the lidar test.
            EXPECT_EQ(vel[i], c.flagged >= 0 ? c.flagged : code(w, -327.68, 0.01)) << i;
        }
    }
}

TEST_F(VolumeTest, RealignedRaysLieOnTheSectorGrid) {
    cfr1_spec spec;
    spec.sweeps = {cfr1_sweep{0.5, "ppi", 360, 0.3, 1.0, 0.5}};
    for (const char* realign : {"yes", "not"}) {
        SCOPED_TRACE(realign);
        set_setting("realign_rays", realign);
        const pb_node v = decode(convert(make_nc("ppi", cfr1_cdl(spec)), "ppi.pb"));
        const auto rays = v.at("sweep").all("ray");
        ASSERT_EQ(rays.size(), 360u);
        const bool grid = std::string(realign) == "yes";
        // Ray 0 is left out: its measured start would be 0 - 0.2, which lies across north, and the
        // plain sums below do not cover that.
        for (std::size_t r : {std::size_t{1}, std::size_t{200}}) {
            const pb_node& az = rays[r]->at("az_range");
            const double a = static_cast<double>(r);
            // Measured: around the ray's own azimuth (0.3 + r) instead.
            EXPECT_NEAR(az.num("start"), grid ? a : a - 0.2, 1e-4);
            EXPECT_NEAR(az.num("between"), grid ? a + 0.5 : a + 0.3, 1e-4);
            EXPECT_NEAR(az.num("stop"), grid ? a + 0.999999 : a + 0.8, 1e-4);
        }
    }
}

TEST_F(VolumeTest, BeamSwingingFileIsRefused) {
    cfr2_spec spec;
    spec.mode = "dbs";
    spec.rays = 5;
    const fs::path nc = make_nc("dbs", cfr2_cdl(spec), true);
    const fs::path out = work() / "dbs.pb";
    // The program is started directly because exit status 1 is the expected result. The task name
    // is still logged, so the refusal comes after the name has been worked out.
    const run_result r = cfr2volume({"-i", nc.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1);
    const std::string log = log_text();
    EXPECT_NE(log.find(" : Task name is set to: UNKNOWN_VVP\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[error] "), std::string::npos);
    EXPECT_NE(log.find(" : Unsupported scan type - only PPI is supported: " + nc.string() +
                       " holds a beam-swinging scan\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(VolumeTest, DashConvertsWithoutWriting) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    const run_result r = cfr2volume({"-i", nc.string(), "-o", "-"});
    EXPECT_EQ(r.status, 0) << log_text();
    EXPECT_EQ(r.out, "");
    // A dash is not taken as a file name. The task name in the log shows that the conversion
    // itself took place.
    EXPECT_FALSE(fs::exists(work() / "-"));
    EXPECT_NE(log_text().find("Task name is set to: PPI_A"), std::string::npos);
}

TEST_F(VolumeTest, DebugDumpOnlyAtDebugLevel) {
    cfr1_spec spec;
    // Three rays of two gates keep the dumped values few.
    spec.sweeps = {cfr1_sweep{0.5, "ppi", 3, 0.5, 1.0, 0.5}};
    spec.gates = 2;
    const fs::path nc = make_nc("tiny", cfr1_cdl(spec));
    // Unset, the level is info: no value is dumped.
    for (const char* level : {"DEBUG", "INFO", ""}) {
        SCOPED_TRACE(level);
        auto e = env();
        if (*level == '\0')
            e.erase("ZARN_LOG_LEVEL");
        else
            e["ZARN_LOG_LEVEL"] = level;
        const run_result r = run_process({build_env("CFR2VOLUME"), "-i", nc.string(), "-o", "-"}, e);
        EXPECT_EQ(r.status, 0);
        // The DEBUG pass runs first, so the later passes hold only if log_text returns the lines
        // of the latest run alone.
        const std::string log = log_text();
        const bool debug = std::string(level) == "DEBUG";
        // Comparing the search result with debug checks both directions: the line must be there at
        // DEBUG and must be absent otherwise.
        EXPECT_EQ(log.find(" : Scan name(task name): PPI_A\n") != std::string::npos, debug) << log;
        EXPECT_EQ(log.find(" : Field DBZH\n") != std::string::npos, debug);
        EXPECT_EQ(log.find(" : {nan, ") != std::string::npos, debug); // the fill value
        EXPECT_NE(log.find(" : Task name is set to: PPI_A\n"), std::string::npos);
    }
}

TEST_F(VolumeTest, OutputIsReplacedWholeOrLeftAlone) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    const fs::path out = work() / "out.pb";
    write_file(out, "previous volume");
    ::chmod(out.c_str(), 0640);
    const run_result ok = cfr2volume({"-i", nc.string(), "-o", out.string()});
    ASSERT_EQ(ok.status, 0) << log_text();
    EXPECT_NE(read_file(out), "previous volume");
    // The mode 0640 given to the old file must survive its replacement. Masking with perms::all
    // leaves just the read, write and execute bits to compare.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Kept as the reference for the runs below. Comparing with it requires that the same input
    // gives the same bytes each time.
    const std::string written = read_file(out);

    // A run that fails leaves the earlier file as it was.
    const run_result bad = cfr2volume({"-i", (work() / "absent.nc").string(), "-o", out.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(read_file(out), written);

    // Through a symbolic link the linked file is replaced, the link kept.
    const fs::path link = work() / "link.pb";
    fs::create_symlink(out, link);
    // The target is spoiled first, so finding the reference bytes there proves that the run
    // through the link reached the linked file.
    write_file(out, "stale");
    ASSERT_EQ(cfr2volume({"-i", nc.string(), "-o", link.string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(out), written);

    // A directory that does not exist cannot be opened.
    const fs::path nowhere = work() / "no" / "out.pb";
    const run_result missing = cfr2volume({"-i", nc.string(), "-o", nowhere.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(log_text().find(" : Failed to open output file " + nowhere.string() + " !\n"),
              std::string::npos)
        << log_text();
    // Checked after all the runs above, so neither the successful nor the failed ones may leave a
    // temporary file beside the output.
    EXPECT_FALSE(has_temp_files(work()));
}

// A regular file is written sweep by sweep as they are made, a FIFO with
// the whole message at the end: the same bytes, for one sweep and for a
// volume of several sweeps and several written pieces (of 1 MiB).
TEST_F(VolumeTest, DevicesAndFifosAreWrittenDirectly) {
    // Three sweeps of 360 rays and 1000 gates make 1,080,000 bins for each moment, enough for the
    // message to need several written pieces.
    cfr_sample::volume_options opt;
    opt.sweeps = 3;
    opt.rays = 360;
    opt.gates = 1000;
    opt.noise = true;
    opt.format = cfr_sample::volume_format::cdf2;
    opt.path = (work() / "three.nc").string();
    cfr_sample::write_volume(opt);
    for (const fs::path& nc : {make_nc("ppi", cfr1_cdl(cfr1_spec{})), fs::path(opt.path)}) {
        SCOPED_TRACE(nc.filename().string());
        const fs::path regular = work() / "regular.pb";
        ASSERT_EQ(cfr2volume({"-i", nc.string(), "-o", regular.string()}).status, 0);

        const fs::path fifo = work() / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        // Opening a FIFO blocks until its other end is open, so the reader needs a thread of its
        // own, started before the program. No ASSERT may stand between here and join(): its early
        // return would destroy a joinable thread, which ends the process.
        std::thread reader([&] { received = read_file(fifo); });
        const run_result r = cfr2volume({"-i", nc.string(), "-o", fifo.string()});
        // The reader ends when the program closes the FIFO. Only after join() may received be read
        // here.
        reader.join();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(received, read_file(regular));
        // The next pass creates the FIFO under the same name, and mkfifo fails if that name still
        // exists.
        fs::remove(fifo);
    }
    // The file is left from the last pass, the three-sweep volume. More than 2 MiB confirms that
    // the comparison above covered several pieces.
    ASSERT_GT(fs::file_size(work() / "regular.pb"), 2u << 20);
    const fs::path nc = work() / "ppi.nc";

    // A write that fails is an error, not a success.
    const run_result full = cfr2volume({"-i", nc.string(), "-o", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(log_text().find(" : Failed to write output file /dev/full: "), std::string::npos) << log_text();
    EXPECT_FALSE(has_temp_files(work()));
}

} // namespace
} // namespace cfrtest
