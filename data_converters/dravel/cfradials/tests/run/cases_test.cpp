// Conversion rules of one run shown case by case: the lidar codings, the
// volume names and sweep checks, the log file modes and an output written
// in place where no temporary file can be made.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace cfrtest {
namespace {

class CaseTest : public RunTest {
protected:
    std::vector<std::string> labels(const pb_node& sweep) const {
        std::vector<std::string> out;
        for (const auto* m : sweep.all("sweep_moment"))
            out.push_back(m->at("moment_descriptor").at("data_descriptor").str("label"));
        return out;
    }
    const pb_node& moment(const pb_node& sweep, const std::string& label) const {
        for (const auto* m : sweep.all("sweep_moment"))
            if (m->at("moment_descriptor").at("data_descriptor").str("label") == label) return *m;
        throw std::out_of_range("no moment " + label);
    }
    std::size_t count(const std::string& text, const std::string& what) const {
        std::size_t n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

// The code of a finite value on a linear scale: truncated, never below 1.
std::uint16_t code(double value, double offset, double step) {
    const double c = std::trunc((value - offset) / step);
    return static_cast<std::uint16_t>(c < 1 ? 0 : c);
}

TEST_F(CaseTest, CurrentWritersFileWithOneVelocityField) {
    // As current tools write CfRadial 1.4: "CF-1.7", CfRadial named in
    // Sub_conventions and the version, velocity as "VEL", one field.
    cfr1_spec spec;
    spec.fields = {"VEL"};
    spec.conventions = "  :Conventions = \"CF-1.7\" ;\n"
                       "  :Sub_conventions = \"CF-Radial instrument_parameters radar_parameters\" ;\n"
                       "  :version = \"CF-Radial-1.4\" ;\n";
    const pb_node v = decode(convert(make_nc("dow", cfr1_cdl(spec)), "dow.pb"));
    const pb_node& sweep = v.at("sweep");
    ASSERT_EQ(labels(sweep), (std::vector<std::string>{"V"}));
    const auto codes = moment_codes(moment(sweep, "V"));
    ASSERT_EQ(codes.size(), 360u * 20);
    for (int k = 0; k < 360; k += 37)
        for (int g = 0; g < 20; ++g) {
            const double x = cfr1_value(0, k, g);
            EXPECT_EQ(codes[k * 20 + g], x == -9999.0 ? 65535 : code(static_cast<float>(x), -327.68, 0.01))
                << k << " " << g;
        }
    EXPECT_NE(
        log_text().find(" : \"CF-Radial\" is reported instead of \"Cf/Radial\" in \"Sub_conventions\"\n"),
        std::string::npos)
        << log_text();
    EXPECT_NE(log_text().find(" :   convention_version: 1.4\n"), std::string::npos);
}

TEST_F(CaseTest, BackscatterIsCodedAsItsLogarithm) {
    cfr2_spec spec;
    spec.extra_fields = {"relative_beta", "absolute_beta"};
    const pb_node v = decode(convert(make_nc("beta", cfr2_cdl(spec), true), "beta.pb"));
    for (const char* label : {"RELB", "ABSB"}) {
        SCOPED_TRACE(label);
        const auto codes = moment_codes(moment(v.at("sweep"), label));
        ASSERT_EQ(codes.size(), 72u * 10);
        for (int i = 0; i < 7; ++i) {
            const double x = cfr2_extra_value(i);
            // log10 on (-10, 0.001); 0 gives -infinity, coded as the top code,
            // a negative value NaN, coded as not scanned.
            const std::uint16_t want = x < 0 ? 65535 : x == 0 ? 65534 : code(std::log10(x), -10.0, 0.001);
            EXPECT_EQ(codes[i], want) << x;
        }
    }
}

TEST_F(CaseTest, SignalToNoiseFromCarrierToNoise) {
    struct Case {
        const char* what;
        const char *convert, *offset, *scale;
        double (*snr)(double cnr); // nullptr: no SNR moment
    } cases[] = {
        {"off", "no", "-10", "1", nullptr},
        {"copy unchanged", "yes", "0", "1", [](double x) { return x; }},
        {"offset", "yes", "-10", "1", [](double x) { return x - 10; }},
        {"offset and scale", "yes", "-10", "2", [](double x) { return (x - 10 + 32) * 2 - 32; }},
    };
    const fs::path nc = make_nc("lidar", cfr2_cdl(cfr2_spec{}), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_setting("convert_cnr2snr", c.convert);
        set_setting("cnr2snr_offset", c.offset);
        set_setting("cnr2snr_scale", c.scale);
        const pb_node v = decode(convert(nc, "lidar.pb"));
        const auto got = labels(v.at("sweep"));
        EXPECT_EQ(std::count(got.begin(), got.end(), "SNR"), c.snr != nullptr ? 1 : 0);
        if (c.snr == nullptr) continue;
        const auto snr = moment_codes(moment(v.at("sweep"), "SNR"));
        for (std::size_t i = 0; i < 10; ++i) {
            const double cnr = -30.0 + 0.5 * static_cast<double>(i);
            EXPECT_EQ(snr[i], code(c.snr(cnr), -327.68, 0.01)) << cnr;
        }
        // The copy is not logged as read; its source is.
        EXPECT_EQ(log_text().find("NetCDF field SNR"), std::string::npos);
        EXPECT_NE(log_text().find("NetCDF field cnr: Reading as datatype CNR"), std::string::npos);
    }

    // A file with its own SNR: no copy, its own values get the offset.
    cfr1_spec own;
    own.fields = {"SNR", "cnr"};
    set_setting("cnr2snr_scale", "1");
    const pb_node v = decode(convert(make_nc("own", cfr1_cdl(own)), "own.pb"));
    EXPECT_EQ(labels(v.at("sweep")), (std::vector<std::string>{"SNR", "CNR"}));
    const auto snr = moment_codes(moment(v.at("sweep"), "SNR"));
    for (int g = 1; g < 10; ++g) EXPECT_EQ(snr[g], code(cfr1_value(0, 0, g) - 10, -327.68, 0.01)) << g;
}

TEST_F(CaseTest, VolumeNamesAndSweepChecks) {
    // A fixed scan is named after its scan file name, blanks as underscores.
    cfr2_spec fixed;
    fixed.mode = "fixed";
    fixed.scan_file_name = "stare at 90";
    EXPECT_EQ(decode(convert(make_nc("fixed", cfr2_cdl(fixed), true), "fixed.pb")).str("name"),
              "stare_at_90");
    fixed.scan_file_name.clear();
    EXPECT_EQ(decode(convert(make_nc("fixed2", cfr2_cdl(fixed), true), "fixed2.pb")).str("name"), "");

    struct Refusal {
        const char* what;
        std::string cdl;
        const char* line;
    } refusals[] = {
        {"beam swinging after a PPI", cfr2_cdl([] {
             cfr2_spec s;
             s.second_mode = "dbs";
             return s;
         }()),
         " : Unsupported sweep type: sweep \"sweep_2\" of "},
        {"no sweep",
         "netcdf none {\ndimensions:\n  sweep = UNLIMITED ;\nvariables:\n  double latitude ;\n"
         "  double longitude ;\n  double altitude ;\n  string sweep_group_name(sweep) ;\n"
         "  double sweep_fixed_angle(sweep) ;\n:Conventions = \"Cf/Radial\" ;\n:version = \"2.0\" ;\n"
         ":site_name = \"S\" ;\ndata:\n  latitude = 1 ;\n  longitude = 2 ;\n  altitude = 3 ;\n}\n",
         " : No sweep found in "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const fs::path out = work() / "refused.pb";
        const run_result run =
            cfr2volume({"-i", make_nc("refused", r.cdl, true).string(), "-o", out.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(log_text().find(r.line), std::string::npos) << log_text();
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CaseTest, AppendLogKeepsEarlierRuns) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    for (const char* append : {"true", "false", "TRUE"}) {
        SCOPED_TRACE(append);
        fs::remove(log_file());
        set_setting("append_log", append);
        for (int run = 0; run < 2; ++run) ASSERT_EQ(cfr2volume({"-i", nc.string(), "-o", "-"}).status, 0);
        // Only exactly "true" appends.
        EXPECT_EQ(count(log_text(), "Task name is set to: PPI_A"), std::string(append) == "true" ? 2u : 1u);
    }
}

TEST_F(CaseTest, ExistingOutputInADirectoryWithoutWriteAccessIsLeftUntouched) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    const fs::path locked = work() / "locked";
    fs::create_directory(locked);
    const fs::path out = locked / "out.pb";
    write_file(out, "previous volume");
    const fs::path fresh = locked / "new.pb";
    ::chmod(locked.c_str(), 0555);
    std::vector<std::string> argv{build_env("CFR2VOLUME")};
    if (::geteuid() == 0) {
        // Root passes every permission check; without the capability it
        // meets them as the owner of the files.
        const std::string setpriv = "/usr/bin/setpriv";
        if (!fs::exists(setpriv)) GTEST_SKIP() << "running as root and no " << setpriv;
        argv = {setpriv, "--inh-caps=-all", "--bounding-set=-all", build_env("CFR2VOLUME")};
    }
    const auto run = [&](const fs::path& target) {
        std::vector<std::string> a = argv;
        a.insert(a.end(), {"-i", nc.string(), "-o", target.string()});
        return run_process(a, env());
    };
    const run_result r = run(out);
    // Never written over in place, where a kill or an I/O error would tear it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out), "previous volume");
    EXPECT_NE(log_text().find(
                  " : Cannot write the output file " + out.string() + ": its folder " + locked.string() +
                  " takes no new file (Permission denied); the old output file is left untouched\n"),
              std::string::npos)
        << log_text();
    EXPECT_NE(log_text().find(" : Failed to open output file " + out.string() + " !\n"), std::string::npos);
    const run_result missing = run(fresh);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(log_text().find(" : Failed to open output file " + fresh.string() + " !\n"), std::string::npos)
        << log_text();
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(CaseTest, DamagedFilesAreRefusedWithoutReadingTheirClaims) {
    // A single-sweep file matching a task, so that a conversion would touch
    // the state file.
    append_settings("\n[task_t]\nname=T\ntype=PPI\nscan_step=1.0\nfixed_angle=0.5\nrange=5850\n");
    // Rays along the record dimension, as writers of classic files keep them.
    std::string cdl = cfr1_cdl(cfr1_spec{});
    cdl.replace(cdl.find("time = 360 ;"), 12, "time = UNLIMITED ;");
    const std::string classic = read_file(make_nc("classic", cdl));
    const std::string hdf5 = read_file(make_nc("hdf5", cfr1_cdl(cfr1_spec{}), true));
    // The record count of a classic file is the big-endian word at byte 4.
    std::string inflated = classic;
    inflated.replace(4, 4, std::string("\x10\x00\x00\x00", 4));
    struct Case {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"truncated classic file", classic.substr(0, classic.size() / 2), " its header describes (truncated"},
        {"record count beyond the file", inflated, " its header describes (truncated"},
        {"truncated netCDF-4 file", hdf5.substr(0, hdf5.size() / 3), " : NetCDF ERROR: "},
        {"netCDF-4 signature only", hdf5.substr(0, 8), " : NetCDF ERROR: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = work() / "damaged.nc";
        const fs::path out = work() / "damaged.pb";
        write_file(in, c.bytes);
        const run_result r = cfr2volume({"-i", in.string(), "-o", out.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(log_text().find(c.line), std::string::npos) << log_text();
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(state_file()));
    }
}

} // namespace
} // namespace cfrtest
