// Single-sweep files gathered into volumes over several runs through the task
// sections and the volume state file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include <boost/property_tree/info_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <set>
#include <sstream>
#include <thread>

namespace cfrtest {
namespace {

// Runs the converter over small generated radar files and checks how the task section below ties
// separate sweeps into one volume. A test writes a netCDF file, converts it, decodes the message
// and compares the volume's name, start time and sweep numbering, then reads the state file left
// behind. That state file is what one run hands to the next, so the order of conversions within a
// test matters. The other tests cover input that must leave no state, faulty task sections, a
// symbolic link in place of the state file, and runs that overlap.
constexpr const char* kTask = "\n[task_test]\nname=TEST_VOL\ntype=PPI\nscan_step=1.0\n"
                              "fixed_angle=0.5 1.5 2.5\nrange=5850 5850 5850\n";

class StateTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // The section text begins with a newline, so its header gets a line of its own even if the
        // settings end without one.
        append_settings(kTask);
    }

    // A single-sweep PPI file (360 rays of 1 degree, last gate at 5850 m).
    fs::path sweep_file(const std::string& name, double fixed_angle, const std::string& start,
                        const std::string& site = "Test Site") const {
        cfr1_spec spec;
        // The fixed angle is what selects the position in the task: with angles 0.5, 1.5 and 2.5,
        // a file at 1.5 is position 1. An angle outside the list matches no task.
        spec.sweeps = {cfr1_sweep{fixed_angle, "azimuth_surveillance", 360, 0.5, 1.0, fixed_angle}};
        spec.time_coverage_start = start;
        spec.site_name = site;
        return make_nc(name, cfr1_cdl(spec));
    }

    // Parses with the property tree library's own reader, independent of the converter's. The
    // digest is not checked here, and text that does not parse throws, which fails the test.
    boost::property_tree::ptree state() const {
        boost::property_tree::ptree tree;
        std::istringstream in(read_file(state_file()));
        boost::property_tree::read_info(in, tree);
        return tree;
    }
};

