// Programming the processor from a task, against a golden trace of the
// calls and their arguments; the two threshold forms; the failures that
// end it and those that do not; the range-bin warnings.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::rig;

// Fixture that writes a complete task into the header bytes by offset and sets up the rig, so that
// isetup_dsp leaves a trace of known calls. The tests change single values on top of this and
// compare the trace or parts of it.
class Setup : public scantest::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        // The values mostly differ from one another, so that a swapped or misplaced field shows up
        // in the trace. With bins of 250 m, a first bin at 125 m and a setup resolution of 125 m,
        // the ratios are 2 and 1, and no range warning is raised.
        ingest_.name("PPI_LONG")
            .set<int16_t>(132, 1)    // mode
            .set<int32_t>(268, 1000) // PRF
            .set<int32_t>(272, 80)   // pulse width
            .set<uint16_t>(276, 2)   // unfolding
            .set<uint16_t>(278, 4)   // option words
            .set<uint16_t>(280, 3)
            .set<int16_t>(282, 64)   // samples
            .set<int16_t>(284, 2)    // selector: option bit 6
            .set<uint8_t>(298, 0x03) // clutter filters
            .set<uint8_t>(299, 0x01)
            .set<uint16_t>(302, 10500) // 0.15 dB/km
            .set<uint16_t>(306, 2)     // phase sequence
            .set<int32_t>(308, 1)      // ray header configuration
            .set<uint16_t>(312, 0x12)  // time-series options
            .set<int16_t>(454, 32)     // thresholds
            .set<int16_t>(456, 48)
            .set<int16_t>(458, 128)
            .set<int16_t>(460, -16)
            .set<int16_t>(462, 64)
            .set<uint16_t>(472, 0x11) // threshold flags
            .set<uint16_t>(474, 0x22)
            .set<uint16_t>(476, 0x33)
            .set<uint16_t>(478, 0x44)
            .set<uint16_t>(480, 0x55)
            .set<uint16_t>(488, 0x15) // processing flags 0, 2, 4
            .set<int16_t>(492, 250)   // 2.5
            .set<int16_t>(494, 32)    // 2 dB
            .set<uint8_t>(514, 0x04)  // calibration flag bit 2
            .set<int32_t>(772, 12500) // first bin 125 m
            .set<int16_t>(780, 7)     // range mask input
            .set<int16_t>(782, 1024)
            .set<int32_t>(784, 25000) // 250 m bins
            .set<uint16_t>(794, 2)    // range averaging
            .set<int16_t>(796, 5)     // last option
            .set<uint8_t>(932, 4)     // scan mode
            .set<uint16_t>(1278, 3);  // polarization
        // The pulse width index that the rig reports; the range mask spacing and the calibration
        // below are therefore filled at element 1.
        rig().dsp.pw_index = 1;
        rig().dsp.zcal = -30.5f;
        rig().setup.iwindow = 1;
        rig().setup.iRangeMaskSpacing[1] = 12500;
        rig().setup.lDualReceiver = 1;
        rig().setup.ldual_transmit = 1;
        // In hundredths, so 1.5. It is subtracted from the task's offset of 32/16 = 2, which gives
        // the 0.5 in dspw_cal.
        rig().setup.iburst_power_diff = 150;
        // The slope and the burst power come out as the first and the last argument of dspw_cal.
        rig().cal.Stored.Horiz.PW[1].fQsm7Slope = 0.25f;
        rig().cal.Stored.Horiz.PW[1].fBurstPulsePowerdBm = 60;
    }

    message_code run() { return isetup_dsp(ingest_.header(), &rig().dsp.info); }

    // The golden trace, with the threshold calls given.
    static std::vector<std::string> trace(const std::vector<std::string>& thresholds) {
        // The order matters as much as the arguments, since the tests compare the whole list. The
        // setters receive scaled values: 250 arrives as 2.5, for instance.
        std::vector<std::string> t = {
            "iDspPwIndexFromPwidth(80)",
            "DspWritePwInfo()",
            "dspw_options(1,64,0x67,3,4,2,1,5)",
            "dspw_tsOpts(0x12)",
            "dsp_set_prf(1,1,1000)",
            "dsp_set_polarization(3,1)",
            "dspw_phaseSeq(2,0,none)",
            "fDspGetZCal(Stored,1,3)",
            // offset 32/16 less 150/100 with both dual flags
            "dspw_cal(0.25,-30.5,0.5,2.5,0.15,60)",
        };
        // The threshold calls come after the calibration and before the range mask, whether there
        // is one common call or one for each type.
        t.insert(t.end(), thresholds.begin(), thresholds.end());
        // Distances reach range_mask_gen in kilometres: a first bin of 12500 cm is 0.125 and a
        // spacing of 25000 cm is 0.25.
        const std::vector<std::string> tail = {
            "range_mask_gen(7,1,0.125,0.25)",
            "dspw_range_mask(0x5a5a,2)",
            "idsp_bin_max()",
            "dspw_filt(0x103,0x103)",
            "dspw_syn_mode(0,0)",
            "dspw_pointClutter(0,0,0)",
            "dspw_header_cfg(1)",
            "DspSetDefaultNoise()",
            "DspWriteTaskId(PPI_LONG,1,0,4)",
        };
        t.insert(t.end(), tail.begin(), tail.end());
        return t;
    }

    scantest::IngestBytes ingest_;
};

