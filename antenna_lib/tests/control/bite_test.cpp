// Built-in test on a private segment of the test: definitions, crafted
// unit packets, levels, field states, buttons and client status packets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ant_bite.h"
#include "../support/ant_sandbox.hpp"

namespace zarn::antenna::test {
namespace {

// Runs the built-in test functions on an anonymous mapping the size of ant_global instead of a
// powered-up segment. A test edits its own def_, hands it over with bite_set_def, writes unit
// packets straight into the segment with packet() and runs the two updates before it reads states.
// antGlobal_c is process-wide, so TearDown sets it back to null; BiteUnmapped below asserts that.
class Bite : public ::testing::Test {
protected:
    void SetUp() override {
        // The mapping comes zero-filled, so counters such as ibite_changes start at 0. MAP_SHARED
        // keeps it common to a forked child, which ChangesArePolledPerProcess needs; a private
        // mapping would hide the child's write.
        void* p =
            ::mmap(nullptr, sizeof(ant_global), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        g_ = static_cast<ant_global*>(p);
        antGlobal_c = g_;
        def_ = std::make_unique<bitex_setup>();
        std::memset(def_.get(), 0, sizeof *def_);
        // Unit 0 status, 1 QBITE, 2 control.
        def_->iunit_cnt = 3;
        // The length counts header and terminator: unit 0 with 13 bytes has data in bytes 2 to 11
        // and 0xFF in byte 12, unit 1 ends at byte 17 and unit 2 at byte 5.
        unit(0, 0, 13, 16, 0);
        unit(1, 0, 18, 17, 1);
        unit(2, 1, 6, 18, 0);
        // A zeroed field would count as enabled, so the fields are switched off here and field()
        // switches on just those a test names.
        for (bitex_field_def& f : def_->fields) f.ldisabled = 1;
    }
    void TearDown() override {
        antGlobal_c = nullptr;
        ::munmap(g_, sizeof(ant_global));
    }

    void unit(int k, int control, int length, int id, int qbite) {
        def_->units[k].lcontrol_unit = static_cast<uint8_t>(control);
        def_->units[k].iunit_length = static_cast<uint8_t>(length);
        def_->units[k].iunit_id = static_cast<uint8_t>(id);
        def_->units[k].lQBite = static_cast<uint8_t>(qbite);
    }
    // Returns a reference so the caller can go on to fill the part of cs that suits the unit. On a
    // status or control unit, bit is a bit number; on a QBITE unit it is the number of bytes the
    // value takes.
    bitex_field_def& field(int i, int u, int byte, int bit) {
        bitex_field_def& f = def_->fields[i];
        f.ldisabled = 0;
        f.iunit = static_cast<uint8_t>(u);
        f.ibyte = static_cast<uint8_t>(byte);
        f.ibit = static_cast<uint8_t>(bit);
        return f;
    }
    // A unit packet as the pedestal sends it: header, 7-bit data, 0xFF.
    void packet(int k, std::initializer_list<std::pair<int, int>> bytes) {
        uint8_t* p = g_->bite_units[k].packet;
        std::memset(p, 0, 128);
        p[0] = def_->units[k].lQBite ? 0xAF : 0xC0;
        p[1] = def_->units[k].iunit_id;
        p[def_->units[k].iunit_length - 1] = 0xFF;
        for (auto [at, value] : bytes) p[at] = static_cast<uint8_t>(value);
    }
    bool value_bit(int i) const { return (g_->bite_value_mask[i / 32] >> (i % 32) & 1u) != 0; }

    ant_global* g_ = nullptr;
    std::unique_ptr<bitex_setup> def_;
};

TEST_F(Bite, RepairPlacesOrDisablesFields) {
    field(0, 0, 11, 9);  // status, last data byte: ibit 9 -> 6
    field(1, 0, 12, 0);  // on the terminator
    field(2, 1, 14, 4);  // QBITE bytes 14..17 reach the terminator
    field(3, 1, 13, 0);  // QBITE count 0 -> 1
    field(4, 1, 2, 7);   // count 7 -> 5
    field(5, 9, 2, 0);   // unit past iunit_cnt
    field(6, 0, 0, 1);   // ibyte 0 -> 2
    field(7, 20, 3, 1);  // unit 20 -> 15, then disabled
    field(9, 0, 200, 1); // ibyte 200 -> 126: past the unit, disabled
    // Ten characters with no null: the repair has to cut the text at index 9.
    std::memcpy(def_->fields[0].cs.sts.low_text, "0123456789", 10);
    std::memcpy(def_->fields[3].cs.Q_Sts.sUnitsText, "abcdefgh", 8);
    def_->fields[3].cs.Q_Sts.iFormatLeft = 12;
    // Unit 3 lies past iunit_cnt, which is 3, and is still expected to be repaired: length 200
    // comes down to 128, and of the two kinds set together the control mark is dropped.
    def_->units[3].iunit_length = 200;
    def_->units[3].lQBite = 1;
    def_->units[3].lcontrol_unit = 1;
    def_->ifield_cnt = 300;
    bite_repair_def(def_.get());
    const bitex_field_def* f = def_->fields;
    EXPECT_EQ(f[0].ldisabled, 0);
    EXPECT_EQ(f[0].ibit, 6);
    EXPECT_EQ(f[0].cs.sts.low_text[9], '\0');
    EXPECT_EQ(f[1].ldisabled, 1);
    EXPECT_EQ(f[2].ldisabled, 1);
    EXPECT_EQ(f[3].ldisabled, 0);
    EXPECT_EQ(f[3].ibit, 1);
    EXPECT_EQ(f[3].cs.Q_Sts.sUnitsText[7], '\0');
    EXPECT_EQ(f[3].cs.Q_Sts.iFormatLeft, 9);
    EXPECT_EQ(f[4].ibit, 5);
    EXPECT_EQ(f[5].ldisabled, 1);
    EXPECT_EQ(f[6].ibyte, 2);
    EXPECT_EQ(f[7].iunit, 15);
    EXPECT_EQ(f[7].ldisabled, 1);
    EXPECT_EQ(f[9].ibyte, 126);
    EXPECT_EQ(f[9].ldisabled, 1);
    EXPECT_EQ(def_->units[3].iunit_length, 128);
    EXPECT_EQ(def_->units[3].lcontrol_unit, 0);
    EXPECT_EQ(def_->ifield_cnt, 7); // 1 + the last enabled field, field 6

    // With no field enabled there is no last one to count from, and the result has to be 0 rather
    // than 1.
    for (bitex_field_def& each : def_->fields) each.ldisabled = 1;
    bite_repair_def(def_.get());
    EXPECT_EQ(def_->ifield_cnt, 0);
}

TEST_F(Bite, ValuesLevelsAndFirstField) {
    // Status fields: 0 active low, 1 active high and critical, 2 critical.
    field(0, 0, 2, 1).cs.sts.flag_state = 1;
    bitex_field_def& f1 = field(1, 0, 3, 6);
    f1.cs.sts.flag_state = 2;
    f1.cs.sts.iFlags = 1;
    bitex_field_def& f2 = field(2, 0, 4, 0);
    f2.cs.sts.flag_state = 2;
    f2.cs.sts.iFlags = 1;
    field(3, 0, 5, 0).cs.sts.flag_state = 3; // never monitored
    // QBITE: bytes 2..4, signed; below-limit fault only.
    bitex_field_def& q = field(4, 1, 2, 3);
    q.cs.Q_Sts.lSigned = 1;
    q.cs.Q_Sts.fCalSlope = 0.5f;
    q.cs.Q_Sts.fCalOffset = 1.0f;
    q.cs.Q_Sts.iFaultMask = 5;
    q.cs.Q_Sts.fFaultThreshold = 0.0f;
    q.cs.Q_Sts.fCriticalThreshold = -1e9f;
    q.cs.Q_Sts.iFormatLeft = 4;
    q.cs.Q_Sts.iFormatRight = 1;
    std::memcpy(q.cs.Q_Sts.sUnitsText, "V", 2);
    def_->ifield_cnt = 5;
    bite_set_def(def_.get());
    EXPECT_EQ(g_->ibite_changes, 1u);

    // Value: top byte 0x7F (-1 signed), then 0x01, 0x02: -1*128*128 + 1*128 + 2.
    packet(0, {{2, 0x02}, {3, 0x40}});
    packet(1, {{2, 0x02}, {3, 0x01}, {4, 0x7F}});
    // -1 takes in the packets of both units, a slot number that of one unit. The values have to be
    // current before bite_fault_update judges them.
    bite_local_update(-1);
    bite_fault_update();
    EXPECT_FLOAT_EQ(g_->fbite_qvalue[4], (-16384 + 128 + 2) * 0.5f + 1.0f);
    EXPECT_TRUE(value_bit(0));
    EXPECT_TRUE(value_bit(1));
    EXPECT_FALSE(value_bit(2));
    int32_t level = -1, first = -1;
    bite_get_flag(&level, &first);
    // Field 4 is in fault as well, but field 1 is critical, so the level is 2 and the first
    // critical field is the one reported.
    EXPECT_EQ(level, 2);
    EXPECT_EQ(first, 1);

    bite_field_state st;
    bite_get_field_state(&st, 4);
    EXPECT_EQ(st.istate, 2); // in fault, not critical
    EXPECT_STREQ(st.stext, "-8126.0 V");
    bite_get_field_state(&st, 3);
    EXPECT_EQ(st.istate, 0);
    bite_get_field_state(&st, 0);
    EXPECT_EQ(st.istate, 3);

    // Field 0 in fault first, then field 2 critical: the critical one counts.
    packet(0, {{2, 0x00}, {3, 0x00}, {4, 0x01}});
    bite_local_update(0);
    bite_fault_update();
    bite_get_flag(&level, &first);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(first, 2);
    // Field 0 alone in fault (the QBITE one is too, but later).
    packet(0, {});
    // With the top byte alone set the value is 1 * 128 * 128 * 0.5 + 1 = 8193, above the limit of
    // 0. That takes field 4 out of fault, which is why the fault word below holds bit 0 alone.
    packet(1, {{4, 0x01}});
    bite_local_update(-1);
    bite_fault_update();
    bite_get_flag(&level, &first);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(first, 0);
    uint32_t v[8], fa[8], cr[8];
    BiteGetMasks(v, fa, cr);
    EXPECT_EQ(fa[0], 0x1u);
    EXPECT_EQ(cr[0], 0u);
}

TEST_F(Bite, ButtonsZarnMaskAndCommands) {
    bitex_field_def& b = field(0, 2, 2, 0);
    b.cs.cnt.lbutton_in_high = 1;
    b.cs.cnt.lzarn_flag = 1;
    b.cs.cnt.button_in_color = 5;
    std::memcpy(b.cs.cnt.in_text, "IN", 3);
    std::memcpy(b.cs.cnt.out_text, "OUT", 4);
    bitex_field_def& c = field(1, 2, 3, 0);
    c.cs.cnt.fcolor_state = 2;
    c.cs.cnt.fcolor_fieldnum = 0;
    c.cs.cnt.fcolor_color = 9;
    field(2, 0, 2, 0).cs.sts.flag_state = 2;
    std::memcpy(def_->fields[2].name_text, "LOW AIR", 8);
    def_->ifield_cnt = 3;
    bite_set_def(def_.get());

    bite_field_state st;
    bite_get_field_state(&st, 1);
    EXPECT_EQ(st.istate, 0); // no override while field 0 is clear
    // The value comes first, the field number second. Field 2 lies on a status unit, so the second
    // call must leave its bit clear.
    __bite_set_button(1, 0);
    __bite_set_button(1, 2); // not a control field: nothing
    EXPECT_TRUE(value_bit(0));
    EXPECT_FALSE(value_bit(2));
    bite_get_field_state(&st, 0);
    EXPECT_EQ(st.lbutton_in, 1);
    EXPECT_EQ(st.lzarn_active, 1);
    EXPECT_EQ(st.icolor, 5);
    EXPECT_STREQ(st.stext, "IN");
    bite_get_field_state(&st, 1);
    EXPECT_EQ(st.istate, 9);
    uint32_t zarn[8];
    // Reading the flags clears them: the press is reported to the first caller and the second gets
    // 0.
    bite_get_zarn_flags(zarn);
    EXPECT_EQ(zarn[0], 1u);
    bite_get_zarn_flags(zarn);
    EXPECT_EQ(zarn[0], 0u);
    EXPECT_EQ(bite_check_keyname("LOW AIR"), 1);
    EXPECT_EQ(bite_check_keyname("HIGH AIR"), 0);

    __bite_send_command('M');
    __bite_send_command('X');
    EXPECT_EQ(g_->lbite_cmd_m, 1);
    EXPECT_EQ(g_->ibite_cmd_word, 1);
    __bite_send_unit_command('D', 16);
    __bite_send_unit_command('D', 18); // a control unit: nothing
    EXPECT_EQ(g_->bite_units[0].lcmd_d, 1);
    EXPECT_EQ(g_->bite_units[2].lcmd_d, 0);
}

TEST_F(Bite, ClientStatusPackets) {
    def_->units[3].iunit_length = 129; // kept as given through the set
    def_->iunit_cnt = 4;
    // Copied by hand because bite_repair_def would cut the length of 129 to 128, and the case for
    // unit 3 needs it whole.
    std::memcpy(&g_->bite_def, def_.get(), sizeof *def_);
    uint8_t bytes[13];
    std::memset(bytes, 0xF1, sizeof bytes);
    struct Case {
        int slot, length;
        uint32_t code;
    };
    // Slots -1 and 4 are outside the four units and slot 2 is a control unit. Length 12 is not the
    // unit's 13, and 129 matches its unit but is more than a packet's 128. The last two cases
    // depend on their order: the first is accepted and leaves a packet waiting, so the same call
    // again is turned away.
    const Case cases[] = {{-1, 13, 0x64000cu}, {4, 13, 0x64000cu}, {2, 6, 0x64000cu}, {0, 12, 0x64000du},
                          {3, 129, 0x64000du}, {0, 13, 1u},        {0, 13, 0x64000eu}};
    for (const Case& c : cases) EXPECT_EQ(bite_send_client_status(c.slot, bytes, c.length), c.code) << c.slot;
    const uint8_t* p = g_->bite_units[0].client_packet;
    EXPECT_EQ(p[0], 0xC0);
    EXPECT_EQ(p[1], 16);
    // 0xF1 with its top bit cleared: data bytes are cut to 7 bits, which keeps 0xFF for the
    // terminator. The 0xC0, 16 and 0xFF are put in by the call, not taken from the caller's bytes.
    EXPECT_EQ(p[5], 0x71);
    EXPECT_EQ(p[12], 0xFF);
    EXPECT_EQ(g_->bite_units[0].lclient_waiting, 1);
}

TEST_F(Bite, ChangesArePolledPerProcess) {
    field(0, 0, 2, 0).cs.sts.flag_state = 1;
    def_->ifield_cnt = 1;
    EXPECT_EQ(lbite_get_def(nullptr, 0), 1); // count 0 was never returned
    EXPECT_EQ(lbite_get_def(nullptr, 0), 0);
    bite_set_def(def_.get());
    // The last count returned is kept per process. The child inherits this one's, which is still
    // 0, and so sees the change made just before the fork.
    const auto child = zarn::test::run_in_child([] {
        auto copy = std::make_unique<bitex_setup>();
        if (lbite_get_def(copy.get(), 0) != 1 || copy->ifield_cnt != 1) ::_exit(3);
        // A second argument of 1 makes the call answer 1 even when nothing has changed.
        if (lbite_get_def(nullptr, 0) != 0 || lbite_get_def(nullptr, 1) != 1) ::_exit(4);
        bitex_field_def one{};
        bite_get_one_def(&one, 0);
        one.ibit = 3;
        // Field 40 becomes the last enabled field, so the count goes from 1 to 41.
        bite_set_one_def(&one, 40);
    });
    EXPECT_EQ(child.status, 0);
    // The child's change reached this process's view of the segment.
    EXPECT_EQ(g_->bite_def.ifield_cnt, 41);
    // This process has not asked since its own bite_set_def, so that change and the child's are
    // answered together by a single 1.
    EXPECT_EQ(lbite_get_def(nullptr, 0), 1);
    EXPECT_EQ(lbite_get_def(nullptr, 0), 0);
}

TEST(BiteUnmapped, DoesNothingBeforeAPowerUp) {
    ASSERT_EQ(antGlobal_c, nullptr);
    bite_local_update(-1);
    bite_fault_update();
    __bite_send_command('M');
    bite_field_state st;
    bite_get_field_state(&st, 3);
    EXPECT_EQ(st.istate, 0);
    int32_t level = 7, first = 7;
    bite_get_flag(&level, &first);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(lbite_get_def(nullptr, 1), 0);
    EXPECT_EQ(bite_send_client_status(0, nullptr, 0), 0x64000cu);
}

using BiteFiles = AntSandboxTest;

TEST_F(BiteFiles, SavedDefinitionLoadsBackRepaired) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    ant_global* g = antGlobal_c;
    auto def = std::make_unique<bitex_setup>();
    std::memset(def.get(), 0, sizeof *def);
    def->iunit_cnt = 1;
    def->units[0].iunit_length = 10;
    def->units[0].iunit_id = 33;
    for (bitex_field_def& f : def->fields) f.ldisabled = 1;
    def->fields[5].ldisabled = 0;
    def->fields[5].ibyte = 4;
    def->fields[5].ibit = 2;
    def->fields[5].cs.sts.flag_state = 2;
    bite_set_def(def.get());
    EXPECT_EQ(g->bite_def.ifield_cnt, 6);
    EXPECT_EQ(bite_save_def(), MESSAGE_SUCCESS);

    // A field put on the terminator in the file is disabled on load.
    std::string text = zarn::test::read_file(zarn::test::env("ZARN_CONFIG") + "bitex.conf");
    ASSERT_NE(text.find("bitex_setup.fields[5].ibyte = 4"), std::string::npos) << text.substr(0, 400);
    // Unit 0 is 10 bytes long, so byte 9 is its terminator.
    text += "bitex_setup.fields[7].ldisabled = 0\nbitex_setup.fields[7].ibyte = 9\n";
    zarn::test::write_file(zarn::test::env("ZARN_CONFIG") + "bitex.conf", text);
    // Emptied so that what is checked below can come from the file alone.
    std::memset(&g->bite_def, 0, sizeof g->bite_def);
    EXPECT_EQ(bite_load_def(), MESSAGE_SUCCESS);
    EXPECT_EQ(g->bite_def.units[0].iunit_id, 33);
    EXPECT_EQ(g->bite_def.fields[5].ibit, 2);
    EXPECT_EQ(g->bite_def.fields[7].ldisabled, 1);
    EXPECT_EQ(g->bite_def.ifield_cnt, 6);
}

} // namespace
} // namespace zarn::antenna::test
