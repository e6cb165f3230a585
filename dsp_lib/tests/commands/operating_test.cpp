// The operating-parameter block, the output-type bits, the PROC command,
// batch mode, simulated pulses and the target simulator, checked word by
// word against what the simulated processor received.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "ant_cmd.h"
#include "ant_global.h"
#include "ant_query.h"
#include "ant_sandbox.hpp"
#include "calib_files.h"
#include "config_lib.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_operating.h"
#include "dsp_readers.h"
#include "dsp_rom.h"
#include "dsp_seams.hpp"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"
#include "packed_iq.h"
#include "qor_ipc.h"
#include "../support/dsp_test_support.hpp"
#include "sim/sim_device.hpp"
#include "sim/sim_responder.hpp"

namespace {

using zarn::dsp::sim::Device;
using zarn::dsp::sim::Processor;
using zarn::dsp::test::text_of;
using Words = std::vector<uint16_t>;

// The simulated processor behind the SCSI generic device, above the
// sandbox of the fixture Base.
template <class Base>
class SimulatedProcessor : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        before_ = zarn::dsp::set_device_ops(Device::ops());
        proc_.set_version(30, 0);
    }
    void TearDown() override {
        Base::TearDown();
        zarn::dsp::set_device_ops(before_);
    }
    dsp_info* open(int type, std::vector<std::string> more = {}) {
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
    Words sent() {
        const Words all = dev_.model().written();
        return Words(all.begin() + static_cast<long>(base_), all.end());
    }
    Device dev_{Device::Kind::Scsi, "/dev/sg-dsp"};
    Processor proc_{dev_.model()};
    std::size_t base_ = 0;
    zarn::dsp::DeviceOps before_{};
};
using OperatingTest = SimulatedProcessor<zarn::dsp::test::DspTest>;

// The output bit of each 8-bit and 16-bit code.
const std::map<int, std::pair<int, bool>>& out_bits() {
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
        for (int i = 0; i < 30; ++i) soprm_c[i] = static_cast<uint16_t>(100 + i);
        ASSERT_EQ(dspw_soprm(info, type == 6 ? 1 : 0), 1u);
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
        dev_.set_reply_status(0, 0);
        DspClose(info);
    }
}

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
    EXPECT_EQ(s.back(), 0x5006);

    mark();
    ASSERT_EQ(dspw_proc_send(info, 0, &mask, 0x50, 0, 2, 3), 1u);
    EXPECT_EQ(sent(), Words{0x5466});

    mark();
    dsp_data_mask wide{};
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
    EXPECT_EQ(Words(s.end() - 3, s.end()), (Words{0x0038, 0x0200, 0x8006}));
}

TEST_F(OperatingTest, LongProcWordNeedsALaterProcessor) {
    proc_.set_version(15, 3);
    dsp_info* info = open(7, {"lPolarAvailable = 1", "lPhidpAvailable = 1"});
    ASSERT_NE(info, nullptr);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 16); // output bit 16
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
    ASSERT_EQ(s.size(), 13u);
    EXPECT_EQ(s[0], 0x0178);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[2], 5000);
    EXPECT_EQ(s[12], 0x2F9F);

    mark();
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
    const auto power = static_cast<uint16_t>(std::floor(x / (0x0A3D / 4096.0) + 0.5));
    EXPECT_EQ(sent(), (Words{0x020A, 2, 11, 12, 0, 0, 0, 0, 0, power, 1024, static_cast<uint16_t>(-512), 0}));
    int remaining = -1;
    EXPECT_EQ(iDspGetSimInfo(&remaining), 0);
    EXPECT_EQ(remaining, 0);
}

TEST_F(OperatingTest, SimulatedPulsesPackedOnLaterProcessors) {
    proc_.set_gparm_word(58, 1 << 4); // the second packed format
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    const float pulses[] = {0.25f, -0.125f};
    uint16_t done = 7;
    ASSERT_EQ(dspw_sim_pulse(info, 1, 3, 4, pulses, &done), 1u);
    EXPECT_EQ(sent(),
              (Words{0x030A, 1, 3, 4, 0, iPackIQFromFloatIQ_(1, 0.25f), iPackIQFromFloatIQ_(1, -0.125f)}));
    EXPECT_EQ(done, 1);
}

TEST_F(OperatingTest, TargetSimulator) {
    dspPhysTargSim target{3, 120, 40, -350, 20, 500, 50};
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lDspHasTargSim(info), 0);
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
    EXPECT_EQ(sent(), (Words{0x11BF, 0x01BF, 0x21BF, 0x00C2, 120, 40, static_cast<uint16_t>(-350), 20, 500,
                             50, 0, 0, 0, 0}));
}

// The writers: the words each sends, by processor type.
struct WriterCase {
    const char* name;
    int type;
    std::function<message_code(dsp_info*)> call;
    message_code code;
    Words words;
};

