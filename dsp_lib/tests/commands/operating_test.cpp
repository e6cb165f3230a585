// The operating-parameter block, the output-type bits, the PROC command,
// batch mode, simulated pulses, the target simulator and the writers,
// checked word by word against what the simulated processor received.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_lib.h"
#include "dsp_lib.h"
#include "dsp_operating.h"
#include "dsp_readers.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"
#include "packed_iq.h"
#include "../support/dsp_test_support.hpp"
#include "../support/simulated_processor.hpp"

namespace {

using zarn::dsp::test::OperatingTest;
using Words = std::vector<uint16_t>;

// The output bit of each 8-bit and 16-bit code.
const std::map<int, std::pair<int, bool>>& out_bits() {
    // Built once, on the first call. Each row holds the output bit, then its 8-bit code, then its
    // 16-bit code, and is entered under both codes: {14, 2, 9} makes code 2 the 8-bit and code 9
    // the 16-bit form of bit 14.
    static const std::map<int, std::pair<int, bool>> table = [] {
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

// Codes missing from the table, such as 0, must leave the bits and both counters alone. The
// counters start at 10 and 20 so that an increment can be told from an assignment: code 9 has to
// give bit 14, n8 still 10 and n16 21.
TEST(OutputBits, EveryCodeAgainstTheTable) {
    for (int code = 0; code <= 88; ++code) {
        SCOPED_TRACE(code);
        dsp_data_mask mask{};
        DspMaskSet(&mask, code);
        uint64_t bits = 1; // kept: nothing is cleared first
        int n8 = 10, n16 = 20;
        dsp_mask_out_bits(&mask, &bits, &n8, &n16);
        const auto it = out_bits().find(code);
        if (it == out_bits().end()) {
            EXPECT_EQ(bits, 1u);
            EXPECT_EQ(n8, 10);
            EXPECT_EQ(n16, 20);
            continue;
        }
        EXPECT_EQ(bits, 1u | (uint64_t{1} << it->second.first));
        EXPECT_EQ(n8, it->second.second ? 10 : 11);
        EXPECT_EQ(n16, it->second.second ? 21 : 20);
    }
}

// Several defaults can be read through the scales that the threshold and calibration tests below
// pin down: word 3 is 0.5 * 16, word 4 is -25 * 16, word 5 is 0.5 * 256 and word 16 is 0.016 *
// 100000. Words 10-13 and 17 are threshold-control words in the legacy order, for instance 0xC0C0
// = 0xCCCC & 0xF0F0, which is CSR & SQI. Word 19 is ten times the wavelength item.
TEST_F(OperatingTest, DefaultsOfTheBlock) {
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
        // Each word gets a value that tells its position, so a word sent out of place shows up in
        // the comparison.
        for (int i = 0; i < 30; ++i) soprm_c[i] = static_cast<uint16_t>(100 + i);
        ASSERT_EQ(dspw_soprm(info, type == 6 ? 1 : 0), 1u);
        Words want;
        if (type == 9) {
            // The leading word holds the number of data words times 32 plus 0x18: 10 * 32 + 0x18 =
            // 0x0158. The same rule gives 0x0058 for two words and 0x0178 for eleven in the tests
            // below. The upper ten block words travel this way ahead of the command proper, which
            // makes 32 words in all against 21 for type 6.
            want.push_back(0x0158);
            for (int i = 20; i < 30; ++i) want.push_back(static_cast<uint16_t>(100 + i));
        }
        want.push_back(type == 9 ? 0x0102 : 0x0002);
        for (int i = 0; i < 20; ++i) want.push_back(static_cast<uint16_t>(100 + i));
        EXPECT_EQ(sent(), want);
        EXPECT_EQ(sent().size(), type == 9 ? 32u : 21u);
        // The flag says the block is filled, also when the send fails.
        lSoprmValid_c = 0;
        // The reply status makes the next send fail. It goes back to zero before the handle is
        // closed and the next type is opened.
        dev_.set_reply_status(1, 0);
        EXPECT_EQ(dspw_soprm(info, 0), 0x650021u);
        EXPECT_EQ(lSoprmValid_c, 1);
        dev_.set_reply_status(0, 0);
        DspClose(info);
    }
}

// The steps build on each other: whether the block goes out before the PROC word depends on the
// output width that the previous step left in bit 9 of block word 1. Reordering the steps changes
// the expected word counts.
TEST_F(OperatingTest, ProcWords) {
    dsp_info* info = open(8, {"iDataWidths = 2"});
    ASSERT_NE(info, nullptr);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 2);
    DspMaskSet(&mask, 3);
    soprm_c[1] |= 0x0200; // 16-bit output selected before
    ASSERT_EQ(dspw_proc_send(info, 0, &mask, 0, 0, 0, 0), 1u);
    Words s = sent();
    ASSERT_EQ(s.size(), 33u);     // the block with bit 9 clear, then the word
    EXPECT_EQ(s[13] & 0x0200, 0); // word 1 follows 0x0158, ten words, S, word 0
    // Codes 2 and 3 stand for output bits 14 and 12, so 0x4000 | 0x1000 | 0x0006 = 0x5006.
    EXPECT_EQ(s.back(), 0x5006);

    mark();
    ASSERT_EQ(dspw_proc_send(info, 0, &mask, 0x50, 0, 2, 3), 1u);
    // The block is already set to 8-bit output, so the command word goes alone. The extra
    // arguments add 0x0460 to the 0x5006 of the first step.
    EXPECT_EQ(sent(), Words{0x5466});

    mark();
    dsp_data_mask wide{};
    // Codes 9 and 10 are the 16-bit forms of codes 2 and 3 and use the same output bits. The PROC
    // word is therefore again 0x5006, and only bit 9 of the block tells the widths apart.
    DspMaskSet(&wide, 9);
    DspMaskSet(&wide, 10);
    ASSERT_EQ(dspw_proc_send(info, 0, &wide, 0, 0, 0, 0), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 33u);
    EXPECT_EQ(s[13] & 0x0200, 0x0200);
    EXPECT_EQ(s.back(), 0x5006);

    mark();
    dsp_data_mask mixed{};
    DspMaskSet(&mixed, 2);
    DspMaskSet(&mixed, 9);
    // One command has one output width, so an 8-bit and a 16-bit code together are refused.
    // Neither this refusal nor the next may leave a word behind, which the empty log after both
    // calls confirms.
    EXPECT_EQ(dspw_proc_send(info, 0, &mixed, 0, 0, 0, 0), 0x650020u);
    dsp_data_mask missing{};
    DspMaskSet(&missing, 77); // a QSM9 type
    EXPECT_EQ(dspw_proc_send(info, 0, &missing, 0, 0, 0, 0), 0x650005u);
    EXPECT_TRUE(sent().empty());

    // An extra 8-bit item and a type of the upper half: the three-word
    // form, after the block is sent back to 8-bit output.
    dsp_data_mask flags{};
    DspMaskSet(&flags, 29);
    ASSERT_EQ(dspw_proc_send(info, 1, &flags, 0, 0, 0, 0), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 35u);
    EXPECT_EQ(s[13] & 0x0200, 0);
    // Code 29 is output bit 25, which is bit 9 of the upper half and so 0x0200. It goes ahead of
    // the command as a single data word under 0x0038 = 1 * 32 + 0x18; the extra item shows as
    // 0x8000 in the command word.
    EXPECT_EQ(Words(s.end() - 3, s.end()), (Words{0x0038, 0x0200, 0x8006}));
}

TEST_F(OperatingTest, LongProcWordNeedsALaterProcessor) {
    proc_.set_version(15, 3);
    dsp_info* info = open(7, {"lPolarAvailable = 1", "lPhidpAvailable = 1"});
    ASSERT_NE(info, nullptr);
    dsp_data_mask mask{};
    // Bit 16 is the first that does not fit the one-word form, so this mask cannot be sent without
    // the three-word form.
    DspMaskSet(&mask, 16); // output bit 16
    EXPECT_EQ(dspw_proc_send(info, 0, &mask, 0, 0, 0, 0), 0x650005u);
    EXPECT_TRUE(sent().empty());
}

// Bits 8-11 of block word 8 hold the major mode. With mode 1 both the writer and the reader must
// refuse before sending anything; with mode 6 both go through.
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
    ASSERT_EQ(s.size(), 13u);
    EXPECT_EQ(s[0], 0x0178);
    EXPECT_EQ(s[1], 1);
    // The scale is sent in ten-thousandths: 0.5 becomes 5000.
    EXPECT_EQ(s[2], 5000);
    EXPECT_EQ(s[12], 0x2F9F);

