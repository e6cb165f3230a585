// The reader commands against the simulated processor behind the SCSI
// device: the words they send, the GPARM handshake by type and version,
// the read-back decoders, the terminal stream and the byte-order check.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_params.h"
#include "dsp_readers.h"
#include "dsp_seams.hpp"
#include "../support/dsp_test_support.hpp"
#include "sim/sim_device.hpp"
#include "sim/sim_responder.hpp"

namespace {

using zarn::dsp::sim::Device;
using zarn::dsp::sim::Processor;
using zarn::dsp::test::bare;
using zarn::dsp::test::text_of;
using Words = std::vector<uint16_t>;

// Fixture that swaps the library's device operations for those of the simulator and puts the
// earlier ones back at the end. A test loads blocks or GPARM words into proc_, gets a handle from
// open(), calls a reader, and then compares both the decoded result and the words returned by
// sent(). dev_ carries the traffic between the two sides, and its model keeps the written words
// and the queued replies.
class ReaderTest : public zarn::dsp::test::DspTest {
protected:
    void SetUp() override {
        DspTest::SetUp();
        before_ = zarn::dsp::set_device_ops(Device::ops());
    }
    void TearDown() override {
        // The base teardown runs while the simulated operations are still installed; the saved
        // ones go back last.
        DspTest::TearDown();
        zarn::dsp::set_device_ops(before_);
    }
    // An authorised SCSI processor of the type; the words of the
    // authorisation are forgotten.
    dsp_info* open(int type, bool check_order = false) {
        // Indexed by type - 5, so type 5 gives the first name and type 9 the last; a type outside
        // 5 to 9 would read past the table. The strings are padded to 16 characters and the vendor
        // to 8, the widths of these fields in a SCSI INQUIRY reply.
        const char* product[] = {"QSM6            ", "QSM6-2          ", "QSM7            ",
                                 "QSM8            ", "QSM9            "};
        dev_.set_identity("ZARNSIM ", product[type - 5]);
        zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 2", "sdevice = \"/dev/sg-dsp\"",
                                      "itype = " + std::to_string(type),
                                      std::string("lCheckByteOrder = ") + (check_order ? "1" : "0")});
        message_code status = 0;
        dsp_info* info = DspOpenForIo(&status);
        EXPECT_NE(info, nullptr) << text_of(status);
        // Marks the end of what opening wrote. The check above does not stop the function, so a
        // caller has to test the returned pointer itself.
        base_ = dev_.model().written().size();
        return info;
    }
    // Returns the words written since the last open(), not since the last call of sent(); within
    // one test the result therefore grows with each command sent.
    Words sent() {
        const Words all = dev_.model().written();
        return Words(all.begin() + static_cast<long>(base_), all.end());
    }
    Device dev_{Device::Kind::Scsi, "/dev/sg-dsp"};
    // Built from the model inside dev_, so dev_ has to stay declared above it: members are
    // constructed in declaration order.
    Processor proc_{dev_.model()};
    std::size_t base_ = 0;
    zarn::dsp::DeviceOps before_{};
};

// The third argument shows up in the command word: 0 sends 0x0009 and 2 sends 0x0029, which is the
// same word with bit 0x20 added. The reply lands in gparm_c in either case, and a separate
// destination gets a copy.
TEST_F(ReaderTest, GparmWordsAndCopies) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    proc_.set_gparm_word(5, 0x1234);
    ASSERT_EQ(dspr_gparm(info, &gparm_c, 0), 1u); // no copy onto itself
    EXPECT_EQ(gparm_c.word[5], 0x1234);
    gparm copy{};
    ASSERT_EQ(dspr_gparm(info, &copy, 2), 1u);
    EXPECT_EQ(copy.word[5], 0x1234);
    // A null destination is accepted, and the command still goes out, hence the second 0x0029 in
    // the list below.
    ASSERT_EQ(dspr_gparm(info, nullptr, 2), 1u);
    EXPECT_EQ(sent(), (Words{0x0009, 0x0029, 0x0029}));
}

