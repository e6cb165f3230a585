// Runs stopped at chosen points of writing their files (killed, or a flush,
// a rename or a write failing, through the seam of the test build of the
// program): the output is the old or the new one, the state changes only
// after the output, the status says what happened, and the next run leaves
// no temporary file behind. Damaged state files begun anew, a log that
// cannot take the error, and an output folder that takes no new file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include "volume_writer.hpp"

#include <algorithm>
#include <csignal>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace cfrtest {
namespace {

constexpr const char* kTask = "\n[task_test]\nname=TEST_VOL\ntype=PPI\nscan_step=1.0\n"
                              "fixed_angle=0.5 1.5 2.5\nrange=5850 5850 5850\n";

// Hidden files of a directory: temporary files left behind.
std::vector<std::string> hidden(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
}

std::vector<std::string> named_like(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) names.push_back(e.path().filename().string());
    return names;
}

class CommitTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        append_settings(kTask);
    }

    // A single-sweep PPI file at position 0, 1 or 2 of the task.
    fs::path sweep_file(const std::string& name, double fixed_angle, const std::string& start) const {
        cfr1_spec spec;
        spec.sweeps = {cfr1_sweep{fixed_angle, "azimuth_surveillance", 360, 0.5, 1.0, fixed_angle}};
        spec.time_coverage_start = start;
        return make_nc(name, cfr1_cdl(spec));
    }

    run_result seamed(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extra) const {
        std::vector<std::string> argv{build_env("CFR2VOLUME_SEAMED")};
        argv.insert(argv.end(), args.begin(), args.end());
        auto e = env();
        for (const auto& [k, v] : extra) e[k] = v;
        return run_process(argv, e);
    }
};

constexpr int kKilled = 128 + SIGKILL;

// One run of the second sweep of a volume, stopped through the seam.
struct StopCase {
    const char* what;
    std::map<std::string, std::string> seam;
    int status;
    bool new_output;
    bool new_state;
    const char* line; // in the log; empty: none looked for
};

// The first sweep recorded, an earlier output in place; each case runs the
// second sweep stopped at its point and checks output, state, status and
// leftovers, then runs it again as it would be run after a failure.
class StoppedRunTest : public CommitTest {
protected:
    void run_cases(const std::vector<StopCase>& cases) {
        const fs::path first = sweep_file("first", 0.5, "2020-05-01T00:00:00Z");
        const fs::path second = sweep_file("second", 1.5, "2020-05-01T00:01:00Z");
        const fs::path out = work() / "out.pb";
        // The state and output before, and what a run that goes through writes.
        convert(first, "first.pb");
        const std::string state_before = read_file(state_file());
        convert(second, "out.pb");
        const std::string state_after = read_file(state_file());
        const std::string output_after = read_file(out);
        ASSERT_NE(state_before, state_after);
        ASSERT_GT(output_after.size(), 8192u);

        for (const StopCase& c : cases) {
            SCOPED_TRACE(c.what);
            write_file(state_file(), state_before);
            write_file(out, "previous volume");
            const run_result r = seamed({"-i", second.string(), "-o", out.string()}, c.seam);
            EXPECT_EQ(r.status, c.status) << r.err << log_text();
            EXPECT_TRUE(read_file(out) == (c.new_output ? output_after : "previous volume"));
            EXPECT_EQ(read_file(state_file()), c.new_state ? state_after : state_before);
            if (*c.line != '\0') {
                EXPECT_NE(log_text().find(c.line), std::string::npos) << log_text();
            }
            if (c.status != kKilled) {
                // A run that failed has removed what it wrote.
                EXPECT_EQ(hidden(work()), std::vector<std::string>{});
                EXPECT_EQ(hidden(root() / "temp"), std::vector<std::string>{});
                if (c.status == 0) continue;
            }
            // Run again, it ends as a run that went through, and removes
            // what a killed run left behind.
            const run_result again = cfr2volume({"-i", second.string(), "-o", out.string()});
            EXPECT_EQ(again.status, 0) << log_text();
            EXPECT_TRUE(read_file(out) == output_after);
            EXPECT_EQ(read_file(state_file()), state_after);
            EXPECT_EQ(hidden(work()), std::vector<std::string>{});
            EXPECT_EQ(hidden(root() / "temp"), std::vector<std::string>{});
        }
    }
};

