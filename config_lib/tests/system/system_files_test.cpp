// The load and save functions of the system setups and of the container:
// defaults first, version texts, the five files, modes and failures.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "config_lib.h"
#include "../support/config_test_support.hpp"
#include "../support/system_test_support.hpp"

namespace {

using configtest::describe;
using namespace systemtest;
using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

// Saves and loads whole setup records in a sandbox directory and compares them byte for byte.
// Loads start from defaults, so a record is usable even when its file is missing or unreadable,
// and the returned code tells what went wrong. Saves write the current version text into the file
// but leave the caller's own version field alone, which is why the tests set that field before
// comparing. The container tests spread one record over five files and check that a failure in one
// does not stop the others.
class SystemFiles : public zarn::test::SandboxTest {
protected:
    // The mask keeps the nine permission bits and drops the file type.
    mode_t mode_of(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(box_.path(name).c_str(), &st), 0) << name;
        return st.st_mode & 0777;
    }
};

TEST_F(SystemFiles, AntennaLoadAndSave) {
    write_file(box_.path("setup_ant.conf"), "# nothing yet\n\n");
    ant_manual_setup a;
    // Fills the record with a byte that is not zero, so that anything the load leaves untouched,
    // padding included, shows in the comparison.
    std::memset(&a, 0x33, sizeof a);
    ASSERT_EQ(ant_load_setup(&a), MESSAGE_SUCCESS);
    auto d = defaults<ant_manual_setup>("ant_manual_setup");
    EXPECT_EQ(std::memcmp(&a, &d, sizeof a), 0); // the bytes of no item are zero too

    std::strcpy(a.sVersion, "9.9");
    a.ignd_hgt = 450;
    ASSERT_EQ(ant_save_setup(&a), MESSAGE_SUCCESS);
    EXPECT_STREQ(a.sVersion, "9.9");
    const auto lines = read_lines(box_.path("setup_ant.conf"));
    // One line per item: the number has to follow when an item is added to or removed from the
    // written text.
    ASSERT_EQ(lines.size(), 165u);
    EXPECT_EQ(lines[0], "ant_manual_setup.sVersion = \"10.1\"");
    ant_manual_setup back;
    ASSERT_EQ(ant_load_setup(&back), MESSAGE_SUCCESS);
    // The file holds 10.1 and the record still 9.9; with the two aligned, any other difference is
    // a real one.
    std::strcpy(a.sVersion, "10.1");
    EXPECT_EQ(std::memcmp(&a, &back, sizeof a), 0);
}

TEST_F(SystemFiles, SignalProcessorAndDisplaySaves) {
    auto d = defaults<dsp_manual_setup>("dsp_manual_setup");
    std::strcpy(d.sVersion, "8");
    d.customTrig[0].iNumPeriods = 2;
    ASSERT_EQ(dsp_save_setup(&d), MESSAGE_SUCCESS);
    EXPECT_STREQ(d.sVersion, "8");
    const auto lines = read_lines(box_.path("setup_dsp.conf"));
    EXPECT_EQ(lines.size(), 124u);
    EXPECT_EQ(lines[0], "dsp_manual_setup.sVersion = \"10.1\"");
    // Zeroed first, as defaults does for d, so that bytes belonging to no item cannot differ.
    dsp_manual_setup back{};
    ASSERT_EQ(lim_loadFile("setup_dsp.conf", "dsp_manual_setup", &back, setup_limits), MESSAGE_SUCCESS);
    std::strcpy(d.sVersion, "10.1");
    EXPECT_EQ(std::memcmp(&d, &back, sizeof d), 0);

    rtdisp_setup r;
    const message_code rc = RtdispLoadSetup(&r);
    EXPECT_EQ(describe(rc),
              describe(errno_to_message_va(ENOENT, 1, "%s", box_.path("/setup_rtdisp.conf").c_str())));
    EXPECT_EQ(r.iChannelCount, 6u);
    EXPECT_STREQ(r.Channel[15].sXmtName, "rtd_v1_xmt");
    // The count does not shorten the file: 5 lines of general items and 16 channels of 4 lines
    // make 69, the same as with 6 channels.
    r.iChannelCount = 2;
    ASSERT_EQ(RtdispSaveSetup(&r), MESSAGE_SUCCESS);
    EXPECT_EQ(read_lines(box_.path("setup_rtdisp.conf")).size(), 69u);
    rtdisp_setup again;
    ASSERT_EQ(RtdispLoadSetup(&again), MESSAGE_SUCCESS);
    EXPECT_EQ(std::memcmp(&r, &again, sizeof r), 0);
}

