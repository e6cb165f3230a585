// The members of the system setup container (misc, devices, sites, inputs,
// protected regions) and the real-time display setup.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>

#include "config_lib.h"
#include "../support/config_test_support.hpp"
#include "setup_kernel.hpp"
#include "setup_kernel_checks.hpp"
#include "../support/system_test_support.hpp"

namespace {

using configtest::describe;
using namespace systemtest;

// Checks the records of the container and the display setup in memory, without saved setup files.
// Each test starts from defaults and sends the record through setup_limits with different
// operations: write as text, read, change, test and repair. The line counts show which items are
// in use, since counts and selectors such as a device type switch whole groups on and off. A plain
// read takes values that are out of range, a strict one refuses them, and a repair brings them
// back and reports each change.
TEST(MiscSetup, DefaultTextAndChangeableItems) {
    auto m = defaults<misc_setup>("misc_setup");
    const std::string text = text_of("misc_setup", &m, LIM_TYPEOUT);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 199u);
    EXPECT_EQ(lines[0], "misc_setup.sVersion = \"10.1\"");
    EXPECT_EQ(lines[1], "misc_setup.ikbytes_ingest = 100000");
    EXPECT_EQ(lines.back(), "misc_setup.lVcStormRelativeReingest = 0");
    // The texts show how values are printed: a float gets enough digits to show its stored value,
    // 0.200000003 for 0.2, and the double beside it prints as 1.6. The newlines around each text
    // make it match a whole line.
    for (const char* line : {"misc_setup.faz_morbid_speed = 0.200000003", "misc_setup.fzr_exp = 1.6",
                             "misc_setup.iRapidScanOverShoot = 1820", "misc_setup.iaz_ok_err = 91",
                             "misc_setup.iprod_priorities[39] = 50", "misc_setup.ifallspd_melts[11] = 0",
                             "misc_setup.ingsim_v0 = -10", "misc_setup.inoise_az = -1"})
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    // find returns the largest size_t when there is no match, so a result below the size means
    // found. The text spans two lines to pin their order.
    EXPECT_LT(text.find("ifallspd_melts[11] = 0\nmisc_setup.lfallspd_reingest = 1\n"), text.size());
    EXPECT_EQ(text.find("lClutMapReingest"), std::string::npos);

    // 31 changeable names.
    const zarn::config::Record* misc = nullptr;
    for (const auto* r : zarn::config::system_records())
        if (std::strcmp(r->name, "misc_setup") == 0) misc = r;
    ASSERT_NE(misc, nullptr);
    int changeable = 0;
    // Counts items by their flag, so giving or taking the flag on any misc item changes the total
    // expected below.
    for (std::uint32_t i = 0; i < misc->item_count; ++i)
        if ((misc->items[i].flags & zarn::config::flag::Changeable) != 0) ++changeable;
    EXPECT_EQ(changeable, 31);

    struct Change {
        const char* line;
        message_code result;
    };
    // Three kinds of outcome: accepted, 0x670004 for an item that may not be changed, and 0x670007
    // for a changeable item out of its range. The older name lClutMapReingest is refused as well,
    // although a read accepts it.
    const Change changes[] = {
        {"misc_setup.fzr_const = 300", MESSAGE_SUCCESS},
        {"misc_setup.ikbytes_ingest = 5000", 0x670004},
        {"misc_setup.inoise_el = 90", 0x670007},
        {"misc_setup.fAttnMaxZ = 60", MESSAGE_SUCCESS},
        {"misc_setup.imax_disk_products = 2000", 0x670004},
        {"misc_setup.lClutMapReingest = 1", 0x670004},
        {"misc_setup.ifallspd_melts[4] = 20", MESSAGE_SUCCESS},
    };
    for (const Change& c : changes) {
        // A new record for each line, so that an accepted change does not carry over into the next
        // comparison.
        auto r = defaults<misc_setup>("misc_setup");
        const auto before = r;
        EXPECT_EQ(bare(read("misc_setup", &r, std::string(c.line) + "\n", LIM_CHANGE)), c.result) << c.line;
        // Holds in both directions: a refused line leaves every byte alone, and an accepted one
        // must alter something. Accepted values in the table therefore have to differ from the
        // defaults, as 300 does from 200.
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r) == 0, c.result != MESSAGE_SUCCESS) << c.line;
    }
}

