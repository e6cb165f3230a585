// The operating-parameter block, the output-type bits, the PROC command,
// batch mode, simulated pulses and the target simulator, checked word by
// word against what the simulated processor received.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config_lib.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_operating.h"
#include "dsp_readers.h"
#include "dsp_seams.hpp"
#include "dsp_test_support.hpp"
#include "sim/sim_device.hpp"
#include "sim/sim_responder.hpp"

namespace {

using zarn::dsp::sim::Device;
using zarn::dsp::sim::Processor;
using zarn::dsp::test::text_of;
using Words = std::vector<uint16_t>;

// Checks operating-parameter commands by the 16-bit words that a simulated SCSI processor receives
// for them. open() writes the setup, opens the library, fills the parameter block soprm_c and then
// calls mark(), so that sent() returns just the words written since. A test with several sends
// calls mark() between them. The block keeps its state from one send to the next, which decides
// whether it goes out again ahead of a command. The output-type table is checked separately,
// without a device.
class OperatingTest : public zarn::dsp::test::DspTest {
protected:
    void SetUp() override {
        DspTest::SetUp();
        before_ = zarn::dsp::set_device_ops(Device::ops());
        proc_.set_version(30, 0);
    }
    // The base class tears down while the simulated device operations are still installed; only
    // then do the saved ones come back.
    void TearDown() override {
        DspTest::TearDown();
        zarn::dsp::set_device_ops(before_);
    }
    dsp_info* open(int type, std::vector<std::string> more = {}) {
        // Indexed by type - 5, so type must be 5 to 9. Each name is padded to the 16 bytes of the
        // product field in a SCSI INQUIRY answer.
        const char* product[] = {"QSM6            ", "QSM6-2          ", "QSM7            ",
                                 "QSM8            ", "QSM9            "};
        dev_.set_identity("ZARNSIM ", product[type - 5]);
        std::vector<std::string> items = {"ldsp_available = 1", "interface = 2", "sdevice = \"/dev/sg-dsp\"",
                                          "itype = " + std::to_string(type), "lCheckByteOrder = 0"};
        items.insert(items.end(), more.begin(), more.end());
        zarn::dsp::test::write_setup(items);
        message_code status = 0;
        dsp_info* info = DspOpenForIo(&status);
        EXPECT_NE(info, nullptr) << text_of(status);
        // GPARM made valid and the block filled, then the record starts.
        if (info != nullptr) {
            dspr_pram_internal(info);
            dsp_soprm_init(info);
            lSoprmValid_c = 1;
        }
        mark();
        return info;
    }
    void mark() { base_ = dev_.model().written().size(); }
    // The SCSI device stores a command's data before it sends the reply, so the words are on
    // record once the library has read that reply.
    Words sent() {
        const Words all = dev_.model().written();
        return Words(all.begin() + static_cast<long>(base_), all.end());
    }
    Device dev_{Device::Kind::Scsi, "/dev/sg-dsp"};
    Processor proc_{dev_.model()};
    std::size_t base_ = 0;
    zarn::dsp::DeviceOps before_{};
};

// The output bit of each 8-bit and 16-bit code.
const std::map<int, std::pair<int, bool>>& out_bits() {
    static const std::map<int, std::pair<int, bool>> table = [] {
        // Each row holds an output bit, its 8-bit code and its 16-bit code: {7, 14, 15} maps code
        // 14 to bit 7 with false and code 15 to bit 7 with true.
        const int rows[][3] = {{7, 14, 15},  {10, 5, 12},  {11, 4, 11},  {12, 3, 10},  {13, 1, 8},
                               {14, 2, 9},   {16, 16, 24}, {17, 19, 20}, {18, 18, 23}, {19, 25, 26},
                               {20, 46, 47}, {21, 50, 51}, {22, 27, 28}, {23, 48, 49}, {24, 52, 53},
                               {25, 29, 30}, {26, 55, 56}, {27, 65, 66}, {28, 61, 62}, {29, 63, 64},
                               {30, 71, 72}, {31, 73, 74}, {32, 75, 76}, {33, 77, 78}, {34, 79, 80},
                               {35, 81, 82}, {36, 83, 84}, {37, 85, 86}, {38, 87, 88}};
        std::map<int, std::pair<int, bool>> m;
        for (const auto& r : rows) {
            m[r[1]] = {r[0], false};
            m[r[2]] = {r[0], true};
        }
        return m;
    }();
    return table;
}

TEST(OutputBits, EveryCodeAgainstTheTable) {
    for (int code = 0; code <= 88; ++code) {
        SCOPED_TRACE(code);
        dsp_data_mask mask{};
        DspMaskSet(&mask, code);
        uint64_t bits = 1; // kept: nothing is cleared first
        int n8 = 10, n16 = 20;
        dsp_mask_out_bits(&mask, &bits, &n8, &n16);
        const auto it = out_bits().find(code);
        // Codes without a row, such as 0, 6 and 7, must leave the bits and both counts as they
        // were.
        if (it == out_bits().end()) {
            EXPECT_EQ(bits, 1u);
            EXPECT_EQ(n8, 10);
            EXPECT_EQ(n16, 20);
            continue;
        }
        // Code 14 gives 1 | 1 << 7 = 0x81 and raises n8 to 11; code 15 gives the same bits but
        // raises n16 to 21. The shift is 64 bits wide because the table goes up to bit 38.
        EXPECT_EQ(bits, 1u | (uint64_t{1} << it->second.first));
        EXPECT_EQ(n8, it->second.second ? 10 : 11);
        EXPECT_EQ(n16, it->second.second ? 21 : 20);
    }
}

TEST_F(OperatingTest, DefaultsOfTheBlock) {
    // Must come before open(), where GPARM is read and the block filled.
    proc_.set_gparm_word(30, 0x3404);
    dsp_info* info = open(9, {"lPolarAvailable = 0", "iSinglePolarization = 1", "iwavelength = 531"});
    ASSERT_NE(info, nullptr);
    const Words want = {25,     0x1004, 0x0A3D, 8,      0xFE70, 128, 160,  0xFEA0, 3,      0x020A,
                        0xAAAA, 0x8888, 0xC0C0, 0xC000, 0,      0,   1600, 0xAAAA, 0,      5310,
                        0,      0,      0,      0,      0,      0,   0,    0,      0x8000, 0};
    EXPECT_EQ(Words(soprm_c, soprm_c + 30), want);
}

TEST_F(OperatingTest, BlockSentByType) {
    for (int type : {9, 6}) {
        SCOPED_TRACE(type);
        dsp_info* info = open(type);
        ASSERT_NE(info, nullptr);
        for (int i = 0; i < 30; ++i) soprm_c[i] = static_cast<uint16_t>(100 + i);
        ASSERT_EQ(dspw_soprm(info, type == 6 ? 1 : 0), 1u);
        // Type 9 gets 0x0158 with words 20 to 29, then 0x0102 with words 0 to 19: 1 + 10 + 1 + 20
        // = 32. Type 6 gets 0x0002 and words 0 to 19, 21 in all.
        Words want;
        if (type == 9) {
            want.push_back(0x0158);
            for (int i = 20; i < 30; ++i) want.push_back(static_cast<uint16_t>(100 + i));
        }
        want.push_back(type == 9 ? 0x0102 : 0x0002);
        for (int i = 0; i < 20; ++i) want.push_back(static_cast<uint16_t>(100 + i));
        EXPECT_EQ(sent(), want);
        EXPECT_EQ(sent().size(), type == 9 ? 32u : 21u);
        // The flag says the block is filled, also when the send fails.
        lSoprmValid_c = 0;
        dev_.set_reply_status(1, 0);
        EXPECT_EQ(dspw_soprm(info, 0), 0x650021u);
        EXPECT_EQ(lSoprmValid_c, 1);
        // Both passes share dev_, so the failing status has to go before the close and the next
        // open.
        dev_.set_reply_status(0, 0);
        DspClose(info);
    }
}

TEST_F(OperatingTest, ProcWords) {
    dsp_info* info = open(8, {"iDataWidths = 2"});
    ASSERT_NE(info, nullptr);
    dsp_data_mask mask{};
    // Codes 2 and 3 are the 8-bit forms of output bits 14 and 12, so the command is 0x4000 +
    // 0x1000 + 0x0006 = 0x5006.
    DspMaskSet(&mask, 2);
    DspMaskSet(&mask, 3);
    soprm_c[1] |= 0x0200; // 16-bit output selected before
    ASSERT_EQ(dspw_proc_send(info, 0, &mask, 0, 0, 0, 0), 1u);
    Words s = sent();
    ASSERT_EQ(s.size(), 33u);     // the block with bit 9 clear, then the word
    EXPECT_EQ(s[13] & 0x0200, 0); // word 1 follows 0x0158, ten words, S, word 0
    EXPECT_EQ(s.back(), 0x5006);

    mark();
    // Bit 9 is already clear from the send before, so the command goes out without the block.
    ASSERT_EQ(dspw_proc_send(info, 0, &mask, 0x50, 0, 2, 3), 1u);
    EXPECT_EQ(sent(), Words{0x5466});

    mark();
    dsp_data_mask wide{};
    // Codes 9 and 10 share bits 14 and 12 with codes 2 and 3, so the command is again 0x5006 and
    // only bit 9 of block word 1 tells the widths apart.
    DspMaskSet(&wide, 9);
    DspMaskSet(&wide, 10);
    ASSERT_EQ(dspw_proc_send(info, 0, &wide, 0, 0, 0, 0), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 33u);
    EXPECT_EQ(s[13] & 0x0200, 0x0200);
    EXPECT_EQ(s.back(), 0x5006);

    mark();
    dsp_data_mask mixed{};
    // Bit 9 holds for the whole command, so an 8-bit and a 16-bit code cannot go together.
    DspMaskSet(&mixed, 2);
    DspMaskSet(&mixed, 9);
    EXPECT_EQ(dspw_proc_send(info, 0, &mixed, 0, 0, 0, 0), 0x650020u);
    dsp_data_mask missing{};
    DspMaskSet(&missing, 77); // a QSM9 type
    EXPECT_EQ(dspw_proc_send(info, 0, &missing, 0, 0, 0, 0), 0x650005u);
    EXPECT_TRUE(sent().empty());

    // An extra 8-bit item and a type of the upper half: the three-word
    // form, after the block is sent back to 8-bit output.
    dsp_data_mask flags{};
    // Code 29 is output bit 25, which lands in the second of the three words as 1 << (25 - 16) =
    // 0x0200. The extra item sets 0x8000 in the last word.
    DspMaskSet(&flags, 29);
    ASSERT_EQ(dspw_proc_send(info, 1, &flags, 0, 0, 0, 0), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 35u);
    EXPECT_EQ(s[13] & 0x0200, 0);
    EXPECT_EQ(Words(s.end() - 3, s.end()), (Words{0x0038, 0x0200, 0x8006}));
}

TEST_F(OperatingTest, LongProcWordNeedsALaterProcessor) {
    proc_.set_version(15, 3);
    dsp_info* info = open(7, {"lPolarAvailable = 1", "lPhidpAvailable = 1"});
    ASSERT_NE(info, nullptr);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 16); // output bit 16
    // Bit 16 does not fit in the one-word command, and version 15.3 is refused the three-word form
    // before anything is sent.
    EXPECT_EQ(dspw_proc_send(info, 0, &mask, 0, 0, 0, 0), 0x650005u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(OperatingTest, BatchCommandsOnlyInBatchMode) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    dspBatchSetup batch{};
    batch.lAvailable = 1;
    batch.fLoPrfScl = 0.5f;
    batch.iLoPrfAvgSide = 3;
    soprm_c[8] = 0x0103;
    EXPECT_EQ(dspw_batchSetup(info, &batch), 0x650042u);
    EXPECT_EQ(dspr_batchSetup(info, &batch), 0x650042u);
    EXPECT_TRUE(sent().empty());
    soprm_c[8] = 0x0603;
    ASSERT_EQ(dspw_batchSetup(info, &batch), 1u);
    const Words s = sent();
    // 0x0178, eleven data words and the closing 0x2F9F; the second data word is 0.5 times 10000.
    ASSERT_EQ(s.size(), 13u);
    EXPECT_EQ(s[0], 0x0178);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[2], 5000);
    EXPECT_EQ(s[12], 0x2F9F);