class Writers : public OperatingTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(Writers, SendExactlyTheirWords) {
    const WriterCase& c = GetParam();
    proc_.set_gparm_word(54, 0x7); // burst pulse tunable and huntable
    dsp_info* info = open(c.type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(c.call(info), c.code);
    EXPECT_EQ(sent(), c.words);
}

const uint64_t kMask1 = 0x0004000300020001ull;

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
                       const uint16_t a[] = {7}, b[] = {8}, c[] = {9};
                       return DspWriteNoiseHybrid(i, -1, 0, 1, a, b, c, 10);
                   },
                   1, {0x0405, 0, 0, 7, 8, 9, 10}},
        WriterCase{"DefaultNoise", 9, [](dsp_info* i) { return DspSetDefaultNoise(i); }, 1, {0x0805, 0, 0}},
        WriterCase{"DefaultNoiseQsm7", 7, [](dsp_info* i) { return DspSetDefaultNoise(i); }, 0x65000e, {}},
        WriterCase{"MlHeaderOnly", 9,
                   [](dsp_info* i) {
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
    EXPECT_EQ(block_word(s, 29), 0x7be6);
    mark();
    ASSERT_EQ(dspw_cal(info, 0.3f, 0, 0, 0, 0, std::nanf("")), 1u);
    EXPECT_EQ(block_word(sent(), 29), 0);
    DspClose(info);

    info = open(5);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(dspw_cal(info, 1.2f, 0, 0, 0, 0, 0), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 21u);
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
    auto def = std::make_unique<dsp_filt3d>();
    def->iCount = 9000;
    for (int i = 0; i < DSP_FILT3D_MAX_BYTES; ++i) def->iBytes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(dspw_filt3D(info, 7, def.get()), 1u);
    s = sent();
    ASSERT_EQ(s.size(), 8u + 4084u);
    EXPECT_EQ(s[2], 8168);
    EXPECT_EQ(s[8], 0x0100);
    EXPECT_EQ(s.back(), static_cast<uint16_t>((8167 & 0xFF) << 8 | (8166 & 0xFF)));

    mark();
    const uint16_t a[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(DspWriteNoiseHybrid(info, 32, 0, 20, a, a, a, 99), 1u);
    s = sent();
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
    ASSERT_EQ(s.size(), 11u + 2 * (3 * 3 + 1));
    EXPECT_EQ(Words(s.begin() + 11, s.begin() + 21), (Words{100, 10, 0, 0, 20, 0, 0, 30, 0, 0}));
    EXPECT_EQ(s[21], 200);

    // Three 16-bit fields of 65535 would ask for 2.8e14 bytes.
    mark();
    const dsp_ml_def huge{4, 65535, 65535, 65535, 0, 0, 0, 0, 0};
    const message_code rc = dspw_ML(info, nullptr, nullptr, 0, 0, &huge, rows, columns);
    EXPECT_EQ(zarn::dsp::test::bare(rc), 0x650020u);
    EXPECT_TRUE(sent().empty());
    zarn::test::EnvScope env;
    env.set("ZARN_DSP_ML_MAX_BYTES", "10");
    EXPECT_EQ(zarn::dsp::test::bare(dspw_ML(info, nullptr, nullptr, 0, 0, &d, rows, columns)), 0x650020u);
}

TEST_F(OperatingTest, NoiseMeasurementChecks) {
    struct Case {
        uint16_t word8;
        message_code code;
    };
    const Case cases[] = {{0, 1}, {1, 0x650018}, {3, 0x650018}, {2, 0x650019}, {0x4000, 0x65001a}};
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    for (const auto& c : cases) {
        proc_.set_gparm_word(8, c.word8);
        mark();
        EXPECT_EQ(dspw_noise_sample(info, 100, 1000), c.code) << c.word8;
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
    mark();
    EXPECT_EQ(c.call(info), c.code);
    EXPECT_EQ(sent(), c.words);
}

Words numbered(int n, int from) {
    Words w;
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint16_t>(from + i));
    return w;
}

Words joined(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kCustom = {"customTrig[1].iNumPeriods = 3",
                                          "customTrig[1].iPeriods[0] = 70000",
                                          "customTrig[1].iPeriods[1] = 2", "customTrig[1].iPeriods[2] = 3"};
const std::vector<std::string> kPhase = {"iXmtTubeType = 2", "lXmtPhaseControl = 1"};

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
                       const uint16_t t[] = {5, 6};
                       return dspw_phaseSeq(i, 11, 2, t);
                   },
                   1, {0x0058, 5, 6, 0x311f}},
        OptionCase{"PhaseSeqLimited", 7, kPhase, 0,
                   [](dsp_info* i) {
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
    EXPECT_EQ(block_word(Words(s.end() - 32, s.end()), 21), 15);
}

TEST_F(OperatingTest, ThresholdAndLogModifierWords) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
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
    ASSERT_EQ(dspw_LOGModifiers(info, nullptr), 1u);
    EXPECT_EQ(block_word(sent(), 26), 0);
    EXPECT_EQ(block_word(sent(), 27), 0);
    mark();
    ASSERT_EQ(dspw_polarization(info, 6), 1u);
    EXPECT_EQ(block_word(sent(), 1) & 0x3000, 0x2000);
}

TEST_F(OperatingTest, PipelineDepth) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    iunfold_c = 5;
    ASSERT_EQ(dspw_syn_mode(info, 1, 0), 1u);
    EXPECT_EQ(lAngleSynced_c, 1);
    EXPECT_EQ(iDspPipelineDepth(info), 4);
    ASSERT_EQ(dspw_syn_mode(info, 0, 0), 1u);
    EXPECT_EQ(iDspPipelineDepth(info), 2);
    info->iDspType = DSP_TYPE_QSM9;
    EXPECT_EQ(iDspPipelineDepth(info), 1);
    iunfold_c = 0;
    EXPECT_EQ(iDspPipelineDepth(info), 0);
    info->iDspType = DSP_TYPE_QSM7;
}