TEST_F(StateTest, SingleSweepFilesAreGatheredIntoOneVolume) {
    struct Step {
        double angle;
        const char* start;
        const char* name;
        int index;
    };
    // The third start has a fraction, so a volume start wrongly taken from the current sweep would
    // show in both seconds and microseconds.
    const Step steps[] = {
        {0.5, "2020-05-01T00:00:00Z", "PPI_A", 0},
        {1.5, "2020-05-01T00:01:00Z", "PPI_B", 1},
        {2.5, "2020-05-01T00:02:00.5Z", "PPI_C", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const fs::path nc = sweep_file(s.name, s.angle, s.start);
        const pb_node v = decode(convert(nc, std::string(s.name) + ".pb"));
        // The letter follows the position in the task, not the order of the runs: position 0 gives
        // PPI_A, position 2 gives PPI_C.
        EXPECT_EQ(v.str("name"), s.name);
        // Every sweep carries the start of the volume it belongs to.
        EXPECT_EQ(v.at("start_time").num("esec"), 1588291200);
        EXPECT_EQ(v.at("start_time").num("usec"), 0);
        const pb_node& sw = v.at("sweep");
        // The index counts from 0 and minor_task_id from 1, so the sweep at 2.5 degrees has index
        // 2 and id 3 of 3.
        EXPECT_EQ(sw.num("index"), s.index);
        EXPECT_EQ(sw.num("minor_task_id"), s.index + 1);
        EXPECT_EQ(sw.num("minor_task_cardinality"), 3);
        // The task's name reaches only the state file.
        EXPECT_EQ(log_text().find("TEST_VOL"), std::string::npos);
    }
    // The digest: CRC-32C of the text without its line (Python's own
    // bitwise CRC-32C of that text gives 4167f219).
    EXPECT_EQ(read_file(state_file()), "task_0\n"
                                       "{\n"
                                       "    site \"Test Site\"\n"
                                       "    task TEST_VOL\n"
                                       "    type PPI\n"
                                       "    last_fixed_angle 2.5\n"
                                       "    start_time 2020-05-01T00:00:00Z\n"
                                       "    last_time 2020-05-01T00:02:00.500000Z\n"
                                       "    entries_in_file 1\n"
                                       "    state_crc32c 4167f219\n"
                                       "}\n");
}

TEST_F(StateTest, FirstAngleOpensANewVolumeAndOtherSitesGetTheirOwnEntry) {
    // A plain key without children is skipped but counts in the numbering.
    write_file(state_file(), "note \"kept\"\n");
    const fs::path first = sweep_file("a", 0.5, "2020-05-01T00:00:00Z");
    // Same site and task as the file before, an hour later and again at the first angle. The
    // existing entry must be restarted in place, not continued and not joined by a second one.
    const fs::path again = sweep_file("b", 0.5, "2020-05-01T01:00:00Z");
    const fs::path other_site = sweep_file("c", 2.5, "2020-05-01T02:00:00Z", "test site");

    decode(convert(first, "a.pb"));
    const pb_node b = decode(convert(again, "b.pb"));
    EXPECT_EQ(b.str("name"), "PPI_A");
    EXPECT_EQ(b.at("start_time").num("esec"), 1588291200 + 3600);
    // No entry for this site (names differ in case): its own start, a new entry.
    const pb_node c = decode(convert(other_site, "c.pb"));
    EXPECT_EQ(c.str("name"), "PPI_C");
    EXPECT_EQ(c.at("start_time").num("esec"), 1588291200 + 7200);

    const auto tree = state();
    // The plain key holds place 0, so the entries are task_1 and task_2. The assertion ends the
    // test here if the count is off, before the lookups below could throw.
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree.get<std::string>("note"), "kept");
    EXPECT_EQ(tree.get<std::string>("task_1.site"), "Test Site");
    EXPECT_EQ(tree.get<std::string>("task_1.start_time"), "2020-05-01T01:00:00Z");
    EXPECT_EQ(tree.get<std::string>("task_2.site"), "test site");
    EXPECT_EQ(tree.get<std::string>("task_2.start_time"), "2020-05-01T02:00:00Z");
    EXPECT_EQ(tree.get<std::string>("task_2.last_fixed_angle"), "2.5");
}

