// Runs of the program that share one state: site names of any bytes come
// back through the state of two runs, each site's entry intact; 32 runs at
// once convert their sweeps while the state is locked, then all go through
// and lose no update;
// a missing state folder is made, one that cannot be made refuses the run;
// a first run that fails leaves no state file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include "volume_writer.hpp"

#include <boost/property_tree/ptree.hpp>

#include <netcdf.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state_text.hpp"
#include "zarn/common/unique_fd.hpp"

namespace cfrtest {
namespace {

namespace pt = boost::property_tree;

constexpr const char* kTask = "\n[task_test]\nname=TEST_VOL\ntype=PPI\nscan_step=1.0\n"
                              "fixed_angle=0.5 1.5 2.5\nrange=5850 5850 5850\n";

// The state as a tree, read by the INFO text reader of the state.
pt::ptree state_tree(const fs::path& path) {
    pt::ptree tree;
    const std::string why = cfr2::read_info_text(read_file(path), tree);
    if (!why.empty()) throw std::runtime_error("state does not read: " + why);
    return tree;
}

// Sets a global text attribute of a netCDF file to any bytes.
void set_global_text(const fs::path& nc, const char* name, const std::string& bytes) {
    int id = 0;
    ASSERT_EQ(nc_open(nc.c_str(), NC_WRITE, &id), NC_NOERR);
    ASSERT_EQ(nc_redef(id), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, name, bytes.size(), bytes.data()), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

// "2020-05-01T<h>:00:00Z" for an hour h of the day.
std::string hour(std::size_t h) {
    return std::string("2020-05-01T") + (h < 10 ? "0" : "") + std::to_string(h) + ":00:00Z";
}

class StateRunsTest : public RunTest {
protected:
    fs::path sweep_file(const std::string& name, double fixed_angle, const std::string& start) const {
        cfr1_spec spec;
        spec.sweeps = {cfr1_sweep{fixed_angle, "azimuth_surveillance", 360, 0.5, 1.0, fixed_angle}};
        spec.time_coverage_start = start;
        return make_nc(name, cfr1_cdl(spec));
    }
};

TEST_F(StateRunsTest, SiteNamesOfAnyBytesComeBackThroughTwoRuns) {
    append_settings(kTask);
    std::string controls;
    for (int c = 1; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    std::string every;
    for (int i = 0; i < 20000; ++i) every.push_back(static_cast<char>(1 + i % 255));
    const std::vector<std::string> names = {
        "A" + controls + "\x7f",
        "\x01",
        "\xff\xfe",
        "\"quoted\" \\ \\x41 \\",
        "CR\rLF\nCRLF\r\n",
        "{ braces }",
        "#include \"/etc/passwd\"",
        "; a comment",
        "Z\xc3\xbcrich \xe2\x80\x93 \xe9\x9b\xb7\xe8\xbe\xbe",
        every,
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        // Each site opens its volume an hour after the one before.
        const std::string start = hour(i + 1);
        const fs::path a = sweep_file("a" + std::to_string(i), 0.5, start);
        const fs::path b = sweep_file("b" + std::to_string(i), 1.5, "2020-05-01T23:00:00Z");
        set_global_text(a, "site_name", names[i]);
        set_global_text(b, "site_name", names[i]);
        convert(a, "a.pb");
        // Found by its name: the second sweep continues the site's volume.
        const pb_node v = decode(convert(b, "b.pb"));
        EXPECT_EQ(v.at("start_time").num("esec"), 1588291200 + 3600 * static_cast<double>(i + 1));
        EXPECT_EQ(v.str("name"), "PPI_B");
        EXPECT_EQ(log_text().find("did not read"), std::string::npos) << log_text().substr(0, 2000);
    }
    // Every site's entry intact, in the order the sites came.
    const pt::ptree tree = state_tree(state_file());
    ASSERT_EQ(tree.size(), names.size());
    std::size_t i = 0;
    for (const auto& [name, entry] : tree) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name, "task_" + std::to_string(i));
        EXPECT_TRUE(entry.get_child("site").data() == names[i]);
        EXPECT_EQ(entry.get_child("task").data(), "TEST_VOL");
        EXPECT_EQ(entry.get_child("last_fixed_angle").data(), "1.5");
        EXPECT_EQ(entry.get_child("start_time").data(), hour(i + 1));
        ++i;
    }
    for (const auto& e : fs::directory_iterator(root() / "temp"))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
}

TEST_F(StateRunsTest, AMissingStateFolderIsMadeAndOneThatCannotBeRefusesTheRun) {
    append_settings(kTask);
    const fs::path nc = sweep_file("a", 0.5, "2020-05-01T00:00:00Z");
    const fs::path deep = root() / "spool" / "io" / "temp";
    const run_result r =
        cfr2volume({"-i", nc.string(), "-o", (work() / "a.pb").string()}, {{"ZARN_TEMP", deep.string()}});
    EXPECT_EQ(r.status, 0) << log_text();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const fs::path& dir : {root() / "spool", root() / "spool" / "io", deep}) {
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0755 & ~mask));
    }
    EXPECT_NE(read_file(deep / "cfr2volume.state").find("    task TEST_VOL\n"), std::string::npos);

    write_file(root() / "plain", "");
    const fs::path impossible = root() / "plain" / "temp";
    const fs::path out = work() / "b.pb";
    const run_result refused =
        cfr2volume({"-i", nc.string(), "-o", out.string()}, {{"ZARN_TEMP", impossible.string()}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(log_text().find("[error] "), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("cannot make the state folder " + impossible.string() + ": Not a directory\n"),
              std::string::npos)
        << log_text();
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(StateRunsTest, AFirstRunThatFailsLeavesNoStateFile) {
    append_settings(kTask);
    const fs::path nc = sweep_file("a", 0.5, "2020-05-01T00:00:00Z");
    const fs::path out = work() / "a.pb";
    auto e = env();
    e["CFR_SEAM"] = "fsync fail-EIO .a.pb.";
    const run_result r =
        run_process({build_env("CFR2VOLUME_SEAMED"), "-i", nc.string(), "-o", out.string()}, e);
    EXPECT_EQ(r.status, 1) << log_text();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(state_file()));
    // The next run begins the state without a word of damage.
    convert(nc, "a.pb");
    EXPECT_TRUE(fs::exists(state_file()));
    EXPECT_EQ(log_text().find("did not read"), std::string::npos) << log_text();
}

// A state of the chain's user, replaced by a run as root, stays the chain's:
// owner, group and mode are kept.
TEST_F(StateRunsTest, AStateOfAnotherUserKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the state to another user";
    append_settings(kTask);
    convert(sweep_file("a", 0.5, hour(0)), "a.pb");
    ASSERT_EQ(::chown(state_file().c_str(), 47011, 47012), 0);
    ASSERT_EQ(::chmod(state_file().c_str(), 0600), 0);
    const std::string before = read_file(state_file());
    convert(sweep_file("b", 1.5, hour(1)), "b.pb");
    EXPECT_NE(read_file(state_file()), before);
    struct stat st {};
    ASSERT_EQ(::stat(state_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 47011u);
    EXPECT_EQ(st.st_gid, 47012u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// 32 runs at once of sweeps that take half a second each here (2000 gates
// of six moments, deflated, in the sanitized build): half of them sweeps 1
// to 16 of one volume that an earlier run opened, half the first sweeps of
// volumes of their own. Each run has settings of its own that place the
// one sweep file there. The test holds the state lock until every run has
// its sweep converted and its output's temporary made, which a run can
// only do when it converts before it locks the state; then all go through
// and no update is lost. A suite of its own, run alone: the 32 runs have
// the 20 s of a run whatever the other tests do.
class ParallelStateRunsTest : public StateRunsTest {};

TEST_F(ParallelStateRunsTest, RunsConvertBeforeTheyLockAndLoseNoUpdate) {
    constexpr int kRuns = 32;
    constexpr int kPositions = 16;
    cfr_sample::volume_options opt;
    opt.sweeps = 1;
    opt.gates = 2000;
    opt.path = (work() / "slow.nc").string();
    cfr_sample::write_volume(opt);
    // The sample's sweep: 0.5 degrees, 1 degree a ray, 150 km of gates.
    const double last = static_cast<float>(150000.0 / opt.gates * (opt.gates - 0.5));
    char last_range[32];
    std::snprintf(last_range, sizeof last_range, "%.17g", last);

    // The settings of one run: a task of that sweep at `position`.
    const auto settings = [&](const std::string& dir, const std::string& task, int position) {
        fs::create_directories(root() / dir);
        fs::copy_file(config() / "sites_map.conf", root() / dir / "sites_map.conf");
        std::string angles, ranges;
        for (int p = 0; p <= position; ++p) {
            angles += (p == position ? std::string("0.5") : std::to_string(10 + p)) + " ";
            ranges += std::string(last_range) + " ";
        }
        write_file(root() / dir / "cfr2volume.conf", "append_log=false\n[task_t]\nname=" + task +
                                                         "\ntype=PPI\nscan_step=1.0\nfixed_angle=" + angles +
                                                         "\nrange=" + ranges + "\n");
        fs::create_directories(root() / dir / "log");
        auto e = env();
        e["ZARN_CONFIG"] = (root() / dir).string();
        e["ZARN_LOG"] = (root() / dir / "log").string();
        return e;
    };
    // A smaller sanitizer quarantine: 32 sanitized runs at once would hold
    // more memory than the sweeps need.
    std::vector<std::string> prefix;
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        prefix = {"/usr/bin/env", std::string("ASAN_OPTIONS=") + asan + ":quarantine_size_mb=16"};
    const auto command = [&](const fs::path& input, const fs::path& out) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {build_env("CFR2VOLUME"), "-i", input.string(), "-o", out.string()});
        return argv;
    };

    // The volume opened an hour before the sample's time.
    cfr1_spec opener;
    opener.sweeps = {cfr1_sweep{0.5, "azimuth_surveillance", 360, 0.5, 1.0, 0.5}};
    opener.time_coverage_start = "2024-05-01T11:00:00Z";
    opener.site_name = "Sample Hill";
    opener.gate_spacing = 300.0;
    opener.first_range = last - 19 * 300.0;
    const fs::path opened = work() / "opened.pb";
    ASSERT_EQ(run_process(command(make_nc("opener", cfr1_cdl(opener)), opened), settings("c_open", "VOL", 0))
                  .status,
              0);
    ASSERT_EQ(decode(opened).str("name"), "PPI_A");

    std::vector<std::map<std::string, std::string>> envs;
    for (int i = 0; i < kRuns; ++i) {
        const std::string dir = "c" + std::to_string(i);
        envs.push_back(i < kPositions ? settings(dir, "VOL", i + 1)
                                      : settings(dir, "OWN_" + std::to_string(i), 0));
    }
    std::vector<run_result> results(kRuns);
    std::vector<double> seconds(kRuns);
    std::vector<pb_node> decoded(kRuns);
    std::vector<std::thread> runs;
    // The runs' lock, held while they start: a run that waits for it has
    // converted its sweep when its output's temporary (".outN.pb.<host>...")
    // is there.
    const zarn::common::UniqueFd lock(
        ::open((state_file().string() + ".lock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(lock.ok());
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    const auto waiting = [&] {
        std::set<std::string> outputs;
        for (const auto& e : fs::directory_iterator(work())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(".out")) outputs.insert(name.substr(0, name.find(".pb.")));
        }
        return static_cast<int>(outputs.size());
    };
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([&, i] {
            const auto began = std::chrono::steady_clock::now();
            const fs::path out = work() / ("out" + std::to_string(i) + ".pb");
            results[i] = run_process(command(opt.path, out), envs[i]);
            seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            try {
                if (results[i].status == 0) decoded[i] = decode(out);
            } catch (const std::exception& e) {
                results[i].err += e.what();
                results[i].status = -1;
            }
        });
    // Within the 19 s that a run waits for the lock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int converted = 0;
    while ((converted = waiting()) < kRuns && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    for (auto& t : runs) t.join();
    EXPECT_EQ(converted, kRuns) << "runs with their sweep converted while the state was locked";

    double longest = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        longest = std::max(longest, seconds[i]);
        const fs::path log = root() / ("c" + std::to_string(i)) / "log" / "cfr2volume.log";
        EXPECT_EQ(results[i].status, 0) << results[i].err << read_file(log);
        EXPECT_EQ(read_file(log).find("[error]"), std::string::npos) << read_file(log);
        const pb_node& v = decoded[i];
        if (results[i].status != 0) continue;
        const pb_node& sweep = v.at("sweep");
        if (i < kPositions) {
            // Sweep i + 1 of the opened volume: its start, its place.
            EXPECT_EQ(v.at("start_time").num("esec"), 1714561200);
            EXPECT_EQ(v.str("name"), std::string("PPI_") + static_cast<char>('A' + i + 1));
            EXPECT_EQ(sweep.num("index"), i + 1);
        } else {
            EXPECT_EQ(v.at("start_time").num("esec"), 1714564800);
            EXPECT_EQ(sweep.num("index"), 0);
        }
    }
    std::cout << "[ info     ] the longest of " << kRuns << " runs took " << longest << " s\n";

    // One entry for the volume, one for each volume of its own: none lost, none twice.
    const pt::ptree tree = state_tree(state_file());
    std::set<std::string> tasks, names;
    for (const auto& [name, entry] : tree) {
        names.insert(name);
        EXPECT_TRUE(tasks.insert(entry.get_child("task").data()).second) << entry.get_child("task").data();
        EXPECT_EQ(entry.get_child("site").data(), "Sample Hill");
        EXPECT_EQ(entry.get_child("entries_in_file").data(), std::to_string(1 + kRuns - kPositions));
    }
    EXPECT_EQ(tasks.size(), static_cast<std::size_t>(1 + kRuns - kPositions));
    EXPECT_EQ(names.size(), tasks.size());
    EXPECT_EQ(tree.get_child("task_0").get_child("task").data(), "VOL");
    EXPECT_EQ(tree.get_child("task_0").get_child("start_time").data(), "2024-05-01T11:00:00Z");
}

} // namespace
} // namespace cfrtest
