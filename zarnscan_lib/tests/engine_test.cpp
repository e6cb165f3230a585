// The engine object: Init's calls and failures, Shutdown, the callbacks
// and the reset of the run state.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::rig;

// Every test starts with a directory that ends in a slash, as Init joins the ROM's name directly
// to it. The non-zero word lets the trace tell a parameter block that was read,
// "ReadTrigLoad(block)", from one left zeroed, "ReadTrigLoad(zero)".
class Engine : public scantest::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        env_.set("ZARN_CONFIG", "/opt/radar/config/");
        rig().dsp.block.word[0] = 8;
    }
    zarn::test::EnvScope env_;
    std::unique_ptr<ZarnScan> scan_ = std::make_unique<ZarnScan>();
};

// The order is part of the check. InitFails also cuts its expected traces from this list, so a
// call added or moved here shifts the positions given in its cases.
const std::vector<std::string> kInitTrace = {
    "AntPowerUpMain(0)",
    "DspOpenForIo()",
    "DspResetFifo()",
    "DspCheckByteOrder()",
    "dspw_romload(/opt/radar/config/dsp.rom,1,1)",
    "dspr_gparm(1)",
    "DspCheckMaskSpacing()",
    "DspCheckPrfLimits()",
    "ReadTrigLoad(block)",
};

TEST_F(Engine, InitPowersUpOpensAndChecks) {
    EXPECT_EQ(scan_->Init(), 1u);
    EXPECT_EQ(rig().trace(), kInitTrace);
    EXPECT_EQ(scan_->GetDspPointer(), &rig().dsp.info);
}

// Init adds no separator: without the slash, "config" and "dsp.rom" run together into
// "configdsp.rom".
TEST_F(Engine, ConfigWithoutSlashJoinsTheRomToItsLastName) {
    env_.set("ZARN_CONFIG", "/opt/radar/config");
    EXPECT_EQ(scan_->Init(), 1u);
    EXPECT_EQ(rig().trace({"dspw_romload"}),
              std::vector<std::string>{"dspw_romload(/opt/radar/configdsp.rom,1,1)"});
}

// Both failures must come before the first call to the antenna or the processor, which is why the
// rig's call list is still empty after them.
TEST_F(Engine, ConfigUnsetOrTooLongOpensNothing) {
    env_.unset("ZARN_CONFIG");
    message_code rc = scan_->Init();
    // The mask drops bits 11 to 15, which may differ from run to run in a code that carries
    // arguments; the facility and the message number remain.
    EXPECT_EQ(rc & 0xFF07FF, 0x6B004Bu);
    char text[160];
    EXPECT_STREQ(message_to_text_r(rc, text, sizeof text, 0, nullptr),
                 "Environment variable not defined <ZARN_CONFIG>");
    // 340 characters are a directory the processor library can take; 341 not.
    env_.set("ZARN_CONFIG", std::string(341, 'd'));
    rc = scan_->Init();
    EXPECT_EQ(rc & 0xFF07FF, 0x6a0000u | ENAMETOOLONG);
    EXPECT_TRUE(rig().calls.empty());
    EXPECT_EQ(scan_->GetDspPointer(), nullptr);
    // 339 characters and the slash make exactly 340, the longest value Init accepts. With the
    // seven letters of "dsp.rom" and the terminator, the path then fills its 348-byte buffer to
    // the last byte.
    env_.set("ZARN_CONFIG", std::string(339, 'd') + "/");
    EXPECT_EQ(scan_->Init(), 1u);
}

TEST_F(Engine, NewCodeInAnySlotSkipsTheParameterBlock) {
    // The slot bits 0x800 and 0xF800 leave the message number unchanged, so Init must compare the
    // code without them to recognise new code.
    for (message_code slot : {0u, 0x800u, 0xF800u}) {
        // The reset comes first in each pass: calls left from the previous slot would otherwise
        // show up in this one's trace.
        scantest::reset();
        rig().script("dspw_romload", 0x650015 | slot);
        rig().dsp.block.word[0] = 8;
        ZarnScan scan;
        EXPECT_EQ(scan.Init(), 1u) << slot;
        EXPECT_EQ(rig().count("dspr_gparm"), 0) << slot;
        // The rig's block holds 8, yet zeros arrive: the block was never read, so the waveform
        // buffer is filled from Init's zero-initialised one.
        EXPECT_EQ(rig().trace({"ReadTrigLoad"}), std::vector<std::string>{"ReadTrigLoad(zero)"}) << slot;
    }
}