TEST_F(StoppedRunTest, KilledRunsChangeTheStateOnlyAfterTheOutput) {
    run_cases({
        {"reading process killed while flushing the output",
         {{"CFR_SEAM", "fsync kill-before .out.pb."}},
         1,
         false,
         false,
         "Failed to read "},
        {"reading process killed while flushing the new state",
         {{"CFR_SEAM", "fsync kill-before .cfr2volume.state."}},
         1,
         false,
         false,
         "the reading process ended by signal 9"},
        {"killed before the output's rename",
         {{"CFR_SEAM", "rename kill-before out.pb"}},
         kKilled,
         false,
         false,
         ""},
        {"killed after the output's rename",
         {{"CFR_SEAM", "rename kill-after out.pb"}},
         kKilled,
         true,
         false,
         ""},
        {"killed before the state's rename",
         {{"CFR_SEAM", "rename kill-before cfr2volume.state"}},
         kKilled,
         true,
         false,
         ""},
        {"killed after the state's rename",
         {{"CFR_SEAM", "rename kill-after cfr2volume.state"}},
         kKilled,
         true,
         true,
         ""},
    });
}

class FailedCommitTest : public StoppedRunTest {};

TEST_F(FailedCommitTest, FailedWritesChangeTheStateOnlyAfterTheOutput) {
    run_cases({
        {"flushing the output fails",
         {{"CFR_SEAM", "fsync fail-EIO .out.pb."}},
         1,
         false,
         false,
         "Failed to write output file "},
        {"flushing the new state fails, the output flushed beside it",
         {{"CFR_SEAM", "fsync fail-EIO .cfr2volume.state."}},
         1,
         false,
         false,
         "cannot flush "},
        {"a write of the output fails (file size limit)",
         {{"CFR_SEAM_FSIZE", "8192"}},
         1,
         false,
         false,
         "File too large"},
        {"the output's rename fails",
         {{"CFR_SEAM", "rename fail-ENOSPC out.pb"}},
         1,
         false,
         false,
         "Failed to write output file "},
        {"the state's rename fails",
         {{"CFR_SEAM", "rename fail-EIO cfr2volume.state"}},
         1,
         true,
         false,
         " is in place, but the sweep is not recorded: cannot rename "},
        {"nothing in the way", {}, 0, true, true, ""},
    });
}

// After the output's rename a failure says that the new output is in
// place, and whether the sweep is recorded.
TEST_F(FailedCommitTest, FailuresAfterTheOutputsRenameSaySo) {
    const std::string work_dir = work().string();
    const std::string temp_dir = (root() / "temp").string();
    const std::string in_place = " : The new output file " + (work() / "out.pb").string() + " is in place";
    const std::string not_recorded =
        in_place + ", but the sweep is not recorded: cannot flush the directory " + work_dir + ": ";
    const std::string recorded =
        in_place + " and the sweep is recorded, but cannot flush the directory " + temp_dir + ": ";
    run_cases({
        {"the output's folder does not flush",
         {{"CFR_SEAM", "fsync-dir fail-EIO " + work_dir}},
         1,
         true,
         false,
         not_recorded.c_str()},
        {"the state's folder does not flush",
         {{"CFR_SEAM", "fsync-dir fail-EIO " + temp_dir}},
         1,
         true,
         true,
         recorded.c_str()},
    });
}

// Log lines without their time stamps.
std::string without_stamps(const std::string& log) {
    static const std::regex stamp(R"(^\[[^\]]*\] )", std::regex::multiline);
    return std::regex_replace(log, stamp, "");
}