// One row of the handshake table: the processor type, the major version it reports, and whether
// the library is expected to send the challenge. For types 5 and 6 the rows sit on both sides of
// the change, with 25 unchallenged and 26 challenged; types 7 to 9 are challenged at the versions
// listed.
struct HandshakeCase {
    int type;
    int major;
    bool challenged;
};

TEST_F(ReaderTest, GparmValidationByTypeAndVersion) {
    const HandshakeCase cases[] = {{5, 25, false}, {6, 25, false}, {5, 26, true}, {6, 30, true},
                                   {7, 10, true},  {8, 20, true},  {9, 25, true}};
    for (const auto& c : cases) {
        // Packs type and version into one number for the failure message: type 5 with version 25
        // shows as 525.
        SCOPED_TRACE(c.type * 100 + c.major);
        dsp_info* info = open(c.type);
        ASSERT_NE(info, nullptr);
        // proc_ outlives the loop pass, so the version is set again for each row. It is set before
        // the read below because the validation decides from the version in that reply.
        proc_.set_version(c.major, 0);
        EXPECT_EQ(lgparm_valid_c, 0); // cleared by the authorisation
        ASSERT_EQ(dspr_pram_internal(info), 1u);
        EXPECT_EQ(lgparm_valid_c, 1);
        const Words s = sent();
        if (c.challenged) {
            // The eleven words are the GPARM request, 0x0FFF, four words left unchecked here, the
            // four words 1, 0, 0, 0, and a second GPARM request: 1 + 1 + 4 + 4 + 1.
            ASSERT_EQ(s.size(), 11u);
            EXPECT_EQ(s[0], 0x0029);
            EXPECT_EQ(s[1], 0x0FFF);
            EXPECT_EQ(Words(s.begin() + 6, s.begin() + 10), (Words{1, 0, 0, 0}));
            EXPECT_EQ(s[10], 0x0029);
            EXPECT_TRUE(proc_.challenge_answered());
        } else {
            EXPECT_EQ(s, Words{0x0029});
        }
        ASSERT_EQ(dspr_pram_internal(info), 1u); // valid: nothing sent
        // sent() still counts from open(), so an unchanged size means the second call added no
        // word.
        EXPECT_EQ(sent().size(), s.size());
        DspClose(info);
    }
}

