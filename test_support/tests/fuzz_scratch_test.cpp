// The fuzz targets' scratch directory: made under TMPDIR, the same at every
// call, there to the end of the process and gone with all it holds once the
// process exits; each case runs it in a child of its own, which alone makes
// one.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/fuzz_scratch.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "zarn/test/support.hpp"

namespace {

namespace fs = std::filesystem;

// Ends the child with the status when the directory is not there.
void expect_directory(const std::string& dir, int status) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) std::_Exit(status);
}

// A static made after the directory: its destructor runs before the
// removal, and still writes there as a library's static might.
struct LateWriter {
    std::string path;
    ~LateWriter() {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) std::_Exit(5);
        std::fclose(f);
    }
};

TEST(FuzzScratchDir, IsGoneWithAllItHoldsWhenTheProcessExits) {
    const zarn::test::TempDir tmp("fuzz-scratch-test");
    const zarn::test::ProcessResult r = zarn::test::run_in_child([&] {
        ::setenv("TMPDIR", tmp.dir().c_str(), 1);
        const std::string& dir = zarn::test::fuzz_scratch_dir("x_fuzz.");
        if (zarn::test::fuzz_scratch_dir("other_fuzz.") != dir) std::_Exit(3);
        std::printf("%s\n", dir.c_str());
        zarn::test::write_file(dir + "/input.dat", "bytes");
        fs::create_directory(dir + "/sub");
        zarn::test::write_file(dir + "/sub/more.dat", "more");
        // A forked child that exits leaves the directory to its parent.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) std::exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        expect_directory(dir, 4);
        expect_directory(dir + "/sub", 4);
        static const LateWriter late{dir + "/late.dat"};
        std::fflush(nullptr);
        std::exit(0);
    });
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_FALSE(r.out.empty());
    const fs::path dir = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(dir.parent_path(), fs::path(tmp.dir()));
    EXPECT_EQ(dir.filename().string().rfind("x_fuzz.", 0), 0u) << dir;
    EXPECT_EQ(dir.filename().string().size(), std::string("x_fuzz.XXXXXX").size()) << dir;
    EXPECT_FALSE(fs::exists(dir)) << dir;
    EXPECT_TRUE(fs::is_empty(tmp.dir()));
}

TEST(FuzzScratchDir, EndsTheProcessWhenItCannotBeMade) {
    const zarn::test::TempDir tmp("fuzz-scratch-test");
    const std::string missing = tmp.path("missing");
    const zarn::test::ProcessResult r = zarn::test::run_in_child([&] {
        ::setenv("TMPDIR", missing.c_str(), 1);
        zarn::test::fuzz_scratch_dir("x_fuzz.");
        std::_Exit(0);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fuzz_scratch_dir: cannot make " + missing + "/x_fuzz.XXXXXX"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.dir()));
}

} // namespace