    mark();
    // The eleven data words just written are queued as the processor's answer, without the leading
    // count word and the closing command. The read must then return the values that went in, so a
    // scale changed in just one direction fails here.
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
    // Preset to a value the call should not produce, so that the check on 1 proves it was written.
    uint16_t done = 7;
    ASSERT_EQ(dspw_sim_pulse(info, 2, 11, 12, pulses, &done), 1u);
    EXPECT_EQ(done, 1);
    // 0.5^2 + 0.25^2 = 0.3125: L = -5.0515 dB; slope word 0x0A3D: s = 0.64
    const double x = (10 * std::log10(0.3125f) + 80) * 16;
    const auto power = static_cast<uint16_t>(std::floor(x / (0x0A3D / 4096.0) + 0.5));
    EXPECT_EQ(sent(), (Words{0x020A, 2, 11, 12, 0, 0, 0, 0, 0, power, 1024, static_cast<uint16_t>(-512), 0}));
    int remaining = -1;
    EXPECT_EQ(iDspGetSimInfo(&remaining), 0);
    EXPECT_EQ(remaining, 0);
}

TEST_F(OperatingTest, SimulatedPulsesPackedOnLaterProcessors) {
    // Set before the open, unlike the status words in the noise checks, which change between calls
    // on an open handle.
    proc_.set_gparm_word(58, 1 << 4); // the second packed format
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    const float pulses[] = {0.25f, -0.125f};
    uint16_t done = 7;
    ASSERT_EQ(dspw_sim_pulse(info, 1, 3, 4, pulses, &done), 1u);
    // The packed form keeps the five header words but has no power word: each float becomes one
    // word, so a pair takes two words instead of four.
    EXPECT_EQ(sent(),
              (Words{0x030A, 1, 3, 4, 0, iPackIQFromFloatIQ_(1, 0.25f), iPackIQFromFloatIQ_(1, -0.125f)}));
    EXPECT_EQ(done, 1);
}

