// The start-up of a processor against the simulated one: the checks that
// it agrees with the setup, the FIFO resets, the extended parameters after
// one ray, the ROM file loader, the start-up sequence and the trigger
// waveforms of the oldest processors.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "calib_files.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_readers.h"
#include "dsp_rom.h"
#include "dsp_seams.hpp"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "../support/dsp_test_support.hpp"
#include "../support/simulated_processor.hpp"

namespace {

using zarn::dsp::sim::Device;
using zarn::dsp::test::OperatingTest;
using zarn::dsp::test::text_of;
using Words = std::vector<uint16_t>;

// The waits the library asked for, instead of sleeping.
std::vector<int>& waits() {
    // One list for the whole program, because record_wait has no object to keep it in. It outlasts
    // a test, so a test that counts waits clears it first.
    static std::vector<int> w;
    return w;
}
// Returns at once, so the time-outs below pass without real delay.
void record_wait(int ms) {
    waits().push_back(ms);
}

// One processor and setup, with the spacings the simulator holds in block 10 and the result
// expected. Empty dsp words mean that the processor must not be asked at all; a null text is not
// compared.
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
    // The spacings shared by the cases are in hundredths of a metre, so 6250 appears in the
    // message as 62.50. The items of the case follow them.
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
    // Type 6, and type 7 at version 23.4, pass without a word being sent. Version 23.5 is the
    // oldest type 7 here that is asked.
    if (c.dsp.empty()) {
        EXPECT_EQ(sent(), Words{});
    }
}

// A difference of 1 is accepted and a difference of 2 is reported. With iwidcnt = 6 the mismatch
// is still found in the fourth word, the last of the block, and with iwidcnt = 0 the first spacing
// alone counts, so the zeros after it do no harm.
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
    // Four bits per pulse width, the first width lowest: 0x0021 gives 1 and 2, which agree with
    // ipwbits.
    proc_.set_gparm_word(24, 0x0021);
    // These words hold a period, with the rate as 6000000 / word: 6000 gives 1000 Hz and 5982
    // gives 1003 Hz after rounding.
    proc_.set_gparm_word(20, 6000); // 1000 Hz
    proc_.set_gparm_word(21, 5982); // 1003 Hz
    dsp_info* info = open(8, items);
    ASSERT_NE(info, nullptr);
    {
        zarn::dsp::test::Reports reports;
        // A different PRF limit is just reported, and the check still returns success. Different
        // control bits, tested further down, come back as the error itself.
        EXPECT_EQ(DspCheckPrfLimits(info), 1u);
        ASSERT_EQ(reports.texts().size(), 1u);
        EXPECT_NE(reports.texts()[0].find("Inconsistent maximum PRFs <PW:1, ZARN:1000 Hz, QSM:1003 Hz>"),
                  std::string::npos)
            << reports.texts()[0];
    }
    // The check works on the GPARM words already held and sends nothing. That is why the next step
    // can change gparm_c directly.
    EXPECT_EQ(sent(), Words{});
    // The second width now reads 3 where the setup has 2.
    gparm_c.word[24] = 0x0031;
    const message_code rc = DspCheckPrfLimits(info);
    EXPECT_EQ(text_of(rc), "Inconsistent pulse width control bits <PW:1, ZARN:2, QSM:3>");
    // The words still disagree, so success here shows that this type is not checked. The real type
    // is put back afterwards for the rest of the fixture.
    info->iDspType = DSP_TYPE_QSM6;
    EXPECT_EQ(DspCheckPrfLimits(info), 1u);
    info->iDspType = DSP_TYPE_QSM8;
}

TEST_F(OperatingTest, FifoResetOfTheOlderProcessors) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    waits().clear();
    // set_wait returns the function it replaces, which must be put back, or later tests would no
    // longer wait.
    const auto before = zarn::dsp::set_wait(record_wait);
    EXPECT_EQ(DspResetFifo(info), 1u);
    zarn::dsp::set_wait(before);
    EXPECT_EQ(sent(), (Words{0x000c, 0x000c}));
    // One pause of 300 ms for the two reset commands.
    EXPECT_EQ(waits(), std::vector<int>{300});
}

