// The configuration file functions in a sandbox ZARN_CONFIG: names, load,
// save and check, and a file that goes round unchanged.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "polclass_conf.h"
#include "../support/polclass_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace polclasstest;

// Takes configuration files through naming, loading, saving and checking, with request building
// the command line that steers them: load says whether the file is read or the defaults are used,
// repair whether a bad or outdated file is written anew. Fields it does not set stay zero, and
// bQuiet is set throughout. The tests take a cleared record, fill it by a load or by
// defaults_only, change single fields, and then look at the result code, the record and the file
// in the sandbox. conf_path names the file that load and save find through ZARN_CONFIG.
polclass_command_line request(std::uint8_t load, std::uint8_t repair, std::uint32_t band = 0,
                              std::uint8_t mode = 0) {
    polclass_command_line cmd{};
    cmd.bLoadFile = load;
    cmd.bRepair = repair;
    cmd.bQuiet = 1;
    cmd.ucMode = mode;
    cmd.uiBand = band;
    return cmd;
}

// Fills the record without reading a file, since bLoadFile is 0; it works whether or not a
// configuration exists.
void defaults_only(polclass_setup* rec) {
    const polclass_command_line cmd = request(0, 0);
    EXPECT_EQ(LoadPolclassSetup(rec, &cmd), 1);
}

class ConfFile : public zarn::test::SandboxTest {
protected:
    std::string conf_path() const { return zarn::test::env("ZARN_CONFIG") + "pelvane.conf"; }
    // ZARN_CONFIG as the sandbox sets it ends in a slash.
    std::string config_dir() const { return zarn::test::env("ZARN_CONFIG"); }
};