TEST(MiscSetup, OlderNameLimitsAndFloats) {
    auto m = defaults<misc_setup>("misc_setup");
    // The older name stores into lBeamBlockReingest, and the text written afterwards carries only
    // the current name.
    EXPECT_EQ(read("misc_setup", &m, "misc_setup.lClutMapReingest = 1\n"), MESSAGE_SUCCESS);
    EXPECT_EQ(m.lBeamBlockReingest, 1);
    const std::string text = text_of("misc_setup", &m, LIM_TYPEOUT);
    EXPECT_NE(text.find("\nmisc_setup.lBeamBlockReingest = 1\n"), std::string::npos);
    // The older name is held to the limits of the item it stands for, so 2 is refused.
    EXPECT_EQ(bare(read("misc_setup", &m, "misc_setup.lClutMapReingest = 2\n", LIM_READ_STRICT)), 0x670007u);
    // The current line wins over the older name.
    EXPECT_EQ(read("misc_setup", &m, "misc_setup.lBeamBlockReingest = 0\nmisc_setup.lClutMapReingest = 1\n"),
              MESSAGE_SUCCESS);
    EXPECT_EQ(m.lBeamBlockReingest, 0);

    // The same line three ways: the strict read refuses -41 and keeps 0, the plain read stores it,
    // and the repair returns the item to 0.
    EXPECT_EQ(bare(read("misc_setup", &m, "misc_setup.ifallspd_melts[11] = -41\n", LIM_READ_STRICT)),
              0x670007u);
    EXPECT_EQ(m.ifallspd_melts[11], 0);
    EXPECT_EQ(read("misc_setup", &m, "misc_setup.ifallspd_melts[11] = -41\n"), MESSAGE_SUCCESS);
    EXPECT_EQ(m.ifallspd_melts[11], -41);
    EXPECT_EQ(check("misc_setup", &m, LIM_REPAIR).second,
              "misc_setup.ifallspd_melts[11] changed from -41 to 0\n");

    EXPECT_EQ(read("misc_setup", &m, "misc_setup.fAttnConstant = 0.01\nmisc_setup.ingsim_lat = -16384\n",
                   LIM_READ_STRICT),
              MESSAGE_SUCCESS);
    // 0.01 has no exact float; the text shows the nearest one, 0.009999999776.
    EXPECT_NE(text_of("misc_setup", &m, LIM_TYPEOUT).find("\nmisc_setup.fAttnConstant = 0.009999999776\n"),
              std::string::npos);
    EXPECT_EQ(m.ingsim_lat, -16384);
    // One more than the largest signed 16-bit value, 32767.
    EXPECT_EQ(bare(read("misc_setup", &m, "misc_setup.ingsim_lon = 32768\n", LIM_READ_STRICT)), 0x670007u);
    EXPECT_EQ(read("misc_setup", &m, "misc_setup.sStatusSiteCode = \"ABCDE\"\n"), MESSAGE_SUCCESS);
    // Compared by length, so the check does not rely on a terminator after the fourth character.
    EXPECT_EQ(std::string(m.sStatusSiteCode, 4), "ABCD");
    // Copies three characters and the terminator. The tab is not acceptable in a code, and the
    // repair leaves a terminator in its place.
    std::memcpy(m.sPassiveSiteCode, "A\tB", 4);
    check("misc_setup", &m, LIM_REPAIR);
    EXPECT_EQ(m.sPassiveSiteCode[1], '\0');
}

// Devices 0 to 2 in use: a network destination, an archive and a type
// without member, each with its member's defaults.
device_setup three_devices() {
    auto d = defaults<device_setup>("device_setup");
    const std::uint8_t types[] = {DEVICE_TYPE_NETWORK, DEVICE_TYPE_ARCHIVE, 5};
    for (int i = 0; i < 3; ++i) {
        // The members of a union share their bytes, so the defaults of the earlier type are
        // cleared before another member is filled.
        std::memset(&d.def[i].dsi, 0, sizeof d.def[i].dsi);
        d.def[i].idev_type = types[i];
        setup_limits("device_def", &d.def[i], LIM_SET_DEFAULT, nullptr); // the type's member
        // Storing the defaults also resets the type, so it is set again after the call.
        d.def[i].idev_type = types[i];
    }
    d.idevcount = 3;
    return d;
}