TEST_F(OperatingTest, TargetSimulator) {
    dspPhysTargSim target{3, 120, 40, -350, 20, 500, 50};
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lDspHasTargSim(info), 0);
    // On a processor without the simulator both calls report success and send nothing, so callers
    // need not ask for the type first.
    EXPECT_EQ(dspw_targSimEnable(info, 1), 1u);
    EXPECT_EQ(dspw_targSimDefine(info, 6, &target), 1u);
    EXPECT_TRUE(sent().empty());
    DspClose(info);

    info = open(9);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lDspHasTargSim(info), 1);
    ASSERT_EQ(dspw_targSimEnable(info, 1), 1u);
    ASSERT_EQ(dspw_targSimEnable(info, 0), 1u);
    ASSERT_EQ(dspw_targSimDefine(info, 6, &target), 1u);
    // The range, speed and other numeric fields after the first go as they stand, with -350 in
    // two's complement, and four zero words fill the command up to its length of twelve.
    EXPECT_EQ(sent(), (Words{0x11BF, 0x01BF, 0x21BF, 0x00C2, 120, 40, static_cast<uint16_t>(-350), 20, 500,
                             50, 0, 0, 0, 0}));
}

// The writers: the words each sends, by processor type.
struct WriterCase {
    const char* name;
    int type;
    std::function<message_code(dsp_info*)> call;
    // A type that lacks a command can answer in two ways, and the cases pin which one each writer
    // uses: success with nothing sent, as AfcQsm6, or the error 0x65000e, as Filt3DQsm7.
    message_code code;
    // Compared whole, so a missing, extra or reordered word fails; an empty list means that
    // nothing may be sent.
    Words words;
};