// The flag words of offsets 472 and 474 go out in swapped order, 0x22 before 0x11. The levels are
// scaled: 32/16 = 2, 48/16 = 3, 128/256 = 0.5 and -16/16 = -1. The fifth level, 64/256 = 0.25,
// appears only in the calls for each type.
const std::string kCommonThresholds = "dspw_thresh(0x22,0x11,0x33,0x44,0x55,2,3,0.5,-1)";

TEST_F(Setup, ProgramsInTheOrderOfTheTask) {
    // 1 is the success code; a failing command's own code is returned instead.
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(rig().trace(), trace({kCommonThresholds}));
    EXPECT_TRUE(messages_.raised().empty());
}

TEST_F(Setup, ControlWordsNotInUseGiveOneCommonThresholdCall) {
    // Both 0 and 0x4321 count as a control word not in use, also when they are mixed.
    const uint16_t words[] = {0, 0x4321, 0, 0x4321, 0x4321};
    // The five control words are 16 bits wide and lie next to each other at offsets 516 to 524.
    for (int i = 0; i < 5; ++i) ingest_.set<uint16_t>(516 + 2 * i, words[i]);
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(rig().trace({"dspw_thresh", "dspw_thresh_types"}), std::vector<std::string>{kCommonThresholds});
}

TEST_F(Setup, AControlWordInUseGivesThresholdsPerType) {
    // Four words are in use and the fifth is not. Once one word is in use, the unused one is still
    // sent as it stands, as the 0x4321 for types 5, 25 and 27 shows.
    const uint16_t controls[] = {0x101, 0x202, 0x303, 0x404, 0x4321};
    for (int i = 0; i < 5; ++i) ingest_.set<uint16_t>(516 + 2 * i, controls[i]);
    // Types, flag word, control word.
    struct Row {
        std::vector<int> types;
        const char* flag;
        const char* control;
    };
    // The rows stand in the order of the calls, because the trace is compared in order. Types 14
    // to 52 share the flag and control words of type 3, while 18, 65 and 55 borrow a control word
    // but go out with the flag word 0xffff.
    const Row rows[] = {{{1, 61, 71}, "0x11", "0x101"},  {{2, 63, 73}, "0x22", "0x202"},
                        {{3}, "0x33", "0x303"},          {{4}, "0x44", "0x404"},
                        {{5, 25, 27}, "0x55", "0x4321"}, {{14, 16, 19, 46, 48, 50, 52}, "0x33", "0x303"},
                        {{18}, "0xffff", "0x303"},       {{65, 55}, "0xffff", "0x202"}};
    std::vector<std::string> expected;
    for (const Row& r : rows)
        for (int type : r.types)
            expected.push_back("dspw_thresh_types(" + std::to_string(type) + "," + r.flag + "," + r.control +
                               ",2,3,0.5,-1,0.25)");
    // Guards the table itself: 3 + 3 + 1 + 1 + 3 + 7 + 1 + 2 types.
    ASSERT_EQ(expected.size(), 21u);
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(rig().trace(), trace(expected));
}

TEST_F(Setup, TheFirstFailingCommandEndsIt) {
    rig().script("dsp_set_prf", 0x650011);
    EXPECT_EQ(run(), 0x650011u);
    const auto t = rig().trace();
    EXPECT_EQ(t.back(), "dsp_set_prf(1,1,1000)");
    // The failing call is recorded too: four calls succeed before it and nothing follows it.
    EXPECT_EQ(t.size(), 5u);
}