// The waits the library asked for, instead of sleeping.
std::vector<int>& waits() {
    static std::vector<int> w;
    return w;
}
void record_wait(int ms) {
    waits().push_back(ms);
}

struct SpacingCase {
    const char* name;
    int type;
    int major, minor;
    std::vector<std::string> items;
    Words dsp;
    message_code code;
    const char* text;
};

class MaskSpacing : public OperatingTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(MaskSpacing, AgainstTheSetup) {
    const SpacingCase& c = GetParam();
    proc_.set_version(c.major, c.minor);
    proc_.set_block(10, c.dsp);
    std::vector<std::string> items = {"iRangeMaskSpacing[0] = 25000", "iRangeMaskSpacing[1] = 50000",
                                      "iRangeMaskSpacing[2] = 12500", "iRangeMaskSpacing[3] = 6250"};
    items.insert(items.end(), c.items.begin(), c.items.end());
    dsp_info* info = open(c.type, items);
    ASSERT_NE(info, nullptr);
    const message_code rc = DspCheckMaskSpacing(info);
    EXPECT_EQ(zarn::dsp::test::bare(rc), c.code);
    if (c.text != nullptr) {
        EXPECT_EQ(text_of(rc), c.text);
    }
    if (c.dsp.empty()) {
        EXPECT_EQ(sent(), Words{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    MaskSpacing, MaskSpacing,
    ::testing::Values(
        SpacingCase{"WithinOne", 9, 30, 0, {"iwidcnt = 6"}, {25001, 49999, 12500, 6251}, 1, nullptr},
        SpacingCase{"FourOfSix",
                    8,
                    30,
                    0,
                    {"iwidcnt = 6"},
                    {25000, 50000, 12500, 6248},
                    0x65003d,
                    "Inconsistent range masks <PW:3, ZARN:62.50, DSP:62.48>"},
        SpacingCase{"OnlyTheFirst", 9, 30, 0, {"iwidcnt = 0"}, {25000, 0, 0, 0}, 1, nullptr},
        SpacingCase{"OffByTwo",
                    7,
                    23,
                    5,
                    {"iwidcnt = 2"},
                    {25000, 50002, 0, 0},
                    0x65003d,
                    "Inconsistent range masks <PW:1, ZARN:500.00, DSP:500.02>"},
        SpacingCase{"OldQsm7", 7, 23, 4, {"iwidcnt = 2"}, {}, 1, nullptr},
        SpacingCase{"Qsm6", 6, 30, 0, {"iwidcnt = 2"}, {}, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperatingTest, PrfLimitsAgainstTheSetup) {
    const std::vector<std::string> items = {"iwidcnt = 2", "ipwbits[0] = 1", "ipwbits[1] = 2",
                                            "imaxprf[0] = 1000", "imaxprf[1] = 1000"};
    proc_.set_gparm_word(24, 0x0021);
    proc_.set_gparm_word(20, 6000); // 1000 Hz
    proc_.set_gparm_word(21, 5982); // 1003 Hz
    dsp_info* info = open(8, items);
    ASSERT_NE(info, nullptr);
    {
        zarn::dsp::test::Reports reports;
        EXPECT_EQ(DspCheckPrfLimits(info), 1u);
        ASSERT_EQ(reports.texts().size(), 1u);
        EXPECT_NE(reports.texts()[0].find("Inconsistent maximum PRFs <PW:1, ZARN:1000 Hz, QSM:1003 Hz>"),
                  std::string::npos)
            << reports.texts()[0];
    }
    EXPECT_EQ(sent(), Words{});
    gparm_c.word[24] = 0x0031;
    const message_code rc = DspCheckPrfLimits(info);
    EXPECT_EQ(text_of(rc), "Inconsistent pulse width control bits <PW:1, ZARN:2, QSM:3>");
    info->iDspType = DSP_TYPE_QSM6;
    EXPECT_EQ(DspCheckPrfLimits(info), 1u);
    info->iDspType = DSP_TYPE_QSM8;
}

TEST_F(OperatingTest, FifoResetOfTheOlderProcessors) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    waits().clear();
    const auto before = zarn::dsp::set_wait(record_wait);
    EXPECT_EQ(DspResetFifo(info), 1u);
    zarn::dsp::set_wait(before);
    EXPECT_EQ(sent(), (Words{0x000c, 0x000c}));
    EXPECT_EQ(waits(), std::vector<int>{300});
}

TEST_F(OperatingTest, FifoResetOverTheDriver) {
    const std::string path = box_.path("qsm-user");
    Device driver(Device::Kind::Driver, path);
    zarn::test::EnvScope env;
    env.set("ZARN_DSP_DRIVER", path);
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 3", "itype = 8"});
    message_code status = 0;
    dsp_info* info = DspOpenForIo(&status);
    ASSERT_NE(info, nullptr) << text_of(status);
    waits().clear();
    const auto before = zarn::dsp::set_wait(record_wait);
    const std::size_t base = driver.model().written().size();
    EXPECT_EQ(DspResetFifo(info), 1u);
    ASSERT_TRUE(driver.wait_written(base + 2, 2000));
    Words all = driver.model().written();
    EXPECT_EQ(Words(all.begin() + static_cast<long>(base), all.end()), (Words{0x000c, 0x0000}));
    EXPECT_TRUE(waits().empty());
    // An output that never clears: 62 passes, then the timeout.
    driver.set_second_flag(true);
    const message_code rc = DspResetFifo(info);
    zarn::dsp::set_wait(before);
    EXPECT_EQ(zarn::dsp::test::bare(rc), 0x6B0073u);
    EXPECT_EQ(waits().size(), 62u);
    EXPECT_EQ(waits().back(), 100);
}

// The byte counts of the SCSI reads after the last write of the word.
std::vector<int> reads_after(const std::vector<Device::Command>& commands) {
    std::vector<int> sizes;
    for (const auto& c : commands)
        if (c.block.size() == 6 && c.block[0] == 0x08) sizes.push_back(c.block[3] << 8 | c.block[4]);
    return sizes;
}

TEST_F(OperatingTest, OneRayForTheExtendedParameters) {
    dsp_info* info = open(9);
    ASSERT_NE(info, nullptr);
    dsp_ex_parm out{};
    // Words of the header: 4 + 1 + 64 + 3 + 14 = 86.
    gparm block{};
    block.word[42] = 0x0453;
    block.word[1] = 100;
    const std::size_t before = dev_.commands().size();
    EXPECT_EQ(dspr_exParm_now(info, 1, &block, &out), 1u);
    auto commands = dev_.commands();
    auto sizes = reads_after({commands.begin() + static_cast<long>(before), commands.end()});
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), 2 * 86);
    EXPECT_EQ(sizes.back(), 2 * 52); // the extended parameters
    // No header words and no bins: a 50-bin mask, rays of 25 words.
    block.word[42] = 0;
    block.word[1] = 0;
    mark();
    const std::size_t before2 = dev_.commands().size();
    EXPECT_EQ(dspr_exParm_now(info, 1, &block, &out), 1u);
    const Words s = sent();
    ASSERT_GT(s.size(), 513u);
    EXPECT_EQ(s[0], 0x0001);
    int bits = 0;
    for (int i = 1; i <= 512; ++i) bits += __builtin_popcount(s[static_cast<std::size_t>(i)]);
    EXPECT_EQ(bits, 50);
    commands = dev_.commands();
    sizes = reads_after({commands.begin() + static_cast<long>(before2), commands.end()});
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), 50);
    // Without run only the parameters are read.
    mark();
    EXPECT_EQ(dspr_exParm_now(info, 0, nullptr, &out), 1u);
    EXPECT_EQ(sent(), (Words{0x0d16, 52}));
}