class Writers : public OperatingTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(Writers, SendExactlyTheirWords) {
    const WriterCase& c = GetParam();
    // Has to come before the open, or the opened handle would not be based on this answer.
    proc_.set_gparm_word(54, 0x7); // burst pulse tunable and huntable
    dsp_info* info = open(c.type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(c.call(info), c.code);
    EXPECT_EQ(sent(), c.words);
}

// Four 16-bit pieces with different values, so that the UiqBits case shows the lowest piece going
// first: 1, 2, 3, 4.
const uint64_t kMask1 = 0x0004000300020001ull;

// Scaled values to trace: a slew of 2.5 goes as 250 and a power of 12.5 as 1250. The frequency
// 2800.25 is split into 28002 tenths and the remaining half tenth as 5000 ten-thousandths. In
// TxAll 3.25 is split into 3 and 250 thousandths. Each name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Writers, Writers,
    ::testing::Values(
        WriterCase{"AfcLevel", 9, [](dsp_info* i) { return dspw_afclevel(i, -3); }, 1, {0x00bf, 0xFFFD}},
        WriterCase{"AfcMfcLevel", 8, [](dsp_info* i) { return dspw_afcmfclevel(i, 1, 7); }, 1, {0x30bf, 7}},
        WriterCase{"TrigSlew", 9, [](dsp_info* i) { return dspw_trigslew(i, 2.5f); }, 1, {0x00df, 250}},
        WriterCase{"BpHunt", 9, [](dsp_info* i) { return dspw_bphunt(i, 0); }, 1, {0x00ff}},
        WriterCase{"AfcQsm6", 6, [](dsp_info* i) { return dspw_afclevel(i, 5); }, 1, {}},
        WriterCase{"TtyChar", 6, [](dsp_info* i) { return dspw_ttychar(i, 'A'); }, 1, {0x4113}},
        WriterCase{"PlotMonitorQsm6", 5, [](dsp_info* i) { return dspw_plotmonitor(i, 1); }, 1, {}},
        WriterCase{"PlotMonitor", 9, [](dsp_info* i) { return dspw_plotmonitor(i, 1); }, 1, {0x0033}},
        WriterCase{"Filt3DIndexAbove", 8, [](dsp_info* i) { return dspw_filt3D(i, 5000, nullptr); }, 1, {0x0068}},
        WriterCase{"Filt3DNone", 9, [](dsp_info* i) { return dspw_filt3D(i, 12, nullptr); }, 1,
                   {0x00d8, 12, 0, 0, 0, 0, 0, 0x0048}},
        WriterCase{"Filt3DNegative", 9,
                   [](dsp_info* i) {
                       // A negative byte count is sent as 0, while the four header values still
                       // go.
                       static dsp_filt3d d{-1, {1, 2, 3, 4}, {}};
                       return dspw_filt3D(i, 3, &d);
                   },
                   1, {0x00d8, 3, 0, 1, 2, 3, 4, 0x0048}},
        WriterCase{"Filt3DQsm7", 7, [](dsp_info* i) { return dspw_filt3D(i, 3, nullptr); }, 0x65000e, {}},
        WriterCase{"BurstPulseOpts", 5, [](dsp_info* i) { return dspw_burstPulseOpts(i, 0x1234); }, 1,
                   {0x01df, 0x1234}},
        WriterCase{"TxFrequency", 9, [](dsp_info* i) { return dspw_setTXChannelFreq(i, 1, 2800.25f); }, 1,
                   {0x01ff, 0x0110, 28002, 5000, 0, 0, 0}},
        WriterCase{"TxPower", 9, [](dsp_info* i) { return dspw_setTXChannelPower(i, 0, 12.5f); }, 1,
                   {0x01ff, 0x0040, 0, 0, 0, 0, 1250}},
        WriterCase{"TxAll", 9,
                   [](dsp_info* i) { return dspw_setTXChannelAll(i, 0x51, 1, 2, 1, 0, 5.5f, 3.25f, 1.0f, 1); }, 1,
                   {0x01ff, 0x2D51, 55, 0, 3, 250, 100}},
        WriterCase{"HeaderCfgQsm6", 6, [](dsp_info* i) { return dspw_header_cfg(i, 0); }, 1, {}},
        WriterCase{"HeaderCfg", 9, [](dsp_info* i) { return dspw_header_cfg(i, 0); }, 1, {0x005f, 0, 0}},
        WriterCase{"UiqBits", 9, [](dsp_info* i) { return dspw_uiqBits(i, &kMask1, nullptr, nullptr); }, 1,
                   {0x0198, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0x013f}},
        WriterCase{"Led", 9, [](dsp_info* i) { return dspw_led(i, 1); }, 1, {0x0112}},
        WriterCase{"NoiseProcessorOwn", 9, [](dsp_info* i) { return dspw_noise_sample(i, -1, 0); }, 1,
                   {0x0005, 0, 0, 0x0029}},
        WriterCase{"NoiseValues", 8, [](dsp_info* i) { return DspWriteNoiseValues(i, 64, 0, 1, 2, 3, 4); }, 1,
                   {0x0505, 64, 0, 1, 2, 3, 4}},
        WriterCase{"NoiseValuesQsm7", 7, [](dsp_info* i) { return DspWriteNoiseValues(i, 64, 0, 1, 2, 3, 4); },
                   0x65000e, {}},
        WriterCase{"NoiseHybridOne", 9,
                   [](dsp_info* i) {
                       // With a single entry no triples go ahead: the values travel in the command
                       // itself. The range of -1 is sent as 0 under 0x0405, where the given range
                       // of 32 in the long-writer test has 0x0505.
                       const uint16_t a[] = {7}, b[] = {8}, c[] = {9};
                       return DspWriteNoiseHybrid(i, -1, 0, 1, a, b, c, 10);
                   },
                   1, {0x0405, 0, 0, 7, 8, 9, 10}},
        WriterCase{"DefaultNoise", 9, [](dsp_info* i) { return DspSetDefaultNoise(i); }, 1, {0x0805, 0, 0}},
        WriterCase{"DefaultNoiseQsm7", 7, [](dsp_info* i) { return DspSetDefaultNoise(i); }, 0x65000e, {}},
        WriterCase{"MlHeaderOnly", 9,
                   [](dsp_info* i) {
                       // With zero rows just the nine header words go, between the count word
                       // 0x0138 and the command. The seventh field is sent in hundreds: 12345
                       // becomes 123.
                       const dsp_ml_def d{4, 0, 3, 2, 5, 6, 12345, 9, 0};
                       return dspw_ML(i, nullptr, nullptr, 0, 0, &d, nullptr, nullptr);
                   },
                   1, {0x0138, 4, 0, 3, 2, 5, 6, 123, 9, 0, 0x021f}},
        WriterCase{"MlQsm8", 8,
                   [](dsp_info* i) {
                       const dsp_ml_def d{};
                       return dspw_ML(i, nullptr, nullptr, 0, 0, &d, nullptr, nullptr);
                   },
                   0x65000e, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Word n of the block as a QSM8 or QSM9 sends it (0x0158, words 20-29, S,
// words 0-19).
uint16_t block_word(const Words& s, int n) {
    return n >= 20 ? s[static_cast<std::size_t>(1 + n - 20)] : s[static_cast<std::size_t>(12 + n)];
}

// The scales differ by word: -12.5 * 16 = -200 in word 7, 0.25 * 16 = 4 in word 18, 0.016 * 100000
// = 1600 in word 16 and -1.5 * 100 = -150 in word 20.
TEST_F(OperatingTest, CalibrationWords) {
    dsp_info* info = open(8);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(dspw_cal(info, 0.3f, -12.5f, 0.25f, -1.5f, 0.016f, -10.5f), 1u);
    Words s = sent();
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(block_word(s, 2), 0x0a3d); // whatever the slope
    EXPECT_EQ(block_word(s, 7), static_cast<uint16_t>(-200));
    EXPECT_EQ(block_word(s, 16), 1600);
    EXPECT_EQ(block_word(s, 18), 4);
    EXPECT_EQ(block_word(s, 20), static_cast<uint16_t>(-150));
    // -10.5 * 100 = -1050, which is 0xFBE6 in 16 bits; the word keeps the low 15 of them.
    EXPECT_EQ(block_word(s, 29), 0x7be6);
    mark();
    // A NaN has to end as 0 and not as whatever a conversion to integer would give.
    ASSERT_EQ(dspw_cal(info, 0.3f, 0, 0, 0, 0, std::nanf("")), 1u);
    EXPECT_EQ(block_word(sent(), 29), 0);
    DspClose(info);

    info = open(5);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(dspw_cal(info, 1.2f, 0, 0, 0, 0, 0), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 21u);
    // On this type the slope is used: 1.2 * 4096 = 4915 exceeds the field and is held at 4095. The
    // shorter block begins with the command word, so block word 2 is at index 3.
    EXPECT_EQ(s[1 + 2], 4095);
}

TEST_F(OperatingTest, PointClutterWords) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(dspw_pointClutter(info, 7, 9, 10.4f), 1u);
    Words s = sent();
    EXPECT_EQ(block_word(s, 22), 0x8057);
    EXPECT_EQ(block_word(s, 23), 0xc000);
    mark();
    // Comes after a call that filled both words, so the zeros prove that the writer replaces old
    // contents instead of adding bits to them.
    ASSERT_EQ(dspw_pointClutter(info, 2, 1, 1.0f), 1u);
    s = sent();
    EXPECT_EQ(block_word(s, 22), 0);
    EXPECT_EQ(block_word(s, 23), 0);
}

TEST_F(OperatingTest, LongWritersUseBuffersOfTheirOwn) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    Words table(DSP_FILT_WORDS);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i);
    ASSERT_EQ(dspw_filt(info, table.data()), 1u);
    Words s = sent();
    ASSERT_EQ(s.size(), 3073u);
    EXPECT_EQ(s[0], 0x0028);
    EXPECT_EQ(Words(s.begin() + 1, s.end()), table);

    mark();
    // Value-initialized by make_unique, so the header fields not set here are zero.
    auto def = std::make_unique<dsp_filt3d>();
    // More than can be sent: the count word and the data must both be cut to 8168 bytes, which is
    // 4084 words after the eight leading ones.
    def->iCount = 9000;
    for (int i = 0; i < DSP_FILT3D_MAX_BYTES; ++i) def->iBytes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(dspw_filt3D(info, 7, def.get()), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 8u + 4084u);
    EXPECT_EQ(s[2], 8168);
    // Bytes are packed in pairs with the first in the low half: bytes 0 and 1 give 0x0100, and the
    // last pair, 8166 and 8167, gives 0xE7E6.
    EXPECT_EQ(s[8], 0x0100);
    EXPECT_EQ(s.back(), static_cast<uint16_t>((8167 & 0xFF) << 8 | (8166 & 0xFF)));

    mark();
    const uint16_t a[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(DspWriteNoiseHybrid(info, 32, 0, 20, a, a, a, 99), 1u);
    s = sent();
    // Entries 2-20 go first, as 19 triples or 57 words, with no command word before them. The
    // first entry travels in the closing command of seven words, which is why the log begins with
    // 2, 2, 2.
    ASSERT_EQ(s.size(), 57u + 7u);
    EXPECT_EQ(Words(s.begin(), s.begin() + 3), (Words{2, 2, 2}));
    EXPECT_EQ(Words(s.begin() + 54, s.begin() + 57), (Words{20, 20, 20}));
    EXPECT_EQ(Words(s.end() - 7, s.end()), (Words{0x0505, 32, 0, 1, 1, 1, 99}));
}

TEST_F(OperatingTest, MeltingLayerGrid) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    // The processor keeps its own grid: cells go as zeros after the angles.
    const dsp_ml_def d{4, 2, 3, 3, 0, 0, 0, 0, 1};
    const uint16_t rows[] = {100, 200};
    const uint16_t columns[] = {10, 20, 30};
    ASSERT_EQ(dspw_ML(info, nullptr, nullptr, 0, 0, &d, rows, columns), 1u);
    const Words s = sent();
    // Each row is its angle followed by three columns of an angle and two zero words, ten words in
    // all. With eleven words before the grid, the second row starts at index 21.
    ASSERT_EQ(s.size(), 11u + 2 * (3 * 3 + 1));
    EXPECT_EQ(Words(s.begin() + 11, s.begin() + 21), (Words{100, 10, 0, 0, 20, 0, 0, 30, 0, 0}));
    EXPECT_EQ(s[21], 200);

    // Three 16-bit fields of 65535 would ask for 2.8e14 bytes.
    mark();
    const dsp_ml_def huge{4, 65535, 65535, 65535, 0, 0, 0, 0, 0};
    // The refusal must come before the angles are read, since the arrays hold just two and three
    // of them.
    const message_code rc = dspw_ML(info, nullptr, nullptr, 0, 0, &huge, rows, columns);
    EXPECT_EQ(zarn::dsp::test::bare(rc), 0x650020u);
    EXPECT_TRUE(sent().empty());
    zarn::test::EnvScope env;
    // The small grid, accepted above, asks for 2 * 3 * 3 = 18 bytes and so exceeds a limit of 10.
    env.set("ZARN_DSP_ML_MAX_BYTES", "10");
    EXPECT_EQ(zarn::dsp::test::bare(dspw_ML(info, nullptr, nullptr, 0, 0, &d, rows, columns)), 0x650020u);
}

TEST_F(OperatingTest, NoiseMeasurementChecks) {
    struct Case {
        uint16_t word8;
        message_code code;
    };
    // Bit 0 wins over bit 1, since 3 gives the same code as 1.
    const Case cases[] = {{0, 1}, {1, 0x650018}, {3, 0x650018}, {2, 0x650019}, {0x4000, 0x65001a}};
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    for (const auto& c : cases) {
        proc_.set_gparm_word(8, c.word8);
        mark();
        EXPECT_EQ(dspw_noise_sample(info, 100, 1000), c.code) << c.word8;
        // The command is the same in every case, so the status is judged after the measurement was
        // requested and an error does not mean that nothing was sent. The period for 1000 Hz is
        // 6000.
        EXPECT_EQ(sent(), (Words{0x0305, 100, static_cast<uint16_t>(idsp_prt(info, 1000)), 0x0029}));
    }
}

TEST_F(OperatingTest, FilterSpecWords) {
    dsp_info* info = open(8);
    ASSERT_NE(info, nullptr);
    dspSpecFilt f{1, 2, 3, 4, 0.5f, 6};
    ASSERT_EQ(dspw_filterSpecs(info, 0x33, &f), 1u);
    const Words s = sent();
    ASSERT_EQ(s.size(), 9u);
    EXPECT_EQ(s[0], 0x00d8);
    // The fifth field goes in thousandths, 0.5 as 500, behind the count word for six data words, 6
    // * 32 + 0x18 = 0x00d8. The command and its argument follow the data.
    EXPECT_EQ(s[5], 500);
    EXPECT_EQ(s[7], 0x001f);
    EXPECT_EQ(s[8], 0x33);
}

} // namespace

