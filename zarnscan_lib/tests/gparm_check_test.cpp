// The parameter block after programming: every status bit and the message
// it raises, the copy into the ingest header, the start-message callback,
// and the two failures that end the process.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::rig;

// The offset counts bytes, so it is twice the word's index: 16 is word[8], 34 is word[17] and 108
// is word[54]. All other words stay zero, so whatever is raised comes from this value alone.
gparm block_with(std::size_t byte_offset, uint16_t value) {
    gparm g{};
    std::memcpy(reinterpret_cast<unsigned char*>(g.word) + byte_offset, &value, sizeof value);
    return g;
}

struct StatusCase {
    std::size_t offset; // byte offset in GPARM
    uint16_t value;
    // In the order in which they are raised; empty means that the check must return 0.
    std::vector<uint32_t> codes;
};

class StatusBits : public scantest::RigTest, public ::testing::WithParamInterface<StatusCase> {};

// The result says only whether anything was raised: 0x8004 raises two messages and still returns
// 1.
TEST_P(StatusBits, EachRaisesItsMessage) {
    const StatusCase& c = GetParam();
    const gparm g = block_with(c.offset, c.value);
    EXPECT_EQ(bIngestScanCheckGparm(&g, 8, "PPI"), c.codes.empty() ? 0 : 1);
    EXPECT_EQ(messages_.codes(), c.codes);
}

constexpr std::size_t kA = 16, kB = 34, kC = 108;

// Besides single bits, the table holds values that must stay silent. 0xFFFD at offset 18 sets
// every bit but the one tested, and 0xFF2F does the same for the three bits of word C. In word B,
// 0x0200 counts only while its neighbours are clear: 0x0300 and 0x0600 contain it and raise
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusBits,
    ::testing::Values(
        StatusCase{kA, 0, {}}, StatusCase{kA, 0x0004, {0x760020}}, StatusCase{kA, 0x0008, {0x760021}},
        StatusCase{kA, 0x0020, {0x760022}}, StatusCase{kA, 0x0200, {0x760023}},
        StatusCase{kA, 0x0800, {0x760024}}, StatusCase{kA, 0x8000, {0x760025}},
        StatusCase{kA, 0x0010, {0x760028}}, StatusCase{kA, 0x8004, {0x760020, 0x760025}},
        // Other bits of word A mean nothing here.
        StatusCase{kA, 0x7143, {}}, StatusCase{18, 0x0002, {0x76000F}}, StatusCase{18, 0xFFFD, {}},
        StatusCase{kB, 0x0200, {0x760008}}, StatusCase{kB, 0x0300, {}}, StatusCase{kB, 0x0600, {}},
        StatusCase{kB, 0x0010, {0x760012}}, StatusCase{kB, 0x0020, {0x76000C}},
        StatusCase{kB, 0x0080, {0x76000D}}, StatusCase{kB, 0x0800, {0x76000E}},
        StatusCase{kB, 0x2000, {0x760013}}, StatusCase{kB, 0x4000, {0x76000B}},
        StatusCase{kB, 0x8000, {0x760014}}, StatusCase{20, 0x0001, {0x76000A}},
        StatusCase{22, 0x8000, {0x76000A}}, StatusCase{kC, 0x0010, {0x760010}},
        StatusCase{kC, 0x0040, {0x760011}}, StatusCase{kC, 0x0080, {0x760026}}, StatusCase{kC, 0xFF2F, {}}));