// A ROM file: data records written with the library's writer, then the
// end record unless told otherwise.
std::string rom_file(const std::string& path,
                     const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records, bool end = true) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    uint32_t upper = 0;
    for (const auto& [address, bytes] : records)
        intelHexEncode(bytes.data(), static_cast<int>(bytes.size()), address, &upper, f);
    if (end) std::fputs(":00000001FF\n", f);
    std::fclose(f);
    return path;
}

std::vector<uint8_t> counting(int n, int from) {
    std::vector<uint8_t> b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(from + i));
    return b;
}

Words little_words(const std::vector<uint8_t>& b) {
    Words w;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        w.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
    return w;
}

TEST_F(OperatingTest, RomLoadMergesRecordsIntoSegments) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    const auto a = counting(16, 0), b = counting(16, 16), c = counting(4, 100), d = counting(3, 200);
    const std::string path =
        rom_file(box_.path("dsp.rom"), {{0x1000, a}, {0x1010, b}, {0x2000, c}, {0x1C0000, d}});
    dev_.model().queue({1}); // accepted
    lpw_setting_valid_c = 1;
    waits().clear();
    const auto before = zarn::dsp::set_wait(record_wait);
    const message_code rc = dspw_romload(info, path.c_str(), 1, 0);
    zarn::dsp::set_wait(before);
    EXPECT_EQ(text_of(rc), "New code installed in DSP <Old:30.0, New:0.0>");
    Words want = {0x809f, 0x0218};
    std::vector<uint8_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    for (const uint16_t w : little_words(ab)) want.push_back(w);
    want.insert(want.end(), {0x009f, 0x0400, 0x0058});
    for (const uint16_t w : little_words(c)) want.push_back(w);
    want.insert(want.end(), {0x009f, 0x0800, 0x0038, little_words(d)[0], 0x709f, 0x0000, 0x909f, 0xa09f});
    EXPECT_EQ(sent(), want);
    EXPECT_EQ(lpw_setting_valid_c, 0);
    EXPECT_EQ(lgparm_valid_c, 0);
    EXPECT_EQ(waits(), std::vector<int>{3500});
}

