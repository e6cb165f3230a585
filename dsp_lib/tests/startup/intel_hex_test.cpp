// Intel HEX records against srecord's srec_cat, the reader's answers to
// bad records, and the radar constant against the weather-radar equation.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dsp_rom.h"
#include "dsp_open.h"
#include "../support/dsp_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

const char* kSrecCat = "/usr/bin/srec_cat";

// A linear congruential generator: the same seed gives the same bytes in each run, so a failure
// can be repeated. The byte comes from bits 16-23 because the lowest bits of such a generator
// repeat after a few steps.
Bytes some_bytes(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// The bytes of a file's data records by address; fails the test on any
// record that is not data, end or address.
std::map<uint32_t, uint8_t> decode_file(const std::string& path, bool* ended) {
    std::map<uint32_t, uint8_t> out;
    // Kept across the lines: an address record changes it, and the data records after it are
    // placed relative to it.
    uint32_t base = 0;
    *ended = false;
    for (const std::string& line : zarn::test::read_lines(path)) {
        if (line.empty() || line[0] != ':') continue;
        uint8_t data[32];
        // If the reader refuses a line and leaves count alone, the loop below copies nothing.
        int count = -1;
        uint32_t address = 1;
        const int r = intelHexDecode(line.c_str(), data, &count, &address, &base);
        EXPECT_TRUE(r == 0 || r == 1) << line;
        if (r == 1) *ended = true;
        // The map sorts by address, which the comparison in the caller relies on. A second record
        // for the same address would overwrite the first and make the map smaller than the input.
        for (int i = 0; i < count; ++i) out[address + static_cast<uint32_t>(i)] = data[i];
    }
    return out;
}

class IntelHex : public zarn::test::SandboxTest {};

// The result is 0 for a record taken, 1 for the end record, 2 for a malformed one and 3 for a
// wrong checksum. The checksum brings the sum of all bytes to 0 modulo 256: 04 + 00 + 10 + 00 + 01
// + 02 + 03 + 04 is 0x1E, so E2 closes the record.
TEST_F(IntelHex, RecordsTheReaderRefuses) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {":00000001FF", 1},         // the end record
        {":00000001FE", 3},         // its checksum wrong
        {":0100000100FE", 2},       // an end record with a count
        {":2100000000", 2},         // count 33
        {":0400100001020g0400", 2}, // a lower-case g
        {":04001000010203040F", 3}, // a checksum off by one
        {"04001000010203040E", 2},  // no colon
        {":0400100001020304", 2},   // cut before the checksum
        {":04001006010203040E", 2}, // an unknown type
        {":0400100501020304DD", 0}, // start address: skipped
        {":020000040001F9", 0},     // extended linear address
        {":0400100001020304e2", 0}, // lower-case digits read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t data[32];
        // Fresh variables for each case, so that a base set by one record cannot move the next.
        int count = 9;
        uint32_t address = 9, base = 0;
        EXPECT_EQ(intelHexDecode(c.text, data, &count, &address, &base), c.result);
    }
    // From here one base is carried through three records. The first sets it to 0x10000, and the
    // data record at 0x0010 then comes out at 0x10010.
    uint8_t data[32];
    int count = 0;
    uint32_t address = 0, base = 0;
    ASSERT_EQ(intelHexDecode(":020000040001F9", data, &count, &address, &base), 0);
    EXPECT_EQ(base, 0x10000u);
    // An address record reports no data bytes, so a caller that copies count bytes needs no
    // special case for it.
    EXPECT_EQ(count, 0);
    ASSERT_EQ(intelHexDecode(":04001000a1b2c3d402", data, &count, &address, &base), 0);
    EXPECT_EQ(address, 0x10010u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(data[0], 0xa1);
    EXPECT_EQ(data[3], 0xd4);
    // A type 02 record gives a segment, which counts in units of 16 bytes: 0x1000 * 16 = 0x10000.
    ASSERT_EQ(intelHexDecode(":020000021000EC", data, &count, &address, &base), 0);
    EXPECT_EQ(base, 0x10000u);
}

// The 40 bytes start 16 below a 64 KiB boundary, and a record's own address has just 16 bits. The
// writer must therefore split them into 16 bytes at 0xFFF0 and 24 (0x18) at 0x0000, with an
// address record before each part.
TEST_F(IntelHex, WrittenFilesReadBackBySrecCat) {
    const Bytes bytes = some_bytes(40, 7);
    const std::string hex = box_.path("rom.hex");
    std::FILE* f = std::fopen(hex.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The upper address last written, kept by the caller between calls. Starting at 0, it differs
    // from 0x10000, so an address record comes first.
    uint32_t upper = 0;
    intelHexEncode(bytes.data(), 40, 0x1FFF0, &upper, f);
    // The writer leaves the end record to its caller.
    std::fputs(":00000001FF\n", f);
    // Closing flushes the text, which the reads below depend on.
    std::fclose(f);
    EXPECT_EQ(upper, 0x20000u);
    const auto lines = zarn::test::read_lines(hex);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], ":020000040001F9");
    EXPECT_EQ(lines[1].substr(0, 9), ":10FFF000");
    EXPECT_EQ(lines[2], ":020000040002F8");
    EXPECT_EQ(lines[3].substr(0, 9), ":18000000");
    // The negative offset brings the first byte to address 0, so the binary file holds the 40
    // bytes without filler in front.
    const std::string bin = box_.path("rom.bin");
    const auto r =
        zarn::test::run_program({kSrecCat, hex, "-intel", "-offset", "-0x1FFF0", "-o", bin, "-binary"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zarn::test::read_file(bin), std::string(bytes.begin(), bytes.end()));
}

