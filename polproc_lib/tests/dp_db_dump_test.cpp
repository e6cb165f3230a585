// Ray dumps: the text written, read back by numpy.genfromtxt (a reader
// written by others), the file numbering, and the refused paths.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "dp_db_dump.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::exists;
using zarn::test::read_file;

// The table as numpy reads it: "rows columns", then one line per row.
const char* const kGenfromtxt = R"(
import sys, numpy as np
a = np.atleast_2d(np.genfromtxt(sys.argv[1], comments='#'))
print(a.shape[0], a.shape[1])
for row in a:
    print(' '.join(repr(float(v)) for v in row))
)";

// Each test works on the one global record dp_dump: values are added, then dp_db_dump_save writes
// them to temp/ray_<n>.dat under the sandbox and moves the number on. SetUp starts the numbering
// at 0 and TearDown releases what the test added, so no test sees another's record.
class RayDump : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        // Saving does not create this directory, as MissingDirectoryReportsAndStillAdvances shows,
        // so it has to be there first.
        std::filesystem::create_directory(box_.path("temp"));
        dp_db_dump_init();
    }
    void TearDown() override { dp_db_dump_free(); }
    std::string dump(int n) const { return box_.path("temp/ray_" + std::to_string(n) + ".dat"); }
};

TEST_F(RayDump, TwoParametersAndTwoArraysOfThree) {
    const float snr[] = {12.5f, 3.0f, -4.25f};
    const float rho[] = {0.98f, 0.5f, 1.0f};
    dp_db_dump_add_param("azimuth", 1.5);
    dp_db_dump_add_param("phidp_0_gate", 300);
    dp_db_dump_add_farray("SNR", snr, 3);
    dp_db_dump_add_farray("rho_hv", rho, 3);
    dp_db_dump_save();
    EXPECT_EQ(dp_dump.ray_number, 1);
    // Parameters come first, one "# name value" line each, then the column names, the rows and a
    // closing row of nan. Values keep six significant digits, so 0.98f prints as 0.98.
    EXPECT_EQ(read_file(dump(0)), "# azimuth 1.5\n# phidp_0_gate 300\n# \t SNR\t rho_hv\n"
                                  "12.5\t0.98\t\n3\t0.5\t\n-4.25\t1\t\nnan\tnan\t\n");
    // genfromtxt drops the # lines and splits on whitespace, so the tab ending each row makes no
    // third column; three values and the nan row give "4 2".
    EXPECT_EQ(polproctest::python_lines(kGenfromtxt, {dump(0)}),
              (std::vector<std::string>{"4 2", "12.5 0.98", "3.0 0.5", "-4.25 1.0", "nan nan"}));
}

TEST_F(RayDump, ArraysOfDifferentLengthsEndWithARowOfNan) {
    const std::int32_t three[] = {-1, 0, 7};
    const double five[] = {0.1, 1e-7, 123456789.0, -0.0, 2.5};
    dp_db_dump_add_iarray("ProcMask", three, 3);
    dp_db_dump_add_darray("KDP(smooth)", five, 5);
    dp_db_dump_save();
    const std::string text = read_file(dump(0));
    // The longest array sets the rows: five values and the closing row make six, and the shorter
    // column is nan from the fourth row on.
    EXPECT_EQ(text, "# \t ProcMask\t KDP(smooth)\n-1\t0.1\t\n0\t1e-07\t\n7\t1.23457e+08\t\n"
                    "nan\t-0\t\nnan\t2.5\t\nnan\tnan\t\n");
    // 123456789 was written as 1.23457e+08, so 123457000.0 comes back; the sign of -0 survives.
    EXPECT_EQ(polproctest::python_lines(kGenfromtxt, {dump(0)}),
              (std::vector<std::string>{"6 2", "-1.0 0.1", "0.0 1e-07", "7.0 123457000.0", "nan -0.0",
                                        "nan 2.5", "nan nan"}));
}

TEST_F(RayDump, EmptyRecordAndArraysWithoutValues) {
    dp_db_dump_save();
    // Without columns the closing row is empty too, which leaves the bare second newline.
    EXPECT_EQ(read_file(dump(0)), "# \n\n");
    dp_db_dump_add_farray("none", nullptr, 0);
    // A negative count still makes a column, held with count 0.
    dp_db_dump_add_farray("negative", nullptr, -5);
    // Nothing to copy from: no entry.
    dp_db_dump_add_farray("lost", nullptr, 3);
    dp_db_dump_add_param(nullptr, 1.0);
    ASSERT_EQ(dp_dump.array_count, 2);
    EXPECT_EQ(dp_dump.arrays[1].count, 0);
    EXPECT_EQ(dp_dump.param_count, 0);
    dp_db_dump_save();
    EXPECT_EQ(read_file(dump(1)), "# \t none\t negative\nnan\tnan\t\n");
}