TEST_F(ReaderTest, ExtendedParametersByType) {
    // Fills the 52 words of block 13 with values that tell the decoding rules apart: scales,
    // signs, word order and ignored bits. The same block serves the three types, so differences in
    // the results come from the type alone.
    Words w(52, 0);
    const char* id = "QSM9-HOST-ABCDEF";
    // Two characters go into a word, the first in the low byte, and 0x8080 sets the top bit of
    // both. 'Q' and 'S' become 0xD3D1, yet the plain text is expected back, so the decoder has to
    // drop those bits. The 16 characters fill the field and leave no room for a terminator.
    for (int i = 0; i < 8; ++i) w[i] = static_cast<uint16_t>(id[2 * i] | (id[2 * i + 1] << 8) | 0x8080);
    w[8] = 12, w[9] = 345;                       // A 12.345
    w[26] = 2500;                                // C 2.5
    w[12] = 250, w[13] = 0x5E80, w[14] = 0x6553; // 1700000384 s, 250 ms
    w[28] = static_cast<uint16_t>(-150);         // E -1.5
    // The wanted numbers are in the low bytes; 0x12 and 0x34 above them must not leak into the
    // results.
    w[15] = 0x1207, w[16] = 0x3409;              // F 7, G 9
    w[18] = 1, w[19] = 2;                        // I 131073
    // Signed and split values: -1 / 100 gives T -0.01, 250 / 100 gives Q 2.5, 3 + 500 / 1000 gives
    // R 3.5 and 750 / 1000 gives S 0.75.
    w[35] = static_cast<uint16_t>(-1), w[38] = 250, w[39] = 3, w[40] = 500, w[41] = 750;
    // X is -2000 / 100 = -20, Y is 1500 / 1000 = 1.5, Z1 is 100 / 100 = 1, Z3 is 32 / 16 = 2 and
    // Z4 is 250 / 100 = 2.5.
    w[42] = 0xBEEF, w[43] = static_cast<uint16_t>(-2000), w[44] = 1500, w[45] = 100, w[47] = 32, w[48] = 250;
    // Z5 joins two words with the low one first: 1 * 65536 + 7 = 65543.
    w[49] = 7, w[50] = 1, w[51] = 99;
    proc_.set_block(13, w);
    for (int type : {7, 8, 9}) {
        SCOPED_TRACE(type);
        dsp_info* info = open(type);
        ASSERT_NE(info, nullptr);
        dsp_ex_parm p{};
        const message_code rc = dspr_exParm(info, &p);
        // Type 7 is refused before a word is sent. The structure started as zeros, so the NaN in
        // fE shows that the markers are written even on this path.
        if (type == 7) {
            EXPECT_EQ(rc, 0x65000eu);
            EXPECT_TRUE(sent().empty());
            EXPECT_TRUE(std::isnan(p.fE));
            DspClose(info);
            continue;
        }
        ASSERT_EQ(rc, 1u);
        // The block number goes in the high byte of the command and the number of words wanted
        // follows as a second word.
        EXPECT_EQ(sent(), (Words{13 * 256 + 0x16, 52}));
        EXPECT_STREQ(p.sIdentity, id);
        EXPECT_FLOAT_EQ(p.fA, 12.345f);
        EXPECT_FLOAT_EQ(p.fC, 2.5f);
        EXPECT_FLOAT_EQ(p.fE, -1.5f);
        EXPECT_EQ(p.iF, 7);
        EXPECT_EQ(p.iG, 9);
        EXPECT_EQ(p.iI, 131073u);
        EXPECT_EQ(p.iW, 0xBEEFu);
        EXPECT_FLOAT_EQ(p.fX, -20.0f);
        EXPECT_FLOAT_EQ(p.fY, 1.5f);
        EXPECT_FLOAT_EQ(p.fZ3, 2.0f);
        EXPECT_FLOAT_EQ(p.fZ4, 2.5f);
        EXPECT_EQ(p.iZ5, 65543u);
        EXPECT_EQ(p.iZ6, 99);
        // The low word comes first, so words 13 and 14 make 0x65535E80, or 1699962496 seconds,
        // which is 11:48:16 UTC on the expected day.
        EXPECT_EQ(p.Time.iyear, 2023);
        EXPECT_EQ(p.Time.imon, 11);
        EXPECT_EQ(p.Time.iday, 14);
        // The milliseconds are compared through the low ten bits; what the higher bits hold is not
        // tested.
        EXPECT_EQ(p.Time.imills & 0x3FF, 250);
        // Type 8 reads the same words but must not decode these fields: four come back as NaN and
        // four as zero, although the block holds nonzero values for several of them.
        if (type == 8) {
            EXPECT_TRUE(std::isnan(p.fQ) && std::isnan(p.fT) && std::isnan(p.fU) && std::isnan(p.fV));
            EXPECT_EQ(p.fR, 0.0f);
            EXPECT_EQ(p.fS, 0.0f);
            EXPECT_EQ(p.fZ1, 0.0f);
            EXPECT_EQ(p.fZ2, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(p.fQ, 2.5f);
            EXPECT_FLOAT_EQ(p.fR, 3.5f);
            EXPECT_FLOAT_EQ(p.fS, 0.75f);
            EXPECT_FLOAT_EQ(p.fT, -0.01f);
            EXPECT_FLOAT_EQ(p.fZ1, 1.0f);
        }
        DspClose(info);
    }
}

TEST_F(ReaderTest, ClassifierLayoutAndNames) {
    // A layout entry takes two words, and the first has the class type in its low byte and the
    // first bit in its high byte: 0x0437 gives type 0x37 and bit 4. The second entry therefore
    // starts at 0x0838.
    proc_.set_block(16, {0x0437, 0x0000, 0x0838, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0});
    proc_.set_block(17, {'H' | ('a' << 8), 'i' | ('l' << 8), 'X' | ('X' << 8)});
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    dsp_data_mask mask{};
    enum_convert layout[6];
    char names[8] = "-------";
    // With an empty mask the call succeeds without I/O, but it still marks the layout with 255.
    ASSERT_EQ(dspr_Classifiers(info, &mask, 5, layout, names), 1u); // no classification type asked
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(layout[0].class_type, 255);
    DspMaskSet(&mask, 56);
    ASSERT_EQ(dspr_Classifiers(info, &mask, 5, layout, names), 1u);
    EXPECT_EQ(sent(), (Words{16 * 256 + 0x16, 12, 17 * 256 + 0x16, 2}));
    EXPECT_EQ(layout[0].class_type, 0x37);
    EXPECT_EQ(layout[0].first_bit, 0x04);
    EXPECT_EQ(layout[1].class_type, 0x38);
    // The names command asked for two words, so four characters arrive and the third word, "XX",
    // is not used. The dashes that remain show that no terminator is added.
    EXPECT_EQ(std::string(names, 7), "Hail---");
}

TEST_F(ReaderTest, TransmitterChannelsAndAdcLevels) {
    // Channel 1 is the second group of six words. Its results are 2.8 + 0.05 = 2.85 from 28 and
    // 5000, -3 + 0.25 = -2.75 from -3 and 250, and 1234 / 100 = 12.34.
    proc_.set_block(18, {0, 0, 0, 0, 0, 0, 0x002E, 28, 5000, static_cast<uint16_t>(-3), 250, 1234});
    proc_.set_block(14, {1000, static_cast<uint16_t>(-500), 3, 4, 5, 6});
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    int mode, f1, f2, f3;
    float a, b, c;
    ASSERT_EQ(dspr_txchannels(info, 1, &mode, &f1, &f2, &f3, &a, &b, &c), 1u);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 0);
    EXPECT_EQ(f3, 1);
    EXPECT_FLOAT_EQ(a, 2.85f);
    EXPECT_FLOAT_EQ(b, -2.75f);
    EXPECT_FLOAT_EQ(c, 12.34f);

    dev_.set_reply_status(1, 0); // a failed read keeps the markers
    EXPECT_EQ(dspr_txchannels(info, 0, &mode, &f1, &f2, &f3, &a, &b, &c), 0x650021u);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(f3, -1);
    EXPECT_EQ(a, -500.0f);
    EXPECT_EQ(c, -500.0f);
    dev_.set_reply_status(0, 0);
    // Without this drain the ADC read below would take the leftover words as its own reply.
    dev_.model().read(dev_.model().queued()); // the block the failed command asked for

    float values[10];
    for (float& v : values) v = 99;
    // Ten values are asked for but the block has six. Those six are divided by 1000, so 6 becomes
    // 0.006, and the entries after them keep their 99.
    ASSERT_EQ(dspr_getADC(info, values, 10), 1u);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], -0.5f);
    EXPECT_FLOAT_EQ(values[5], 0.006f);
    EXPECT_EQ(values[6], 99.0f);
    values[0] = 99;
    ASSERT_EQ(dspr_getADC(info, values, 0), 1u);
    EXPECT_EQ(values[0], 99.0f);
}

