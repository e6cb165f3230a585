// The debug listings in a sandbox's ZARN_TEMP: both written once for a
// requested configuration, the structure of the task listing, the lines of
// the membership dump, the synthetic test rays, and the refusals (a link
// planted at the path, a directory that does not fit).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/engine_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using polclasstest::Instance;

// Checks the two text files that preparing an engine instance can leave in the directory named by
// ZARN_TEMP. Two request bytes in the store carry the control: the prepare helper sets them, runs
// the preparation and hands back standard output, and a listing that was written leaves its byte
// at 8. The tests then read the files back, or put an obstacle in place first and look for the
// error text and the unchanged byte. Edits to the setup belong between building the Instance and
// calling the helper.
class Listings : public zarn::test::SandboxTest {
protected:
    // Read from the environment on every call, so it follows a change made by a test. File names
    // are appended without a separator, so the value has to end in a slash for the files to land
    // inside the directory.
    std::string temp() const { return zarn::test::env("ZARN_TEMP"); }
    // Requests the listings and prepares; the standard output.
    std::string prepare(Instance& in, bool dump = true) {
        // 9 requests a listing; 7, the value PelvInit writes, leaves the dump unrequested.
        in.store->ucTaskListing = 9;
        in.store->ucCurveDump = dump ? 9 : 7;
        testing::internal::CaptureStdout();
        // A non-fatal check, because the fatal macros cannot be used in a function that returns a
        // value. The capture is therefore ended on the next line even when the preparation fails.
        EXPECT_NE(in.prepare(), 0);
        return testing::internal::GetCapturedStdout();
    }
};

// rfind with start position 0 can match only at the start of the line, so the text occurring
// further on does not count.
int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(Listings, BothWrittenOnceOnRequest) {
    ASSERT_EQ(temp().back(), '/');
    Instance in(0, 1, 1);
    prepare(in);
    EXPECT_EQ(in.store->ucTaskListing, 8);
    EXPECT_EQ(in.store->ucCurveDump, 8);
    EXPECT_EQ(in.links->pTaskListFile, nullptr);
    EXPECT_EQ(in.links->pCurveDumpFile, nullptr);
    const std::string tasks = temp() + "TST_tasks.log", dump = temp() + "PvDumpFile.dat";
    ASSERT_TRUE(zarn::test::exists(tasks));
    ASSERT_TRUE(zarn::test::exists(dump));
    ::unlink(tasks.c_str());
    ::unlink(dump.c_str());
    // Calls the instance directly, since the fixture's helper would set the bytes back to 9 and
    // request again. With the files removed and the bytes at 8, a second write would show up as a
    // new file.
    testing::internal::CaptureStdout();
    EXPECT_NE(in.prepare(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(zarn::test::exists(tasks)) << "written once";
    EXPECT_FALSE(zarn::test::exists(dump));
}

TEST_F(Listings, TaskListingStructure) {
    Instance in(0, 222, 1);
    prepare(in, false);
    const std::vector<std::string> lines = zarn::test::read_lines(temp() + "TST_tasks.log");
    // Fatal, because the fixed indices below and the ones counted back from the end need these
    // lines to exist.
    ASSERT_GT(lines.size(), 10u);
    const std::string separator(72, '=');
    EXPECT_EQ(lines[0], separator);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "PVlistTasks(-1): starts listing cathegory usCt:0:  pPvStore->uiNrPvTasks[usCt]:3");
    EXPECT_EQ(lines[3], "PVlistTasks: uiAcCt:0 uiAc:89  pThisTask->uiPVinputs[0]:12");
    EXPECT_EQ(lines[4],
              " uiNrInputs:1 pThisTask->usNrOutputs:1 uiNrIparams:1 uiNrDparams:1 pThisTask->usFCTtype:42 ");
    EXPECT_EQ(lines[lines.size() - 3], "PVlistTasks(-1) complete.");
    EXPECT_EQ(lines[lines.size() - 2], separator);
    EXPECT_EQ(lines.back(), "");
    // Each task gives one heading line and one category line, while the category heading appears
    // 16 times, also for categories without tasks. For this configuration the sum is 92.
    int total = 0;
    for (int c = 0; c < 16; ++c) total += in.store->uiNrPvTasks[c];
    EXPECT_EQ(count_prefix(lines, "PVlistTasks: uiAcCt:"), total);
    EXPECT_EQ(count_prefix(lines, "PVlistTasks(-1): starts listing cathegory"), 16);
    EXPECT_EQ(count_prefix(lines, " pThisTask->usCathegory:"), total);
    EXPECT_NE(std::find(lines.begin(), lines.end(), " PVoutput: 143 "), lines.end());
}

TEST_F(Listings, MembershipDumpLines) {
    Instance in(0, 222, 1);
    prepare(in);
    const std::vector<std::string> lines = zarn::test::read_lines(temp() + "PvDumpFile.dat");
    std::size_t expected = 0;
    // Category and the slot of its first task. Category 13 has no tasks with this configuration,
    // so its inner loop does not run.
    for (const auto& [category, first] : {std::pair{1, 178}, {4, 198}, {7, 250}, {10, 276}, {13, 283}}) {
        for (int t = 0; t < in.store->uiNrPvTasks[category]; ++t) {
            const pelv_task& task = in.store->Tasks[first + t];
            if (task.uiPVsteerings[0] < 1 || task.uiPVsteerings[0] > 88) continue;
            // A task counted as one-dimensional gives 440 lines, another gives 44. First input 121
            // counts as one-dimensional even when steering 4 says three inputs, as for the
            // altitude membership.
            const bool one_d = task.uiPVsteerings[4] == 1 || task.uiPVinputs[0] == 121;
            expected += one_d ? 440 : 44;
        }
    }
    EXPECT_EQ(lines.size(), expected);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 30), "X=DBZ  -15.00 Class    0      ") << lines[0];
    // Last line of the first curve: 440 points over a span of 100 from -15 give -15 + 439 * 100 /
    // 440 = 84.77.
    EXPECT_EQ(lines[439].substr(0, 24), "X=DBZ   84.77 Class    0");
    // The preclassifier's Zdr on Zh: 44 lines of two crossings each, Zh
    // from -10 in steps of 10 * 88 / 440 = 2 dB.
    const std::string zdr = lines[3 * 440];
    EXPECT_EQ(zdr.substr(0, 24), "X=ZDR  -10.00 Class    0") << zdr;
    // Initialised so that the comparison below still reads defined values when the parse fails, as
    // that check does not end the test.
    double lower = 0, upper = 0;
    EXPECT_EQ(std::sscanf(zdr.c_str() + 24, " %lf %lf", &lower, &upper), 2) << zdr;
    EXPECT_LE(lower, upper);
    EXPECT_EQ(lines[3 * 440 + 1].substr(0, 13), "X=ZDR   -8.00");
}

