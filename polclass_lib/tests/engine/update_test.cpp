// The configuration update in a sandbox's ZARN_CONFIG: reloads only on a
// change of the modification time in seconds or of the size (times set with
// utimensat), the notices, the band, the conversion of the obsolete file and
// the state letters of a failed limit test.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_codes.h"
#include "polclass_conf.h"
#include "polclass_engine.h"
#include "zarn/test/support.hpp"

namespace {

// Drives PelvUpdateConf against a real configuration file whose content and times the tests set
// themselves. record collects the codes of the notices raised, and count tells how often one came,
// which is how the tests see whether the file was read again. SetUp installs record before
// PelvInit, write and set_time shape the file, update makes one call, and the results are read
// from store. g_codes outlives a single test, so SetUp must empty it.
std::vector<std::uint32_t> g_codes;

int record(std::uint32_t code, std::uint32_t, va_list*) {
    g_codes.push_back(code);
    return 0;
}

// Bits 11 to 15 of a recorded code are masked out before comparing, so 0x780864 counts as
// 0x780064. The argument must have those bits clear, or nothing matches.
int count(std::uint32_t code) {
    int n = 0;
    for (std::uint32_t c : g_codes) n += (c & 0xFFFF07FF) == code ? 1 : 0;
    return n;
}

class Update : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        g_codes.clear();
        qor_establish_opt(record, "update_test", 0);
        ASSERT_EQ(PelvInit(store.get(), links.get()), 1);
    }
    void TearDown() override { qor_establish_opt(nullptr, "update_test", 0); }

    std::string dir() const { return zarn::test::env("ZARN_CONFIG"); }
    // The name is appended straight to the directory, so ZARN_CONFIG must end in a slash.
    std::string conf() const { return dir() + "pelvane.conf"; }
    std::string obsolete() const { return dir() + "polclass.conf"; }

    // A configuration of the C band's defaults, changed by edit, at path.
    template <typename Edit>
    void write(const std::string& path, Edit edit) {
        // cmd is all zero, so bLoadFile is 0 and the record starts from the defaults, whatever
        // file already lies at path.
        auto rec = std::make_unique<polclass_setup>();
        polclass_command_line cmd{};
        ASSERT_EQ(LoadPolclassSetup(rec.get(), &cmd), 1);
        edit(*rec);
        ASSERT_EQ(SavePolclassSetup(rec.get(), &cmd, path.c_str()), MESSAGE_SUCCESS);
    }
    void write(const std::string& path) {
        write(path, [](polclass_setup&) {});
    }
    static void set_time(const std::string& path, long sec, long nsec) {
        // utimensat takes the access time first and the modification time second; both get the
        // same value here.
        const timespec t[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    }
    int update(float wavelength = 5.3f, int mode = 0) {
        // A failed update can leave the run letter 'c', with which the next call returns 0, so 'Y'
        // is put back first. A test of the 'c' state must call PelvUpdateConf directly.
        store->cRunState = 'Y';
        testing::internal::CaptureStdout();
        const int r = PelvUpdateConf(mode, links.get(), wavelength);
        stdout_ = testing::internal::GetCapturedStdout();
        return r;
    }
    // Run, configuration and input letter, in that order.
    std::string letters() const { return {store->cRunState, store->cConfState, store->cInputState}; }

    // PelvUpdateConf is handed links alone, yet its results show up in store; PelvInit gets both
    // and has to run first.
    std::unique_ptr<pelv_store> store = std::make_unique<pelv_store>();
    std::unique_ptr<pelv_links> links = std::make_unique<pelv_links>();
    std::string stdout_;
};

TEST_F(Update, ReloadsOnlyOnAChangeOfTimeOrSize) {
    write(conf());
    set_time(conf(), 1700000000, 100);
    ASSERT_EQ(update(), 1);
    EXPECT_EQ(store->cConfState, 'V');
    EXPECT_STREQ(store->sActiveConfName, "pelvane");
    EXPECT_EQ(links->pSetup, nullptr);
    EXPECT_EQ(count(0x780064), 1);
    EXPECT_EQ(store->tConfFileTime, 1700000000);
    const std::int64_t size = store->lConfFileSize;
    EXPECT_EQ(size, static_cast<std::int64_t>(zarn::test::read_file(conf()).size()));

    EXPECT_EQ(update(), 1) << "unchanged";
    EXPECT_EQ(count(0x780064), 1);

    // Only the fraction of the second moves, from 100 to 999999999 ns, so the count of 0x780064
    // has to stay at 1.
    set_time(conf(), 1700000000, 999999999);
    EXPECT_EQ(update(), 1) << "same second, other nanoseconds: the same time";
    EXPECT_EQ(count(0x780064), 1);

    set_time(conf(), 1700000001, 100);
    EXPECT_EQ(update(), 1) << "one second later";
    EXPECT_EQ(count(0x780064), 2);
    EXPECT_EQ(store->tConfFileTime, 1700000001);

    std::string text = zarn::test::read_file(conf()) + "# one more line\n";
    zarn::test::write_file(conf(), text);
    // Rewriting the file gave it a new time. Putting the old one back leaves the size, 16 bytes
    // more, as the only difference.
    set_time(conf(), 1700000001, 100);
    EXPECT_EQ(update(), 1) << "same time, other size";
    EXPECT_EQ(count(0x780064), 3);
    EXPECT_EQ(store->lConfFileSize, size + 16);

    EXPECT_EQ(update(7.51f), 1) << "another band, unchanged file: no reload";
    EXPECT_EQ(count(0x780065), 0);

    store->cRunState = 'c';
    EXPECT_EQ(PelvUpdateConf(0, links.get(), 5.3f), 0);
    // The third letter is taken from store itself, so this checks just the first two.
    EXPECT_EQ(letters(), "cV" + std::string(1, store->cInputState));
}

