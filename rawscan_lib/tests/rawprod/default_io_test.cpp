// File names and the default I/O callbacks: ingest names per task, sweep
// and type, RAW output names with the side file, and outputs that reach
// their name whole or not at all.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace rawscantest;
using zarn::test::exists;
using zarn::test::read_file;
using zarn::test::write_file;

class FileNamesTest : public zarn::test::SandboxTest {
protected:
    std::string path(const std::string& n) const { return box_.path(n); }
    // The file the callback opened, told by its content.
    static std::string content(std::FILE* f) {
        if (f == nullptr) return "(none)";
        char buf[64] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        return std::string(buf, n);
    }
};

TEST(RawDataSuffix, TypesAndWidths) {
    EXPECT_STREQ(raw_data_suffix(4, 1), "dBZ");
    EXPECT_STREQ(raw_data_suffix(4, 2), "dBZ2");
    EXPECT_STREQ(raw_data_suffix(-1, 1), "Xhdr");
    EXPECT_EQ(raw_data_suffix(32, 1), nullptr);
    EXPECT_EQ(raw_data_suffix(-2, 1), nullptr);
    EXPECT_EQ(raw_data_suffix(4, 3), nullptr);
    EXPECT_STREQ(raw_data_suffix(13, 1), kVesk ? "ZDR" : "ZDRc"); // the builds number types apart
}

TEST_F(FileNamesTest, IngestNames) {
    write_file(path("vol."), "header");
    write_file(path("vol.01dBZ2"), "dbz2");
    write_file(path("vol.12V"), "v");
    write_file(path("b."), "second");
    default_ingest_io* io = default_ingest_io_new(path("vol").c_str());
    ASSERT_NE(io, nullptr);
    struct Case {
        int type, bytes, sweep, task;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "header"},  {4, 2, 0, 0, "dbz2"},    {9, 1, 11, 0, "v"},
        {0, 0, 0, -5, "header"}, {0, 0, 0, 1, "(none)"},  {4, 3, 0, 0, "(none)"},
        {32, 1, 0, 0, "(none)"}, {4, 2, -1, 0, "(none)"}, {4, 1, 0, 0, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content(default_ingest_input(io, c.type, c.bytes, c.sweep, c.task)), c.expected)
            << c.type << " " << c.bytes << " " << c.sweep << " " << c.task;
    default_ingest_io_delete(io);

    // A base with a dot stays as it is; hybrid bases are per task.
    const std::string dotted = path("vol."), second = path("b");
    const char* bases[] = {dotted.c_str(), second.c_str()};
    io = default_ingest_io_new_hybrid(bases, 2);
    EXPECT_EQ(content(default_ingest_input(io, 0, 0, 0, 0)), "header");
    EXPECT_EQ(content(default_ingest_input(io, 0, 0, 0, 1)), "second");
    EXPECT_EQ(content(default_ingest_input(io, 0, 0, 0, 2)), "(none)");
    default_ingest_io_delete(io);

    // An empty base is a single dot: the header file "." is a directory.
    io = default_ingest_io_new("");
    ASSERT_NE(io, nullptr);
    default_ingest_io_delete(io);
}