TEST_F(IntelHex, SrecCatFilesDecodeIntoTheSameBytes) {
    const Bytes bytes = some_bytes(3000, 11);
    const std::string bin = box_.path("in.bin");
    zarn::test::write_file(bin, std::string(bytes.begin(), bytes.end()));
    // Both offsets make the 3000 bytes cross a 64 KiB boundary, after 256 bytes for 0xFF00 and
    // after 16 for 0x2FFF0, so the decoder has to follow a change of base inside the file.
    for (const uint32_t offset : {0xFF00u, 0x2FFF0u}) {
        SCOPED_TRACE(offset);
        const std::string hex = box_.path("out.hex");
        const auto r = zarn::test::run_program(
            {kSrecCat, bin, "-binary", "-offset", std::to_string(offset), "-o", hex, "-intel"});
        ASSERT_EQ(r.status, 0) << r.err;
        bool ended = false;
        const auto got = decode_file(hex, &ended);
        EXPECT_TRUE(ended);
        ASSERT_EQ(got.size(), bytes.size());
        std::size_t i = 0;
        // Addresses come in ascending order, so the i-th must be offset + i. Together with the
        // equal sizes this rules out gaps and stray bytes.
        for (const auto& [address, byte] : got) {
            ASSERT_EQ(address, offset + i);
            ASSERT_EQ(byte, bytes[i]) << i;
            ++i;
        }
    }
}

// x = value + the library's fixed constant, then the high 32 bits of
// x * (x XOR byte) plus the low 32 bits of x * byte, worked out by Python
// in whole numbers.
TEST(IntelHexCheck, RunningValueFollowsItsFormula) {
    constexpr uint32_t kConstant = 0x9E3779B9u;
    // The subtraction wraps modulo 2**32, which is defined for unsigned values, so adding the
    // constant again gives exactly 0.
    constexpr uint32_t kZeroX = 0u - kConstant; // x = 0
    struct Case {
        uint32_t value;
        uint8_t byte;
    };
    // The cases around kZeroX sit at the ends of the range of x. With kZeroX + 1, x is 1: 1 * (1 ^
    // 0x80) = 129 has no high word, and 1 * 0x80 adds 128. With kZeroX - 1, x is 0xFFFFFFFF and
    // the sum itself wraps.
    const Case cases[] = {
        {0, 0},
        {0, 1},
        {1, 0},
        {12345, 7},
        {0xFFFFFFFFu, 0xFF},
        {kZeroX, 0xA5},
        {kZeroX - 1, 0xFF},
        {kZeroX + 1, 0x80},
        {0x80000000u, 0x80},
        {0x7FFFFFFFu, 0x01},
    };
    // One script handles the whole table and prints one line per case, in the order of the table.
    // Python's integers do not overflow, so each wrap is written out as a % M.
    std::string script = "C = " + std::to_string(kConstant) + "\nM = 2**32\n";
    for (const Case& c : cases) {
        script += "v, b = " + std::to_string(c.value) + ", " + std::to_string(c.byte) + "\n" +
                  "x = (v + C) % M\nprint(((x * (x ^ b)) // M + (x * b) % M) % M)\n";
    }
    const std::vector<std::string> want = zarn::test::python_lines(script);
    // Checked first, because the loop uses the same index for both lists.
    ASSERT_EQ(want.size(), std::size(cases));
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::to_string(intelHexCS(cases[i].value, cases[i].byte)), want[i]);
    }
    // With x = 0 both products vanish, whatever the byte.
    for (const unsigned b : {0u, 1u, 0x5Au, 0xFFu})
        EXPECT_EQ(intelHexCS(kZeroX, static_cast<uint8_t>(b)), 0u);
}

// The weather-radar constant in its Probert-Jones form, computed here
// from the setup values in their own units.
double probert_jones(double wavelength_cm, double tau_us, double power_kw, double bw_h_deg, double bw_v_deg,
                     double gain_db, double loss_db, double filter_db) {
    // Decibels become plain ratios: 2.1 dB of loss is a factor of about 1.62. The gain enters
    // squared, so an error of 1 dB in it moves the result by 2 dB.
    const double g = std::pow(10.0, gain_db / 10.0);
    const double l = std::pow(10.0, loss_db / 10.0);
    const double c =
        2.69e16 * wavelength_cm * wavelength_cm * l / (tau_us * power_kw * bw_h_deg * bw_v_deg * g * g);
    return c * std::pow(10.0, filter_db / 10.0);
}