    mark();
    // Hands the eleven data words back without the command words around them. With nothing queued,
    // the model would answer the read from its running count.
    dev_.model().queue(Words(s.begin() + 1, s.begin() + 12));
    dspBatchSetup back{};
    ASSERT_EQ(dspr_batchSetup(info, &back), 1u);
    EXPECT_EQ(sent(), Words{0x1F9F});
    EXPECT_FLOAT_EQ(back.fLoPrfScl, 0.5f);
    EXPECT_EQ(back.iLoPrfAvgSide, 3);
}

TEST_F(OperatingTest, SimulatedPulses) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(dspw_sim_init(info, 1), 1u);
    ASSERT_EQ(dspw_sim_init(info, 0), 1u);
    EXPECT_EQ(sent(), (Words{0x010A, 0x000A}));
    mark();
    const float pulses[] = {0.0f, 0.0f, 0.5f, -0.25f};
    uint16_t done = 7;
    ASSERT_EQ(dspw_sim_pulse(info, 2, 11, 12, pulses, &done), 1u);
    EXPECT_EQ(done, 1);
    // 0.5^2 + 0.25^2 = 0.3125: L = -5.0515 dB; slope word 0x0A3D: s = 0.64
    const double x = (10 * std::log10(0.3125f) + 80) * 16;
    // x is about 1199.18 and the slope about 0.6399, so power rounds to 1874. In the words below,
    // 0.5 and -0.25 become 1024 and -512, a factor of 2048.
    const auto power = static_cast<uint16_t>(std::floor(x / (0x0A3D / 4096.0) + 0.5));
    EXPECT_EQ(sent(), (Words{0x020A, 2, 11, 12, 0, 0, 0, 0, 0, power, 1024, static_cast<uint16_t>(-512), 0}));
    int remaining = -1;
    EXPECT_EQ(iDspGetSimInfo(&remaining), 0);
    EXPECT_EQ(remaining, 0);
}

TEST_F(OperatingTest, TargetSimulator) {
    dspPhysTargSim target{3, 120, 40, -350, 20, 500, 50};
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lDspHasTargSim(info), 0);
    // On type 7 both calls report success although no word goes out.
    EXPECT_EQ(dspw_targSimEnable(info, 1), 1u);
    EXPECT_EQ(dspw_targSimDefine(info, 6, &target), 1u);
    EXPECT_TRUE(sent().empty());
    DspClose(info);

    // open() marks again, so the words expected below start after those of this second open.
    info = open(9);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lDspHasTargSim(info), 1);
    ASSERT_EQ(dspw_targSimEnable(info, 1), 1u);
    ASSERT_EQ(dspw_targSimEnable(info, 0), 1u);
    ASSERT_EQ(dspw_targSimDefine(info, 6, &target), 1u);
    EXPECT_EQ(sent(), (Words{0x11BF, 0x01BF, 0x21BF, 0x00C2, 120, 40, static_cast<uint16_t>(-350), 20, 500,
                             50, 0, 0, 0, 0}));
}

} // namespace