TEST_F(StateTest, UnmatchedAndMultiSweepFilesLeaveTheStateAlone) {
    // 7.0 is none of the task's angles, so the name falls back to the letter of position 0.
    const fs::path unmatched = sweep_file("u", 7.0, "2020-05-01T00:00:00Z");
    EXPECT_EQ(decode(convert(unmatched, "u.pb")).str("name"), "PPI_A");
    cfr1_spec two;
    // Both angles belong to the task, yet a file with two sweeps is not matched. The second sweep
    // therefore has index 1, its place in the file, where a match at 2.5 would give 2.
    two.sweeps = {cfr1_sweep{1.5, "ppi", 360, 0.5, 1.0, 1.5}, cfr1_sweep{2.5, "ppi", 360, 0.5, 1.0, 2.5}};
    two.gates = 20;
    const pb_node v = decode(convert(make_nc("two", cfr1_cdl(two)), "two.pb"));
    EXPECT_EQ(v.str("name"), "PPI_A");
    EXPECT_EQ(v.all("sweep")[1]->num("index"), 1);
    EXPECT_FALSE(v.all("sweep")[1]->has("minor_task_id"));
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(StateTest, BadTaskSectionsAreLoggedAndSkipped) {
    // The sections task_noname, task_step and task_type list 1.5 as their only angle. Were one of
    // them accepted, the sweep would match at position 0 and be named PPI_A; PPI_B shows that they
    // were passed over for the valid section at the end.
    write_file(config() / "cfr2volume.conf",
               "append_log=false\n"
               "task_count=3\n"
               "[task_lists]\nname=X\ntype=PPI\nscan_step=1.0\nfixed_angle=0.5 1.5 2.5\n"
               "range=5850 5850\n"
               "[task_noname]\ntype=PPI\nscan_step=1.0\nfixed_angle=1.5\nrange=5850\n"
               "[task_step]\nname=X\ntype=PPI\nscan_step=1.0deg\nfixed_angle=1.5\nrange=5850\n"
               "[task_type]\nname=X\ntype=ppi\nscan_step=1.0\nfixed_angle=1.5\nrange=5850\n"
               "[Task1]\nname=X\n" +
                   std::string(kTask));
    const fs::path nc = sweep_file("b", 1.5, "2020-05-01T00:01:00Z");
    EXPECT_EQ(decode(convert(nc, "b.pb")).str("name"), "PPI_B");
    const std::string log = log_text();
    // The last two texts stop after the section name, so the wording of the reason is left open
    // for them.
    for (const char* line :
         {" : Error reading task definition \"task_lists\": mismatched number of fixed angles "
          "and max ranges!\n",
          " : Error reading task definition \"task_noname\": No such node (name)!\n",
          " : Error reading task definition \"task_step\": ",
          " : Error reading task definition \"task_type\": "}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    // Neither the capitalised section nor the plain key task_count counts as a task section, so
    // neither is reported, although Task1 lacks most of the keys a task needs. The valid section
    // is not mentioned either.
    EXPECT_EQ(log.find("\"Task1\""), std::string::npos);
    EXPECT_EQ(log.find("\"task_count\""), std::string::npos);
    EXPECT_EQ(log.find("\"task_test\""), std::string::npos);
}

// A damaged state is begun anew (run_commit_test); one that is no regular
// file is refused.
TEST_F(StateTest, LinkedStateFileStopsTheRun) {
    const fs::path nc = sweep_file("a", 0.5, "2020-05-01T00:00:00Z");
    const fs::path out = work() / "a.pb";
    const fs::path elsewhere = root() / "elsewhere.state";
    // The target has content of its own, so that a write through the link would show in the last
    // check.
    write_file(elsewhere, "task_0\n{\n}\n");
    fs::create_symlink(elsewhere, state_file());
    const run_result r = cfr2volume({"-i", nc.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(log_text().find(" : Conversion failed: The state file " + state_file().string() +
                              " must be a regular file, not a symbolic link\n"),
              std::string::npos)
        << log_text();
    // The refusal must come before any output is left behind, and must neither replace the link
    // nor touch its target.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_symlink(state_file()));
    EXPECT_EQ(read_file(elsewhere), "task_0\n{\n}\n");
}

// Each run has its own site and so must add its own entry. If two runs read the same old state and
// both wrote it back, the later write would drop the other's entry and fewer than eight sites
// would remain.
TEST_F(StateTest, OverlappingRunsLoseNoUpdate) {
    constexpr int kRuns = 8;
    std::vector<fs::path> inputs;
    for (int i = 0; i < kRuns; ++i)
        inputs.push_back(
            sweep_file("s" + std::to_string(i), 0.5, "2020-05-01T00:00:00Z", "SITE" + std::to_string(i)));
    // Sized before the threads start and never resized while they run: each thread writes only its
    // own element, so no lock is needed. The -1 marks a run that stored no status.
    std::vector<int> status(kRuns, -1);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([&, i] { status[i] = cfr2volume({"-i", inputs[i].string(), "-o", "-"}).status; });
    // The statuses and the state file may be read only after all threads are joined.
    for (auto& t : runs) t.join();
    for (int i = 0; i < kRuns; ++i) EXPECT_EQ(status[i], 0) << i;

    const auto tree = state();
    // A property tree may hold the same key twice, so the names are gathered in a set: eight
    // distinct names show that no two runs took the same number.
    std::set<std::string> sites, names;
    for (const auto& [name, entry] : tree) {
        names.insert(name);
        sites.insert(entry.get<std::string>("site"));
    }
    EXPECT_EQ(sites.size(), static_cast<std::size_t>(kRuns));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kRuns));
    EXPECT_TRUE(names.count("task_" + std::to_string(kRuns - 1)));
}

} // namespace
} // namespace cfrtest
