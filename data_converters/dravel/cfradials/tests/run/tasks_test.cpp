// Task sections matched against the one sweep of a file, and the state
// entries that POINTING tasks leave.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_state.hpp"

#include "cfradial_sweep.hpp"

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

#include <boost/property_tree/info_parser.hpp>

#include <sstream>

namespace {

// Checks task matching and state recording by direct calls, without running the converter. The
// helper here builds the property tree of one task section, from which a volume_desc is made; its
// angles and ranges are blank-separated lists paired by position. The table test passes such tasks
// to match_task with the mode, step, angle and range of a sweep and expects a task and a position,
// or no match. The last test records two sweeps of a POINTING task and reads the resulting file
// back.
boost::property_tree::ptree section(const std::string& type, const std::string& step,
                                    const std::string& angles, const std::string& ranges,
                                    const std::string& name = "T") {
    boost::property_tree::ptree s;
    s.put("name", name);
    s.put("type", type);
    s.put("scan_step", step);
    s.put("fixed_angle", angles);
    s.put("range", ranges);
    return s;
}

TEST(TaskMatch, Table) {
    using tasks = std::vector<cfr2::volume_desc>;
    // The angle 1.5 is in both tasks, at position 1 of the first and position 0 of the second, so
    // a result of task 0, index 1 shows that the order of the list decides.
    const tasks two = {cfr2::volume_desc(section("PPI", "1.0", "0.5 1.5 2.5", "1000 1000 1000", "first")),
                       cfr2::volume_desc(section("PPI", "1.0", "1.5", "1000", "second"))};
    // The cases at exactly the tolerance compare with 0, since 0.001 - 0 is exact, while a
    // difference such as 1.001 - 1 is rounded and could fall on either side.
    struct Case {
        const char* what;
        tasks list;
        std::uint32_t mode;
        double step, angle, range;
        int task, index; // -1: no match
    } cases[] = {
        {"third angle", two, 0, 1.0, 2.5, 1000, 0, 2},
        {"first task wins", two, 0, 1.0, 1.5, 1000, 0, 1},
        // A difference of exactly the tolerance does not match.
        {"angle off by the tolerance",
         {cfr2::volume_desc(section("PPI", "1", "0", "1000"))},
         0,
         1.0,
         0.001,
         1000,
         -1,
         -1},
        {"angle within the tolerance",
         {cfr2::volume_desc(section("PPI", "1", "0", "1000"))},
         0,
         1.0,
         0.0009,
         1000,
         0,
         0},
        {"step off by the tolerance",
         {cfr2::volume_desc(section("PPI", "0", "0.5", "1000"))},
         0,
         0.001,
         0.5,
         1000,
         -1,
         -1},
        {"range differs", two, 0, 1.0, 2.5, 1000.5, -1, -1},
        {"other mode", two, 1, 1.0, 2.5, 1000, -1, -1},
        {"repeated angle matches its first place",
         {cfr2::volume_desc(section("RHI", "0", "184 190 184", "20000 20000 20000"))},
         1,
         0.0,
         184.0,
         20000,
         0,
         0},
        {"POINTING task and fixed sweep",
         {cfr2::volume_desc(section("POINTING", "0", "90", "500"))},
         3,
         0.0,
         90.0,
         500,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = cfr2::match_task(c.list, c.mode, c.step, c.angle, c.range);
        // Must hold before the match is dereferenced. An unexpected result ends the whole table,
        // not just this case.
        ASSERT_EQ(m.has_value(), c.task >= 0);
        if (!m) continue;
        EXPECT_EQ(m->task, static_cast<std::size_t>(c.task));
        EXPECT_EQ(m->index, static_cast<std::size_t>(c.index));
    }
}

using StateEntries = zarn::test::SandboxTest;

TEST_F(StateEntries, PointingTaskAppendsAnEntryEveryRun) {
    // Written as "PPI", the entry never matches its type 3 again, so every
    // run opens a volume of its own, at any position of the task.
    const cfr2::volume_desc task(section("POINTING", "0", "90 80", "500 500", "STARE"));
    const std::string path = box_.path("cfr2volume.state");
    const auto t0 = cfr2::string2ptime("2020-05-01T00:00:00Z");
    const auto t1 = cfr2::string2ptime("2020-05-01T00:10:00Z");
    EXPECT_EQ(cfr2::record_sweep(path, "SITE", task, 0, t0), t0);
    // Position 1 would normally continue the open volume and return t0; getting t1 back shows that
    // a new one was begun.
    EXPECT_EQ(cfr2::record_sweep(path, "SITE", task, 1, t1), t1);
    boost::property_tree::ptree tree;
    std::istringstream in(zarn::test::read_file(path));
    boost::property_tree::read_info(in, tree);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.get<std::string>("task_0.type"), "PPI");
    EXPECT_EQ(tree.get<std::string>("task_1.start_time"), "2020-05-01T00:10:00Z");
    // The second angle of the list, 80, belongs to position 1. Together with the start of 00:10 it
    // shows that the second run filled an entry of its own and left task_0 in place.
    EXPECT_EQ(tree.get<std::string>("task_1.last_fixed_angle"), "80");
}

} // namespace