TEST_F(ConfFile, NamesFromTheRequestAndTheEnvironment) {
    struct Case {
        std::string config; // "-": unset
        std::uint8_t obsolete, mode;
        int result;
        // dir may point into d336, so that string has to be declared before the cases and outlive
        // them.
        const char *dir, *file, *name;
    };
    // The longest directory accepted and the first one refused. These are only names; no such
    // directory needs to exist.
    const std::string d336(336, 'd'), d337(337, 'd');
    const Case cases[] = {
        {"/srv/cfg/", 0, 0, 1, "/srv/cfg/", "pelvane.conf", "pelvane"},
        {"/srv/cfg/", 1, 5, 1, "/srv/cfg/", "polclass.conf", "MLHGT"},
        {"-", 0, 0, 1, "/etc/ostrane/zarnsnb/", "pelvane.conf", "pelvane"},
        {d336, 0, 0, 1, d336.c_str(), "pelvane.conf", "pelvane"},
        {d337, 0, 0, 0, "", "untouched", "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.substr(0, 20));
        zarn::test::EnvScope env;
        if (c.config == "-")
            env.unset("ZARN_CONFIG");
        else
            env.set("ZARN_CONFIG", c.config);
        polclass_command_line cmd = request(0, 0);
        cmd.bObsoleteFile = c.obsolete;
        cmd.ucMode = c.mode;
        // dir needs no start value because it is written in all cases, as an empty string on
        // refusal. file and name start as "untouched" to show that a refusal leaves them alone.
        char dir[POLCLASS_DIR_SIZE], file[POLCLASS_DIR_SIZE] = "untouched",
                                     name[POLCLASS_NAME_SIZE] = "untouched";
        EXPECT_EQ(ConstructConfNames(&cmd, name, file, dir), c.result);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(file, c.file);
        EXPECT_STREQ(name, c.name);
    }
    const polclass_command_line cmd = request(0, 0);
    // The three outputs are optional: null for all of them still gives 1.
    EXPECT_EQ(ConstructConfNames(&cmd, nullptr, nullptr, nullptr), 1);
}

TEST_F(ConfFile, SaveLoadAndTypeOutGiveTheSameText) {
    for (std::uint32_t band : {0u, 1u}) {
        SCOPED_TRACE(band);
        // Limits, kernel and the band in the request must agree, or the record would be compared
        // under the other band's rules.
        const lim_limits_fn limits = band == 1 ? polclass_limits_S : polclass_limits_C;
        const lim_kernel_fn kernel = band == 1 ? polclass_kernel_S : polclass_kernel_C;
        auto rec = cleared();
        const polclass_command_line fresh = request(0, 0, band);
        ASSERT_EQ(LoadPolclassSetup(rec.get(), &fresh), 1);
        rec->usClassificationMethods = 232;
        rec->PrecipClassifier.MBFinputs[1].dP[0][0][2] = 6.993e-06;
        // A name of its own, to show that saving overwrites it in the caller's record and not just
        // in the file.
        std::strcpy(rec->sConfigurationName, "site");
        const polclass_command_line cmd = request(1, 0, band);
        ASSERT_EQ(SavePolclassSetup(rec.get(), &cmd, nullptr), MESSAGE_SUCCESS);
        EXPECT_STREQ(rec->sConfigurationName, "pelvane") << "the save stamps the name";
        std::string before;
        // Taken after the save, so that it holds the stamped name; taken earlier it would say
        // "site" and differ from the text loaded back.
        run(kernel, "polclass", rec.get(), LIM_TYPEOUT_ALL, &before);

        auto back = cleared();
        ASSERT_EQ(LoadPolclassSetup(back.get(), &cmd), 1);
        std::string after;
        run(kernel, "polclass", back.get(), LIM_TYPEOUT_ALL, &after);
        EXPECT_EQ(after, before);
        const std::string file = zarn::test::read_file(conf_path());
        EXPECT_NE(file.find("polclass.sConfigurationName = \"pelvane\"\n"), std::string::npos);
        // A strict read takes every line; a change request refuses the texts.
        auto strict = cleared();
        EXPECT_EQ(read(kernel, "polclass", strict.get(), LIM_READ_STRICT, file), MESSAGE_SUCCESS);
        // The same file that a strict read accepts is refused as a change request, because it
        // contains text items.
        EXPECT_EQ(plain(read(kernel, "polclass", strict.get(), LIM_CHANGE, file)), 0x670004u);
        EXPECT_EQ(plain(limits("pelvane", back.get(), LIM_TEST, nullptr)), MESSAGE_SUCCESS);
    }
}

TEST_F(ConfFile, MeltingLayerDefaultsWhenTheFileSwitchesTheBlockOn) {
    zarn::test::write_file(conf_path(), "polclass.usClassificationMethods = 232\n"
                                        "polclass.MeltClassifier.dMinRS[1] = 0.5\n");
    auto rec = cleared();
    const polclass_command_line cmd = request(1, 0);
    ASSERT_EQ(LoadPolclassSetup(rec.get(), &cmd), 1);
    // The pointer leads into the record itself. A plain copy of the record would still point at
    // the block of the original.
    EXPECT_EQ(rec->pMeltClassifier, &rec->MeltClassifier);
    // The file names dMinRS[1] only. Element 0 keeps the default 0.1, while element 1 takes 0.5
    // from the file.
    EXPECT_EQ(rec->MeltClassifier.dMinRS[0], 0.1);
    EXPECT_EQ(rec->MeltClassifier.dMinRS[1], 0.5);
    EXPECT_EQ(rec->MeltClassifier.MBFinputs[1].dMBF[0][0], 40);
    EXPECT_EQ(rec->usClassificationMethods, 232);
}

TEST_F(ConfFile, TheMeltingLayerModeReadsNoFile) {
    zarn::test::write_file(conf_path(), "polclass.Preclassifier.dMinRS[0] = 0.5\n");
    auto rec = cleared();
    const polclass_command_line cmd = request(1, 0, 0, 5);
    ASSERT_EQ(LoadPolclassSetup(rec.get(), &cmd), 1);
    EXPECT_EQ(rec->usClassificationMethods, 11);
    // The file says 0.5; 0 shows that it was not read, although bLoadFile is 1.
    EXPECT_EQ(rec->Preclassifier.dMinRS[0], 0);
    EXPECT_EQ(rec->MeltClassifier.dMinRS[0], 0.1);
    EXPECT_EQ(rec->pMeltClassifier, &rec->MeltClassifier);
}

TEST_F(ConfFile, AFailedLoadIsSavedByARepair) {
    zarn::test::write_file(conf_path(),
                           "polclass.Quality.iAux[1] = nonsense\npolclass.Quality.iAux[0] = 7\n");
    auto rec = cleared();
    polclass_command_line cmd = request(1, 0);
    EXPECT_EQ(LoadPolclassSetup(rec.get(), &cmd), 0);
    cmd.bRepair = 1;
    EXPECT_EQ(LoadPolclassSetup(rec.get(), &cmd), 1);
    // The second line of the file was well formed, yet its 7 is not kept: the repair gives the
    // default for the whole record, not for the bad line alone.
    EXPECT_EQ(rec->Quality.iAux[0], 0);
    ::unlink(conf_path().c_str());
    cmd.bRepair = 0;
    EXPECT_EQ(LoadPolclassSetup(rec.get(), &cmd), 0) << "no file";
    // A load that returns 0 for a missing file still leaves a usable default record behind.
    EXPECT_EQ(rec->usClassificationMethods, 222) << "the defaults stay";
}

TEST_F(ConfFile, CheckComparesTheVersions) {
    // The first row matches. Extra characters at the end of the version ("10.1a") or the
    // classifier revision ("161") still give 1, but a shorter "1" or a revision ".01" gives 3. In
    // the name, an asterisk at index 9 gives 1 and at index 10 gives 2.
    struct Case {
        const char *version, *revision, *polclass, *name;
        int result;
    } cases[] = {
        {"10.1", ".0", "16", "pelvane", 1},     {"10.1a", ".0", "161", "pelvane", 1},
        {"10.1", ".01", "16", "pelvane", 3},    {"10.2", ".0", "16", "pelvane", 3},
        {"10.1", ".0", "1", "pelvane", 3},      {"10.1", ".0", "16", "abcdefghi*", 1},
        {"10.1", ".0", "16", "abcdefghij*", 2}, {"10.1", ".0", "16", "abcdefghij*kl", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.revision + " " + c.polclass + " " + c.name);
        auto rec = cleared();
        const polclass_command_line cmd = request(1, 0);
        defaults_only(rec.get());
        std::strcpy(rec->sVersion, c.version);
        std::strcpy(rec->sRevision, c.revision);
        std::strcpy(rec->sPolclassRevision, c.polclass);
        std::strcpy(rec->sConfigurationName, c.name);
        // 9 is a marker: for the results 1, 2 and 3 detail must come back unchanged.
        std::uint8_t detail = 9;
        // The child turns the result into its exit status, so the same answer is checked both
        // there and in this process.
        const auto r =
            zarn::test::run_in_child([&] { std::exit(CheckPolclassSetup(rec.get(), &cmd, &detail)); });
        EXPECT_EQ(r.status, c.result);
        EXPECT_EQ(CheckPolclassSetup(rec.get(), &cmd, &detail), c.result);
        EXPECT_EQ(detail, 9);
        EXPECT_FALSE(zarn::test::exists(conf_path())) << "a check without repair writes nothing";
    }
}

TEST_F(ConfFile, CheckWithRepairSavesAndAFailedTestSaysSo) {
    auto rec = cleared();
    defaults_only(rec.get());
    std::strcpy(rec->sVersion, "9.9");
    const polclass_command_line upgrade = request(1, 1);
    // The result tells what the check found, a version mismatch, even though the record and the
    // file have been brought up to date by then.
    EXPECT_EQ(CheckPolclassSetup(rec.get(), &upgrade, nullptr), 3);
    EXPECT_STREQ(rec->sVersion, "10.1");
    EXPECT_TRUE(zarn::test::exists(conf_path()));
    ::unlink(conf_path().c_str());
    // Without bLoadFile the check gives 1 and still writes the file that was just removed.
    const polclass_command_line generate = request(0, 1);
    EXPECT_EQ(CheckPolclassSetup(rec.get(), &generate, nullptr), 1);
    EXPECT_TRUE(zarn::test::exists(conf_path()));
    rec->Preclassifier.dMinRS[0] = 5;
    std::uint8_t detail = 9;
    std::string out;
    EXPECT_EQ(CheckPolclassSetup(rec.get(), &generate, &detail), 0);
    // A failed limit test is where detail is written: the 9 becomes 1.
    EXPECT_EQ(detail, 1);
}

TEST_F(ConfFile, ARelativeConfigurationDirectoryIsADirectory) {
    ASSERT_EQ(::mkdir(box_.path("conf").c_str(), 0700), 0);
    // The working directory and the environment belong to the whole process, so the change is made
    // in a child. Its exit status tells which step failed: 2 for chdir, 3 for the save, 4 for the
    // load.
    const auto r = zarn::test::run_in_child([&] {
        if (::chdir(box_.dir().c_str()) != 0) std::exit(2);
        ::setenv("ZARN_CONFIG", "conf/", 1);
        auto rec = cleared();
        defaults_only(rec.get());
        const polclass_command_line cmd = request(1, 0);
        if (SavePolclassSetup(rec.get(), &cmd, nullptr) != MESSAGE_SUCCESS) std::exit(3);
        auto back = cleared();
        std::exit(LoadPolclassSetup(back.get(), &cmd) == 1 ? 0 : 4);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(zarn::test::exists(box_.path("conf/pelvane.conf")));
}

TEST_F(ConfFile, SaveToAPathAndRefusals) {
    auto rec = cleared();
    defaults_only(rec.get());
    const polclass_command_line cmd = request(0, 0, 1);
    const std::string path = box_.path("own.conf");
    ASSERT_EQ(SavePolclassSetup(rec.get(), &cmd, path.c_str()), MESSAGE_SUCCESS);
    EXPECT_NE(zarn::test::read_file(path).find("(S-band)"), std::string::npos);
    EXPECT_NE(SavePolclassSetup(rec.get(), &cmd, std::string(400, 'x').c_str()), MESSAGE_SUCCESS);
    zarn::test::EnvScope env;
    env.set("ZARN_CONFIG", std::string(337, 'd'));
    // No path is given, so the name is built from ZARN_CONFIG, and 337 characters is the length
    // refused above; the save then returns 0.
    EXPECT_EQ(SavePolclassSetup(rec.get(), &cmd, nullptr), 0u);
    EXPECT_EQ(LoadPolclassSetup(nullptr, &cmd), 0);
}

} // namespace