// Options, PRF, pulse, thresholds and tables: the words each writer sends,
// by processor type, setup and unfolding mode.
struct OptionCase {
    const char* name;
    int type;
    std::vector<std::string> items;
    // Written to the library's global after the open and before the call. Modes 4 and 5 in the
    // cases select the custom trigger tables 0 and 1.
    int16_t unfold;
    std::function<message_code(dsp_info*)> call;
    message_code code;
    Words words;
};

class OptionWriters : public OperatingTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionWriters, SendExactlyTheirWords) {
    const OptionCase& c = GetParam();
    dsp_info* info = open(c.type, c.items);
    ASSERT_NE(info, nullptr);
    iunfold_c = c.unfold;
    // Restarts the log, so that the comparison covers the words of this one call.
    mark();
    EXPECT_EQ(c.call(info), c.code);
    EXPECT_EQ(sent(), c.words);
}

Words numbered(int n, int from) {
    Words w;
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint16_t>(from + i));
    return w;
}

// The first list is taken by value, so it can be extended here without touching the caller's.
Words joined(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first period needs more than 16 bits on purpose: 70000 = 0x11170 goes as 0x1170 and then
// 0x0001, low half first. Table 0 stays empty, which the refused case with unfolding mode 4 needs.
const std::vector<std::string> kCustom = {"customTrig[1].iNumPeriods = 3",
                                          "customTrig[1].iPeriods[0] = 70000",
                                          "customTrig[1].iPeriods[1] = 2", "customTrig[1].iPeriods[2] = 3"};
// Without these items dspw_phaseSeq reports success and sends nothing, as the
// PhaseSeqNotProgrammable case shows.
const std::vector<std::string> kPhase = {"iXmtTubeType = 2", "lXmtPhaseControl = 1"};

// For 1000 Hz the older types get 6000, the period in sixths of a microsecond, and the later ones
// 1000000 as 0x4240, 0x000f. The width index appears twice in the command, 2 as 0x0a and 1 as
// 0x05; index 7 is cut to 3 and gives 0x0f.
INSTANTIATE_TEST_SUITE_P(
    OptionWriters, OptionWriters,
    ::testing::Values(
        OptionCase{"PrfOld", 6, {}, 0, [](dsp_info* i) { return dspw_prf(i, 2, 1000.0f); }, 1, {0x0a10, 6000}},
        OptionCase{"PrfNew", 8, {}, 0, [](dsp_info* i) { return dspw_prf(i, 2, 1000.0f); }, 1,
                   {0x0058, 0x4240, 0x000f, 0x0a10, 0}},
        OptionCase{"PrfIndexCut", 9, {}, 0, [](dsp_info* i) { return dspw_prf(i, 7, 1000.0f); }, 1,
                   {0x0058, 0x4240, 0x000f, 0x0f10, 0}},
        OptionCase{"PrfCustomTable", 9, kCustom, 5, [](dsp_info* i) { return dspw_prf(i, 1, 500.0f); }, 1,
                   {0x00d8, 0x1170, 0x0001, 2, 0, 3, 0, 0x0510, 0}},
        OptionCase{"PrfCustomOld", 6, kCustom, 4, [](dsp_info* i) { return dspw_prf(i, 0, 500.0f); }, 0x65000a,
                   {}},
        OptionCase{"PrfCustomEmpty", 9, {}, 4, [](dsp_info* i) { return dspw_prf(i, 0, 500.0f); }, 0x65000a, {}},
        OptionCase{"PrfSect", 9, {}, 0, [](dsp_info* i) { return dspw_prfSect(i, 1, 2, 3, 4, 5, 1000.0f); }, 1,
                   {0x019f, 1, 2, 3, 4, 5, 0x4240, 0x000f}},
        OptionCase{"PrfSectQsm7", 7, {}, 0, [](dsp_info* i) { return dspw_prfSect(i, 1, 2, 3, 4, 5, 1e3f); },
                   0x65000e, {}},
        OptionCase{"SynModeOffFlags3", 9, {}, 0, [](dsp_info* i) { return dspw_syn_mode(i, 0, 3); }, 1, {0x1011}},
        OptionCase{"SynMode1Flags1", 9, {}, 0, [](dsp_info* i) { return dspw_syn_mode(i, 1, 1); }, 1, {0x0a11}},
        OptionCase{"SynMode2", 9, {}, 0, [](dsp_info* i) { return dspw_syn_mode(i, 2, 2); }, 1, {0x3811}},
        OptionCase{"SynTableQsm7Above", 7, {}, 0,
                   [](dsp_info* i) {
                       // One entry too many for this type, while the QSM9 case below sends 4096:
                       // the limit depends on the processor.
                       static const Words t(1025, 7);
                       return dspw_syn_table_(i, t.data(), 1025, 9);
                   },
                   0x650045, {}},
        OptionCase{"SynTableNegative", 9, {}, 0, [](dsp_info* i) { return dspw_syn_table_(i, nullptr, -1, 9); },
                   0x650045, {}},
        OptionCase{"SynTableQsm9Full", 9, {}, 0,
                   [](dsp_info* i) {
                       static const Words t = numbered(4096, 0);
                       return dspw_syn_table_(i, t.data(), 4096, 9);
                   },
                   1, joined({0x0111, 4096, 9}, numbered(4096, 0))},
        OptionCase{"Pat", 5, {}, 0,
                   [](dsp_info* i) {
                       static const Words t = numbered(16, 100);
                       return dspw_pat(i, t.data());
                   },
                   1, joined({0x0003}, numbered(16, 100))},
        OptionCase{"PwInfo", 9, {}, 0,
                   [](dsp_info* i) {
                       // Each width takes one hex digit, the first in the lowest, and 0x1f is cut
                       // to 0xf, so the word is 0xf321. Rates go as periods: 1000 gives 6000, and
                       // a rate of 0 makes idsp_prt return -1, which is sent as 0xffff.
                       const uint16_t bits[] = {1, 2, 3, 0x1f}, prf[] = {1000, 2000, 0, 3000};
                       return dspw_pwinfo(i, bits, prf);
                   },
                   1, {0x000f, 0xf321, 6000, 3000, 0xffff, 2000}},
        OptionCase{"PwInfoFromSetup", 9,
                   {"ipwbits[0] = 4", "ipwbits[1] = 0", "ipwbits[2] = 0", "ipwbits[3] = 2", "imaxprf[0] = 1500",
                    "imaxprf[1] = 1200", "imaxprf[2] = 3000", "imaxprf[3] = 6000"},
                   0, [](dsp_info* i) { return DspWritePwInfo(i); }, 1, {0x000f, 0x2004, 4000, 5000, 2000, 1000}},
        OptionCase{"Reset", 9, {}, 0, [](dsp_info* i) { return dspw_reset(i, 1, 1, 1); }, 1, {0x01ac}},
        OptionCase{"ResetPlain", 9, {}, 0, [](dsp_info* i) { return dspw_reset(i, 0, 0, 0); }, 1, {0x000c}},
        OptionCase{"RangeMask", 9, {}, 0,
                   [](dsp_info* i) {
                       static const Words m = numbered(512, 1);
                       return dspw_range_mask(i, m.data(), 3);
                   },
                   1, joined({0x0301}, numbered(512, 1))},
        OptionCase{"PhaseSeqNotProgrammable", 9, {}, 0,
                   [](dsp_info* i) { return dspw_phaseSeq(i, 1, 0, nullptr); }, 1, {}},
        OptionCase{"PhaseSeqQsm6", 6, kPhase, 0, [](dsp_info* i) { return dspw_phaseSeq(i, 1, 0, nullptr); }, 1,
                   {}},
        OptionCase{"PhaseSeq", 9, kPhase, 0,
                   [](dsp_info* i) {
                       // The sequence number keeps its low three bits: 11 becomes 3, the top digit
                       // of 0x311f.
                       const uint16_t t[] = {5, 6};
                       return dspw_phaseSeq(i, 11, 2, t);
                   },
                   1, {0x0058, 5, 6, 0x311f}},
        OptionCase{"PhaseSeqLimited", 7, kPhase, 0,
                   [](dsp_info* i) {
                       // Only the first 1024 entries go, and the count word follows the cut
                       // length: 1024 * 32 + 0x18 = 0x8018.
                       static const Words t = numbered(1100, 0);
                       return dspw_phaseSeq(i, 0, 1100, t.data());
                   },
                   1, joined(joined({0x8018}, numbered(1024, 0)), {0x011f})},
        OptionCase{"IntFilter", 7, {}, 0, [](dsp_info* i) { return DspWriteIntFilter(i, 3, 1.234f, -0.5f); }, 1,
                   {0x0058, 123, static_cast<uint16_t>(-50), 0x307f}},
        OptionCase{"IntFilterQsm6", 6, {}, 0, [](dsp_info* i) { return DspWriteIntFilter(i, 3, 1, 1); }, 0x65000e,
                   {}},
        OptionCase{"TaskIdCut", 9, {}, 0,
                   [](dsp_info* i) { return DspWriteTaskId(i, "ABCDEFGHIJKLMNOPQRST", 7, 8, 9); }, 1,
                   {0x0038, 9, 0x017f, 7, 8, 0x4241, 0x4443, 0x4645, 0x4847, 0x4a49, 0x4c4b, 0x4e4d, 0x004f}},
        OptionCase{"TaskIdQsm7", 7, {}, 0, [](dsp_info* i) { return DspWriteTaskId(i, "A", 1, 2, 3); }, 1, {}},
        OptionCase{"ThreshTypes", 9, {}, 0,
                   [](dsp_info* i) {
                       dsp_data_mask m{};
                       DspMaskSet(&m, 2); // output bit 14 of the table
                       // The third and fifth values share a word: 0.5 * 256 = 128 in the low byte
                       // and 2.0, too large for a byte, held at 255 in the high one, hence 0xff80.
                       // The others go in sixteenths: 24, -32 and 48.
                       const dsp_thresh_def d{{0x1111, 0x2222}, {1.5f, -2.0f, 0.5f, 3.0f, 2.0f}};
                       return dspw_thresh_types(i, &m, &d);
                   },
                   1, {0x015f, 0x4000, 0, 0, 24, static_cast<uint16_t>(-32), 0xff80, 48, 0x1111, 0x2222, 0}},
        OptionCase{"ThreshTypesQsm7", 7, {}, 0,
                   [](dsp_info* i) {
                       dsp_data_mask m{};
                       const dsp_thresh_def d{};
                       return dspw_thresh_types(i, &m, &d);
                   },
                   0x65000e, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperatingTest, OptionWordsOfTheBlock) {
    proc_.set_gparm_word(17, 0x1); // major mode 1 offered
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    soprm_c[1] = 0x3400;
    // Most arguments are cut to the width of their field: 0x1234 keeps twelve bits, 0x0d keeps
    // three and becomes 5 in word 9, and -4 is raised to 0. Major mode 1 lands in bits 8-11 of
    // word 8.
    ASSERT_EQ(dspw_options(info, 0x11, 0x1234, 0xffff, 0x55, 0x66, 3, 0x0d, -4), 1u);
    EXPECT_EQ(soprm_c[0], 0x234);
    EXPECT_EQ(soprm_c[1], 0xffff);
    EXPECT_EQ(soprm_c[8], 0x0155);
    EXPECT_EQ(soprm_c[9], 5 * 512 + 0x66);
    EXPECT_EQ(soprm_c[21], 0);
    EXPECT_EQ(iunfold_c, 3);
    EXPECT_EQ(iDspGetSimInfo(nullptr), 0x234);
    EXPECT_EQ(block_word(sent(), 8), 0x0155);
    // A mode not offered even after the refresh: the rest still sent.
    lpw_setting_valid_c = 1;
    mark();
    EXPECT_EQ(dspw_options(info, 2, 25, 0, 0, 0, 0, 0, 40), 0x650014u);
    EXPECT_EQ(lpw_setting_valid_c, 0);
    EXPECT_EQ(soprm_c[21], 15);
    EXPECT_EQ(soprm_c[8] & 0x0f00, 0);
    const Words s = sent();
    ASSERT_GT(s.size(), 32u); // the block after a fresh GPARM read
    // The GPARM exchange comes first in the log, so the block is its last 32 words. Word 21 is
    // capped at 15 where 40 was asked for.
    EXPECT_EQ(block_word(Words(s.end() - 32, s.end()), 21), 15);
}

TEST_F(OperatingTest, ThresholdAndLogModifierWords) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    // The first two control words go in crosswise: the first argument fills word 11 and the second
    // word 10. Swapping them at a call site would still compile and send.
    ASSERT_EQ(dspw_thresh(info, 1, 2, 3, 4, 5, 1.5f, -1.0f, 0.9999f, 2.0f), 1u);
    const Words s = sent();
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s[11], 0x0002); // thresholds only
    EXPECT_EQ(soprm_c[11], 1);
    EXPECT_EQ(soprm_c[10], 2);
    EXPECT_EQ(soprm_c[12], 3);
    EXPECT_EQ(soprm_c[13], 4);
    EXPECT_EQ(soprm_c[17], 5);
    EXPECT_EQ(soprm_c[3], 24);
    EXPECT_EQ(soprm_c[4], static_cast<uint16_t>(-16));
    EXPECT_EQ(soprm_c[5], 255); // 255.97 rounds to 256, clamped
    EXPECT_EQ(soprm_c[6], 32);
    const float v[] = {3.0f, -1.0f, 130.0f, 12.4f};
    mark();
    ASSERT_EQ(dspw_LOGModifiers(info, v), 1u);
    EXPECT_EQ(block_word(sent(), 26), 0xf8fa);
    EXPECT_EQ(block_word(sent(), 27), 0x8000 | 12 * 256);
    mark();
    // A null pointer clears both words, which still hold the modifiers of the call before.
    ASSERT_EQ(dspw_LOGModifiers(info, nullptr), 1u);
    EXPECT_EQ(block_word(sent(), 26), 0);
    EXPECT_EQ(block_word(sent(), 27), 0);
    mark();
    ASSERT_EQ(dspw_polarization(info, 6), 1u);
    // Only the low two bits of the argument reach the field: 6 gives 2, in bits 12-13.
    EXPECT_EQ(block_word(sent(), 1) & 0x3000, 0x2000);
}

TEST_F(OperatingTest, PipelineDepth) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    iunfold_c = 5;
    ASSERT_EQ(dspw_syn_mode(info, 1, 0), 1u);
    EXPECT_EQ(lAngleSynced_c, 1);
    // The depth depends on the unfolding mode, the angle synchronization recorded by dspw_syn_mode
    // and the processor type. Mode 5 gives 4 with synchronization and 2 without it on a QSM7, 1 on
    // a QSM9, and mode 0 gives 0 there.
    EXPECT_EQ(iDspPipelineDepth(info), 4);
    ASSERT_EQ(dspw_syn_mode(info, 0, 0), 1u);
    EXPECT_EQ(iDspPipelineDepth(info), 2);
    info->iDspType = DSP_TYPE_QSM9;
    EXPECT_EQ(iDspPipelineDepth(info), 1);
    iunfold_c = 0;
    EXPECT_EQ(iDspPipelineDepth(info), 0);
    // The type was changed in place to reach the other branch; the handle gets back the type it
    // was opened with before the fixture ends.
    info->iDspType = DSP_TYPE_QSM7;
}
