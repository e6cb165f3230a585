// Command line, configuration files and input errors of cfr2volume, run as a
// process in its own ZARN_* tree.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

namespace cfrtest {
namespace {

// Runs cfr2volume as a child process and judges it from outside, by exit status, standard output
// and error, the log and the output file. The tests follow a run inwards: first the command line,
// then the configuration files, then the input, and last the options and environment variables
// that steer a run that succeeds. Where an error must appear depends on how far the run got: a
// rejected command line on standard error, a missing configuration file on standard output, an
// unreadable input in the log.
class CliTest : public RunTest {};

TEST_F(CliTest, HelpAndVersionEndWithStatusZero) {
    struct Case {
        std::vector<std::string> args;
        bool help; // else the version text
    };
    // An incomplete but well-formed command line counts as a request for help, so a lone input or
    // a lone output still ends with status 0. Help wins over a complete -i/-o pair, and the
    // version wins over both that pair and a later -h.
    const Case cases[] = {
        {{}, true},
        {{"-h", "-i", "in.nc", "-o", "out.pb"}, true},
        {{"-i", "in.nc"}, true},
        {{"--op", "out.pb"}, true},
        {{"-v"}, false},
        {{"--version", "-h"}, false},
        {{"-v", "-i", "in.nc", "-o", "out.pb"}, false},
    };
    // Nothing is read before the command line is settled.
    fs::remove(config() / "sites_map.conf");
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const run_result r = cfr2volume(c.args);
        EXPECT_EQ(r.status, 0);
        if (c.help) {
            // rfind with start position 0 can match only at the very beginning, so nothing may be
            // printed ahead of the options.
            EXPECT_EQ(r.out.rfind("Allowed options:\n", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("Generic:"), std::string::npos);
            EXPECT_NE(r.out.find("-i [ --ip ] arg"), std::string::npos);
            EXPECT_NE(r.out.find("full path to output file"), std::string::npos);
            EXPECT_NE(r.out.find("produce help message"), std::string::npos);
            EXPECT_EQ(r.out.find("Depricated"), std::string::npos);
            EXPECT_EQ(r.out.find("device"), std::string::npos);
            EXPECT_TRUE(r.out.ends_with("\n\n"));
        } else {
            EXPECT_EQ(r.out, "0.1\n");
        }
    }
}

TEST_F(CliTest, RejectedCommandLineFailsWithMessage) {
    // Here -i lacks its value, which is a parse error with status 1, unlike "-i in.nc" without an
    // output, which gets the help text and status 0.
    const run_result r = cfr2volume({"-i"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cfr2volume: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Allowed options"), std::string::npos);
}

TEST_F(CliTest, MissingConfigurationFilesAreReportedOnTheConsole) {
    struct Case {
        const char* missing;
        std::string message;
    };
    const Case cases[] = {
        {"sites_map.conf", "Could not find the configuration file sites_map.conf at " + config().string()},
        {"cfr2volume.conf", "Could not find the configuration file cfr2volume.conf at " + config().string() +
                                " try importing cfr2volume.conf file from "
                                "/etc/ostrane/zarnsnb_templates"},
    };
    const fs::path out = work() / "out.pb";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        const fs::path saved = root() / "saved";
        // Moved aside, not deleted, and put back before the first check, so that the second case
        // misses only its own file.
        fs::rename(config() / c.missing, saved);
        const run_result r = cfr2volume({"-i", "in.nc", "-o", out.string()});
        fs::rename(saved, config() / c.missing);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("[error] "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" : " + c.message + "\n"), std::string::npos) << r.out;
        // The run stops before a log exists, which is why the message has to be looked for on
        // standard output.
        EXPECT_FALSE(fs::exists(log_file()));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CliTest, InputThatCannotBeReadIsANetcdfError) {
    const fs::path not_netcdf = work() / "text.nc";
    write_file(not_netcdf, "this is not a netCDF file\n");
    const fs::path out = work() / "out.pb";
    // A path that does not exist, a file with the wrong content and a directory must all end in
    // the same kind of error.
    for (const fs::path& input : {work() / "absent.nc", not_netcdf, work()}) {
        SCOPED_TRACE(input);
        const run_result r = cfr2volume({"-i", input.string(), "-o", out.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(log_text().find("[error] "), std::string::npos);
        EXPECT_NE(log_text().find(" : NetCDF ERROR: "), std::string::npos) << log_text();
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CliTest, DeprecatedAndUnknownOptionsAreIgnored) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    const fs::path out = work() / "out.pb";
    // The real -i and -o come last: if an ignored option or the stray word stopped the parsing,
    // both would be lost and no output file would appear.
    const run_result r = cfr2volume(
        {"--if", "x.nc", "-d", "3", "--colour", "red", "positional", "-i", nc.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 0) << r.err << log_text();
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(CliTest, EnvironmentNamesTheDirectories) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    const fs::path other_log = root() / "elsewhere";
    fs::create_directory(other_log);
    // ZARN_ROOT points to a folder this test never creates, yet the run must succeed and log to
    // the folder named by ZARN_LOG.
    const run_result r = cfr2volume({"-i", nc.string(), "-o", "-"},
                                    {{"ZARN_LOG", other_log.string()}, {"ZARN_ROOT", "/nowhere"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(other_log / "cfr2volume.log"));
    EXPECT_FALSE(fs::exists(log_file()));

    // Set but empty is taken as given, not replaced by the default.
    const run_result empty = cfr2volume({"-i", nc.string(), "-o", "-"}, {{"ZARN_CONFIG", ""}});
    EXPECT_EQ(empty.status, 1);
    // The line break right after "at " shows that the directory was empty; a default put in its
    // place would stand between them.
    EXPECT_NE(empty.out.find(" : Could not find the configuration file sites_map.conf at \n"),
              std::string::npos)
        << empty.out;
}

} // namespace
} // namespace cfrtest