TEST_F(OperatingTest, RomLoadRefusals) {
    struct Case {
        const char* name;
        int type, major, minor;
        std::vector<std::string> lines; // empty: no file at all
        uint8_t skip_same, missing_ok;
        uint16_t answer;
        const char* text;
        Words words;
    } cases[] = {
        {"Rejected",
         7,
         30,
         0,
         {":0400100001020304E2", ":00000001FF"},
         0,
         0,
         0,
         "Error loading ROM file <Rejected by QSM7>",
         {0x809f, 0x0058, 0x0201, 0x0403, 0x009f, 0x0004, 0x909f}},
        {"Junk",
         7,
         30,
         0,
         {":020000040000FA", "; a comment", ":0400100001020g0400"},
         0,
         0,
         0,
         "Error loading ROM file <Junk at line 3>",
         {0x809f}},
        {"Checksum",
         7,
         30,
         0,
         {"", ":04001000010203040F"},
         0,
         0,
         0,
         "Error loading ROM file <Checksum at line 2>",
         {0x809f}},
        {"NoEnd",
         7,
         30,
         0,
         {":0400100001020304E2"},
         0,
         0,
         0,
         "Error loading ROM file <Inappropriate file contents>",
         {0x809f}},
        {"OldQsm7",
         7,
         17,
         2,
         {":00000001FF"},
         0,
         0,
         0,
         "Could not install new DSP code <QSM7 must be V17.3 or higher>",
         {}},
        {"Qsm8",
         8,
         30,
         0,
         {":00000001FF"},
         0,
         1,
         0,
         "Could not install new DSP code <DSP is not an QSM7>",
         {}},
        {"MissingOk", 8, 30, 0, {}, 0, 1, 0, nullptr, {}},
        // The version record (bytes 4 and 8: 30 and 0) ends a skip-same load.
        {"SameVersion",
         7,
         30,
         0,
         {":0401000001020304F1", ":09040000000000001E00000000D5", ":0400100001020304E2"},
         1,
         0,
         0,
         nullptr,
         {0x809f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proc_.set_version(c.major, c.minor);
        lgparm_valid_c = 0;
        dsp_info* info = open(c.type);
        ASSERT_NE(info, nullptr);
        const std::string path = box_.path(std::string(c.name) + ".rom");
        if (!c.lines.empty()) {
            std::string text;
            for (const auto& l : c.lines) text += l + "\n";
            zarn::test::write_file(path, text);
        }
        dev_.model().queue({c.answer});
        lpw_setting_valid_c = 1;
        const message_code rc = dspw_romload(info, path.c_str(), c.skip_same, c.missing_ok);
        if (c.text != nullptr) {
            EXPECT_EQ(text_of(rc), c.text);
        } else {
            EXPECT_EQ(rc, 1u);
        }
        EXPECT_EQ(sent(), c.words);
        EXPECT_EQ(lpw_setting_valid_c, 1);
        dev_.model().read(dev_.model().queued());
        DspClose(info);
    }
}

TEST_F(OperatingTest, RomLoadOfAMissingFile) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    const message_code rc = dspw_romload(info, box_.path("none.rom").c_str(), 0, 0);
    EXPECT_NE(rc, 1u);
    EXPECT_NE(text_of(rc).find("none.rom"), std::string::npos) << text_of(rc);
}

TEST_F(OperatingTest, StartFindsAFlippedDataLine) {
    proc_.set_flipped_lines(0x0008);
    const char* product = "QSM9            ";
    dev_.set_identity("ZARNSIM ", product);
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 2", "sdevice = \"/dev/sg-dsp\"",
                                  "itype = 9", "lCheckByteOrder = 0"});
    const std::string out = box_.path("stdout");
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    message_code status = 0;
    dsp_info* info = DspStart(&status);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(status, 0x6b001fu);
    // Every word carries the line: sixteen mismatches.
    const auto lines = zarn::test::read_lines(out);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[3], "I/O data mismatch: Bit: 3  Wr:FFF7  Rd:FFFF  Err:0008");
    EXPECT_EQ(lines[10], "I/O data mismatch: Bit:10  Wr:FBFF  Rd:FBF7  Err:0008");
}

TEST_F(OperatingTest, StartInstallsANewRom) {
    dev_.set_identity("ZARNSIM ", "QSM7            ");
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 2", "sdevice = \"/dev/sg-dsp\"",
                                  "itype = 7", "lCheckByteOrder = 0"});
    rom_file(zarn::test::env("ZARN_CONFIG") + "dsp.rom", {{0x1000, counting(16, 0)}});
    proc_.set_rom_answer(1);                           // accepted
    proc_.set_block(10, {12500, 12500, 12500, 12500}); // the spacings of the setup
    const auto before = zarn::dsp::set_wait(record_wait);
    zarn::dsp::test::Reports reports;
    message_code status = 0;
    dsp_info* info = DspStart(&status);
    zarn::dsp::set_wait(before);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(status, 1u) << text_of(status);
    // The report of the new code, then only the PRF check's notes.
    ASSERT_FALSE(reports.texts().empty());
    EXPECT_EQ(reports.texts()[0], "New code installed in DSP <Old:30.0, New:0.0>");
    const Words all = dev_.model().written();
    EXPECT_NE(std::find(all.begin(), all.end(), 0xa09f), all.end());
}

