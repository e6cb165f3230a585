// Processor queries by type, versions, pulse widths, trigger periods and
// PRFs, noise formulas, ray-header offsets and gas-attenuation codes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp_lib.h"

namespace {

// Checks the query functions that answer from a dsp_info or from the words of a gparm, mostly with
// tables of inputs and expected answers. Each test builds its own zeroed structures, with of_type
// filling in just the type, and then sets the fields that the queries under test need. Several
// tests go on changing the same structure between checks, so the order of the lines inside them
// matters. The inputs sit mainly at limits: cut to 16 bits, zero, negative, NaN and the first
// value past a range.
dsp_info of_type(int type) {
    dsp_info info{};
    info.iDspType = type;
    return info;
}

TEST(ProcessorQueries, AnswerByType) {
    struct Case {
        int type, bins, fill, samples, spectrum, windows, true_levels, log_filter, afc;
        std::uint32_t formats;
    };
    const Case cases[] = {
        {5, 1024, 11, 256, 128, 7, 0, 1, 0, 0xF},       {6, 2048, 11, 256, 128, 7, 0, 1, 0, 0xF},
        {7, 2048, 11, 256, 128, 7, 0, 0, 1, 0x37},      {8, 3072, 11, 1024, 1024, 0x3F, 1, 0, 1, 0x77},
        {9, 8168, 11, 1024, 1024, 0x3F, 1, 0, 1, 0x77}, {4, 2048, 0, 256, 128, 7, 0, 0, 1, 0xF},
        {10, 2048, 0, 256, 128, 7, 0, 0, 1, 0x77},      {-2, 2048, 0, 256, 128, 7, 0, 0, 1, 0x77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        dsp_info info = of_type(c.type);
        info.iCapFlags = 0xF0; // user modes count for types 8 and above only
        EXPECT_EQ(idsp_type(&info), c.type);
        EXPECT_EQ(idsp_bin_max(&info), c.bins);
        EXPECT_EQ(idsp_fill_cnt(&info), c.fill);
        EXPECT_EQ(idsp_maxSampleSize(&info), c.samples);
        EXPECT_EQ(idsp_maxSpectrumSize(&info), c.spectrum);
        EXPECT_EQ(idsp_windowTypeMask(&info), c.windows);
        EXPECT_EQ(ldsp_trueSpectralLevels(&info), c.true_levels);
        EXPECT_EQ(lDspHasTsOpts(&info), c.true_levels);
        EXPECT_EQ(ldsp_has_log_filter(&info), c.log_filter);
        EXPECT_EQ(ldsp_has_agc(&info), c.log_filter);
        EXPECT_EQ(ldsp_has_log_rcv(&info), c.log_filter);
        EXPECT_EQ(lDspHasAFC(&info), c.afc);
        std::uint32_t formats = 0;
        DspqueryFormats(&info, &formats);
        // The four user-mode bits 0xF0 move up by 8 to 0xF000. The cast makes type -2 a huge
        // number, so it expects them too, 0xF077 in all, while type 4 expects plain 0xF.
        EXPECT_EQ(formats, c.formats | (static_cast<unsigned>(c.type) >= 8 ? 0xF000u : 0u));
    }
    EXPECT_EQ(idsp_struct_size(), 92);
    EXPECT_EQ(idsp_filter_max(), 7);
    EXPECT_EQ(idsp_mask_size(), 8192);
}

TEST(ProcessorQueries, CapabilityBits) {
    dsp_info info = of_type(9);
    info.iCapFlags = 0x50; // user modes 1 and 3
    std::uint32_t formats = 0;
    DspqueryFormats(&info, &formats);
    EXPECT_EQ(formats, 0x77u | 0x1000u | 0x4000u);
    // The answer is bits 2 and 3 of the flags moved down by two: 0xC gives 3. Bit 0 belongs to
    // something else and must not count.
    for (auto [flags, choices] : {std::pair{0, 0}, {1, 0}, {4, 1}, {8, 2}, {0xC, 3}}) {
        info.iCapFlags = flags;
        EXPECT_EQ(iDspXmtPhaseChoices(&info), choices) << flags;
    }
    info.iOpenFlags = 1;
    EXPECT_FALSE(lDspOpenForIo(&info));
    info.iOpenFlags = 3;
    EXPECT_TRUE(lDspOpenForIo(&info));
    info.iIoInterface = 4;
    EXPECT_EQ(idsp_interface(&info), 4);

    gparm g{};
    // 0x800 is bit 11 alone and the later 0x7FF is every bit below it, so together they show that
    // only this bit decides. Type 8 answers false even with the bit set.
    g.word[25] = 0x800;
    EXPECT_TRUE(is_dsp_using_hybrid_pulse(&info, &g));
    dsp_info qsm8 = of_type(8);
    EXPECT_FALSE(is_dsp_using_hybrid_pulse(&qsm8, &g));
    g.word[25] = 0x7FF;
    EXPECT_FALSE(is_dsp_using_hybrid_pulse(&info, &g));
}

TEST(ProcessorQueries, HeaderConfigurationsByType) {
    struct Case {
        int type, flags, accepted;
    };
    // Flags are refused as soon as one bit lies outside what the type accepts: type 7 takes 0xF
    // but not 0x10, and -1 fails for type 9 because it sets every bit.
    for (const Case& c : {Case{7, 0xF, 1}, Case{7, 0x10, 0}, Case{8, 0x7FF, 1}, Case{9, 0x800, 0},
                          Case{5, 1, 1}, Case{5, 2, 0}, Case{3, 0, 1}, Case{9, -1, 0}}) {
        dsp_info info = of_type(c.type);
        EXPECT_EQ(lDspHasHeaderCfg(&info, c.flags), c.accepted) << c.type << " " << c.flags;
    }
}

TEST(ProcessorQueries, HeaderOffsets) {
    struct Case {
        int field, flags, offset;
    };
    // An offset is the sum of the sizes of the flagged fields below the one asked for. Bit 0 takes
    // 8 and bit 4 takes 128, so field 0x20 with flags 0x11 lies at 136, although 0x20 itself is
    // not flagged. Field 0 asks for the total, 186. A result of 0 is ambiguous: it is the place of
    // the first field, but also the answer for two bits at once (3) or an unknown bit (0x800).
    for (const Case& c : {Case{0x400, 0x7FF, 158}, Case{0, 0x7FF, 186}, Case{3, 0x7FF, 0}, Case{1, 0x7FF, 0},
                          Case{0x10, 0x1F, 14}, Case{0x20, 0x11, 136}, Case{0x40, 0x20, 2}, Case{0, 0, 0},
                          Case{0x800, 0x7FF, 0}, Case{0, 0xFFFF, 186}, Case{-1, 0x7FF, 0}}) {
        EXPECT_EQ(iDspHeaderCfgLoc(c.field, c.flags), c.offset) << c.field << " " << c.flags;
    }
    EXPECT_EQ(iDspHeaderCfgSize(0x7FF), 186);
    EXPECT_EQ(iDspHeaderCfgSize(0x1), 8);
}

TEST(ProcessorVersions, CompareAndParse) {
    gparm g{};
    g.word[0] = 0x2E00;  // bits 9-11 = 7, bits 12-15 = 2: major 0x72
    g.word[51] = 0x0F53; // minor 5; the other bits do not count
    // 0x72 is 114 in decimal. The major number decides first, so 113.9 counts as older than 114.5
    // despite its larger minor.
    EXPECT_EQ(dsp_cmp_version(&g, 114, 5), 0);
    EXPECT_EQ(dsp_cmp_version(&g, 114, 4), 1);
    EXPECT_EQ(dsp_cmp_version(&g, 114, 6), -1);
    EXPECT_EQ(dsp_cmp_version(&g, 113, 9), 1);
    EXPECT_EQ(dsp_cmp_version(&g, 115, 0), -1);
    // Minor numbers compare as integers and not as decimal fractions: 8.5 is older than 8.10
    // because 5 < 10.
    EXPECT_EQ(dsp_cmp_versions(8, 5, 8, 10), -1);
    EXPECT_EQ(dsp_cmp_versions(9, 0, 8, 10), 1);

    struct Case {
        const char* text;
        int major, minor;
    };
    // Runs of dots count as one separator and leading dots are skipped. Digits are read up to the
    // first other character, a part without digits is 0, and a number too large for an int stops
    // at 2147483647.
    for (const Case& c : {Case{"8.05", 8, 5}, Case{"..8...10.3", 8, 10}, Case{"9", 9, 0}, Case{"", 0, 0},
                          Case{"x.7", 0, 7}, Case{"12abc.4z", 12, 4}, Case{"99999999999.1", 2147483647, 1}}) {
        // No case expects -1, so an output the parser fails to write is noticed.
        int major = -1, minor = -1;
        dsp_parse_version(c.text, &major, &minor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
}

TEST(PulseWidths, NearestWidthLowestIndexOnTies) {
    dsp_info info{};
    info.iPwCount = 2;
    info.iPwidths[0] = 80;
    info.iPwidths[1] = 200;
    info.iPwidths[2] = 140;                            // beyond the count: not searched
    EXPECT_EQ(iDspPwIndexFromfPwidth(&info, 1.4f), 0); // equal distance 60
    // The table holds hundredths, so 1.41 is 141: it lies 61 from 80 and 59 from 200, and index 1
    // wins.
    EXPECT_EQ(iDspPwIndexFromfPwidth(&info, 1.41f), 1);
    EXPECT_EQ(iDspPwIndexFromfPwidth(&info, 0.0f), 0);
    EXPECT_EQ(iDspPwIndexFromPwidth(&info, 141), 1);
    EXPECT_EQ(iDspPwIndexFromPwidth(&info, 0x10000 + 199), 1); // taken as 16 bits
    EXPECT_EQ(iDspPwIndexFromfPwidth(&info, std::numeric_limits<float>::quiet_NaN()), 0);
    info.iPwCount = 0; // searches one width
    EXPECT_EQ(iDspPwCount(&info), 1);
    // 2.0 matches entry 1 exactly, yet the answer is 0, because a count of 0 is raised to 1 and
    // only entry 0 is searched.
    EXPECT_EQ(iDspPwIndexFromfPwidth(&info, 2.0f), 0);
    info.iPwCount = 9;
    info.iPwidths[3] = 450;
    // A count of 9 is cut to the 4 entries the table has. That brings entry 2 with its 140 into
    // the search, so 141 now finds index 2 instead of 1.
    EXPECT_EQ(iDspPwCount(&info), 4);
    EXPECT_EQ(iDspPwIndexFromPwidth(&info, 141), 2);
    // Here an index out of range moves to the nearest end: -3 reads entry 0 and 9 reads entry 3.
    EXPECT_FLOAT_EQ(fDspPwidthFromIndex(&info, -3), 0.8f);
    EXPECT_FLOAT_EQ(fDspPwidthFromIndex(&info, 9), 4.5f);
    EXPECT_FLOAT_EQ(fDspPwidthFromIndex(&info, 1), 2.0f);
}

TEST(TriggerTiming, PeriodsAndPrfs) {
    dsp_info info = of_type(7);
    EXPECT_FLOAT_EQ(fdsp_trig_in_res(), 0.16666667f);
    EXPECT_FLOAT_EQ(fdsp_trig_out_res(), 0.8333333f);
    struct PrtCase {
        int period, prf;
    };
    // Periods count sixths of a microsecond, so the PRF is 6000000 / period: 60000 gives 100, and
    // 65535 gives 91.55, rounded to 92. Period 6 would give 1000000 and is held at 65535. 0x10000
    // has low 16 bits of 0 and is answered like period 0.
    for (const PrtCase& c : {PrtCase{0, -1}, PrtCase{6, 65535}, PrtCase{60000, 100}, PrtCase{65535, 92},
                             PrtCase{0x10000 + 6, 65535}, PrtCase{0x10000, -1}, PrtCase{6000, 1000}}) {
        EXPECT_EQ(idsp_prt(&info, c.period), c.prf) << c.period;
    }
    struct PrfCase {
        float prf;
        int period;
    };
    // The reverse division is held to 1..65535: 50 would need 120000, and 1e9 would round to 0.
    // Zero, negative and NaN rates have no period and give -1.
    for (const PrfCase& c : {PrfCase{1000.0f, 6000}, PrfCase{0.0f, -1}, PrfCase{-5.0f, -1},
                             PrfCase{std::numeric_limits<float>::quiet_NaN(), -1}, PrfCase{50.0f, 65535},
                             PrfCase{1e9f, 1}, PrfCase{250.0f, 24000}}) {
        EXPECT_EQ(iDspPrtInFromPrf(&info, c.prf), c.period) << c.prf;
    }
    // For period 0 the float version answers 65535, where idsp_prt answers -1.
    EXPECT_EQ(fDspPrfFromPrtIn(&info, 0), 65535.0f);
    EXPECT_EQ(fDspPrfFromPrtIn(&info, 6), 65535.0f);
    EXPECT_NEAR(fDspPrfFromPrtIn(&info, 60000), 100.0f, 1e-4);
    EXPECT_NEAR(fDspPrfFromPrtIn(&info, 65535), 91.5541f, 1e-3);
}

TEST(TriggerTiming, WaveAndMaskResolution) {
    dsp_info info = of_type(5);
    EXPECT_EQ(fdsp_trig_wave_res(&info), 1.0f);
    info.iDspType = 6;
    info.iAqClock = 16;
    EXPECT_FLOAT_EQ(fdsp_trig_wave_res(&info), 125000.0f);
    info.iDspType = 7;
    EXPECT_EQ(fdsp_trig_wave_res(&info), 0.13898541f);

    // Spacings are divided by 100000, so 25000 gives 0.25; zero and negative ones give 1.0. Index
    // 4 gives 0.25 and not the 0.001 of entry 3, so an index past the end is not moved to the last
    // entry.
    info.iMaskSpacing[0] = 25000;
    info.iMaskSpacing[1] = 0;
    info.iMaskSpacing[2] = -5;
    info.iMaskSpacing[3] = 100;
    struct Case {
        int pw;
        float res;
    };
    for (const Case& c :
         {Case{0, 0.25f}, Case{1, 1.0f}, Case{2, 1.0f}, Case{3, 0.001f}, Case{4, 0.25f}, Case{-1, 0.25f}}) {
        EXPECT_FLOAT_EQ(fdsp_mask_res(&info, c.pw), c.res) << c.pw;
    }
}

TEST(TriggerTiming, NoiseRange) {
    struct Case {
        int type;
        float prf, km;
    };
    // The range is 149896.25 / PRF in km, less 94 for type 5 or 42 for the other types: at 1000
    // that is 149.89625 - 94 = 55.89625. Long ranges are capped, at 982 for type 5 and 640 for
    // type 7. Type 9 at 5000 would come to 29.98 - 42, which is negative and becomes 0, as do
    // rates of 0 or less.
    for (const Case& c : {Case{5, 100.0f, 982.0f}, Case{5, 1000.0f, 55.89625f}, Case{7, 100.0f, 640.0f},
                          Case{7, 1000.0f, 107.89625f}, Case{9, 5000.0f, 0.0f}, Case{7, 0.0f, 0.0f},
                          Case{6, -3.0f, 0.0f}, Case{3, 3000.0f, 7.965417f}}) {
        dsp_info info = of_type(c.type);
        EXPECT_NEAR(fdsp_noise_range(&info, c.prf), c.km, 1e-4) << c.type << " " << c.prf;
    }
}

TEST(NoiseLevels, PowerSpreadAndDc) {
    gparm g{};
    g.word[5] = 16000;   // 16000 / 4 - 3584 = 416
    g.word[31] = 0x8000; // slope -0.5
    g.word[49] = static_cast<std::uint16_t>(-150);
    g.word[51] = 0x0200; // power class 2: 8 dB
    EXPECT_EQ(fqsm7_power_max(&g), 8.0f);
    // 416 times the slope -0.5 is -208, and the 8 dB of the power class bring it to -200. With
    // argument 0 the result is 1.5 higher, which is the -150 of word 49 taken in hundredths and
    // subtracted.
    EXPECT_DOUBLE_EQ(fdsptype_noise_power(7, 1, &g), -200.0);
    EXPECT_DOUBLE_EQ(fdsptype_noise_power(9, 0, &g), -198.5);
    EXPECT_DOUBLE_EQ(fdsptype_noise_power(0x10007, 0, &g), -198.5); // 16-bit type
    EXPECT_DOUBLE_EQ(fdsptype_noise_power(5, 0, &g), 250.0);
    EXPECT_DOUBLE_EQ(fdsptype_noise_power(10, 1, &g), 250.0);
    dsp_info info = of_type(8);
    EXPECT_DOUBLE_EQ(fdsp_noise_power(&info, 0, &g), -198.5);
    g.word[51] = 0x0100;
    EXPECT_EQ(fqsm7_power_max(&g), 6.0f);
    g.word[51] = 0x0F00;
    EXPECT_EQ(fqsm7_power_max(&g), 4.5f);

    // Each byte is a signed number of tenths: the high byte 0xF6 is -10 and gives -1.0 for index
    // 0, the low byte 0x0C is 12 and gives 1.2 for index 1.
    g.word[48] = 0xF60C;
    EXPECT_FLOAT_EQ(fDspNoiseStd(&info, 0, &g), -1.0f);
    EXPECT_FLOAT_EQ(fDspNoiseStd(&info, 1, &g), 1.2f);
    dsp_info qsm7 = of_type(7);
    EXPECT_EQ(fDspNoiseStd(&qsm7, 0, &g), 0.0f);

    // Without the packed form the words are signed fractions of 32768: 0x4000 gives 0.5 and 0xC000
    // gives -0.5.
    g.word[6] = 0x4000;
    g.word[7] = 0xC000;
    EXPECT_EQ(fGetNoiseLevelDC(&g, 0), 0.5f);
    EXPECT_EQ(fGetNoiseLevelDC(&g, 1), -0.5f);
    g.word[58] = 0x200; // packed I/Q form
    g.word[7] = 0xF7FF;
    g.word[6] = 0xF800;
    EXPECT_EQ(fGetNoiseLevelDC(&g, 1), 3.9990234375f);
    EXPECT_EQ(fGetNoiseLevelDC(&g, 0), -4.0f);
}

TEST(GasAttenuation, CodesAtTheLimits) {
    struct Case {
        float x;
        int code;
    };
    // Two scales meet at 0.1, which is code 10000. Below it a step is 0.00001, so 0.05 is 5000;
    // above it a step is 0.0001, so 1.0 is 10000 + 9000 = 19000. The last code is 65534; larger
    // values, infinity and NaN give -1.
    for (const Case& c : {Case{-0.5f, 0}, Case{0.0f, 0}, Case{0.0999999f, 10000}, Case{0.05f, 5000},
                          Case{0.1f, 10000}, Case{1.0f, 19000}, Case{5.6534f, 65534}, Case{5.6535f, -1},
                          Case{100.0f, -1}, Case{std::numeric_limits<float>::quiet_NaN(), -1},
                          Case{std::numeric_limits<float>::infinity(), -1}}) {
        EXPECT_EQ(iCode16FromFGasAtten(c.x), c.code) << c.x;
    }
    EXPECT_EQ(fGasAttenFromCode16(0), 0.0f);
    EXPECT_FLOAT_EQ(fGasAttenFromCode16(9999), 0.09999f);
    EXPECT_FLOAT_EQ(fGasAttenFromCode16(10000), 0.1f);
    EXPECT_FLOAT_EQ(fGasAttenFromCode16(0xFFFF), 5.6535f);
    EXPECT_FLOAT_EQ(fGasAttenFromCode16(0x1FFFF), 5.6535f);
    // The codes lie on both sides of the change of scale at 10000. 65535 is left out because it
    // decodes to 5.6535, which encodes to -1.
    for (int code : {1, 5000, 9999, 10000, 12345, 65534}) {
        EXPECT_EQ(iCode16FromFGasAtten(fGasAttenFromCode16(code)), code) << code;
    }
}

} // namespace