// The output of a volume of several sweeps is written while they are made;
// a write that fails then (the file size limit) fails the run only once
// every sweep is made, as a last write would: the same log to that point,
// the error, the earlier file as it was and nothing left behind.
TEST_F(CommitTest, AWriteFailingWhileSweepsAreMadeFailsTheRunAtItsEnd) {
    set_setting("append_log", "false");
    cfr_sample::volume_options opt;
    opt.sweeps = 4;
    opt.rays = 360;
    opt.gates = 1000;
    opt.noise = true;
    opt.format = cfr_sample::volume_format::cdf2;
    opt.path = (work() / "four.nc").string();
    cfr_sample::write_volume(opt);
    const fs::path out = work() / "out.pb";
    ASSERT_EQ(cfr2volume({"-i", opt.path, "-o", out.string()}).status, 0) << log_text();
    ASSERT_GT(fs::file_size(out), 2u << 20); // written in several pieces, the first before the last sweep
    const std::string lines = without_stamps(log_text());

    write_file(out, "previous volume");
    const run_result r = seamed({"-i", opt.path, "-o", out.string()}, {{"CFR_SEAM_FSIZE", "8192"}});
    EXPECT_EQ(r.status, 1);
    const std::string failed = without_stamps(log_text());
    EXPECT_EQ(failed.substr(0, lines.size()), lines);
    const std::string error = failed.substr(std::min(lines.size(), failed.size()));
    EXPECT_NE(error.find(" : Failed to write output file " + out.string() + ": cannot write "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(": File too large !\n"), std::string::npos) << error;
    EXPECT_EQ(read_file(out), "previous volume");
    EXPECT_EQ(hidden(work()), std::vector<std::string>{});
}

TEST_F(CommitTest, DamagedStateIsKeptAsideAndBegunAnew) {
    const fs::path nc = sweep_file("b", 1.5, "2020-05-01T00:01:00Z");
    const fs::path out = work() / "b.pb";
    const std::string zeros(40, '\0');
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"zeros", zeros},
        {"empty", ""},
        {"random text", "\x8f\x12\xe3 q\x01zz{\n"},
        {"cut entry", "task_0\n{\n    site \"Test Site\"\n    task TEST_VOL\n    type PP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& name : named_like(root() / "temp", "cfr2volume.state.damaged-"))
            fs::remove(root() / "temp" / name);
        write_file(state_file(), c.text);
        const run_result r = cfr2volume({"-i", nc.string(), "-o", out.string()});
        EXPECT_EQ(r.status, 0) << log_text();
        const auto kept = named_like(root() / "temp", "cfr2volume.state.damaged-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(root() / "temp" / kept[0]), c.text);
        const std::string log = log_text();
        EXPECT_NE(log.find("[warning] "), std::string::npos) << log;
        EXPECT_NE(log.find(" : The state file " + state_file().string() + " did not read ("),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("): kept as " + (root() / "temp" / kept[0]).string() + ", a new state begun\n"),
                  std::string::npos)
            << log;
        // A new state with this sweep alone, which opened its own volume.
        EXPECT_EQ(decode(out).at("start_time").num("esec"), 1588291200 + 60);
        const std::string state = read_file(state_file());
        EXPECT_NE(state.find("task_0\n{\n    site \"Test Site\"\n"), std::string::npos) << state;
        EXPECT_EQ(state.find("task_1"), std::string::npos) << state;
    }
}

TEST_F(CommitTest, ErrorsReachStandardErrorWhenTheLogCannotTakeThem) {
    fs::create_symlink("/dev/full", log_file());
    const run_result r =
        cfr2volume({"-i", (work() / "absent.nc").string(), "-o", (work() / "x.pb").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cfr2volume: cannot write the log: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cfr2volume: NetCDF ERROR: "), std::string::npos) << r.err;

    // With a log that works, standard error stays quiet.
    fs::remove(log_file());
    const run_result quiet =
        cfr2volume({"-i", (work() / "absent.nc").string(), "-o", (work() / "x.pb").string()});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "");
    EXPECT_NE(log_text().find("NetCDF ERROR: "), std::string::npos);
}

// Where the output's folder takes no new file the run is refused before
// the state is touched: the old output is never written over in place,
// so that no kill can leave it torn.
TEST_F(CommitTest, AFolderThatTakesNoNewFileLeavesTheOldOutputUntouched) {
    const fs::path nc = sweep_file("b", 1.5, "2020-05-01T00:01:00Z");
    convert(sweep_file("a", 0.5, "2020-05-01T00:00:00Z"), "a.pb");
    const std::string state = read_file(state_file());
    const fs::path locked = work() / "locked";
    fs::create_directory(locked);
    const fs::path out = locked / "out.pb";
    const fs::path absent = locked / "new.pb";
    const std::string previous(20000, 'p');
    write_file(out, previous);
    std::vector<std::string> argv{build_env("CFR2VOLUME")};
    if (::geteuid() == 0) {
        // Root passes every permission check; without the capability it
        // meets them as the owner of the files.
        const std::string setpriv = "/usr/bin/setpriv";
        if (!fs::exists(setpriv)) GTEST_SKIP() << "running as root and no " << setpriv;
        argv = {setpriv, "--inh-caps=-all", "--bounding-set=-all", build_env("CFR2VOLUME")};
    }
    const auto run = [&](const fs::path& target, const std::vector<std::string>& before) {
        std::vector<std::string> a = before;
        a.insert(a.end(), argv.begin(), argv.end());
        a.insert(a.end(), {"-i", nc.string(), "-o", target.string()});
        ::chmod(locked.c_str(), 0555);
        const run_result r = run_process(a, env());
        ::chmod(locked.c_str(), 0755);
        return r;
    };

    for (const fs::path& target : {out, absent}) {
        SCOPED_TRACE(target.string());
        const run_result r = run(target, {});
        EXPECT_EQ(r.status, 1);
        const std::string line = " : Cannot write the output file " + target.string() + ": its folder " +
                                 locked.string() + " takes no new file (Permission denied)" +
                                 (target == out ? "; the old output file is left untouched\n" : "\n");
        EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
        EXPECT_NE(log_text().find(" : Failed to open output file " + target.string() + " !\n"),
                  std::string::npos);
        EXPECT_TRUE(read_file(out) == previous);
        EXPECT_FALSE(fs::exists(absent));
        EXPECT_EQ(read_file(state_file()), state) << "the sweep is not recorded";
        EXPECT_TRUE(hidden(locked).empty());
        EXPECT_TRUE(hidden(root() / "temp").empty());
    }
    // Killed at any time, the output is the old one.
    const std::string timeout = "/usr/bin/timeout";
    if (!fs::exists(timeout)) GTEST_SKIP() << "no " << timeout;
    for (const char* after : {"0.01", "0.05", "0.1", "0.2", "0.4", "0.8"}) {
        SCOPED_TRACE(after);
        const run_result r = run(out, {timeout, "-s", "KILL", after});
        EXPECT_TRUE(r.status == 1 || r.status == 128 + SIGKILL || r.status == 124) << r.status;
        EXPECT_TRUE(read_file(out) == previous);
        EXPECT_EQ(read_file(state_file()), state);
    }
}

TEST_F(CommitTest, OutputDirectoryErrorsGiveTheReason) {
    const fs::path nc = make_nc("ppi", cfr1_cdl(cfr1_spec{}));
    const fs::path nowhere = work() / "no" / "out.pb";
    const run_result r = cfr2volume({"-i", nc.string(), "-o", nowhere.string()});
    EXPECT_EQ(r.status, 1);
    const std::string log = log_text();
    EXPECT_NE(log.find(" : Cannot open the output file: cannot create a temporary file beside " +
                       nowhere.string() + ": No such file or directory\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" : Failed to open output file " + nowhere.string() + " !\n"), std::string::npos)
        << log;
}

} // namespace
} // namespace cfrtest