TEST_F(OperatingTest, StartWithoutTheConfigurationDirectory) {
    // Already open: the start needs the directory only for the ROM.
    ASSERT_NE(open(9), nullptr);
    zarn::test::EnvScope env;
    env.unset("ZARN_CONFIG");
    zarn::dsp::test::Reports reports;
    message_code status = 0;
    ASSERT_NE(DspStart(&status), nullptr);
    EXPECT_EQ(status, 0x6b004au);
    ASSERT_EQ(reports.texts().size(), 1u);
    EXPECT_NE(reports.texts()[0].find("ZARN_CONFIG"), std::string::npos) << reports.texts()[0];
}

TEST_F(OperatingTest, TriggerWaveformsFromTheSetupFile) {
    dsp_info* info = open(6);
    ASSERT_NE(info, nullptr);
    float starts[4][6] = {}, widths[4][6] = {}, last[4] = {100, 200, 300, 400};
    for (int k = 0; k < 4; ++k) {
        for (int t = 0; t < 6; ++t) {
            starts[k][t] = static_cast<float>(t + k);
            widths[k][t] = 0.5f * static_cast<float>(t + 1);
        }
    }
    const uint16_t second = 0x8005;
    const int16_t first = 3;
    ASSERT_EQ(trigger_save(starts, widths, last, &second, &first), 1u);
    // Each waveform is made in the caller's buffer: the last one stays.
    std::vector<int16_t> buffer(DSP_TRIG_WAVE_ENTRIES + 1, 0x5a5a);
    ASSERT_EQ(ReadTrigLoad(info, buffer.data()), 1u);
    EXPECT_EQ(buffer[DSP_TRIG_WAVE_ENTRIES], 0x5a5a);
    const Words s = sent();
    ASSERT_EQ(s.size(), 4u * 2050);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s[2050u * static_cast<unsigned>(k)], (1u << (8 + k)) + 0x000d);
        int16_t want[DSP_TRIG_WAVE_ENTRIES];
        trig_wform_gen(info, want, starts[k], widths[k], second, last[k]);
        EXPECT_TRUE(std::equal(want, want + DSP_TRIG_WAVE_ENTRIES, s.begin() + 2050 * k + 1,
                               [](int16_t a, uint16_t b) { return static_cast<uint16_t>(a) == b; }));
        if (k == 3) {
            EXPECT_TRUE(std::equal(want, want + DSP_TRIG_WAVE_ENTRIES, buffer.begin()));
        }
    }
    // Later processors take no waveforms: nothing sent, the buffer alone.
    info->iDspType = DSP_TYPE_QSM9;
    mark();
    std::vector<int16_t> untouched(4, 0x5a5a);
    EXPECT_EQ(ReadTrigLoad(info, untouched.data()), 1u);
    EXPECT_EQ(sent(), Words{});
    EXPECT_EQ(untouched, std::vector<int16_t>(4, 0x5a5a));
    info->iDspType = DSP_TYPE_QSM6_2;
    EXPECT_EQ(zarn::dsp::test::bare(ReadTrigLoad(info, nullptr)), 0x6a0000u | EINVAL);
    EXPECT_EQ(sent(), Words{});
}

// The pedestal of the radiate-safe changes: a process of the test's own on
// the sandbox's antenna segment. It takes the commands of the radiate,
// pulse-width and polarization slots as a daemon would (marking them read)
// and, at each wait of the library, mirrors them into the reported status,
// unless told not to.
struct PedestalPlan {
    bool radiate = true; // mirror radiate
    bool polar = true;   // mirror the polarization (reported valid)
    int pw = -1;         // report this pulse width, -1: the commanded one
};

constexpr int kRadiateSlot = 10, kPwSlot = 19, kPolarSlot = 20;

void pedestal_loop(int in, int out, PedestalPlan plan) {
    ant_global* g = antGlobal_c;
    char c = 0;
    while (::read(in, &c, 1) == 1 && c != 'q') {
        char reply[600];
        std::size_t n = 0;
        auto take = [&](int slot, bool wanted) {
            ant_history_entry& e = g->cmd_slots[slot];
            if ((e.ivalue & 1) != 0 || !wanted) return;
            e.ivalue |= 1;
            const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(e.ilength), 120);
            std::memcpy(reply + n, e.stext, len);
            n += len;
            reply[n++] = ';';
        };
        const bool off = g->cmd_slots[kRadiateSlot].stext[8] == '0';
        take(kRadiateSlot, off);
        take(kPwSlot, true);
        take(kPolarSlot, true);
        take(kRadiateSlot, true);
        if (c == 'm') {
            if (plan.radiate) g->istat_word = (g->istat_word & ~0x20000u) | (g->icmd_word & 0x20000u);
            g->ipwbw = static_cast<int16_t>(plan.pw >= 0 ? plan.pw : g->ipwbw_cmd);
            if (plan.polar) {
                g->ipolar = g->ipolar_cmd;
                g->istat_word |= 0x8000000u;
            }
        }
        reply[n++] = '\n';
        if (::write(out, reply, n) != static_cast<ssize_t>(n)) break;
    }
    ::_exit(0);
}