TEST(DeviceSetup, CountsBoundTheEntriesInUse) {
    auto d = defaults<device_setup>("device_setup");
    // Defaults reach the last of the 200 entries although the count is 0; the count limits what is
    // written and tested.
    EXPECT_EQ(d.def[199].dsi.window.iwidth, 640);
    EXPECT_EQ(lines_of(text_of("device_setup", &d, LIM_TYPEOUT)).size(), 3u);
    d = three_devices();
    const std::string text = text_of("device_setup", &d, LIM_TYPEOUT);
    // A default network destination writes 7 lines of its member and an archive 2. Type 5 has no
    // member, so only the entry's own 3 items appear.
    EXPECT_EQ(count_with(text, ".def[0].dsi.network."), 7);
    EXPECT_EQ(count_with(text, ".def[1].dsi.archive."), 2);
    EXPECT_NE(text.find("\ndevice_setup.def[1].dsi.archive.asi.Tape.sdevice = \"\"\n"), std::string::npos);
    EXPECT_EQ(count_with(text, ".def[2]."), 3);
    EXPECT_EQ(count_with(text, ".def[3]."), 0);

    d.idevcount = -1;
    EXPECT_EQ(lines_of(text_of("device_setup", &d, LIM_TYPEOUT)).size(), 3u);
    // Above the limit of 3600, but with a count of -1 no entry is looked at, so the repair reports
    // the count alone.
    d.def[0].iskip_time = 4000;
    EXPECT_EQ(check("device_setup", &d, LIM_REPAIR).second, "device_setup.idevcount changed from -1 to 0\n");
    EXPECT_EQ(d.def[0].iskip_time, 4000); // no entry was in use

    // A count too large: written and tested for 200 entries, and repaired to
    // 200, not to 0, which would drop every device.
    d.idevcount = 250;
    EXPECT_EQ(count_with(text_of("device_setup", &d, LIM_TYPEOUT), ".iskip_time"), 200);
    const auto [rc, report] = check("device_setup", &d, LIM_TEST);
    // Two items are out of range; the report lists both, while the code names the last one.
    EXPECT_EQ(describe(rc), "0x670007 <device_setup.def[0].iskip_time>");
    EXPECT_EQ(report, "device_setup.idevcount = 250  (range 0 to 200)\n"
                      "device_setup.def[0].iskip_time = 4000  (range 0 to 3600)\n");
    // The count is brought to 200 and entry 0 is still in use, so its skip time is repaired in the
    // same call.
    EXPECT_EQ(check("device_setup", &d, LIM_REPAIR).second,
              "device_setup.idevcount changed from 250 to 200\n"
              "device_setup.def[0].iskip_time changed from 4000 to 0\n");
    EXPECT_EQ(d.idevcount, 200);
}