class RadarConstant : public zarn::dsp::test::DspTest {};

TEST_F(RadarConstant, EveryPulseWidthAndChannel) {
    for (int polar = 0; polar < 2; ++polar) {
        // The setup holds scaled integers and the expected values below use the real units: 531 is
        // 5.31 cm, 452 is 45.2 dB, 95 is 0.95 degrees, a width of 80 is 0.8 microseconds and
        // 250000 W is 250 kW. Filter losses are in hundredths of a decibel, so -25 is -0.25.
        zarn::dsp::test::write_setup({"ldsp_available = 1",
                                      "interface = 2",
                                      "itype = 9",
                                      "iwavelength = 531",
                                      "iantgain = 452",
                                      "ihorizwidth = 95",
                                      "ivertwidth = 105",
                                      "ipwidths[0] = 80",
                                      "ipwidths[1] = 200",
                                      "ipwidths[2] = 50",
                                      "ipwidths[3] = 330",
                                      "itpower[0] = 250000",
                                      "itpower[1] = 240000",
                                      "itpower[2] = 230000",
                                      "itpower[3] = 220000",
                                      "itpower_v[0] = 125000",
                                      "itpower_v[1] = 120000",
                                      "itpower_v[2] = 115000",
                                      "itpower_v[3] = 110000",
                                      "Horiz.iXmtLossSingle = 21",
                                      "Horiz.iXmtLossHAndV = 35",
                                      "Vert.iXmtLossSingle = 23",
                                      "Vert.iXmtLossHAndV = 37",
                                      "idigital_filter_loss_calib[0] = 10",
                                      "idigital_filter_loss_calib[2] = -25",
                                      "lXmtHorizontalOnly = 1",
                                      std::string("lPolarAvailable = ") + (polar ? "1" : "0")});
        message_code status = 0;
        ASSERT_NE(DspOpen(&status), nullptr) << zarn::dsp::test::text_of(status);
        const double tau[] = {0.8, 2.0, 0.5, 3.3}, p[] = {250, 240, 230, 220}, pv[] = {125, 120, 115, 110};
        const double filt[] = {0.1, 0, -0.25, 0};
        for (int k = 0; k < 4; ++k) {
            for (int h = 0; h < 2; ++h) {
                SCOPED_TRACE(std::to_string(polar) + " " + std::to_string(k) + " " + std::to_string(h));
                double want;
                // Without polarization the channel argument makes no difference: both values of h
                // expect the horizontal power and the single-channel loss.
                if (!polar) {
                    want = probert_jones(5.31, tau[k], p[k], 0.95, 1.05, 45.2, 2.1, filt[k]);
                } else if (h) {
                    want =
                        probert_jones(5.31, tau[k], p[k], 0.95, 1.05, 45.2, 2.1, filt[k]); // horizontal only
                } else {
                    // With h = 0 the vertical power applies, together with the vertical loss for
                    // both channels, 37 or 3.7 dB.
                    want = probert_jones(5.31, tau[k], pv[k], 0.95, 1.05, 45.2, 3.7, filt[k]);
                }
                const double got =
                    fDspRadarConstant(nullptr, static_cast<int16_t>(k), static_cast<uint8_t>(h));
                // The ratio is compared, since the constants are large and a fixed difference
                // would mean something else for each pulse width.
                EXPECT_NEAR(got / want, 1.0, 1e-5);
            }
        }
        // Closed so that the next pass opens with the other polarization setting.
        DspClose(&dsp_c);
    }
}

TEST_F(RadarConstant, CalibrationReflectivityKinds) {
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 2", "itype = 9",
                                  "lXmtHorizontalOnly = 1", "Horiz.iXmtLossSingle = 21",
                                  "Horiz.iXmtLossHAndV = 35"});
    message_code status = 0;
    ASSERT_NE(DspOpen(&status), nullptr) << zarn::dsp::test::text_of(status);
    dsp_cal set{};
    // A different value for each channel and width, so an answer shows where it came from: 22 can
    // be just the vertical channel at width 2.
    for (int k = 0; k < 4; ++k) {
        set.Horiz.PW[k].fZCal = 10.0f + static_cast<float>(k);
        set.Vert.PW[k].fZCal = 20.0f + static_cast<float>(k);
    }
    EXPECT_FLOAT_EQ(fDspGetZCal(nullptr, &set, 2, 1), 22.0f);
    EXPECT_FLOAT_EQ(fDspGetZCal(nullptr, &set, 2, 0), 12.0f);
    // Kind 3 adds the difference of the two horizontal losses to the horizontal value: (35 - 21) /
    // 10 = 1.4 dB.
    EXPECT_FLOAT_EQ(fDspGetZCal(nullptr, &set, 3, 3), 13.0f + 1.4f);
}

} // namespace