TEST_F(FileNamesTest, RawOutputNamesAndSideFile) {
    const std::string base = path("out");
    write_file(base + ".meta", "sPathName[0] = from an earlier run\n");
    default_raw_io* io = default_raw_io_new(base.c_str());
    ASSERT_NE(io, nullptr);
    EXPECT_STREQ(default_raw_output_base(io), base.c_str());
    struct Case {
        int letter, per_sweep, number;
        const char* suffix; // nullptr: no stream, nothing recorded
    };
    const Case cases[] = {
        {-1, 0, -1, ""},
        {0, 0, 0, "_A"},
        {25, 1, 7, "_Z_07"},
        {26, 0, 0, nullptr},
        {-1, 1, 123, kVesk ? "_12" : "_123"},
        {1, 1, -1, "_B"},
    };
    int recorded = 0;
    for (const Case& c : cases) {
        std::FILE* f = default_raw_output(io, c.letter, c.per_sweep, c.number);
        if (c.suffix == nullptr) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(default_raw_output_count(io), recorded);
            continue;
        }
        ASSERT_NE(f, nullptr) << c.suffix;
        std::fputs(c.suffix, f);
        EXPECT_EQ(std::fclose(f), 0);
        ASSERT_STREQ(default_raw_output_name(io, recorded), (base + c.suffix).c_str());
        EXPECT_EQ(read_file(base + c.suffix), c.suffix);
        ++recorded;
        // From the second name on the side file gains this record's lines,
        // after the earlier run's, which stay.
        std::string meta = "sPathName[0] = from an earlier run\n";
        for (int i = 0; recorded >= 2 && i < recorded; ++i)
            meta += "sPathName[" + std::to_string(i) + "] = " + default_raw_output_name(io, i) + "\n";
        EXPECT_EQ(read_file(base + ".meta"), meta);
    }
    EXPECT_EQ(default_raw_output_name(io, default_raw_output_count(io)), nullptr);
    EXPECT_EQ(default_raw_output_name(io, -1), nullptr);
    EXPECT_EQ(default_raw_input(io), nullptr); // inputs are gone once outputs are named
    default_raw_io_delete(io);
    // A second run on the same base appends its own lines.
    const std::string first_run = read_file(base + ".meta");
    io = default_raw_io_new(base.c_str());
    std::fclose(default_raw_output(io, 0, 0, 0));
    EXPECT_EQ(read_file(base + ".meta"), first_run);
    std::fclose(default_raw_output(io, 1, 0, 0));
    EXPECT_EQ(read_file(base + ".meta"),
              first_run + "sPathName[0] = " + base + "_A\nsPathName[1] = " + base + "_B\n");
    default_raw_io_delete(io);
    EXPECT_EQ(default_raw_output_count(nullptr), 0);
    EXPECT_EQ(default_raw_output_base(nullptr), nullptr);

    // nometa writes no side file.
    io = default_raw_io_new(path("plain").c_str());
    for (int i = 0; i < 3; ++i) std::fclose(nometa_raw_output(io, i, 0, 0));
    EXPECT_FALSE(exists(path("plain.meta")));
    EXPECT_TRUE(exists(path("plain_C")));
    default_raw_io_delete(io);
}

TEST_F(FileNamesTest, SideFileDoesNotFollowAPlantedLink) {
    write_file(path("victim"), "keep");
    ASSERT_EQ(::symlink(path("victim").c_str(), path("out.meta").c_str()), 0);
    default_raw_io* io = default_raw_io_new(path("out").c_str());
    std::fclose(default_raw_output(io, 0, 0, 0));
    std::FILE* f = default_raw_output(io, 1, 0, 0);
    ASSERT_NE(f, nullptr) << "the product is written without its side file";
    std::fclose(f);
    default_raw_io_delete(io);
    EXPECT_EQ(read_file(path("victim")), "keep");
    EXPECT_TRUE(exists(path("out_B")));
    struct stat st {};
    ASSERT_EQ(::lstat(path("out.meta").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileNamesTest, OutputReachesItsNameOnlyWhole) {
    const std::string name = path("prod");
    write_file(name, "old product");
    default_raw_io* io = default_raw_io_new(name.c_str());
    std::FILE* f = default_raw_output(io, -1, 0, -1);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    ASSERT_EQ(std::fflush(f), 0);
    EXPECT_EQ(read_file(name), "old product"); // not yet
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    std::fputs("N", f);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(read_file(name), "New");

    // A failed seek spoils the stream: the close fails and the name keeps
    // what it had; no temporary file stays behind.
    f = default_raw_output(io, -1, 0, -1);
    std::fputs("half", f);
    EXPECT_NE(std::fseek(f, -100, SEEK_SET), 0);
    EXPECT_NE(std::fclose(f), 0);
    EXPECT_EQ(read_file(name), "New");
    default_raw_io_delete(io);
    std::vector<std::string> names;
    if (DIR* d = ::opendir(box_.dir().c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' || std::string(e->d_name).rfind(".prod", 0) == 0)
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    // The product and the side file of the second output, nothing else.
    EXPECT_EQ(names, (std::vector<std::string>{"prod", "prod.meta"}));
}

TEST_F(FileNamesTest, RawInputsInOrder) {
    write_file(path("one"), "1");
    write_file(path("three"), "3");
    const std::string a = path("one"), b = path("two"), c = path("three");
    const char* paths[] = {a.c_str(), b.c_str(), c.c_str()};
    default_raw_io* io = default_raw_io_new_hybrid(paths, 3);
    EXPECT_EQ(content(default_raw_input(io)), "1");
    EXPECT_EQ(content(default_raw_input(io)), "(none)"); // missing: the position moves on
    EXPECT_EQ(content(default_raw_input(io)), "3");
    EXPECT_EQ(default_raw_input(io), nullptr);
    EXPECT_EQ(default_raw_output(io, 0, 0, 0), nullptr);
    EXPECT_EQ(default_raw_output_base(io), nullptr);
    default_raw_io_delete(io);
}

} // namespace