TEST_F(SystemFiles, ContainerRoundTripsThroughItsFiveFiles) {
    zarn_setup z;
    // Several files are missing but only one code can be returned; it names the input file.
    const message_code none = zarnload(&z);
    EXPECT_EQ(describe(none),
              describe(errno_to_message_va(ENOENT, 1, "%s", box_.path("/setup_input.conf").c_str())));
    EXPECT_EQ(z.misc.ikbytes_ingest, 100000);
    EXPECT_EQ(z.misc.iprod_priorities[39], 50);
    EXPECT_STREQ(z.Site.sVersion, "10.1");
    // The window member of an unused device has its default too, so the load also fills the union
    // of each type.
    EXPECT_EQ(z.device.def[7].dsi.window.iheight, 480);

    // Changes something in each of the five files, so that a part lost on the way would show in
    // the final comparison.
    std::strcpy(z.misc.sVersion, "9.0");
    z.misc.fzr_exp = 1.4;
    std::strcpy(z.protect.protected_regions[2].sname, "airport");
    z.device.idevcount = 1;
    z.device.def[0].iskip_time = 30;
    z.Site.isite_number = 44;
    std::strcpy(z.Site.sites[0].site_name3, "ABC");
    z.Input.iInputCount = 1;
    std::strcpy(z.Input.Def[0].sDirectory, "/data/in");
    ASSERT_EQ(zarnsave(&z), MESSAGE_SUCCESS);
    EXPECT_STREQ(z.misc.sVersion, "9.0");
    EXPECT_EQ(read_lines(box_.path("setup_misc.conf"))[0], "misc_setup.sVersion = \"10.1\"");
    EXPECT_EQ(read_file(box_.path("setup_protect.conf")).find("sVersion"), std::string::npos);
    EXPECT_EQ(read_lines(box_.path("setup_protect.conf")).size(), 192u);
    // Three lines belong to the setup itself and ten to the one device in use; unused devices are
    // not written. The inputs follow the same pattern with 2 + 6.
    EXPECT_EQ(read_lines(box_.path("setup_device.conf")).size(), 3u + 10u);
    EXPECT_EQ(read_lines(box_.path("setup_input.conf")).size(), 2u + 6u);

    zarn_setup back;
    ASSERT_EQ(zarnload(&back), MESSAGE_SUCCESS);
    std::strcpy(z.misc.sVersion, "10.1");
    EXPECT_EQ(std::memcmp(&z, &back, sizeof z), 0);
    // The same through the container's own names.
    configtest::StringStream a, b;
    EXPECT_EQ(lim_diffStructs(&z, &back, "zarn_setup", setup_limits, "%s %s %s\n", a.get()), MESSAGE_SUCCESS);
    EXPECT_EQ(a.text(), "");
    back.Site.imax_clients = 9;
    EXPECT_EQ(lim_diffStructs(&z, &back, "zarn_setup", setup_limits, "%s %s %s\n", b.get()), MESSAGE_SUCCESS);
    // The listing gives the item, the first record's value and the second's, so the order of the
    // two arguments matters.
    EXPECT_EQ(b.text(), "zarn_setup.Site.imax_clients 3 9\n");
}