TEST_F(Update, NoticesSixTimesThenMutedAndTheBandAtTheBoundary) {
    write(conf());
    for (int i = 0; i < 8; ++i) {
        // A new second in each round forces eight reloads: six give 0x780064, the sixth is
        // followed by 0x780062, and the last two are silent, seven codes in all.
        set_time(conf(), 1700000000 + i, 0);
        ASSERT_EQ(update(7.5f), 1);
    }
    EXPECT_EQ(count(0x780064), 6);
    EXPECT_EQ(count(0x780062), 1);
    EXPECT_EQ(g_codes.back(), 0x780062u) << "98 follows the sixth, then nothing more";
    EXPECT_EQ(g_codes.size(), 7u);

    // An earlier time is a change too. The S-band notice still arrives although the C-band one is
    // muted, and 7.5 against 7.51 shows on which side the boundary falls.
    set_time(conf(), 1600000000, 0);
    ASSERT_EQ(update(7.51f), 1);
    EXPECT_EQ(count(0x780065), 1);
}

TEST_F(Update, ConvertsTheObsoleteFileKeepingItsContent) {
    // A configuration directory with the template directory beside it, both in the sandbox.
    ASSERT_EQ(::mkdir(box_.path("conf").c_str(), 0700), 0);
    zarn::test::EnvScope env;
    env.set("ZARN_CONFIG", box_.path("conf") + "/");
    for (int mode : {0, 5}) {
        SCOPED_TRACE(mode);
        // The counts below are per mode, so the codes of the first round must go.
        g_codes.clear();
        ::unlink(conf().c_str());
        // 1234 marks the content, to tell a converted file from one written afresh with defaults.
        write(obsolete(), [](polclass_setup& s) { s.Quality.iAux[1] = 1234; });
        const std::string templ = box_.path("config_template/");
        ::mkdir(templ.c_str(), 0700);
        zarn::test::write_file(templ + "polclass.conf", "old\n");
        ASSERT_EQ(update(5.3f, mode), 1);
        EXPECT_FALSE(zarn::test::exists(templ + "polclass.conf"));
        EXPECT_EQ(count(0x780040), 1);
        EXPECT_FALSE(zarn::test::exists(obsolete()));
        ASSERT_TRUE(zarn::test::exists(conf()));
        auto back = std::make_unique<polclass_setup>();
        polclass_command_line cmd{};
        cmd.bLoadFile = 1;
        ASSERT_EQ(LoadPolclassSetup(back.get(), &cmd), 1);
        EXPECT_EQ(back->Quality.iAux[1], 1234) << "the obsolete content, not the defaults";
        EXPECT_STREQ(back->sConfigurationName, "pelvane");
    }
}

TEST_F(Update, BothFilesMissingSwitchesOff) {
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(count(0x78000F), 2);
    EXPECT_EQ(letters(), "ccc");
    EXPECT_EQ(PelvUpdateConf(0, links.get(), 5.3f), 0) << "run letter 'c'";
}

TEST_F(Update, AFailedLimitTestWaitsForAChange) {
    write(conf(), [](polclass_setup& s) { s.Preclassifier.dMinRS[0] = 5; });
    set_time(conf(), 1700000000, 0);
    EXPECT_EQ(update(), 0);
    // The first update reads the file and fails its test. The second finds time and size
    // unchanged, does not read, and leaves newlines in all three letters.
    EXPECT_EQ(letters(), "\nW\n");
    EXPECT_EQ(count(0x780034), 1);
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(letters(), "\n\n\n");
    EXPECT_EQ(count(0x780034), 1) << "not read again";
    write(conf());
    // The later second makes the change certain even if the corrected file has the same size.
    set_time(conf(), 1700000001, 0);
    EXPECT_EQ(update(), 1);
    EXPECT_EQ(store->cConfState, 'V');
}

TEST_F(Update, RetrieveAndConvertRefuseOutsideTheirStates) {
    polclass_command_line cmd{};
    struct stat st {};
    EXPECT_EQ(PelvRetrieveConfiguration(&cmd, &st, links.get()), 0) << "cConfState not 'X'";
    EXPECT_EQ(PelvConvertConfiguration(&cmd, links.get()), 0) << "cRunState not 'Y'";
    EXPECT_EQ(PelvUpdateConf(0, nullptr, 5.3f), 0);
}

} // namespace
