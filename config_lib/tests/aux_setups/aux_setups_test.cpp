// The auxiliary setup families: the BITE display setups, the colour setup,
// the signal processor's parameter records and the menu headers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <memory>
#include <string>

#include "config_lib.h"
#include "../support/config_test_support.hpp"
#include "../support/system_test_support.hpp"

namespace {

using configtest::describe;
using namespace systemtest;
using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

// Cleared first because the defaults do not reach every byte: for a disabled field they stop at
// ldisabled. EXPECT_EQ is used since ASSERT_EQ cannot leave a function that returns a value.
std::unique_ptr<bitex_setup> bitex_defaults() {
    auto s = std::make_unique<bitex_setup>();
    std::memset(s.get(), 0, sizeof *s);
    EXPECT_EQ(bitex_limits("bitex_setup", s.get(), LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    return s;
}

// Field i enabled under unit u.
void enable(bitex_setup& s, int i, int u) {
    // Copies the unit's flags as they are at the time of the call, so a test has to set the flags
    // of the unit first.
    bitex_field_def& f = s.fields[i];
    f.ldisabled = 0;
    f.iunit = static_cast<std::uint8_t>(u);
    f.__lcontrol_unit = s.units[u].lcontrol_unit;
    f.__lQBite = s.units[u].lQBite;
}

TEST(BiteSetup, DefaultsCountsAndDisabledDefinitions) {
    auto s = std::make_unique<bitex_setup>();
    std::memset(s.get(), 0, sizeof *s);
    s->fields[9].ibyte = 77; // defaults stop at ldisabled
    ASSERT_EQ(bitex_limits("bitex_setup", s.get(), LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    EXPECT_EQ(s->iunit_cnt, 1);
    EXPECT_EQ(s->ifield_cnt, 1);
    EXPECT_EQ(s->lDisplayIO, 1);
    EXPECT_EQ(s->units[15].iunit_length, 0);
    EXPECT_EQ(s->fields[255].ldisabled, 1);
    EXPECT_EQ(s->fields[9].ibyte, 77);

    s->iunit_cnt = 0;
    s->ifield_cnt = 0;
    // With both counts at 0 the two counts and lDisplayIO remain, which makes three lines.
    EXPECT_EQ(lines_of(text_of("bitex_setup", s.get(), LIM_TYPEOUT, bitex_limits)).size(), 3u);
    s->iunit_cnt = 20;
    s->ifield_cnt = 300;
    const std::string text = text_of("bitex_setup", s.get(), LIM_TYPEOUT, bitex_limits);
    // The counts 20 and 300 are cut to the array sizes for the output: 3 lines, 16 units of 5
    // lines and 256 disabled fields of one line, 339 in all.
    EXPECT_EQ(lines_of(text).size(), 3u + 16 * 5 + 256);
    EXPECT_NE(text.find("\nbitex_setup.fields[5].ldisabled = 1\nbitex_setup.fields[6].ldisabled = 1\n"),
              std::string::npos);
    // Even the full output gives a disabled field one line, its ldisabled.
    EXPECT_EQ(count_with(text_of("bitex_setup", s.get(), LIM_TYPEOUT_ALL, bitex_limits), "fields[5]."), 1);
    const auto report = check("bitex_setup", s.get(), LIM_TEST, bitex_limits).second;
    // The counts are still reported as stored, 20 and 300, although the output above was cut.
    EXPECT_EQ(lines_of(report)[0], "bitex_setup.iunit_cnt = 20  (range 1 to 16)");
    EXPECT_EQ(lines_of(report)[1], "bitex_setup.ifield_cnt = 300  (range 0 to 256)");

    // Counts too large keep what they count; a unit count of 0 becomes 1,
    // and that unit is repaired (its length default lies outside its range).
    check("bitex_setup", s.get(), LIM_REPAIR, bitex_limits);
    EXPECT_EQ(s->iunit_cnt, 16);
    EXPECT_EQ(s->ifield_cnt, 256);
    s->iunit_cnt = 0;
    const auto repaired = check("bitex_setup", s.get(), LIM_REPAIR, bitex_limits).second;
    EXPECT_EQ(s->iunit_cnt, 1);
    // Repair writes the default without testing it, so an unchanged 0 is reported as a change.
    // Units past the count of 1 are left alone, hence no units[1] in the report.
    EXPECT_NE(repaired.find("bitex_setup.units[0].iunit_length changed from 0 to 0\n"), std::string::npos);
    EXPECT_EQ(repaired.find("units[1]"), std::string::npos);

    s->iunit_cnt = 44;
    // The plain read returns success for a value over the limit, where the strict read of the same
    // line below gives 0x670007.
    EXPECT_EQ(read("bitex_setup", s.get(), "bitex_setup.iunit_cnt = 300\n", LIM_READ, bitex_limits),
              MESSAGE_SUCCESS);
    EXPECT_EQ(s->iunit_cnt, 44);
    s->iunit_cnt = 1;
    EXPECT_EQ(describe(read("bitex_setup", s.get(), "bitex_setup.iunit_cnt = 300\n", LIM_READ_STRICT,
                            bitex_limits)),
              "0x670007 <bitex_setup.iunit_cnt>");
    // Field 2 is disabled, so what follows its ldisabled, such as iunit, is not known to a strict
    // read.
    EXPECT_EQ(bare(read("bitex_setup", s.get(), "bitex_setup.fields[2].iunit = 3\n", LIM_READ_STRICT,
                        bitex_limits)),
              0x670001u);
    // LIM_CHANGE refuses an item that a read would accept.
    EXPECT_EQ(bare(read("bitex_setup", s.get(), "bitex_setup.lDisplayIO = 0\n", LIM_CHANGE, bitex_limits)),
              0x670004u);
    EXPECT_EQ(describe(bitex_limits("bitex_set", s.get(), LIM_TYPEOUT, nullptr)), "0x670003 <bitex_set>");
}

// Three units cover the choice of the union member: no flag gives sts, lcontrol_unit alone gives
// cnt, and lQBite gives Q_Sts even when lcontrol_unit is set too, as on unit 1. The line counts 6,
// 10 and 11 tell the members apart.
TEST(BiteSetup, UnionMemberFollowsTheFlags) {
    auto s = bitex_defaults();
    s->ifield_cnt = 3;
    s->units[1].lQBite = 1;
    s->units[1].lcontrol_unit = 1;
    s->units[2].lcontrol_unit = 1;
    enable(*s, 0, 0);
    enable(*s, 1, 1);
    enable(*s, 2, 2);
    std::string text = text_of("bitex_setup", s.get(), LIM_TYPEOUT_ALL, bitex_limits);
    EXPECT_EQ(count_with(text, "fields[0].cs.sts."), 6);
    EXPECT_EQ(count_with(text, "fields[1].cs.Q_Sts."), 11);
    EXPECT_EQ(count_with(text, "fields[2].cs.cnt."), 10);
    EXPECT_EQ(count_with(text, "fields[1].cs.sts."), 0);

    // A read sets the flags and the member in one batch.
    auto r = bitex_defaults();
    // The Q_Sts line stands before the two lines that enable field 4 and select that member, so
    // the read must not depend on the order of the text. The field count is still 1 here, so a
    // read also reaches fields past the count.
    ASSERT_EQ(read("bitex_setup", r.get(),
                   "bitex_setup.fields[4].cs.Q_Sts.fCalSlope = 0.1\nbitex_setup.fields[4].ldisabled = 0\n"
                   "bitex_setup.fields[4].__lQBite = 1\n",
                   LIM_READ_STRICT, bitex_limits),
              MESSAGE_SUCCESS);
    EXPECT_EQ(r->fields[4].cs.Q_Sts.fCalSlope, 0.1f);
    // Output does follow the count, so it has to be 5 for index 4 to appear.
    r->ifield_cnt = 5;
    // The float nearest to 0.1, printed with ten significant digits.
    EXPECT_NE(text_of("bitex_setup", r.get(), LIM_TYPEOUT, bitex_limits)
                  .find("\nbitex_setup.fields[4].cs.Q_Sts.fCalSlope = 0.1000000015\n"),
              std::string::npos);
    // The field now carries lQBite, which leaves the cnt member out of reach.
    EXPECT_EQ(bare(read("bitex_setup", r.get(), "bitex_setup.fields[4].cs.cnt.lzarn_flag = 1\n",
                        LIM_READ_STRICT, bitex_limits)),
              0x670001u);
}

TEST(BiteSetup, WidgetLayoutSkipsEmptyEntries) {
    auto w = std::make_unique<bitexWgt_setup>();
    std::memset(w.get(), 0, sizeof *w);
    ASSERT_EQ(bitex_limits("bitexWgt_setup", w.get(), LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    EXPECT_EQ(w->panels[49].iNewPanelHeight, 250u);
    w->statCont[3].iX = 5;
    // The one entry with a nonzero value gives its 3 lines, and each of the 50 panels not
    // allocated gives one.
    EXPECT_EQ(lines_of(text_of("bitexWgt_setup", w.get(), LIM_TYPEOUT, bitex_limits)).size(), 3u + 50);
    // Nothing is skipped here: 256 entries of 3 lines and 50 panels of 11 lines make 1318.
    EXPECT_EQ(lines_of(text_of("bitexWgt_setup", w.get(), LIM_TYPEOUT_ALL, bitex_limits)).size(),
              256u * 3 + 50 * 11);
    w->panels[2].lAlloced = 1;
    EXPECT_EQ(count_with(text_of("bitexWgt_setup", w.get(), LIM_TYPEOUT, bitex_limits), "panels[2]."), 11);
}

// The save and load functions take no path, so the tests look for the files under box_ of this
// fixture.
class BiteFiles : public zarn::test::SandboxTest {};

TEST_F(BiteFiles, SaveCopiesTheUnitsFlagsAndLoadsBack) {
    auto s = bitex_defaults();
    s->iunit_cnt = 2;
    s->ifield_cnt = 3;
    s->units[1].lQBite = 1;
    s->units[1].iunit_length = 12;
    std::strcpy(s->units[1].sName, "TX");
    enable(*s, 0, 1);
    s->fields[0].__lQBite = 0; // disagrees with its unit
    enable(*s, 1, 0);
    s->fields[1].iunit = 200; // names no unit: keeps its own flags
    s->fields[1].__lcontrol_unit = 1;
    std::strcpy(s->sVersion, "x");
    // A full copy, compared byte by byte after the save, shows that the correction of the flags is
    // made in the file and not in the caller's record.
    const auto before = *s;
    ASSERT_EQ(bitex_save_conf(s.get()), MESSAGE_SUCCESS);
    EXPECT_EQ(std::memcmp(&before, s.get(), sizeof before), 0);
    const std::string text = read_file(box_.path("bitex.conf"));
    // rfind() with position 0 can match at the start alone, so this tests how the file begins.
    EXPECT_EQ(
        text.rfind("bitex_setup.iunit_cnt = 2\nbitex_setup.ifield_cnt = 3\nbitex_setup.lDisplayIO = 1\n", 0),
        0u);
    // Unit 1 has lQBite set, so the file gets 1 although the field holds 0; the Q_Sts lines that
    // follow show that the member is chosen by the corrected flag.
    EXPECT_NE(text.find("bitex_setup.fields[0].__lQBite = 1\n"), std::string::npos);
    EXPECT_EQ(count_with(text, "fields[0].cs.Q_Sts."), 11);
    EXPECT_NE(text.find("bitex_setup.fields[1].__lcontrol_unit = 1\n"), std::string::npos);
    EXPECT_EQ(text.find("sVersion"), std::string::npos);

    auto back = std::make_unique<bitex_setup>();
    ASSERT_EQ(bitex_load_conf(back.get()), MESSAGE_SUCCESS);
    EXPECT_STREQ(back->units[1].sName, "TX");
    EXPECT_EQ(back->fields[0].__lQBite, 1);
    // The unit number 200 comes back unchanged, so neither the save nor the load forces it into
    // the range of the units.
    EXPECT_EQ(back->fields[1].iunit, 200);
    EXPECT_EQ(back->fields[2].ldisabled, 1);

    auto w = std::make_unique<bitexWgt_setup>();
    std::memset(w.get(), 0, sizeof *w);
    w->panels[0].lAlloced = 1;
    std::strcpy(w->panels[0].sNewPanelTitle, "Transmitter");
    ASSERT_EQ(bitexWgt_save_conf(w.get()), MESSAGE_SUCCESS);
    auto wback = std::make_unique<bitexWgt_setup>();
    ASSERT_EQ(bitexWgt_load_conf(wback.get()), MESSAGE_SUCCESS);
    EXPECT_STREQ(wback->panels[0].sNewPanelTitle, "Transmitter");
    EXPECT_EQ(std::string(wback->sVersion), "");
}

TEST(ColorSetup, SkipsBlackColoursAndUnnamedEntries) {
    auto c = std::make_unique<color_setup>();
    std::memset(c.get(), 0, sizeof *c);
    ASSERT_EQ(color_limits("color_setup", c.get(), LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
    EXPECT_STREQ(c->sVersion, "10.1");
    EXPECT_EQ(c->dtype[21].scales[31].inum_levels, 10);
    const std::string text = text_of("color_setup", c.get(), LIM_TYPEOUT, color_limits);
    EXPECT_EQ(lines_of(text).size(), 774u);
    EXPECT_EQ(lines_of(text_of("color_setup", c.get(), LIM_TYPEOUT_ALL, color_limits)).size(), 15094u);
    EXPECT_NE(text.find("\ncolor_setup.dtype[5].scales[3].sname = \"\"\n"), std::string::npos);

    c->dtype[5].scales[3].inum_levels = 40;
    // Forty levels exceed the range 2 to 16, yet the test passes while the scale has no name. Once
    // it is called "dBZ" the same value is reported.
    EXPECT_EQ(check("color_setup", c.get(), LIM_TEST, color_limits).first, MESSAGE_SUCCESS);
    std::strcpy(c->dtype[5].scales[3].sname, "dBZ");
    EXPECT_EQ(check("color_setup", c.get(), LIM_TEST, color_limits).second,
              "color_setup.dtype[5].scales[3].inum_levels = 40  (range 2 to 16)\n");
    check("color_setup", c.get(), LIM_REPAIR, color_limits);
    EXPECT_EQ(c->dtype[5].scales[3].inum_levels, 10);

    c->colormap.special.RangeRings.iblue = 9;
    std::strcpy(c->colormap.set[2].sname, "rain");
    const std::string more = text_of("color_setup", c.get(), LIM_TYPEOUT, color_limits);
    // One nonzero component is enough to bring out the three lines of the colour.
    EXPECT_EQ(count_with(more, ".special.RangeRings."), 3);
    EXPECT_EQ(count_with(more, ".set[2].colors["), 16); // the pairs' flags; black colours stay out
    // The text's order of the special colours, not the fields'.
    c->colormap.special.drop_shadow.ired = 1;
    c->colormap.special.underlay1.ired = 1;
    const std::string order = text_of("color_setup", c.get(), LIM_TYPEOUT, color_limits);
    EXPECT_LT(order.find("special.underlay1.ired"), order.find("special.drop_shadow.ired"));
}

class ColorFiles : public zarn::test::SandboxTest {};

// A file with a single line must give the defaults plus that line, which is checked over the whole
// structure; the expected record is cleared first so that unset bytes agree as well.
TEST_F(ColorFiles, OneLineFileAndVersionedSave) {
    write_file(box_.path("setup_color2.conf"), "color_setup.colormap.special.RangeRings.ired = 255\n");
    auto c = std::make_unique<color_setup>();
    ASSERT_EQ(color_load(c.get()), MESSAGE_SUCCESS);
    auto d = std::make_unique<color_setup>();
    std::memset(d.get(), 0, sizeof *d);
    color_limits("color_setup", d.get(), LIM_SET_DEFAULT, nullptr);
    d->colormap.special.RangeRings.ired = 255;
    EXPECT_EQ(std::memcmp(c.get(), d.get(), sizeof *c), 0);

    std::strcpy(c->sVersion, "7");
    ASSERT_EQ(color_save(c.get()), MESSAGE_SUCCESS);
    EXPECT_STREQ(c->sVersion, "7");
    EXPECT_EQ(read_lines(box_.path("setup_color2.conf"))[0], "color_setup.sVersion = \"10.1\"");
    // The 774 lines of a default setup, and three more for RangeRings, which is no longer black.
    EXPECT_EQ(read_lines(box_.path("setup_color2.conf")).size(), 774u + 3);
}

TEST(DspParams, DefaultsTextAndLimits) {
    auto o = defaults<opprm>("opprm", dsp_limits);
    EXPECT_EQ(o.isamp, 25);
    EXPECT_EQ(o.iccr_thr, -400);
    EXPECT_EQ(o.vel_tcf, 0xC0C0);
    EXPECT_EQ(o.iMeltHgtMeters, 2000);
    EXPECT_EQ(o.iCltSigPacks[1], 0);
    const auto lines = lines_of(text_of("opprm", &o, LIM_TYPEOUT, dsp_limits));
    ASSERT_EQ(lines.size(), 29u);
    // Decimal output of a mask; 43690 is 0xAAAA.
    EXPECT_EQ(lines[10], "opprm.dbt_tcf = 43690");
    EXPECT_EQ(lines[27], "opprm.iCltSigPacks[1] = 0");

    auto f = defaults<dspSpecFilt>("dspSpecFilt", dsp_limits);
    // The largest 32-bit unsigned value, which would come out as -1 if it were handled as signed.
    f.iWinType = 4294967295u;
    const std::string ftext = text_of("dspSpecFilt", &f, LIM_TYPEOUT, dsp_limits);
    EXPECT_NE(ftext.find("dspSpecFilt.fClutWidthMS = 0.3000000119\n"), std::string::npos);
    EXPECT_NE(ftext.find("dspSpecFilt.iWinType = 4294967295\n"), std::string::npos);
    // The strict read refuses 4 and leaves the field at 0, while the plain read below stores the
    // 4; finding it is then left to LIM_TEST.
    EXPECT_EQ(bare(read("dspSpecFilt", &f, "dspSpecFilt.iType = 4\n", LIM_READ_STRICT, dsp_limits)),
              0x670007u);
    EXPECT_EQ(f.iType, 0);
    EXPECT_EQ(read("dspSpecFilt", &f, "dspSpecFilt.iType = 4\n", LIM_READ, dsp_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(f.iType, 4);

    o.isamp = 0;
    EXPECT_EQ(check("opprm", &o, LIM_TEST, dsp_limits).second, "opprm.isamp = 0  (range 1 to 1024)\n");
    EXPECT_EQ(bare(dsp_limits("opprm", &o, LIM_TEST, nullptr)), 0x670007u); // no report, the same code
    check("opprm", &o, LIM_REPAIR, dsp_limits);
    EXPECT_EQ(o.isamp, 25);
    // The fraction is dropped and not rounded, so 30.9 gives 30.
    EXPECT_EQ(read("opprm", &o, "opprm.isamp = 30.9\n", LIM_READ, dsp_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(o.isamp, 30);
    EXPECT_EQ(bare(read("opprm", &o, "opprm.isamp = 31\n", LIM_CHANGE, dsp_limits)), 0x670004u);
    EXPECT_EQ(o.isamp, 30);
    // Structure names are compared with their case.
    EXPECT_EQ(describe(dsp_limits("OPPRM", &o, LIM_SET_DEFAULT, nullptr)), "0x670003 <OPPRM>");

    auto b = defaults<dspBatchSetup>("dspBatchSetup", dsp_limits);
    EXPECT_EQ(b.fMaxUnfoldKM, 600.0f);
    b.lAvailable = 5;
    check("dspBatchSetup", &b, LIM_REPAIR, dsp_limits);
    EXPECT_EQ(b.lAvailable, 1u);

    // A direct call of the kernel with LIM_ZERO clears each item's first byte.
    dspPhysTargSim t{};
    t.iStartKM10 = 0x1234;
    t.iFlags = 7;
    EXPECT_EQ(dsp_limits_kernel("dspPhysTargSim", &t, LIM_ZERO, "x", nullptr), MESSAGE_SUCCESS);
    // On a little-endian machine the first byte of 0x1234 is 0x34, so 0x1200 is left.
    EXPECT_EQ(t.iStartKM10, 0x1200);
    EXPECT_EQ(t.iFlags, 0);
    // The kernel answers an operation number it does not know with success and leaves the record
    // as it is.
    EXPECT_EQ(dsp_limits_kernel("dspPhysTargSim", &t, 40, "x", nullptr), MESSAGE_SUCCESS);
    EXPECT_EQ(t.iStartKM10, 0x1200);
}

class MenuHeaders : public zarn::test::SandboxTest {
protected:
    // Cleared without a call for defaults: an iPType of 0 marks a send as empty, and the zeroed
    // padding lets whole lists be compared.
    std::unique_ptr<pom_save_sends_list> cleared() {
        auto l = std::make_unique<pom_save_sends_list>();
        std::memset(l.get(), 0, sizeof *l);
        return l;
    }
    std::string menu_file(const std::string& menu) { return box_.path(menu + ".pom_headers"); }
};

TEST_F(MenuHeaders, SavesTheSendsInUseAndLoadsThemBack) {
    auto l = cleared();
    ASSERT_EQ(menu_save_pom_headers("empty", l.get()), MESSAGE_SUCCESS);
    // With no send in use the save still succeeds and leaves an empty file.
    EXPECT_EQ(read_file(menu_file("empty")), "");

    l->Sends[5].iPType = 3;
    std::strcpy(l->Sends[5].sPName, "PPI");
    // The top bit is set, so the value is written as 2147483649 and has to be read back as
    // unsigned.
    l->Sends[5].Device[7].iOutputMask[2] = 0x80000001u;
    l->Sends[9].iPType = 0; // empty, though named
    std::strcpy(l->Sends[9].sPName, "RHI");
    ASSERT_EQ(menu_save_pom_headers("radar", l.get()), MESSAGE_SUCCESS);
    const auto lines = read_lines(menu_file("radar"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "pom_save_sends_list.Sends[5].iPType = 3");
    EXPECT_EQ(lines[4], "pom_save_sends_list.Sends[5].Device[7].iOutputMask[2] = 2147483649");
    auto back = cleared();
    // A leftover in the target, which the load has to clear since the file says nothing of send 9.
    back->Sends[9].iPType = 4;
    ASSERT_EQ(menu_load_pom_headers("radar", back.get()), MESSAGE_SUCCESS);
    // The name of an empty send is not saved, so it is taken out of the expected list before the
    // comparison.
    std::memset(l->Sends[9].sPName, 0, sizeof l->Sends[9].sPName);
    EXPECT_EQ(std::memcmp(back.get(), l.get(), sizeof *l), 0);
}

TEST_F(MenuHeaders, OlderFlatOutputsAndNames) {
    // iOutput[5] = 8 and the current mask = 3 both aim at the first mask word of device 5. The
    // older name wins with 8 although its line comes first, so the order of the items decides and
    // not the order of the text.
    write_file(menu_file("old"), "pom_save_sends_list.Sends[0].iOutput[5] = 8\n"
                                 "pom_save_sends_list.Sends[0].Device[5].iOutputMask[0] = 3\n"
                                 "pom_save_sends_list.Sends[1].iHeadFlags[0] = 1\n");
    auto l = cleared();
    ASSERT_EQ(menu_load_pom_headers("old", l.get()), MESSAGE_SUCCESS);
    EXPECT_EQ(l->Sends[0].Device[5].iOutputMask[0], 8u); // read after the devices
    // The older iHeadFlags[0] covers a block of 24 devices, so devices 0 to 23 get the 1 and
    // device 24 stays 0.
    for (int d = 0; d < 24; ++d) EXPECT_EQ(l->Sends[1].Device[d].iHeadFlags, 1) << d;
    EXPECT_EQ(l->Sends[1].Device[24].iHeadFlags, 0);

    // Ten characters over the 60 that the file name keeps.
    const std::string name(70, 'm');
    l = cleared();
    l->Sends[0].iPType = 1;
    ASSERT_EQ(menu_save_pom_headers(name.c_str(), l.get()), MESSAGE_SUCCESS);
    EXPECT_TRUE(zarn::test::exists(menu_file(std::string(60, 'm'))));
    // A menu name that leads out of the directory is refused.
    EXPECT_NE(menu_load_pom_headers("../x", l.get()), MESSAGE_SUCCESS);

    // Placed last because the saves and loads above need ZARN_MENU; without it the load fails with
    // a code that names the variable.
    zarn::test::EnvScope unset;
    unset.unset("ZARN_MENU");
    EXPECT_EQ(describe(menu_load_pom_headers("radar", l.get())), "0x6b004b <ZARN_MENU>");
}

} // namespace