TEST_F(SystemFiles, ContainerLoadGoesOnPastFailures) {
    zarn_setup z = defaults<zarn_setup>("zarn_setup");
    // This angle and the 7 clients below differ from the defaults, so finding them after the load
    // proves that their files were read.
    z.protect.protected_regions[0].iangle = 16384;
    z.Site.imax_clients = 7;
    ASSERT_EQ(zarnsave(&z), MESSAGE_SUCCESS);
    // Files that cannot be read: directories in their place.
    for (const char* f : {"setup_misc.conf", "setup_input.conf"}) {
        // The file must go before mkdir can take its name. A directory cannot be read as a file
        // even by root, whom permission bits would not stop.
        ASSERT_EQ(std::remove(box_.path(f).c_str()), 0);
        ASSERT_EQ(::mkdir(box_.path(f).c_str(), 0700), 0);
    }
    zarn_setup back;
    const message_code rc = zarnload(&back);
    EXPECT_EQ(describe(rc),
              describe(errno_to_message_va(EISDIR, 1, "%s", box_.path("/setup_input.conf").c_str())));
    EXPECT_EQ(back.protect.protected_regions[0].iangle, 16384);
    EXPECT_EQ(back.Site.imax_clients, 7);
    // The misc file is unreadable, so its record holds the default 200.
    EXPECT_EQ(back.misc.fzr_const, 200.0);

    // A save that fails for one file still writes the others.
    z.Site.imax_clients = 8;
    EXPECT_EQ(describe(zarnsave(&z)).substr(0, 8),
              describe(errno_to_message_va(EISDIR, 0, nullptr)).substr(0, 8));
    EXPECT_NE(read_file(box_.path("setup_site.conf")).find("site_setup.imax_clients = 8\n"),
              std::string::npos);

    zarn::test::EnvScope unset;
    unset.unset("ZARN_CONFIG");
    EXPECT_EQ(describe(zarnload(&back)), "0x6b004b <ZARN_CONFIG>");
    // 3 is the default, not the 7 loaded before: even without the variable the load resets the
    // record.
    EXPECT_EQ(back.Site.imax_clients, 3);
    EXPECT_EQ(describe(zarnsave(&z)), "0x6b004b <ZARN_CONFIG>");
}

TEST_F(SystemFiles, AFileWithAPasswordIsPrivate) {
    zarn_setup z = defaults<zarn_setup>("zarn_setup");
    z.device.idevcount = 1;
    ASSERT_EQ(zarnsave(&z), MESSAGE_SUCCESS);
    // Taken from a save without a password and used as the yardstick, since the exact bits may
    // depend on the umask.
    const mode_t usual = mode_of("setup_device.conf");
    EXPECT_EQ(usual & 0007, 0u);
    EXPECT_EQ(mode_of("setup_misc.conf"), usual);

    device_def& def = z.device.def[0];
    // The window defaults share the union's storage and would otherwise show through in the
    // network member.
    std::memset(&def.dsi, 0, sizeof def.dsi);
    def.idev_type = DEVICE_TYPE_NETWORK;
    setup_limits("device_def", &def, LIM_SET_DEFAULT, nullptr);
    // The call fills the member of the type it finds and then stores the default type, so the type
    // has to be set a second time.
    def.idev_type = DEVICE_TYPE_NETWORK;
    // With copy scheme 3 the password is among the items written.
    def.dsi.network.icopy_scheme = 3;
    std::strcpy(def.dsi.network.sPassword, "hunter2");
    ASSERT_EQ(zarnsave(&z), MESSAGE_SUCCESS);
    EXPECT_EQ(mode_of("setup_device.conf"), 0600u);
    EXPECT_EQ(read_file(box_.path("setup_device.conf")).find("hunter2"), std::string::npos);
    // Only the file holding the password is narrowed to 0600.
    EXPECT_EQ(mode_of("setup_misc.conf"), usual);
    zarn_setup back;
    ASSERT_EQ(zarnload(&back), MESSAGE_SUCCESS);
    EXPECT_STREQ(back.device.def[0].dsi.network.sPassword, "hunter2");
}

} // namespace