TEST_F(Setup, PerTypeThresholdsOnAnOlderProcessorEndIt) {
    // The third control word. This one value is enough to leave the common call for the calls by
    // type.
    ingest_.set<uint16_t>(520, 1);
    rig().script("dspw_thresh_types", 0x65000E);
    EXPECT_EQ(run(), 0x65000Eu);
    // The first of the 21 calls fails and the others are not tried.
    EXPECT_EQ(rig().count("dspw_thresh_types"), 1);
    EXPECT_EQ(rig().count("range_mask_gen"), 0);
}

TEST_F(Setup, NoDefaultNoiseStillWritesTheTaskId) {
    // This code is tolerated even with a bit set in the modifier slot, so the comparison has to
    // leave the slot out.
    rig().script("DspSetDefaultNoise", 0x65000E | 0x800);
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(rig().trace().back(), "DspWriteTaskId(PPI_LONG,1,0,4)");
    scantest::rig().script("DspSetDefaultNoise", 0x650010);
    // Without this the count below would include the task id written by the first run.
    rig().calls.clear();
    EXPECT_EQ(run(), 0x650010u);
    // Any other noise failure is returned, but only after the task id has been written.
    EXPECT_EQ(rig().count("DspWriteTaskId"), 1);
    // Back to success, so that the code returned next can come only from DspWriteTaskId.
    rig().script("DspSetDefaultNoise", 1);
    rig().script("DspWriteTaskId", 0x650012);
    EXPECT_EQ(run(), 0x650012u);
}

TEST_F(Setup, OffsetWithoutDualTransmitIsTheTaskValue) {
    // The dual receiver flag stays set, which shows that both flags are needed for the
    // subtraction. The offset is then plainly 32/16 = 2.
    rig().setup.ldual_transmit = 0;
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(rig().trace({"dspw_cal"}), std::vector<std::string>{"dspw_cal(0.25,-30.5,2,2.5,0.15,60)"});
}

TEST_F(Setup, TheFilterTableCoversWhatTheCommandSends) {
    // A QSM6 has fewer bins than the command's table holds.
    rig().dsp.bin_max = 1024;
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(rig().trace({"dspw_filt"}), std::vector<std::string>{"dspw_filt(0x103,0x103)"});
}

// Distances in centimetres, and the warnings expected from them in order; an empty list means that
// none may be raised.
struct RangeCase {
    int spacing_cm;
    int first_cm;
    int resolution_cm;
    std::vector<std::string> warnings;
};

// Setup already brings the gtest base class, so only the parameter interface is added here.
class RangeBins : public Setup, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeBins, WholeMultiplesOfTheResolution) {
    const RangeCase& c = GetParam();
    ingest_.set<int32_t>(784, c.spacing_cm).set<int32_t>(772, c.first_cm);
    rig().setup.iRangeMaskSpacing[1] = c.resolution_cm;
    // A range warning does not end the programming: the result is still success and the task id is
    // still written.
    EXPECT_EQ(run(), 1u);
    std::vector<std::string> texts;
    for (const auto& r : messages_.raised()) {
        // The modifier slot is masked out, so only facility and number are compared.
        EXPECT_EQ(r.code & ~MESSAGE_SLOT_MASK, 0x76001Fu);
        texts.push_back(r.text);
    }
    EXPECT_EQ(texts, c.warnings);
    EXPECT_EQ(rig().count("DspWriteTaskId"), 1);
}

// In units of the resolution, 26000/12500 = 2.08 is 0.08 off a whole number and warns, while
// 25100/12500 = 2.008 is within the tolerance of 0.02. A first bin of 6250 gives 0.5 and warns
// about the start range.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeBins,
    ::testing::Values(
        RangeCase{25000, 12500, 12500, {}},
        RangeCase{26000,
                  12500,
                  12500,
                  {"Range bin inconsistency <Bin Spacing of task=260.00 m, QSM Setup=125.00 m>"}},
        RangeCase{25000,
                  6250,
                  12500,
                  {"Range bin inconsistency <Start Range of task=62.50 m, QSM Setup res.=125.00 m>"}},
        // Within a fiftieth of a whole multiple.
        RangeCase{25100, 12500, 12500, {}},
        // No resolution in the setup: nothing to compare with.
        RangeCase{26000, 6250, 0, {}}));

} // namespace
