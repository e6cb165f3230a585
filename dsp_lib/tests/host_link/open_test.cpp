// DspOpen from the setup file: the context, the capability flags and the
// data types by processor type and moments; the failures of the open; the
// library's message texts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsp_open.h"
#include "../support/dsp_test_support.hpp"

namespace {

using zarn::dsp::test::bare;
using zarn::dsp::test::DspTest;
using zarn::dsp::test::write_setup;

// Optional moments that default to on are switched off in every case.
std::vector<std::string> device_setup(int type, const std::vector<std::string>& more) {
    // Interface 2 with a device path needs no host. The items of a case come after these, and the
    // tables rely on the later of two lines with the same name taking effect: lSqiAvailable = 1
    // from a case overrides the 0 here.
    std::vector<std::string> items = {"ldsp_available = 1",        "interface = 2",
                                      "sdevice = \"/dev/sg-dsp\"", "itype = " + std::to_string(type),
                                      "lSqiAvailable = 0",         "lDualReceiver = 0"};
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

struct MaskCase {
    const char* name;
    int type;
    std::vector<std::string> items;
    std::vector<int> codes; // 8-bit codes and, when wide, their partners
};

class AvailMask : public DspTest, public ::testing::WithParamInterface<MaskCase> {};

// Builds the wanted mask from the listed codes and compares it with the opened one code by code
// over 0 to 159. A type that is offered but not listed therefore fails just as a missing one does.
TEST_P(AvailMask, HoldsExactlyTheTypesOfTheRules) {
    const MaskCase& c = GetParam();
    write_setup(device_setup(c.type, c.items));
    message_code status = 0;
    const dsp_info* info = DspOpen(&status);
    ASSERT_NE(info, nullptr) << std::hex << status;
    dsp_data_mask want{};
    for (int code : c.codes) DspMaskSet(&want, code);
    for (int code = 0; code < 160; ++code)
        EXPECT_EQ(lDspMaskTest(&info->AvailMask, code), lDspMaskTest(&want, code)) << "code " << code;
    // Must stay zero even in the cases that list codes up to 88, so none of the listed types may
    // land in this word. The loop above would not show a stray bit there as clearly.
    EXPECT_EQ(info->AvailMask.word[1], 0u);
}

// Turns on the polar hardware as well as the moments; without lPolarAvailable several of the
// others have no effect, as Qsm8MomentsWithoutPolar shows.
const std::vector<std::string> kAllMoments = {
    "lPolarAvailable = 1", "lSqiAvailable = 1",  "lPhidpAvailable = 1",
    "lRhohvAvailable = 1", "lPelvAvailable = 1", "lLdrAvailable = 1",
    "lPhiAvailable = 1",   "lRhoAvailable = 1",  "lSnrAvailable = 1"};
// Takes the list by value, so the shared kAllMoments is copied and not extended.
std::vector<std::string> with(std::vector<std::string> a, const std::string& b) {
    a.push_back(b);
    return a;
}

// With iDataWidths = 2 each 8-bit code is joined by a partner, so Qsm7PolarOnly grows from 6 codes
// to 12. The partner has no fixed distance: 1 goes with 8, 18 with 23, 77 with 78, so it has to be
// listed and cannot be computed. Type 9 offers 77, 79 and 87 even without optional moments, and
// with all of them it has 29 codes, or 58 when wide.
INSTANTIATE_TEST_SUITE_P(
    Open, AvailMask,
    ::testing::Values(
        MaskCase{"Qsm7PolarOnly", 7, {"lPolarAvailable = 1"}, {1, 2, 3, 4, 5, 14}},
        MaskCase{"Qsm7PolarOnlyWide",
                 7,
                 {"lPolarAvailable = 1", "iDataWidths = 2"},
                 {1, 2, 3, 4, 5, 14, 8, 9, 10, 11, 12, 15}},
        MaskCase{"Qsm9Plain", 9, {}, {1, 2, 3, 4, 29, 77, 79, 87}},
        MaskCase{"Qsm9PlainWide",
                 9,
                 {"iDataWidths = 2"},
                 {1, 2, 3, 4, 29, 77, 79, 87, 8, 9, 10, 11, 30, 78, 80, 88}},
        // A QSM6 stops after ZDR whatever else the setup offers.
        MaskCase{"Qsm6StopsEarly", 5, kAllMoments, {1, 2, 3, 4, 5}},
        // The polar moments need the polar hardware.
        MaskCase{"Qsm8MomentsWithoutPolar",
                 8,
                 {"lSqiAvailable = 1", "lPhidpAvailable = 1", "lRhohvAvailable = 1", "lSnrAvailable = 1"},
                 {1, 2, 3, 4, 18, 29, 65}},
        MaskCase{"Qsm8AllMoments", 8, kAllMoments, {1,  2,  3,  4,  5,  18, 14, 16, 19, 55,
                                                    25, 27, 52, 50, 46, 48, 29, 65, 61, 63}},
        MaskCase{"Qsm9AllMomentsWide",
                 9,
                 with(kAllMoments, "iDataWidths = 2"),
                 {1,  2,  3,  4,  5,  18, 14, 16, 19, 55, 25, 27, 52, 50, 46, 48, 29, 65, 61, 63,
                  77, 79, 71, 73, 75, 81, 83, 85, 87, 8,  9,  10, 11, 12, 23, 15, 24, 20, 56, 26,
                  28, 53, 51, 47, 49, 30, 66, 62, 64, 78, 80, 72, 74, 76, 82, 84, 86, 88}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows setup items into the fields of the context. The values differ from one another, so two
// fields filled from each other's item would be noticed.
TEST_F(DspTest, OpenFillsTheContextFromTheSetup) {
    write_setup(device_setup(8, {"lDualReceiver = 1", "iXmtTubeType = 2", "lXmtPhaseControl = 1",
                                 "sUserPModeNames[0] = \"Storm\"", "sUserPModeNames[2] = \"Clear\"",
                                 "iwidcnt = 3", "ipwidths[0] = 80", "ipwidths[2] = 200",
                                 "iRangeMaskSpacing[1] = 25000", "iPwRadiateOffWait = 300", "ipw_wait = 900",
                                 "iaqclock = 36000000", "idspprf = 1250"}));
    message_code status = 0;
    dsp_info* info = DspOpen(&status);
    // The open hands out the address of the library's single context, dsp_c. The caller does not
    // own it and must not free it.
    ASSERT_EQ(info, &dsp_c) << std::hex << status;
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(info->iDspType, 8);
    EXPECT_EQ(info->iIoInterface, 2);
    // This is the value after a plain DspOpen, which gives information only; lDspOpenForIo below
    // is false for the same context.
    EXPECT_EQ(info->iOpenFlags, 1);
    // An exact comparison, 0x59 in total, so an additional flag fails the test too. The type 6
    // case further down gets 0x4 from a similar setup.
    EXPECT_EQ(info->iCapFlags, 0x1 | 0x8 | 0x10 | 0x40);
    EXPECT_EQ(info->iPwCount, 3);
    EXPECT_EQ(info->iPwidths[0], 80);
    EXPECT_EQ(info->iPwidths[2], 200);
    EXPECT_EQ(info->iMaskSpacing[1], 25000);
    EXPECT_EQ(info->iPwRadOffWaitMs, 300);
    EXPECT_EQ(info->iPwWaitMs, 900);
    EXPECT_EQ(info->iAqClock, 36000000);
    // Takes no context argument: the default comes from idspprf in the setup that the open loaded.
    EXPECT_FLOAT_EQ(fDspDefaultPrf(), 1250.0f);
    EXPECT_EQ(DspGetSetupPointer()->itype, 8);
    EXPECT_FALSE(lDspOpenForIo(info));

    // Open again: the same context, the file not read again.
    write_setup(device_setup(7, {}));
    // The file now says type 7, but the context keeps type 8. Changing the setup file does not
    // affect a context that is already open.
    EXPECT_EQ(DspOpen(&status), info);
    EXPECT_EQ(info->iDspType, 8);
}

// Uses nearly the same items as the type 8 test above, but with an earlier type and the other
// tube, so the difference in flags comes from these two.
TEST_F(DspTest, CapabilityFlagsFollowTypeAndTube) {
    // Tube type 1 means phase class 1 whatever the phase control says; the
    // dual receiver and user modes count only on the later types.
    write_setup(device_setup(
        6, {"lDualReceiver = 1", "iXmtTubeType = 1", "lXmtPhaseControl = 1", "sUserPModeNames[1] = \"X\""}));
    message_code status = 0;
    const dsp_info* info = DspOpen(&status);
    ASSERT_NE(info, nullptr);
    // Equality shows that the dual receiver and the named user mode add no bits of their own here,
    // although the setup asks for both.
    EXPECT_EQ(info->iCapFlags, 0x4);
}

// The count is cut to 4 instead of failing the open. Code that walks iPwidths up to iPwCount
// depends on this limit, since a setup can hold a larger number such as 12.
TEST_F(DspTest, PulseWidthCountStaysWithinTheFourWidths) {
    write_setup(device_setup(9, {"iwidcnt = 12"}));
    message_code status = 0;
    const dsp_info* info = DspOpen(&status);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->iPwCount, 4);
}

// Gives just the item that makes the open fail; the rest of the setup is left at what the test
// support and the library provide.
struct FailCase {
    const char* name;
    std::vector<std::string> items;
    message_code code;
};

class OpenFails : public DspTest, public ::testing::WithParamInterface<FailCase> {};

// After a failed open the context must look as if it had never been opened: no open flags, and a
// close that still reports success.
TEST_P(OpenFails, LeavesTheContextClosed) {
    write_setup(GetParam().items);
    message_code status = 0;
    EXPECT_EQ(DspOpen(&status), nullptr);
    EXPECT_EQ(bare(status), GetParam().code);
    EXPECT_EQ(dsp_c.iOpenFlags, 0);
    EXPECT_EQ(DspClose(&dsp_c), 1u);
}

// Tests one step outside each accepted range. Interfaces 2 and 4 and types 5 and 9 open in other
// tests, while 1 and 5, and 4 and 10, are refused. This check is separate from the limits of the
// setup file, whose violation is merely reported.
INSTANTIATE_TEST_SUITE_P(Open, OpenFails,
                         ::testing::Values(FailCase{"NoProcessor", {"ldsp_available = 0"}, 0x650010},
                                           FailCase{"InterfaceAbove", {"interface = 5"}, 0x650036},
                                           FailCase{"InterfaceBelow", {"interface = 1"}, 0x650036},
                                           FailCase{"TypeBelow", {"itype = 4"}, 0x650037},
                                           FailCase{"TypeAbove", {"itype = 10"}, 0x650037}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DspTest, MissingFilesGiveTheEngineCodes) {
    message_code status = 0;
    // No setup has been written in this test yet, so the first file the open needs is missing. The
    // code combines the engine's facility with the errno value.
    EXPECT_EQ(DspOpen(&status), nullptr);
    EXPECT_EQ(bare(status), 0x6a0000u | ENOENT); // no setup_dsp.conf
    write_setup(device_setup(9, {}));
    // With the setup in place, the missing calibration file must fail the open in the same way.
    // ZARN_CONFIG is joined directly to the file name, so its value has to end with a slash.
    std::remove((zarn::test::env("ZARN_CONFIG") + "zcalib.conf").c_str());
    EXPECT_EQ(DspOpen(&status), nullptr);
    EXPECT_EQ(bare(status), 0x6a0000u | ENOENT);
}

TEST_F(DspTest, CalibrationReplacementNeedsAContextOpenForIo) {
    write_setup(device_setup(9, {}));
    // Written before the open, because the open is what loads the calibration. The id "kept" then
    // reveals whether the refused replacement changed anything.
    zarn::test::write_file(zarn::test::env("ZARN_CONFIG") + "zcalib.conf",
                           "dsp_refl_cal.sCurrentSiggenId = \"kept\"\n");
    message_code status = 0;
    dsp_info* info = DspOpen(&status);
    ASSERT_NE(info, nullptr);
    dsp_refl_cal other{};
    std::strcpy(other.sCurrentSiggenId, "other");
    const message_code rc = DspSetZcal(info, &other);
    // The refusal comes from the kind of open, not from the data: this context was opened for
    // information only. The modifier in angle brackets names the call that was refused.
    EXPECT_EQ(bare(rc), 0x650044u);
    EXPECT_EQ(zarn::dsp::test::text_of(rc), "Open for Info only <DspSetZcal()>");
    EXPECT_STREQ(DspGetZcalPointer()->sCurrentSiggenId, "kept");
    EXPECT_EQ(DspClose(info), 1u);
    EXPECT_EQ(DspClose(info), 1u);
    EXPECT_STREQ(DspGetZcalPointer()->sCurrentSiggenId, "kept"); // copies outlive the close
}

// Every text of facility 0x65, as the processor's documentation writes it.
struct TextCase {
    message_code code;
    const char* text;
};

// Runs without the DspTest fixture, so it has to call dsp_lib_nls_init itself before it looks up
// any text.
TEST(Messages, EveryTextVerbatim) {
    dsp_lib_nls_init();
    // The message number sits in the low eleven bits: 0x650802 without the modifier bit 0x800
    // leaves 2 and finds the ROM text again. Code 0x650040 has an empty text, which is not the
    // same as no text; its content comes from the modifier, for instance the host's own error
    // words.
    const TextCase cases[] = {
        {0x650002, "Error loading ROM file"},
        {0x650003, "The byte ordering of the DSP is swapped"},
        {0x650004, "Could not determine the byte ordering of the DSP"},
        {0x650005, "Data requested is not available from this DSP"},
        {0x65000a, "Could not run custom trigger sequence on this DSP"},
        {0x65000b, "CASE DSP_switch on DSP interface had no match"},
        {0x65000c, "Range-Mask-Resolution inconsistent with AQ-Clock"},
        {0x65000d, "DSP device file does not exist"},
        {0x65000e, "Feature not available on this processor"},
        {0x65000f, "DSP driver not initialized"},
        {0x650010, "This system is configured for no DSP"},
        {0x650014, "DSP does not support the requested major mode"},
        {0x650015, "New code installed in DSP"},
        {0x650016, "Could not install new DSP code"},
        {0x650017, "Interference in noise calculations"},
        {0x650018, "No trigger during noise measurement"},
        {0x650019, "Range bins pass second bang during noise measurement"},
        {0x65001a, "Error in linear noise calculations"},
        {0x65001d, "Radiate control not responding"},
        {0x65001e, "Polarization switch indicates invalid"},
        {0x65001f, "Polarization control not responding"},
        {0x650020, "Impossible mix of parameters was requested"},
        {0x650021, "SCSI Check Condition Status"},
        {0x650022, "SCSI Condition Met Status"},
        {0x650023, "SCSI Busy Status"},
        {0x650028, "SCSI Intermediate Status"},
        {0x650029, "SCSI Intermediate Condition Met Status"},
        {0x65002a, "SCSI Reservation Conflict Status"},
        {0x65002b, "SCSI Command Terminated Status"},
        {0x65002c, "SCSI Queue Full Status"},
        {0x65002d, "SCSI QIO Received Undefined Status"},
        {0x650032, "Syntax error in Threshold-Control-Flag string"},
        {0x650033, "DSP type does not match setup"},
        {0x650034, "Attempt to read into unaligned memory"},
        {0x650035, "Attempt to write from unaligned memory"},
        {0x650036, "Unknown DSP interface set in setup"},
        {0x650037, "Unknown DSP type set in setup"},
        {0x650038, "Remote version not compatible"},
        {0x65003c, "Pulse width control not responding"},
        {0x65003d, "Inconsistent range masks"},
        {0x65003e, "Inconsistent maximum PRFs"},
        {0x65003f, "Inconsistent pulse width control bits"},
        {0x650040, ""},
        {0x650041, "Export channel is busy"},
        {0x650042, "Attempt to use a custom opcode in the wrong Major Mode"},
        {0x650043, "Socket read packet size mismatch"},
        {0x650044, "Open for Info only"},
        {0x650045, "Attempt to write too many Angle Sync Table words"},
        {0x650802, "Error loading ROM file"}, // the modifier slot does not matter
    };
    for (const auto& c : cases) {
        const char* t = strmessage(c.code);
        ASSERT_NE(t, nullptr) << std::hex << c.code;
        EXPECT_STREQ(t, c.text) << std::hex << c.code;
    }
    // Numbers without a text must give a null pointer, not an empty string: gaps in the list, the
    // first number after the last entry, the highest number 0x7ff, and number 2 under another
    // facility. A new message at 0x650046 would have to be taken out of this list and added to the
    // table.
    for (message_code none : {0x650001u, 0x650006u, 0x650030u, 0x650046u, 0x6507ffu, 0x660002u})
        EXPECT_EQ(strmessage(none), nullptr) << std::hex << none;
}

} // namespace