TEST_F(Listings, SyntheticTestRaysOfTheDerivedTasks) {
    Instance in(0, 222, 1);
    in.setup->Preclassifier.OtherInputs[0].iParams[0] = 2; // a texture of half-width 2
    in.setup->Quality.OtherInputs[0].dParams[0] = 1.5;     // offset parameter 150
    prepare(in, false);
    const std::vector<std::string> lines = zarn::test::read_lines(temp() + "TST_tasks.log");
    std::vector<std::string> tests;
    for (const std::string& l : lines)
        if (l.rfind(" pThisTask->usCathegory:0 ", 0) == 0) tests.push_back(l);
    ASSERT_EQ(tests.size(), 3u);
    // The offset: centre gate 300 of a ray of 301 gates, (300 - 301)^2 + 1 + 1.5.
    EXPECT_EQ(tests[0], " pThisTask->usCathegory:0 fTst:3.500000 ");
    // The texture: 10 gates 101, 82, 65, 50, 37, 26, 17, 10, 5, 2 around gate 4,
    // |mean(65, 50, 37, 26, 17) - 37| = 2.
    EXPECT_EQ(tests[1], " pThisTask->usCathegory:0 fTst:2.000000 ");
}

TEST_F(Listings, ALinkAtThePathIsNotFollowed) {
    const std::string target = box_.path("elsewhere.txt");
    zarn::test::write_file(target, "keep me\n");
    ASSERT_EQ(::symlink(target.c_str(), (temp() + "TST_tasks.log").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), (temp() + "PvDumpFile.dat").c_str()), 0);
    Instance in(0, 1, 1);
    // The helper also expects success here: a listing that cannot be opened does not make the
    // preparation fail.
    const std::string out = prepare(in);
    EXPECT_EQ(zarn::test::read_file(target), "keep me\n");
    EXPECT_NE(out.find("PVlistTasks: error: Can not open log file: '" + temp() + "TST_tasks.log'\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(in.store->ucTaskListing, 9) << "the request stays";
    EXPECT_EQ(in.store->ucCurveDump, 9);
}

TEST_F(Listings, TheNameIsGluedToTheDirectoryText) {
    zarn::test::EnvScope env;
    // No trailing slash, so the listing lands beside the directory as tmpTST_tasks.log.
    env.set("ZARN_TEMP", box_.path("tmp"));
    Instance in(0, 1, 1);
    prepare(in, false);
    EXPECT_TRUE(zarn::test::exists(box_.path("tmpTST_tasks.log")));
    EXPECT_EQ(in.store->ucTaskListing, 8);
}

TEST_F(Listings, ADirectoryThatDoesNotFitIsRefused) {
    zarn::test::EnvScope env;
    // temp() is evaluated before set() runs, so the long name extends the sandbox's own directory.
    env.set("ZARN_TEMP", temp() + std::string(360, 'd') + "/");
    Instance in(0, 1, 1);
    const std::string out = prepare(in);
    EXPECT_NE(out.find("PVlistTasks: error: Can not open log file:"), std::string::npos);
    EXPECT_EQ(in.store->ucTaskListing, 9);
    EXPECT_EQ(in.store->ucCurveDump, 9);
}

} // namespace