TEST_F(ReaderTest, FilterSpecsDecodedByTheBaseLibrary) {
    Words w(42);
    // Distinct values, 1, 8, 15 and so on, so a filter decoded from the wrong offset does not
    // match.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint16_t>(i * 7 + 1);
    proc_.set_block(15, w);
    dsp_info* info = open(8);
    ASSERT_NE(info, nullptr);
    dspSpecFilt filters[8];
    // A nonzero fill, so the zeros expected in entry 0 must have been written by the call.
    std::memset(filters, 0x55, sizeof filters);
    ASSERT_EQ(dspr_filterSpecs(info, filters), 1u);
    EXPECT_EQ(filters[0].iType, 0);
    EXPECT_EQ(filters[0].fClutWidthMS, 0.0f);
    for (int k = 0; k < 7; ++k) {
        dspSpecFilt want;
        // Six words per filter, 7 * 6 = 42 in total, and filter k lands in entry k + 1 because
        // entry 0 is the blank one.
        dspDecodeSpecFilt(&want, &w[static_cast<std::size_t>(6 * k)]);
        EXPECT_EQ(std::memcmp(&filters[k + 1], &want, sizeof want), 0) << k;
    }
}

TEST_F(ReaderTest, FeaturesMissingBeforeQsm8) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    dspSpecFilt filters[8];
    enum_convert layout[6];
    dsp_data_mask mask{};
    DspMaskSet(&mask, 55);
    EXPECT_EQ(dspr_filterSpecs(info, filters), 0x65000eu);
    EXPECT_EQ(dspr_Classifiers(info, &mask, 4, layout, nullptr), 0x65000eu);
    // Even a refused call marks the layout, down to its last entry.
    EXPECT_EQ(layout[5].class_type, 255);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ReaderTest, FormatsViewsAndPrfFromGparm) {
    proc_.set_version(23, 2);
    proc_.set_gparm_word(9, (1 << 9) | (1 << 14));
    proc_.set_gparm_word(17, 0x5);
    proc_.set_gparm_word(54, (1 << 5) | (1 << 9));
    proc_.set_gparm_word(58, 1 << 7);
    proc_.set_gparm_word(25, 0x7);
    proc_.set_gparm_word(27, 6000);
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    uint32_t formats = 0, modes = 0;
    ASSERT_EQ(dspr_formats(info, &formats, &modes), 1u);
    EXPECT_EQ(formats, 1u | 2 | 4);
    EXPECT_EQ(modes, 1u | 2 | 8 | 0x20 | 0x40 | 0x2000);
    int bins = 0;
    ASSERT_EQ(dspr_viewspecs(info, &bins), 1u);
    EXPECT_EQ(bins, 1023);
    float prf = 0;
    int pw = -1;
    ASSERT_EQ(dspr_prf(info, &prf, &pw), 1u);
    EXPECT_EQ(pw, 3);
    // The expected rate comes from the library's own conversion, so this checks that word 27
    // reaches it, not the conversion itself.
    EXPECT_FLOAT_EQ(prf, fDspPrfFromPrtIn(info, 6000));
    // Clearing the flag forces a fresh GPARM read; otherwise the cached block would still report
    // version 23.2. With the other words unchanged, 23.1 gives 255 bins instead of 1023.
    lgparm_valid_c = 0;
    proc_.set_version(23, 1);
    ASSERT_EQ(dspr_viewspecs(info, &bins), 1u);
    EXPECT_EQ(bins, 255);
}