// The expected order is the check's own and not that of the bits: 0x760028, from bit 0x0010,
// follows 0x760025, from bit 0x8000. Words 10 and 11 are both non-zero but share one message,
// 0x76000A, which gives both values.
TEST_F(StatusBits, AllAtOnceInTheTablesOrderWithTheirArguments) {
    gparm g{};
    g.word[8] = 0xFFFF;
    g.word[9] = 0x0002;
    g.word[10] = 0x12;
    g.word[11] = 0xAB;
    // Not 0xFFFF, since bits 0x0100 and 0x0400 must stay clear for 0x760008 to be raised.
    g.word[17] = 0xFAB0 | 0x0200;
    g.word[54] = 0x00D0;
    EXPECT_EQ(bIngestScanCheckGparm(&g, 9, "VOL_A"), 1);
    EXPECT_EQ(messages_.codes(),
              (std::vector<uint32_t>{0x760020, 0x760021, 0x760022, 0x760023, 0x760024, 0x760025, 0x760028,
                                     0x76000F, 0x760008, 0x760012, 0x76000C, 0x76000D, 0x76000E, 0x760013,
                                     0x76000B, 0x760014, 0x76000A, 0x760010, 0x760011, 0x760026}));
    const auto& r = messages_.raised();
    EXPECT_EQ(r[5].text, "Invalid processor configuration, task=VOL_A, see QSM9 log file");
    EXPECT_EQ(r[16].text, "Powerup diagnostics failed (RegA:0x12, RegB:0xab)");
    EXPECT_EQ(r[18].text, "Could not generate the requested phase sequence, task='VOL_A'");
}

// The header's requested bin count at byte 782 and the block's word[1] are both 1024, because a
// mismatch ends the process. Word 8 gives one harmless status message to look for, and word 30 a
// value that is easy to recognise in the copy.
class Gparm : public scantest::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        ingest_.name("PPI_SHORT  ").set<int16_t>(782, 1024);
        rig().dsp.block.word[1] = 1024;
        rig().dsp.block.word[8] = 0x0004;
        rig().dsp.block.word[30] = 0x7777;
    }
    scantest::IngestBytes ingest_;
};

// The callback captures nothing, so it passes what it received to the test through these globals.
ingest_header* g_started_header = nullptr;
dsp_info* g_started_dsp = nullptr;

TEST_F(Gparm, CopiesChecksAndStarts) {
    ZarnScan scan;
    scan.SetStartMessageProc([](ingest_header* h, dsp_info* d) {
        g_started_header = h;
        g_started_dsp = d;
    });
    scan.ingestProcessGparm(ingest_.header(), &rig().dsp.info);
    EXPECT_EQ(rig().trace(), (std::vector<std::string>{"dspr_gparm(1)", "idsp_type()"}));
    // The block's copy starts at byte 3836 of the ingest header, so word[30] lies 60 bytes into it
    // and word[1] 2 bytes.
    EXPECT_EQ(ingest_.get<uint16_t>(3836 + 60), 0x7777);
    EXPECT_EQ(ingest_.get<uint16_t>(3836 + 2), 1024);
    // A status message doesn't stop the run: the callback is still called, with the same header
    // and processor handle that were passed in.
    EXPECT_EQ(messages_.codes(), std::vector<uint32_t>{0x760020});
    EXPECT_EQ(g_started_header, ingest_.header());
    EXPECT_EQ(g_started_dsp, &rig().dsp.info);
}

// A null callback is allowed, and the status check still raises its message.
TEST_F(Gparm, WithoutCallbackNothingIsCalled) {
    ZarnScan scan;
    scan.SetStartMessageProc(nullptr);
    scan.ingestProcessGparm(ingest_.header(), &rig().dsp.info);
    EXPECT_EQ(messages_.codes(), std::vector<uint32_t>{0x760020});
}

using GparmDeathTest = Gparm;

// Only the block's side is changed, to 1000, while the header still asks for 1024. The message
// must name both numbers, the processor's first.
TEST_F(GparmDeathTest, ABinCountMismatchEndsTheProcess) {
    rig().dsp.block.word[1] = 1000;
    EXPECT_EXIT(
        {
            qor_establish_opt(nullptr, "zarnscan_test", 0);
            ZarnScan scan;
            scan.ingestProcessGparm(ingest_.header(), &rig().dsp.info);
        },
        ::testing::ExitedWithCode(1),
        "Number of output bins from DSP \\(1000\\) does not match requested \\(1024\\)");
}

TEST_F(GparmDeathTest, AFailedReadEndsTheProcess) {
    // Scripted before the statement, so the child process has the failure too. The read's own code
    // supplies the text expected there.
    rig().script("dspr_gparm", 0x6a0005);
    EXPECT_EXIT(
        {
            qor_establish_opt(nullptr, "zarnscan_test", 0);
            ZarnScan scan;
            scan.ingestProcessGparm(ingest_.header(), &rig().dsp.info);
        },
        ::testing::ExitedWithCode(1), "Input/output error");
}

} // namespace