// Each failure: its code is Init's result, and what was opened is closed.
struct InitFailure {
    const char* call;
    std::size_t calls_before; // of kInitTrace
    // False for the first two calls, since there is no processor handle to close until
    // DspOpenForIo has succeeded.
    bool closes;
};

class InitFails : public Engine, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitFails, ReturnsTheCodeAndLeavesNothingOpen) {
    const InitFailure& f = GetParam();
    rig().script(f.call, 0x650003);
    EXPECT_EQ(scan_->Init(), 0x650003u);
    // The range includes the failing call itself. For DspResetFifo, with 2 calls before it,
    // entries 0 to 2 are expected and then DspClose().
    std::vector<std::string> expected(kInitTrace.begin(), kInitTrace.begin() + f.calls_before + 1);
    if (f.closes) expected.push_back("DspClose()");
    EXPECT_EQ(rig().trace(), expected);
    EXPECT_EQ(scan_->GetDspPointer(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InitFails,
    ::testing::Values(InitFailure{"AntPowerUpMain", 0, false}, InitFailure{"DspOpenForIo", 1, false},
                      InitFailure{"DspResetFifo", 2, true}, InitFailure{"DspCheckByteOrder", 3, true},
                      InitFailure{"dspw_romload", 4, true}, InitFailure{"dspr_gparm", 5, true},
                      InitFailure{"DspCheckMaskSpacing", 6, true}, InitFailure{"DspCheckPrfLimits", 7, true},
                      InitFailure{"ReadTrigLoad", 8, true}),
    [](const auto& info) { return std::string(info.param.call); });

TEST_F(Engine, AFailedInitCanBeRetried) {
    // The last argument limits the failure to one call, so the second Init gets past this step.
    // Init stores the handle only after its last check, so the failed attempt leaves no handle
    // behind.
    rig().script("DspCheckByteOrder", 0x650004, 1);
    EXPECT_EQ(scan_->Init(), 0x650004u);
    EXPECT_EQ(scan_->Init(), 1u);
    EXPECT_NE(scan_->GetDspPointer(), nullptr);
}

TEST_F(Engine, ShutdownClosesAndStopsBothAxes) {
    ASSERT_EQ(scan_->Init(), 1u);
    // Init's calls are dropped so that the trace below holds Shutdown's alone. The close comes
    // first because a failed one ends the process before either axis is stopped.
    rig().calls.clear();
    scan_->Shutdown();
    EXPECT_EQ(rig().trace(), (std::vector<std::string>{"DspClose()", "ant_stop_az()", "ant_stop_el()"}));
    EXPECT_EQ(scan_->GetDspPointer(), nullptr);
}

TEST_F(Engine, FreeAllResourcesResetsTheRunStateOnly) {
    ASSERT_EQ(scan_->Init(), 1u);
    zarn_scan_state* s = scan_->GetStatePointer();
    // The buffer must come from malloc, as FreeAllResources hands it to std::free.
    s->pSweeps = static_cast<uint8_t*>(std::malloc(64));
    s->iTypeCount = 2;
    s->iRaysRead = 7;
    s->History.FillPosition(1, 2, 3);
    s->RayHeader.GetWritePointer()->lValid = 1;
    s->RawRay[5] = 9;
    scan_->FreeAllResources();
    // The pointer taken before the reset is still good, because the state is overwritten in place
    // within the engine and not replaced by another object.
    EXPECT_EQ(s->pSweeps, nullptr);
    EXPECT_EQ(s->iTypeCount, 0);
    EXPECT_EQ(s->iRaysRead, 0u);
    EXPECT_EQ(s->History.iCount, 0);
    EXPECT_EQ(s->RayHeader.lValid, 0);
    EXPECT_EQ(s->RawRay[5], 0);
    EXPECT_EQ(scan_->GetDspPointer(), &rig().dsp.info);
}

// The whole set-up runs inside the statement, in the child process. Exit status 3 marks a failed
// Init there, so it can't pass for the status 1 expected of Shutdown. The low part of 0x6a0005 is
// an errno value, 5, whose text is looked for in the child's error output.
TEST(EngineDeathTest, AFailedCloseAtShutdownEndsTheProcess) {
    EXPECT_EXIT(
        {
            scantest::reset();
            user_lib_nls_init();
            zarn::test::EnvScope env;
            env.set("ZARN_CONFIG", "/tmp/");
            ZarnScan scan;
            if (scan.Init() != 1) std::exit(3);
            rig().script("DspClose", 0x6a0005);
            scan.Shutdown();
        },
        ::testing::ExitedWithCode(1), "Input/output error");
}

} // namespace