TEST_F(ReaderTest, TerminalOperations) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    dsp_tty_op op{};
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    EXPECT_EQ(op.kind, 0); // nothing waits
    Words words = {0xC012, 0x0034, 0xA005};
    // The 500 samples carry 0xF in their top four bits, which must be dropped: 0xF1F3 is sample
    // 499.
    for (int i = 0; i < 500; ++i) words.push_back(static_cast<uint16_t>(0xF000 | i));
    // 0x0041 is the character 'A', while 0x00C1, the same with bit 7 set, gives kind -1. The last
    // four words hold sixteen two-bit states in their low bytes, lowest bits first: 0xE4 unpacks
    // to 0, 1, 2, 3 and 0xFF to four 3s.
    words.insert(words.end(), {0x0041, 0x00C1, 0x8001, 0x90E4, 0x0001, 0x0000, 0x00FF});
    dev_.model().queue(words);
    op.kind = 77;
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    // The operand bytes are kept between calls: the plot record returned by the next call carries
    // 0x12 and 0x34.
    EXPECT_EQ(op.kind, 77); // the operand bytes change no record
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    ASSERT_EQ(op.kind, 3);
    EXPECT_EQ(op.u.plot.code, 5);
    EXPECT_EQ(op.u.plot.operand[0], 0x12);
    EXPECT_EQ(op.u.plot.operand[1], 0x34);
    EXPECT_EQ(op.u.plot.samples[0], 0);
    EXPECT_EQ(op.u.plot.samples[499], 499);
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    EXPECT_EQ(op.kind, 1);
    EXPECT_EQ(op.u.character, 'A');
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    EXPECT_EQ(op.kind, -1);
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    EXPECT_EQ(op.kind, 2);
    EXPECT_EQ(op.u.flag, 1);
    ASSERT_EQ(dspr_ttyop(info, &op), 1u);
    ASSERT_EQ(op.kind, 4);
    const int want[16] = {0, 1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(op.u.states[k].state, want[k]) << k;
        EXPECT_EQ(op.u.states[k].on, want[k] != 0 ? 1 : 0) << k;
    }
    EXPECT_TRUE(sent().empty()); // the stream is only read
}