TEST(DeviceSetup, UnionsAndConditionsFollowTheirSelectors) {
    device_def def{};
    // The first call finds type 0, which has no member, and then stores the default type 3. Only
    // the second call finds type 3 and fills the window, which is why the defaults helper stores
    // twice.
    EXPECT_EQ(setup_limits("device_def", &def, LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    EXPECT_EQ(def.idev_type, 3);
    EXPECT_EQ(def.dsi.window.iwidth, 0); // the member of the old type (none)
    EXPECT_EQ(setup_limits("device_def", &def, LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    EXPECT_EQ(def.dsi.window.iwidth, 640);
    // None of these types has a member, so even the full listing has 3 lines. Types 4 and 5 are
    // valid; 0 is outside the range.
    for (std::uint8_t type : {0, 4, 5}) {
        def.idev_type = type;
        EXPECT_EQ(lines_of(text_of("device_def", &def, LIM_TYPEOUT_ALL)).size(), 3u);
        EXPECT_EQ(bare(check("device_def", &def, LIM_TEST).first), type == 0 ? 0x670007u : MESSAGE_SUCCESS)
            << int(type);
    }

    // A read that sets the type reads the new member in the same batch.
    device_def n{};
    // The first line names a network item before the type is set to 7, and the strict read still
    // accepts it: the order within a batch does not matter.
    EXPECT_EQ(read("device_def", &n,
                   "device_def.dsi.network.ifile_format = 12\ndevice_def.idev_type = 7\n"
                   "device_def.dsi.network.inotify_scheme = 4\ndevice_def.dsi.network.icopy_scheme = 3\n"
                   "device_def.dsi.network.itcpip_port = 4000\ndevice_def.dsi.network.sPipeName = \"out\"\n",
                   LIM_READ_STRICT),
              MESSAGE_SUCCESS);
    EXPECT_EQ(n.dsi.network.itcpip_port, 4000u);
    EXPECT_STREQ(n.dsi.network.sPipeName, "out");
    std::strcpy(n.dsi.network.sPassword, "s3cret");
    const std::string text = text_of("device_def", &n, LIM_TYPEOUT);
    // The schemes set above bring in further items: 15 lines instead of the 7 of a default
    // destination.
    EXPECT_EQ(count_with(text, ".dsi.network."), 15);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // The written password starts with the marker \177 and is not its plain text; the read below
    // turns it back.
    EXPECT_NE(text.find("device_def.dsi.network.sPassword = \"\\177"), std::string::npos);
    device_def back{};
    back.idev_type = 7;
    ASSERT_EQ(read("device_def", &back, text), MESSAGE_SUCCESS);
    EXPECT_STREQ(back.dsi.network.sPassword, "s3cret");

    // The password stays out of reports and difference listings.
    n.dsi.network.sPassword[2] = '\x01';
    EXPECT_EQ(check("device_def", &n, LIM_TEST).second.find("s3"), std::string::npos);
    configtest::StringStream diff;
    EXPECT_EQ(lim_diffStructs(&n, &back, "device_def", setup_limits, "%s|%s|%s\n", diff.get()),
              MESSAGE_SUCCESS);
    const std::string listing = diff.text();
    EXPECT_NE(listing.find("sPassword"), std::string::npos);
    EXPECT_EQ(listing.find("s3"), std::string::npos);

    // Defaults of a network destination: 7 lines; an empty password is the
    // marker alone.
    network_device net{};
    setup_limits("network_device", &net, LIM_SET_DEFAULT, nullptr);
    EXPECT_EQ(lines_of(text_of("network_device", &net, LIM_TYPEOUT)).size(), 7u);
    // The password item is written only under a scheme that uses it; it is not among the 7 default
    // lines.
    net.icopy_scheme = 3;
    EXPECT_NE(text_of("network_device", &net, LIM_TYPEOUT).find("network_device.sPassword = \"\\177\"\n"),
              std::string::npos);
    // Starts from a password that is not empty, so the empty one afterwards shows that the marker
    // alone was read and stored.
    std::strcpy(net.sPassword, "x");
    ASSERT_EQ(read("network_device", &net, "network_device.sPassword = \"\\177\"\n"), MESSAGE_SUCCESS);
    EXPECT_STREQ(net.sPassword, "");

    dvd_device dvd{};
    // 99 fails the test, and the repair sets 200.
    dvd.iBufSize = 99;
    EXPECT_NE(check("dvd_device", &dvd, LIM_TEST).first, MESSAGE_SUCCESS);
    check("dvd_device", &dvd, LIM_REPAIR);
    EXPECT_EQ(dvd.iBufSize, 200u);
}

TEST(SiteSetups, SitesInputsAndRegions) {
    auto s = defaults<site_setup>("site_setup");
    EXPECT_EQ(s.imax_clients, 3);
    EXPECT_NE(text_of("site_setup", &s, LIM_TYPEOUT).find("\nsite_setup.sites[5].site_name3 = \"\"\n"),
              std::string::npos);

    auto in = defaults<input_setup>("input_setup");
    EXPECT_EQ(in.Def[15].iSocketPort, 30750);
    // 20 is more than the 16 entries there are. Entry 15 is still tested, so the report has two
    // range lines, one for the count and one for the scheme.
    in.iInputCount = 20;
    in.Def[15].iNotifyScheme = 9;
    const auto [rc, report] = check("input_setup", &in, LIM_TEST);
    EXPECT_EQ(describe(rc), "0x670007 <input_setup.Def[15].iNotifyScheme>");
    EXPECT_EQ(count_with(report, "range"), 2);
    check("input_setup", &in, LIM_REPAIR);
    EXPECT_EQ(in.iInputCount, 16u);
    EXPECT_EQ(in.Def[15].iNotifyScheme, 2);
    // -1 read into the unsigned count counts no entry, and is repaired to 0.
    EXPECT_EQ(read("input_setup", &in, "input_setup.iInputCount = -1\n"), MESSAGE_SUCCESS);
    // -1 wraps to 2^32 - 1. Unlike the 20 above, which was cut to 16, this value is treated as
    // negative: the text has only the setup's own 2 lines.
    EXPECT_EQ(in.iInputCount, 4294967295u);
    const std::string text = text_of("input_setup", &in, LIM_TYPEOUT);
    EXPECT_EQ(lines_of(text).size(), 2u);
    EXPECT_NE(text.find("input_setup.iInputCount = 4294967295\n"), std::string::npos);
    EXPECT_NE(check("input_setup", &in, LIM_TEST).first, MESSAGE_SUCCESS);
    check("input_setup", &in, LIM_REPAIR);
    EXPECT_EQ(in.iInputCount, 0u);

    auto p = defaults<protect_setup>("protect_setup");
    // A name that starts with a blank takes the region out of use. Its other 5 items leave the
    // normal text, 192 - 5 = 187, and its bad size is not tested.
    std::strcpy(p.protected_regions[3].sname, " x");
    p.protected_regions[3].ixsize = -1;
    EXPECT_EQ(lines_of(text_of("protect_setup", &p, LIM_TYPEOUT)).size(), 187u);
    EXPECT_EQ(lines_of(text_of("protect_setup", &p, LIM_TYPEOUT_ALL)).size(), 192u);
    EXPECT_EQ(check("protect_setup", &p, LIM_TEST).first, MESSAGE_SUCCESS);
    // An empty name, unlike one with a leading blank, keeps the region in use, so the same size of
    // -1 is now reported and repaired to 100000.
    p.protected_regions[3].sname[0] = '\0';
    EXPECT_EQ(check("protect_setup", &p, LIM_TEST).second,
              "protect_setup.protected_regions[3].ixsize = -1  (range 0 to 5E+07)\n");
    check("protect_setup", &p, LIM_REPAIR);
    EXPECT_EQ(p.protected_regions[3].ixsize, 100000);
    // The largest unsigned 16-bit value passes, so the angle is not limited to a signed range.
    p.protected_regions[0].iangle = 65535;
    EXPECT_EQ(check("protect_setup", &p, LIM_TEST).first, MESSAGE_SUCCESS);
}

TEST(RtdispSetup, ChannelsAndOlderNames) {
    auto r = defaults<rtdisp_setup>("rtdisp_setup");
    const auto lines = lines_of(text_of("rtdisp_setup", &r, LIM_TYPEOUT));
    // Five general lines and 16 channels of 4 lines each; all channels are written although the
    // count is 6.
    ASSERT_EQ(lines.size(), 69u);
    EXPECT_EQ(lines[4], "rtdisp_setup.iChannelCount = 6");
    EXPECT_EQ(lines[6], "rtdisp_setup.Channel[0].sBroadcastAddress = \"192.168.0.255\"");
    EXPECT_EQ(lines[68], "rtdisp_setup.Channel[15].iXmtDataSet = 0");

    // The older names spread over the channels: the port goes to each channel in use, the second
    // address to channel 1 and the transmitter name to channel 0. The address also shows that a
    // text may stand without quotes.
    EXPECT_EQ(read("rtdisp_setup", &r,
                   "rtdisp_setup.irtd_port = 5000\nrtdisp_setup.sBroadcastAddress2 = 10.0.0.255\n"
                   "rtdisp_setup.sXmtName = \"old\"\n",
                   LIM_READ_STRICT),
              MESSAGE_SUCCESS);
    // Six channels are in use, so 0 to 5 take the port 5000 and 6 to 15 keep the default 30730.
    for (int c = 0; c < 16; ++c) EXPECT_EQ(r.Channel[c].iPortNum, c < 6 ? 5000u : 30730u) << c;
    EXPECT_EQ(std::string(r.Channel[1].sBroadcastAddress).rfind("10.0.0.255", 0), 0u);
    EXPECT_STREQ(r.Channel[0].sXmtName, "old");
    // The value read through the older port name is still checked against the limits, and 80 is
    // outside them.
    EXPECT_EQ(bare(read("rtdisp_setup", &r, "rtdisp_setup.irtd_port = 80\n", LIM_READ_STRICT)), 0x670007u);
    // The current line wins over the older name.
    EXPECT_EQ(read("rtdisp_setup", &r,
                   "rtdisp_setup.Channel[0].sXmtName = \"new\"\nrtdisp_setup.sXmtName = \"old\"\n"),
              MESSAGE_SUCCESS);
    EXPECT_STREQ(r.Channel[0].sXmtName, "new");

    // The strict read refuses 25 and the item keeps its earlier -4.
    EXPECT_EQ(bare(read("rtdisp_setup", &r, "rtdisp_setup.iPriority = 25\n", LIM_READ_STRICT)), 0x670007u);
    EXPECT_EQ(r.iPriority, -4);
    // More than the 16 channels there are, so the repair cuts the count to 16 and does not go back
    // to the default 6.
    r.iChannelCount = 40;
    check("rtdisp_setup", &r, LIM_REPAIR);
    EXPECT_EQ(r.iChannelCount, 16u);
}

} // namespace