TEST_F(OperatingTest, FifoResetOverTheDriver) {
    const std::string path = box_.path("qsm-user");
    Device driver(Device::Kind::Driver, path);
    zarn::test::EnvScope env;
    // The library finds the driver through this variable. The scope object keeps the change within
    // the test.
    env.set("ZARN_DSP_DRIVER", path);
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 3", "itype = 8"});
    message_code status = 0;
    dsp_info* info = DspOpenForIo(&status);
    ASSERT_NE(info, nullptr) << text_of(status);
    waits().clear();
    const auto before = zarn::dsp::set_wait(record_wait);
    // Opening may already have written words, so the test compares just those after this count.
    const std::size_t base = driver.model().written().size();
    EXPECT_EQ(DspResetFifo(info), 1u);
    // Allows up to two seconds for both words to reach the model before they are compared.
    ASSERT_TRUE(driver.wait_written(base + 2, 2000));
    Words all = driver.model().written();
    EXPECT_EQ(Words(all.begin() + static_cast<long>(base), all.end()), (Words{0x000c, 0x0000}));
    // The output was clear at once, so there was nothing to wait for. The list is still empty when
    // the second reset starts, and the 62 waits below belong to that one alone.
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
    // Keeps the six-byte commands with operation code 0x08, a SCSI read, and takes the length from
    // bytes 3 and 4, high byte first: 0x00 and 0xAC give 172. It does not look for a write itself;
    // callers pass the part of the list that interests them.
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
    // The number of commands so far marks where those of the next call begin.
    const std::size_t before = dev_.commands().size();
    EXPECT_EQ(dspr_exParm_now(info, 1, &block, &out), 1u);
    auto commands = dev_.commands();
    auto sizes = reads_after({commands.begin() + static_cast<long>(before), commands.end()});
    // At least two reads, so that the first (the ray) and the last (the parameters) are different
    // ones.
    ASSERT_GE(sizes.size(), 2u);
    // The device counts bytes and the header words: 86 words are 172 bytes.
    EXPECT_EQ(sizes.front(), 2 * 86);
    EXPECT_EQ(sizes.back(), 2 * 52); // the extended parameters
    // No header words and no bins: a 50-bin mask, rays of 25 words.
    block.word[42] = 0;
    block.word[1] = 0;
    mark();
    const std::size_t before2 = dev_.commands().size();
    EXPECT_EQ(dspr_exParm_now(info, 1, &block, &out), 1u);
    const Words s = sent();
    // The command word and the 512 mask words must be there before they are indexed below.
    ASSERT_GT(s.size(), 513u);
    EXPECT_EQ(s[0], 0x0001);
    int bits = 0;
    // Each set bit of the mask selects one bin, so their sum is the number of bins asked for.
    for (int i = 1; i <= 512; ++i) bits += __builtin_popcount(s[static_cast<std::size_t>(i)]);
    EXPECT_EQ(bits, 50);
    commands = dev_.commands();
    sizes = reads_after({commands.begin() + static_cast<long>(before2), commands.end()});
    ASSERT_GE(sizes.size(), 2u);
    // 25 words are 50 bytes, one for each bin of the mask.
    EXPECT_EQ(sizes.front(), 50);
    // Without run only the parameters are read.
    mark();
    // The block is not needed when no ray is run, so it may be null. The one command reads block
    // 13, 52 words.
    EXPECT_EQ(dspr_exParm_now(info, 0, nullptr, &out), 1u);
    EXPECT_EQ(sent(), (Words{0x0d16, 52}));
}

// A ROM file: data records written with the library's writer, then the
// end record unless told otherwise.
std::string rom_file(const std::string& path,
                     const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records, bool end = true) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    // Shared by all records of the file, so the writer puts in an address record when the upper
    // half of the address changes, as for 0x1C0000.
    uint32_t upper = 0;
    for (const auto& [address, bytes] : records)
        intelHexEncode(bytes.data(), static_cast<int>(bytes.size()), address, &upper, f);
    if (end) std::fputs(":00000001FF\n", f);
    std::fclose(f);
    return path;
}

std::vector<uint8_t> counting(int n, int from) {
    std::vector<uint8_t> b;
    // Values wrap at 256.
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(from + i));
    return b;
}

Words little_words(const std::vector<uint8_t>& b) {
    Words w;
    // Low byte first: 200 and 201 become 0xC9C8. An odd last byte is left out, so three bytes make
    // one word.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        w.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
    return w;
}

TEST_F(OperatingTest, RomLoadMergesRecordsIntoSegments) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    // a and b adjoin (0x1000 + 16 = 0x1010) and must go out as one segment. c and d stand apart
    // and get their own.
    const auto a = counting(16, 0), b = counting(16, 16), c = counting(4, 100), d = counting(3, 200);
    const std::string path =
        rom_file(box_.path("dsp.rom"), {{0x1000, a}, {0x1010, b}, {0x2000, c}, {0x1C0000, d}});
    // Queued after the open, whose own reads would otherwise take it: the model hands out queued
    // words first. It is the answer read after 0x909f.
    dev_.model().queue({1}); // accepted
    // Set beforehand, so that the 0 expected below can come just from the load.
    lpw_setting_valid_c = 1;
    waits().clear();
    const auto before = zarn::dsp::set_wait(record_wait);
    const message_code rc = dspw_romload(info, path.c_str(), 1, 0);
    zarn::dsp::set_wait(before);
    EXPECT_EQ(text_of(rc), "New code installed in DSP <Old:30.0, New:0.0>");
    // A segment is a count word, its data, then its address. The count is the number of words
    // shifted left by 5, plus 0x18: 16 words give 0x0218 and 2 give 0x0058.
    Words want = {0x809f, 0x0218};
    std::vector<uint8_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    for (const uint16_t w : little_words(ab)) want.push_back(w);
    // The address follows its data, in units of four bytes: 0x1000 becomes 0x0400. Bits above 16
    // go into the top of the command word, so 0x1C0000 / 4 = 0x70000 is sent as 0x709f, 0x0000.
    want.insert(want.end(), {0x009f, 0x0400, 0x0058});
    for (const uint16_t w : little_words(c)) want.push_back(w);
    want.insert(want.end(), {0x009f, 0x0800, 0x0038, little_words(d)[0], 0x709f, 0x0000, 0x909f, 0xa09f});
    EXPECT_EQ(sent(), want);
    EXPECT_EQ(lpw_setting_valid_c, 0);
    EXPECT_EQ(lgparm_valid_c, 0);
    EXPECT_EQ(waits(), std::vector<int>{3500});
}