class RadiateTest : public SimulatedProcessor<zarn::antenna::test::AntSandboxTest> {
protected:
    void SetUp() override {
        SimulatedProcessor::SetUp();
        static const bool once = (dsp_lib_nls_init(), user_lib_nls_init(), config_lib_nls_init(), true);
        (void)once;
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
        g_ = antGlobal_c;
        g_->icmd_mask = 0xffffffffu;
        g_->istat_mask = 0x20000u | 0x2000000u | 0x8000000u;
        ant_set_radiate(1);
        g_->istat_word |= 0x20000u;
        current_ = this;
        ops_ = Device::ops();
        sim_write_ = ops_.write;
        ops_.write = logged_write;
        zarn::dsp::set_device_ops(ops_);
        wait_before_ = zarn::dsp::set_wait(pedestal_wait);
    }
    void TearDown() override {
        stop_pedestal();
        zarn::dsp::set_wait(wait_before_);
        DspClose(&dsp_c);
        current_ = nullptr;
        SimulatedProcessor::TearDown();
    }
    // A QSM9 running pulse width pw at prf, the pedestal the same.
    dsp_info* start(int pw, int prt, PedestalPlan plan = {}, int maxprf1 = 800, int horizontal_only = 0) {
        dsp_info* info =
            open(9, {"iwidcnt = 2", "ipwidths[0] = 80", "ipwidths[1] = 200", "imaxprf[0] = 2000",
                     "imaxprf[1] = " + std::to_string(maxprf1), "iPwRadiateOffWait = 50", "ipw_wait = 200",
                     "lPolarAvailable = 1", "iPolarRadiateOffWait = 30", "iMaxPolarWait = 1000",
                     "lXmtHorizontalOnly = " + std::to_string(horizontal_only)});
        proc_.set_gparm_word(25, static_cast<uint16_t>(pw));
        proc_.set_gparm_word(27, static_cast<uint16_t>(prt));
        lgparm_valid_c = 0;
        lpw_setting_valid_c = 1;
        g_->ipwbw = g_->ipwbw_cmd = static_cast<int16_t>(pw);
        int to[2], from[2];
        EXPECT_EQ(::pipe(to), 0);
        EXPECT_EQ(::pipe(from), 0);
        // What was commanded before counts as taken.
        for (const int k : {kRadiateSlot, kPwSlot, kPolarSlot}) g_->cmd_slots[k].ivalue |= 1;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(to[1]);
            ::close(from[0]);
            pedestal_loop(to[0], from[1], plan);
        }
        ::close(to[0]);
        ::close(from[1]);
        to_ = to[1];
        from_ = from[0];
        log_.clear();
        seen_ = dev_.model().written().size();
        return info;
    }
    void stop_pedestal() {
        if (pid_ <= 0) return;
        ::write(to_, "q", 1);
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // What happened since the last look: the processor's words, then the
    // pedestal's commands (m: the pedestal then mirrors them).
    void look(char what) {
        const Words all = dev_.model().written();
        if (all.size() > seen_) {
            const Words w(all.begin() + static_cast<long>(seen_), all.end());
            if (w.size() >= 5 && w[0] == 0x0058) {
                const double period = w[1] | static_cast<uint32_t>(w[2]) << 16;
                log_.push_back("dsp prf " + std::to_string((w[3] >> 8) & 3) + " " +
                               std::to_string(std::lround(1e9 / period)));
            } else if (w.size() > 13 && w[0] == 0x0158) {
                log_.push_back("dsp polarization " + std::to_string((w[13] >> 12) & 3));
            }
            seen_ = all.size();
        }
        if (pid_ <= 0) return;
        ASSERT_EQ(::write(to_, &what, 1), 1);
        std::string reply;
        char c = 0;
        while (::read(from_, &c, 1) == 1 && c != '\n') reply += c;
        std::size_t at = 0;
        for (std::size_t end; (end = reply.find(';', at)) != std::string::npos; at = end + 1) {
            // Numbers as %g: the commands carry floats printed in full.
            std::istringstream in(reply.substr(at, end - at));
            std::string entry = "ped", word;
            while (in >> word) {
                char* stop = nullptr;
                const double v = std::strtod(word.c_str(), &stop);
                char text[32];
                std::snprintf(text, sizeof text, "%g", v);
                entry += " " + (stop != nullptr && *stop == '\0' ? std::string(text) : word);
            }
            log_.push_back(entry);
        }
    }
    std::vector<std::string> finish() {
        look('o');
        return log_;
    }
    static ssize_t logged_write(int fd, const void* buffer, std::size_t n) {
        current_->look('o');
        return current_->sim_write_(fd, buffer, n);
    }
    static void pedestal_wait(int ms) {
        current_->look('o');
        current_->log_.push_back("wait " + std::to_string(ms));
        current_->look('m');
    }
    bool radiate_commanded() const { return (g_->icmd_word & 0x20000u) != 0; }

    static inline RadiateTest* current_ = nullptr;
    ant_global* g_ = nullptr;
    zarn::dsp::DeviceOps ops_{};
    ssize_t (*sim_write_)(int, const void*, std::size_t) = nullptr;
    zarn::dsp::WaitFunction wait_before_ = nullptr;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::size_t seen_ = 0;
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

// PRT counts of 1/6 microsecond.
constexpr int kPrt500 = 12000, kPrt1000 = 6000, kPrt1500 = 4000;

TEST_F(RadiateTest, PrfChangesInTheSafeOrder) {
    struct Case {
        const char* name;
        int pw, prt;
        int16_t index;
        float prf;
        PedestalPlan plan;
        Log log;
    } cases[] = {
        {"RaisingChangesThePulseWidthFirst",
         1,
         kPrt500,
         0,
         1000.0f,
         {},
         {"ped RADIATE 0", "wait 50", "dsp prf 0 500", "ped PWBW 0 0.8 500", "wait 200", "dsp prf 0 1000",
          "ped PWBW 0 0.8 1000", "ped RADIATE 1"}},
        {"LoweringSendsThePrfFirst",
         0,
         kPrt1000,
         1,
         500.0f,
         {},
         {"dsp prf 0 500", "ped PWBW 0 0.8 500", "wait 200", "ped RADIATE 0", "wait 50", "dsp prf 1 500",
          "ped PWBW 1 2 500", "wait 200", "ped RADIATE 1"}},
        {"WithinTheToleranceStillSentOnce",
         0,
         kPrt1000,
         0,
         1000.02f,
         {},
         {"dsp prf 0 1000", "ped PWBW 0 0.8 1000.02"}},
        // The pedestal stays at pulse width 1: its maximum PRF holds.
        {"PedestalOnAnotherPulseWidth",
         1,
         kPrt1500,
         0,
         1500.0f,
         {true, true, 1},
         {"ped RADIATE 0", "wait 50", "dsp prf 0 1500", "ped PWBW 0 0.8 1500", "wait 200", "dsp prf 0 800",
          "ped PWBW 0 0.8 800", "ped RADIATE 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp_info* info = start(c.pw, c.prt, c.plan);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(dsp_set_prf(info, c.index, 1, c.prf), 1u);
        EXPECT_EQ(finish(), c.log);
        EXPECT_EQ(lpw_setting_valid_c, 1);
        EXPECT_TRUE(radiate_commanded());
        stop_pedestal();
        DspClose(info);
    }
}

TEST_F(RadiateTest, PrfLimitOfAPedestalWithoutAMaximum) {
    dsp_info* info = start(1, kPrt1500, {true, true, 1}, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dsp_set_prf(info, 0, 1, 1500.0f), 1u);
    const Log log = finish();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "ped PWBW 0 0.8 1");
}

TEST_F(RadiateTest, PedestalOnlyWhenTheSettingIsKnown) {
    dsp_info* info = start(0, kPrt1000);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dsp_set_prf(info, 0, 0, 900.0f), 1u);
    EXPECT_EQ(finish(), (Log{"ped PWBW 0 0.8 900"}));
    // Not known: the whole change, without the processor.
    lpw_setting_valid_c = 0;
    log_.clear();
    EXPECT_EQ(dsp_set_prf(info, 1, 0, 700.0f), 1u);
    EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 50", "ped PWBW 1 2 700", "wait 200", "ped RADIATE 1"}));
    EXPECT_EQ(lpw_setting_valid_c, 1);
}

TEST_F(RadiateTest, RadiateThatDoesNotDrop) {
    dsp_info* info = start(1, kPrt500, {false, true, -1});
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text_of(dsp_set_prf(info, 0, 1, 1000.0f)),
              "Radiate control not responding <Pulse Width not set>");
    EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 50", "ped RADIATE 1"}));
    EXPECT_TRUE(radiate_commanded());
    log_.clear();
    EXPECT_EQ(text_of(dsp_set_polarization(info, 2, 1)),
              "Radiate control not responding <Polarization not set>");
    EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 30", "ped RADIATE 1"}));
    EXPECT_TRUE(radiate_commanded());
}