TEST_F(RayDump, SavingTwiceWritesTheSameUnderTwoNumbers) {
    const float v[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    dp_db_dump_add_farray("v", v, 2);
    dp_db_dump_save();
    // Saving leaves the record in place, so the second file repeats the first.
    dp_db_dump_save();
    EXPECT_EQ(read_file(dump(0)), "# \t v\nnan\t\ninf\t\nnan\t\n");
    EXPECT_EQ(read_file(dump(1)), read_file(dump(0)));
    dp_db_dump_free();
    // Releasing the record keeps the number; only init sets it back to 0.
    EXPECT_EQ(dp_dump.ray_number, 2);
    EXPECT_EQ(dp_dump.arrays, nullptr);
    // The numbering restarts at init and overwrites the old files.
    dp_db_dump_add_param("p", 2);
    // Init drops the pointers without releasing them, so this shallow copy is what keeps the
    // parameter reachable until it is put back below.
    const struct dp_dump held = dp_dump;
    EXPECT_EQ(dp_db_dump_init(), &dp_dump);
    EXPECT_EQ(dp_dump.ray_number, 0);
    EXPECT_EQ(dp_dump.param_count, 0);
    EXPECT_EQ(dp_dump.params, nullptr);
    dp_db_dump_save();
    EXPECT_EQ(read_file(dump(0)), "# \n\n");
    dp_dump = held; // released by TearDown
}

TEST_F(RayDump, MissingDirectoryReportsAndStillAdvances) {
    std::filesystem::remove(box_.path("temp"));
    ::testing::internal::CaptureStderr();
    dp_db_dump_save();
    dp_db_dump_save();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The %d stays in the text; the snprintf below uses it as its format and fills in 0 and 1 for
    // the two saves.
    const std::string line = "Failed to create ray dump file " + box_.dir() +
                             "//temp/ray_%d.dat:: " + std::strerror(ENOENT) + "\n";
    char expected[512];
    std::snprintf(expected, sizeof expected, (line + line).c_str(), 0, 1);
    EXPECT_EQ(err, expected);
    EXPECT_EQ(dp_dump.ray_number, 2);
    EXPECT_FALSE(exists(box_.path("temp")));
}

TEST_F(RayDump, NeverWritesThroughALinkAtItsPath) {
    const std::string target = box_.path("precious");
    zarn::test::write_file(target, "keep");
    std::filesystem::create_symlink(target, dump(0));
    ::testing::internal::CaptureStderr();
    dp_db_dump_add_param("p", 1);
    dp_db_dump_save();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // ELOOP is the error of an open that is told not to follow a link at the end of its path.
    EXPECT_EQ(err, "Failed to create ray dump file " + box_.dir() +
                       "//temp/ray_0.dat:: " + std::strerror(ELOOP) + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dump(0)));
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_EQ(dp_dump.ray_number, 1);
}

// Without ZARN_DATA the files go to /tmp: a private /tmp of a fresh mount
// namespace keeps the test inside its sandbox.
TEST_F(RayDump, WithoutZarnDataWritesToTmp) {
    // A child process is used because unshare and unsetenv change the state of the whole process.
    const auto r = zarn::test::run_in_child([] {
        // The mount tree is made private before the tmpfs goes on /tmp, as the mount could
        // otherwise propagate out of the new namespace.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("polproc", "/tmp", "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        ::unsetenv("ZARN_DATA");
        dp_db_dump_add_param("p", 1);
        dp_db_dump_save();
        dp_db_dump_save();
        // The files are read here because the tmpfs is visible only inside the child's namespace.
        std::printf("%s|%s", read_file("/tmp/ray_0.dat").c_str(), read_file("/tmp/ray_1.dat").c_str());
    });
    if (r.status == 77) GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
    EXPECT_TRUE(r.status == 0) << r.err;
    EXPECT_EQ(r.out, "# p 1\n# \n\n|# p 1\n# \n\n");
}

} // namespace
