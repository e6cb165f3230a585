// The system setups' kernel: the descriptions, the line counts of each
// setup's text, round trips through memory text, and the rules of each
// setup (counts, unions, conditions, older names, changeable items).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config_lib.h"
#include "../support/config_test_support.hpp"
#include "setup_kernel.hpp"
#include "setup_kernel_checks.hpp"
#include "../support/system_test_support.hpp"

namespace {

using configtest::describe;
using namespace systemtest;

// A zeroed record of the type, with its defaults stored twice.
struct Rec {
    // The vector starts as zeros, so bytes that the defaults leave unwritten, such as padding,
    // stay zero. The round-trip test relies on this when it compares a whole record with another
    // zeroed buffer.
    explicit Rec(const char* n, std::size_t size) : name(n), bytes(size) {
        EXPECT_EQ(setup_limits(name, bytes.data(), LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
        EXPECT_EQ(setup_limits(name, bytes.data(), LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    }
    // The pointer is kept without copying the text, so the name must outlive the record. The
    // callers here pass string literals.
    const char* name;
    std::vector<unsigned char> bytes;
};

TEST(SystemSetups, DescriptionsAreSoundAndEveryTypeIsThere) {
    std::set<std::string> names;
    for (const auto* r : zarn::config::system_records()) {
        // An empty string means that the description has no complaint; otherwise the returned text
        // shows up in the failure message.
        EXPECT_EQ(zarn::config::check_record(*r), "") << r->name;
        names.insert(r->name);
    }
    // The set drops duplicates, so two records under one name would make this count fall short.
    // Adding or removing a record type means changing the number.
    EXPECT_EQ(names.size(), 34u);
    for (const char* n : {"ant_manual_setup", "dqz_status_def", "customTrig", "dsp_cal_pw", "full_time_spec",
                          "zarn_setup", "dvd_device", "one_protected_region", "rtdisp_channel_setup"})
        EXPECT_EQ(names.count(n), 1u) << n;
}

// Each setup of defaults: the lines of LIM_TYPEOUT and LIM_TYPEOUT_ALL, and
// the full text read back from memory into a cleared record gives the
// record byte for byte.
TEST(SystemSetups, DefaultTextsHaveTheirLineCountsAndReadBackWhole) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t typeout;
        std::size_t typeout_all;
    };
    // Where the two counts differ, LIM_TYPEOUT leaves out items not in use. For dsp_manual_setup
    // the gap is 378 - 122 = 256, which is 4 custom triggers of 64 periods each. The zarn_setup
    // counts are the sums of the misc, protect, device, site and input rows, 784 and 2880 lines,
    // so a change to one of those rows must be made there too.
    const Case cases[] = {
        {"ant_manual_setup", sizeof(ant_manual_setup), 165, 165},
        {"dsp_manual_setup", sizeof(dsp_manual_setup), 122, 378},
        {"dsp_refl_cal", sizeof(dsp_refl_cal), 423, 423},
        {"dsp_gain_cal", sizeof(dsp_gain_cal), 293, 293},
        {"dsp_agc_cal", sizeof(dsp_agc_cal), 261, 261},
        {"full_time_spec", sizeof(full_time_spec), 13, 13},
        {"misc_setup", sizeof(misc_setup), 199, 199},
        {"device_setup", sizeof(device_setup), 3, 3 + 200 * 10},
        {"site_setup", sizeof(site_setup), 388, 388},
        {"input_setup", sizeof(input_setup), 2, 98},
        {"protect_setup", sizeof(protect_setup), 192, 192},
        {"rtdisp_setup", sizeof(rtdisp_setup), 69, 69},
        {"zarn_setup", sizeof(zarn_setup), 199 + 192 + 3 + 388 + 2, 199 + 192 + 2003 + 388 + 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rec r(c.name, c.size);
        EXPECT_EQ(lines_of(text_of(c.name, r.bytes.data(), LIM_TYPEOUT)).size(), c.typeout);
        const std::string all = text_of(c.name, r.bytes.data(), LIM_TYPEOUT_ALL);
        EXPECT_EQ(lines_of(all).size(), c.typeout_all);
        std::vector<unsigned char> back(c.size);
        // The buffer holds a bare pointer and a 32-bit length into the string, so the string has
        // to stay alive and unchanged until the load is done.
        lim_text_buffer buf{all.data(), static_cast<std::int32_t>(all.size())};
        EXPECT_EQ(lim_loadMemory(&buf, c.name, back.data(), setup_limits), MESSAGE_SUCCESS);
        // This compares padding as well as fields, which works because both buffers began as
        // zeros.
        EXPECT_EQ(back, r.bytes);
        // The defaults must lie within their own limits, or a fresh setup would fail its first
        // test.
        EXPECT_EQ(check(c.name, r.bytes.data(), LIM_TEST).first, MESSAGE_SUCCESS);
        // No system setup but misc has changeable items.
        configtest::TextFile f(all);
        const message_code change = setup_limits(c.name, back.data(), LIM_CHANGE, f.get());
        // zarn_setup is left out as well because it contains the misc setup and so has its
        // changeable items.
        if (std::strcmp(c.name, "misc_setup") != 0 && std::strcmp(c.name, "zarn_setup") != 0) {
            // The slot bits are masked off so that only the rest of the message code is compared.
            EXPECT_EQ(change & ~MESSAGE_SLOT_MASK, 0x670004u);
        }
    }
}

TEST(SystemSetups, AntennaDefaultsLimitsAndLayout) {
    auto a = defaults<ant_manual_setup>("ant_manual_setup");
    EXPECT_STREQ(a.sVersion, "10.1");
    EXPECT_EQ(a.lAntAvailable, 1);
    EXPECT_EQ(a.iAntExportPortNum, 30745u);
    EXPECT_EQ(a.ielmin, -910);
    EXPECT_EQ(a.ielmax, 17294);
    EXPECT_EQ(a.fazvelmax, 36.0f);
    EXPECT_EQ(a.ipri_antxmt, -15);
    EXPECT_STREQ(a.sNetInterface1, "eth0");
    EXPECT_EQ(a.antlib_port_number, 30785);
    EXPECT_EQ(a.cont_nst.lhigh, 1);
    EXPECT_EQ(a.status_calib_el.lhigh, 1);
    EXPECT_EQ(a.status_calib_el.lCritical, 0);
    EXPECT_EQ(a.lTimePacketUtc, 1);

    // A strict read refuses a value outside the limits and leaves the field as it was. Here -7282
    // is refused and -7281 is accepted, so the lower limit is -7281 and is itself allowed.
    EXPECT_EQ(describe(read("ant_manual_setup", &a, "ant_manual_setup.ielmin = -7282\n", LIM_READ_STRICT)),
              "0x670007 <ant_manual_setup.ielmin>");
    EXPECT_EQ(a.ielmin, -910);
    EXPECT_EQ(read("ant_manual_setup", &a, "ant_manual_setup.ielmin = -7281\n", LIM_READ_STRICT),
              MESSAGE_SUCCESS);
    // Storing the value directly bypasses the reader's check, so the repair has something to find.
    // The repair goes back to the default, -910, and not to the nearest limit, -7281.
    a.ielmin = -7282;
    EXPECT_EQ(check("ant_manual_setup", &a, LIM_REPAIR).second,
              "ant_manual_setup.ielmin changed from -7282 to -910\n");
    EXPECT_EQ(a.ielmin, -910);

    // Without the strict flag, -1 is stored in the unsigned field and wraps to 2^32 - 1 =
    // 4294967295. The strict read below refuses the same text, and the 5 stored beforehand shows
    // that the field was not touched.
    EXPECT_EQ(read("ant_manual_setup", &a, "ant_manual_setup.ilat = -1\n"), MESSAGE_SUCCESS);
    EXPECT_EQ(a.ilat, 4294967295u);
    a.ilat = 5;
    EXPECT_EQ(read("ant_manual_setup", &a, "ant_manual_setup.ilat = -1\n", LIM_READ_STRICT) &
                  ~MESSAGE_SLOT_MASK,
              0x670007u);
    EXPECT_EQ(a.ilat, 5u);

    a.cont_radiate.lenabled = 1;
    std::strcpy(a.sreport_mode[7], "RHI");
    const std::string text = text_of("ant_manual_setup", &a, LIM_TYPEOUT);
    // The newlines at both ends make the search match a whole line, not a part of a longer name or
    // value.
    EXPECT_NE(text.find("\nant_manual_setup.cont_radiate.lenabled = 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nant_manual_setup.status_low_airflow.lCritical = 0\n"), std::string::npos);
    EXPECT_NE(text.find("\nant_manual_setup.sreport_mode[7] = \"RHI\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nant_manual_setup.iplatform_offset[2] = 0\n"), std::string::npos);
    EXPECT_EQ(lines_of(text).back(), "ant_manual_setup.sCustomRayHeader = \"\"");

    // A member handled alone, under any prefix.
    dqz_bit_def bit{};
    EXPECT_EQ(setup_limits("dqz_bit_def", &bit, LIM_SET_MAX, nullptr), MESSAGE_SUCCESS);
    // Four fields add up to 3, so their maximum values cannot all be 1.
    EXPECT_EQ(bit.lenabled + bit.lhigh + bit.linitial_high + bit.ispare, 3);
}

TEST(SystemSetups, SignalProcessorTriggersAndOlderNames) {
    auto d = defaults<dsp_manual_setup>("dsp_manual_setup");
    EXPECT_EQ(d.itype, 9);
    EXPECT_EQ(d.iRangeMaskSpacing[3], 12500);
    EXPECT_EQ(d.customTrig[2].iPeriods[63], 1000000);
    EXPECT_EQ(d.fnoise_equivalent_bandwidth[0], 1.1f);

    d.customTrig[1].iNumPeriods = 3;
    std::string text = text_of("dsp_manual_setup", &d, LIM_TYPEOUT);
    // The default text has 122 lines, and a count of 3 adds one line for each period in use,
    // giving 125.
    EXPECT_EQ(lines_of(text).size(), 125u);
    EXPECT_EQ(count_with(text, "customTrig[1].iPeriods["), 3);
    EXPECT_NE(text.find("dsp_manual_setup.customTrig[1].iPeriods[2] = 1000000\n"), std::string::npos);
    // strid is written after iCalSignalType.
    EXPECT_LT(text.find(".iCalSignalType ="), text.find(".strid ="));
    EXPECT_LT(text.find(".strid ="), text.find(".itpower[0] ="));
    d.customTrig[1].iNumPeriods = 100;
    // The count of 100 is beyond the array, and the writer stops at its 64 elements instead of
    // reading past the end.
    EXPECT_EQ(count_with(text_of("dsp_manual_setup", &d, LIM_TYPEOUT), "customTrig[1].iPeriods["), 64);

    // A count too large is brought to the largest allowed, so the periods it
    // counts stay in use and are tested.
    d.customTrig[1].iPeriods[10] = 5;
    const auto [rc, report] = check("dsp_manual_setup", &d, LIM_REPAIR);
    EXPECT_EQ(rc, MESSAGE_SUCCESS);
    // The count is repaired before its periods, which is why the period at index 10 is then tested
    // and gets its default back. Unlike ielmin above, the count moves to the nearest limit: 100
    // becomes 64, and -4 below becomes 0.
    EXPECT_EQ(report, "dsp_manual_setup.customTrig[1].iNumPeriods changed from 100 to 64\n"
                      "dsp_manual_setup.customTrig[1].iPeriods[10] changed from 5 to 1E+06\n");
    EXPECT_EQ(d.customTrig[1].iNumPeriods, 64);
    d.customTrig[1].iNumPeriods = -4;
    check("dsp_manual_setup", &d, LIM_REPAIR);
    EXPECT_EQ(d.customTrig[1].iNumPeriods, 0);

    // Older names.
    d = defaults<dsp_manual_setup>("dsp_manual_setup");
    EXPECT_EQ(read("dsp_manual_setup", &d,
                   "dsp_manual_setup.imask_res = 25000\ndsp_manual_setup.itrloss = 7\n"
                   "dsp_manual_setup.irecloss = 8\ndsp_manual_setup.itestloss = -9\n"),
              MESSAGE_SUCCESS);
    // One older name can set several fields: imask_res fills every element of the spacing array,
    // and itrloss sets both transmit losses of Horiz.
    for (int s : d.iRangeMaskSpacing) EXPECT_EQ(s, 25000);
    EXPECT_EQ(d.Horiz.iXmtLossSingle, 7);
    EXPECT_EQ(d.Horiz.iXmtLossHAndV, 7);
    EXPECT_EQ(d.Horiz.iRcvLoss, 8);
    EXPECT_EQ(d.Horiz.iTestLoss, -9);
    // The field is cleared first so that the 1 found afterwards can only come from the older name.
    // The strict read accepts that name too.
    d.lDualReceiver = 0;
    EXPECT_EQ(read("dsp_manual_setup", &d, "dsp_manual_setup.lPolSimultaneous = 1\n", LIM_READ_STRICT),
              MESSAGE_SUCCESS);
    EXPECT_EQ(d.lDualReceiver, 1);
    // Limits hold for older names as well, so a strict read refuses 100 with the same code as for
    // a current name.
    EXPECT_EQ(read("dsp_manual_setup", &d, "dsp_manual_setup.imask_res = 100\n", LIM_READ_STRICT) &
                  ~MESSAGE_SLOT_MASK,
              0x670007u);
    // Older names are accepted on reading but are not written, even when all items are asked for.
    EXPECT_EQ(text_of("dsp_manual_setup", &d, LIM_TYPEOUT_ALL).find("imask_res"), std::string::npos);

    // Where an older and a current line name one field, the current one wins,
    // whichever comes first in the text.
    for (const char* t : {"dsp_manual_setup.itrloss = 7\ndsp_manual_setup.Horiz.iXmtLossSingle = 3\n"
                          "dsp_manual_setup.imask_res = 25000\ndsp_manual_setup.iRangeMaskSpacing[2] = 900\n",
                          "dsp_manual_setup.iRangeMaskSpacing[2] = 900\ndsp_manual_setup.imask_res = 25000\n"
                          "dsp_manual_setup.Horiz.iXmtLossSingle = 3\ndsp_manual_setup.itrloss = 7\n"}) {
        // Each text starts from fresh defaults; otherwise the second pass could succeed on values
        // left by the first.
        d = defaults<dsp_manual_setup>("dsp_manual_setup");
        EXPECT_EQ(read("dsp_manual_setup", &d, t), MESSAGE_SUCCESS);
        // In the second text itrloss = 7 comes last, yet iXmtLossSingle keeps 3 while
        // iXmtLossHAndV, which no current line names, takes 7. Applying the lines simply in order
        // would give 7 for both.
        EXPECT_EQ(d.Horiz.iXmtLossSingle, 3);
        EXPECT_EQ(d.Horiz.iXmtLossHAndV, 7);
        EXPECT_EQ(d.iRangeMaskSpacing[2], 900);
        EXPECT_EQ(d.iRangeMaskSpacing[1], 25000);
    }
}

TEST(SystemSetups, OlderSignalProcessorLayoutConvertsBothWays) {
    // Every field of the older layout holds a value of its own; the spare
    // bytes are zero, as the conversion writes them.
    dsp_manual_setup722 l{};
    auto* b = reinterpret_cast<unsigned char*>(&l);
    // The step of 7 is odd, so the byte pattern repeats only after 256 bytes, and a field copied
    // from a wrong nearby offset shows up.
    for (std::size_t i = 0; i < sizeof l; ++i) b[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memset(l.ispare84, 0, sizeof l.ispare84);
    l.ispare90 = 0;
    l.ispare207 = 0;
    std::memset(l.ispare220, 0, sizeof l.ispare220);
    // The strings are zeroed beyond their terminators because the final comparison covers every
    // byte, not just the text.
    std::memset(l.strid, 0, sizeof l.strid);
    std::strcpy(l.strid, "QSM test");
    std::memcpy(l.sdevice, "/dev/sg3\0\0\0\0", 12);
    std::memset(l.sdevice + 12, 0, sizeof l.sdevice - 12);
    std::memcpy(l.sVersion, "7.22\0\0\0\0", 8);
    // The width must be one that the conversion keeps. A 5, tried further down, is turned into 2
    // and would spoil the byte comparison.
    l.iDataWidths = 2;
    l.iantgain = -1;
    dsp_manual_setup s;
    // The target is filled with junk so that the zeros expected in fields the older layout lacks
    // must have been written by the conversion.
    std::memset(&s, 0x5A, sizeof s);
    dspManualSetup_from_legacy(&s, &l);
    EXPECT_EQ(s.iantgain, -1);
    EXPECT_EQ(s.Horiz.iXmtLossHAndV, l.itrloss);
    EXPECT_EQ(s.lXmtSimultaneous, l.lPolSimultaneous);
    EXPECT_EQ(s.iRangeMaskSpacing[3], l.imask_res);
    EXPECT_STREQ(s.sdevice, "/dev/sg3");
    EXPECT_EQ(s.iPortNumber, 0u);
    EXPECT_EQ(s.customTrig[3].iPeriods[63], 0);
    EXPECT_EQ(s.Vert.iRcvLoss, 0);
    dsp_manual_setup722 back;
    // A different filler does the same for the way back: any byte that the conversion left alone
    // would make the comparison fail.
    std::memset(&back, 0x77, sizeof back);
    dspManualSetup_to_legacy(&back, &s);
    EXPECT_EQ(std::memcmp(&back, &l, sizeof l), 0);

    l.iDataWidths = 5;
    dspManualSetup_from_legacy(&s, &l);
    EXPECT_EQ(s.iDataWidths, 2);

    // Defaults the older layout lacks do not survive.
    auto d = defaults<dsp_manual_setup>("dsp_manual_setup");
    dspManualSetup_to_legacy(&back, &d);
    EXPECT_EQ(back.imask_res, 12500);
    dspManualSetup_from_legacy(&s, &back);
    EXPECT_EQ(s.iPortNumber, 0u);
    EXPECT_EQ(s.customTrig[0].iNumPeriods, 0);
    EXPECT_EQ(s.fnoise_equivalent_bandwidth[0], 0.0f);
    // The target still held "7.22" from the earlier conversion, so this shows that the version
    // text is carried through the older layout.
    EXPECT_STREQ(s.sVersion, "10.1");
    EXPECT_EQ(s.ipwidths[1], 100);
}

TEST(SystemSetups, CalibrationsAndTimes) {
    auto z = defaults<dsp_refl_cal>("dsp_refl_cal");
    // NaN is unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(z.Stored.Vert.PW[3].fRadarConstantdB));
    EXPECT_EQ(z.Reference.Horiz.PW[2].fZCal, -30.0f);
    const auto lines = lines_of(text_of("dsp_refl_cal", &z, LIM_TYPEOUT));
    EXPECT_EQ(lines.front(), "dsp_refl_cal.sVersion = \"10.1\"");
    EXPECT_EQ(lines[1], "dsp_refl_cal.CurrentSiggenTime.isec = 0");
    EXPECT_EQ(lines.back(), "dsp_refl_cal.Stored.Vert.PW[3].fDynamicLimitsIf[1] = 0");
    EXPECT_EQ(count_with(text_of("dsp_refl_cal", &z, LIM_TYPEOUT), "= NAN"), 64);
    // The NaN defaults count as valid: the repair reports no change and does not replace them.
    EXPECT_EQ(check("dsp_refl_cal", &z, LIM_REPAIR), std::make_pair(MESSAGE_SUCCESS, std::string()));

    dsp_cal_pw pw{};
    EXPECT_EQ(setup_limits("dsp_cal_pw", &pw, LIM_SET_MIN, nullptr), MESSAGE_SUCCESS);
    // The float nearest to 0.1 is about 0.10000000149, so ten significant digits give
    // 0.1000000015. That is enough digits to read the same float back.
    EXPECT_NE(
        text_of("dsp_cal_pw", &pw, LIM_TYPEOUT).find("dsp_cal_pw.fNoiseEquivBandwidth = 0.1000000015\n"),
        std::string::npos);

    auto t = defaults<ymds_time>("ymds_time");
    EXPECT_EQ(t.iyear, 2000);
    t.imills = 2048 + 5;
    EXPECT_EQ(check("ymds_time", &t, LIM_TEST).second, "ymds_time.imills = 2053  (range 0 to 2023)\n");
    check("ymds_time", &t, LIM_REPAIR);
    EXPECT_EQ(t.imills, 0);
    EXPECT_EQ(read("ymds_time", &t, "ymds_time.imills = 2053\n", LIM_READ_STRICT) & ~MESSAGE_SLOT_MASK,
              0x670007u);
    EXPECT_EQ(t.imills, 0);
    // Without the strict flag both values are stored, although 2053 is above the limit of 2023.
    // The 86401 stays in isec for the checks that follow.
    EXPECT_EQ(read("ymds_time", &t, "ymds_time.imills = 2053\nymds_time.isec = 86401\n"), MESSAGE_SUCCESS);
    EXPECT_EQ(t.imills, 2053);
    // With imills back in range, the test passes with isec still at 86401, so that is an allowed
    // value; 86402 is one too many.
    t.imills = 0;
    EXPECT_EQ(check("ymds_time", &t, LIM_TEST).first, MESSAGE_SUCCESS);
    t.isec = 86402;
    EXPECT_NE(check("ymds_time", &t, LIM_TEST).first, MESSAGE_SUCCESS);

    auto f = defaults<full_time_spec>("full_time_spec");
    // The value is 2^32, one more than 32 unsigned bits can hold. The strict read refuses it,
    // while the plain read below stores it whole in the 64-bit field and goes on to the next line.
    EXPECT_EQ(read("full_time_spec", &f, "full_time_spec.tv_sec = 4294967296\n", LIM_READ_STRICT) &
                  ~MESSAGE_SLOT_MASK,
              0x670007u);
    EXPECT_EQ(f.tv_sec, 0);
    EXPECT_EQ(
        read("full_time_spec", &f, "full_time_spec.tv_sec = 4294967296\nfull_time_spec.Ymds.iday = 9\n"),
        MESSAGE_SUCCESS);
    EXPECT_EQ(f.tv_sec, 4294967296LL);
    EXPECT_EQ(f.Ymds.iday, 9);
    // The large value is cleared because it would fail the limits test and hide the result for
    // iMinutesWest.
    f.tv_sec = 0;
    // Both ends of the range are allowed, and the first value beyond the lower end, -1081, is
    // reported.
    for (int west : {-1080, 1080}) {
        f.iMinutesWest = static_cast<std::int16_t>(west);
        EXPECT_EQ(check("full_time_spec", &f, LIM_TEST).first, MESSAGE_SUCCESS) << west;
    }
    f.iMinutesWest = -1081;
    EXPECT_EQ(check("full_time_spec", &f, LIM_TEST).second,
              "full_time_spec.iMinutesWest = -1081  (range -1080 to 1080)\n");

    auto g = defaults<dsp_gain_cal>("dsp_gain_cal");
    for (auto flag : g.idigital_flags) EXPECT_EQ(flag, 1);
    EXPECT_EQ(g.fanalog_curve[100], 0.0f);
    auto agc = defaults<dsp_agc_cal>("dsp_agc_cal");
    EXPECT_EQ(agc.fiagc_goal, 3.0f);
}

} // namespace