TEST_F(ReaderTest, ByteOrderCheck) {
    struct Case {
        bool check;
        bool swapped;
        bool pending;
        message_code code;
        Words words;
    };
    // With the check on, 0x0004 is sent. A swapped processor makes the library send 0x0400, the
    // same word with its bytes exchanged, and report 0x650003. A word already waiting is refused
    // with 0x650004 before anything is sent.
    const Case cases[] = {{false, false, false, 1, {}},
                          {true, false, false, 1, {0x0004}},
                          {true, true, false, 0x650003, {0x0004, 0x0400}},
                          {true, false, true, 0x650004, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        dsp_info* info = open(9, c.check);
        ASSERT_NE(info, nullptr);
        // Set after opening, so the swap affects the check and not the exchange that opens the
        // device.
        proc_.set_swapped(c.swapped);
        if (c.pending) dev_.model().queue({7});
        const std::size_t commands = dev_.commands().size();
        EXPECT_EQ(DspCheckByteOrder(info), c.code);
        EXPECT_EQ(sent(), c.words);
        if (!c.check) {
            EXPECT_EQ(dev_.commands().size(), commands); // no I/O at all
        }
        // Empties the queue, which still holds the 7 of the pending case, before the handle is
        // closed.
        dev_.model().read(dev_.model().queued());
        DspClose(info);
    }
}

TEST_F(ReaderTest, FifoResetsOverTheDriver) {
    const std::string path = box_.path("qsm-user");
    Device driver(Device::Kind::Driver, path);
    zarn::test::EnvScope env;
    env.set("ZARN_DSP_DRIVER", path);
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 3", "itype = 8"});
    message_code status = 0;
    dsp_info* info = DspOpenForIo(&status);
    ASSERT_NE(info, nullptr) << text_of(status);
    ASSERT_EQ(DspResetKernelFifos(info, 3), 1u);
    ASSERT_EQ(DspResetKernelFifos(info, 2), 1u);
    const auto controls = driver.controls();
    // The first control precedes the two resets and is skipped. The argument works as a bit mask:
    // 3 issues 0x5201 and 0x5202, and 2 issues 0x5202 alone.
    EXPECT_EQ(std::vector<unsigned long>(controls.begin() + 1, controls.end()),
              (std::vector<unsigned long>{0x5201, 0x5202, 0x5202}));
}

} // namespace