TEST_F(RadiateTest, PolarizationOnBothChannels) {
    for (const uint8_t horizontal_only : {0, 1}) {
        SCOPED_TRACE(horizontal_only);
        dsp_info* info = start(0, kPrt1000, {}, 800, horizontal_only);
        ASSERT_NE(info, nullptr);
        lpol_setting_valid_c = 0;
        EXPECT_EQ(dsp_set_polarization(info, 0, 1), 1u);
        const std::string q = horizontal_only ? "0" : "3";
        EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 30", "dsp polarization 0", "ped POLAR " + q,
                                 "wait 100", "ped RADIATE 1"}));
        EXPECT_EQ(lpol_setting_valid_c, 1);
        // Known and confirmed: only the processor.
        log_.clear();
        EXPECT_EQ(dsp_set_polarization(info, 0, 1), 1u);
        EXPECT_EQ(finish(), (Log{"dsp polarization 0"}));
        stop_pedestal();
        DspClose(info);
    }
}

TEST_F(RadiateTest, PolarizationNeverConfirmed) {
    dsp_info* info = start(0, kPrt1000, {true, false, -1});
    ASSERT_NE(info, nullptr);
    lpol_setting_valid_c = 0;
    EXPECT_EQ(text_of(dsp_set_polarization(info, 1, 1)), "Polarization control not responding");
    Log want = {"ped RADIATE 0", "wait 30", "dsp polarization 1", "ped POLAR 3"};
    for (int k = 0; k < 10; ++k) want.push_back("wait 100");
    EXPECT_EQ(finish(), want);
    EXPECT_FALSE(radiate_commanded());
    EXPECT_EQ(lpol_setting_valid_c, 0);
}