// The words expected show how far a load gets. A wrong type or version stops it before 0x809f. A
// bad line or a missing end record leaves 0x809f alone, since a segment is held back until it is
// complete. A rejected load has sent its data and 0x909f, but not the closing 0xa09f.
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
        // Drops the GPARM kept from the case before, so that the open takes the version just set.
        lgparm_valid_c = 0;
        dsp_info* info = open(c.type);
        ASSERT_NE(info, nullptr);
        const std::string path = box_.path(std::string(c.name) + ".rom");
        // MissingOk writes no file and expects success, while Qsm8 has the same flag but a file,
        // and is refused.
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
        // Unlike the accepted load in the test above, none of these cases may clear the flag.
        EXPECT_EQ(lpw_setting_valid_c, 1);
        // Cases that stop early leave their answer in the queue, where the next open would read it
        // as its own.
        dev_.model().read(dev_.model().queued());
        DspClose(info);
    }
}

TEST_F(OperatingTest, RomLoadOfAMissingFile) {
    dsp_info* info = open(7);
    ASSERT_NE(info, nullptr);
    // With missing_ok at 0 the absent file is an error, and its text must name the file.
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
    // Text already buffered is written out first, or it would land in the file and upset the line
    // count.
    std::fflush(stdout);
    // The mismatch lines go to standard output, so descriptor 1 itself is pointed at the file and
    // this copy brings it back.
    const int saved = dup(1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    message_code status = 0;
    dsp_info* info = DspStart(&status);
    // Flushed while descriptor 1 still leads to the file. The checks come after the restoration,
    // so a failure is printed where it can be seen.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // The start returns the processor even though the status carries an error.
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
    // The name is joined to the directory without a separator, so the variable must end in a
    // slash.
    rom_file(zarn::test::env("ZARN_CONFIG") + "dsp.rom", {{0x1000, counting(16, 0)}});
    // Given when 0x909f arrives. A word queued now would be taken by one of the earlier reads of
    // the start.
    proc_.set_rom_answer(1);                           // accepted
    // An unset block is answered with zeros, which would fail the spacing check and change the
    // status expected below.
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
    // 0xa09f closes an accepted load, so finding it shows that the ROM went through to the end.
    EXPECT_NE(std::find(all.begin(), all.end(), 0xa09f), all.end());
}

TEST_F(OperatingTest, StartWithoutTheConfigurationDirectory) {
    // Already open: the start needs the directory only for the ROM.
    ASSERT_NE(open(9), nullptr);
    zarn::test::EnvScope env;
    env.unset("ZARN_CONFIG");
    zarn::dsp::test::Reports reports;
    message_code status = 0;
    // The processor is returned although the status is an error, and the single report names the
    // missing variable.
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
            // Starts differ with k, so waveforms sent in the wrong order would not match.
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
        // The command carries the waveform number as one bit from bit 8 up: 0x010d for the first,
        // 0x080d for the last.
        EXPECT_EQ(s[2050u * static_cast<unsigned>(k)], (1u << (8 + k)) + 0x000d);
        int16_t want[DSP_TRIG_WAVE_ENTRIES];
        // The expected waveform comes from the library's own generator, so this tests what is
        // loaded from the file and sent, not the shape.
        trig_wform_gen(info, want, starts[k], widths[k], second, last[k]);
        EXPECT_TRUE(std::equal(want, want + DSP_TRIG_WAVE_ENTRIES, s.begin() + 2050 * k + 1,
                               [](int16_t a, uint16_t b) { return static_cast<uint16_t>(a) == b; }));
        if (k == 3) {
            EXPECT_TRUE(std::equal(want, want + DSP_TRIG_WAVE_ENTRIES, buffer.begin()));
        }
    }
    // Later processors take no waveforms: nothing sent, the buffer alone.
    info->iDspType = DSP_TYPE_QSM9;
    // sent() starts anew from here, leaving out the four waveforms.
    mark();
    std::vector<int16_t> untouched(4, 0x5a5a);
    EXPECT_EQ(ReadTrigLoad(info, untouched.data()), 1u);
    EXPECT_EQ(sent(), Words{});
    EXPECT_EQ(untouched, std::vector<int16_t>(4, 0x5a5a));
    // A processor type that does take waveforms, now without a buffer: the call must fail with
    // EINVAL before it sends anything.
    info->iDspType = DSP_TYPE_QSM6_2;
    EXPECT_EQ(zarn::dsp::test::bare(ReadTrigLoad(info, nullptr)), 0x6a0000u | EINVAL);
    EXPECT_EQ(sent(), Words{});
}

} // namespace
