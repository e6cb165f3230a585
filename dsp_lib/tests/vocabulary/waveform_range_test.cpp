// Trigger waveforms and range masks against a numpy transcription of their
// rules over random inputs, and the named cases of the range check.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp_tcf.h"
#include "zarn/test/support.hpp"

namespace {

// Floats cross to Python exactly as their hexadecimal text.
std::string hex(float x) {
    // Widening to double is exact and %a without a precision prints every significant bit, so
    // float.fromhex gets back the same value.
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(x));
    return text;
}

// The bits of a float, for exact comparison.
std::uint32_t bits(float x) {
    std::uint32_t b;
    // Comparing bits also tells 0.0 from -0.0, which == treats as equal.
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Single spaces between values and none at the end, the form of Python's ' '.join, so a whole
// table compares as one string.
std::string join_table(const std::int16_t* table, int n) {
    std::ostringstream out;
    for (int i = 0; i < n; ++i) out << (i ? " " : "") << table[i];
    return out.str();
}

// Entry 0 holds the last index, with flag 0x8000 copied to its bit 15; time zero is entry 1024.
// Bit j of an entry is output j, which idles at flag bit j and takes the opposite level from a up
// to, not including, b. The 0xFFFF mask comes before the clamps, so a negative sum lands at the
// table's end: -415 becomes 65121, then 2047. rnd rounds halves up, unlike Python's round.
constexpr const char* kWaveformRules = R"(
import numpy as np
f32 = np.float32
def rnd(x): return int(np.floor(np.float64(x) + 0.5))
def wave_res(dtype, aqclock):
    if dtype in (5, 6):
        return f32(1.0) if aqclock == 0 else f32(1000000.0 / (aqclock * 0.5))
    return f32(0.13898541)
def wform(dtype, aqclock, starts, widths, flags, period):
    r = wave_res(dtype, aqclock)
    t = np.full(2049, flags & 0x3F, dtype=np.int64)
    for j in range(6):
        s = f32(starts[j]); w = f32(widths[j])
        a = (rnd(f32(s / r)) + 1024) & 0xFFFF
        a = min(max(a, 2), 2047)
        b = (rnd(f32(f32(s + w) / r)) + 1024) & 0xFFFF
        b = min(max(b, a + 1), 2048)
        if flags & (1 << j): t[a:b] &= ~(1 << j)
        else: t[a:b] |= (1 << j)
    last = min((rnd(f32(f32(period) / r)) + 1023) & 0xFFFF, 2047)
    if flags & 0x8000: last |= 0x8000
    t[0] = last
    return t.astype(np.uint16).astype(np.int16)
)";

TEST(TriggerWaveform, MatchesTheRulesInNumpy) {
    std::mt19937 rng(18);
    std::uniform_real_distribution<float> start(-200.0f, 200.0f);
    std::uniform_real_distribution<float> width(0.0f, 150.0f);
    std::uniform_real_distribution<float> period(-50.0f, 400.0f);
    std::uniform_int_distribution<int> flag_bits(0, 0xFFFF);
    std::ostringstream script;
    script << kWaveformRules;
    std::vector<std::string> expected;
    // Data type and clock. By wave_res the steps are 1.0, 125000 (1000000 / 8), about 66.67, and
    // twice the fixed one. At 125000 each start and width rounds to 0, so each pulse is entry 1024
    // alone.
    const int types[][2] = {{5, 0}, {6, 16}, {6, 30000}, {7, 0}, {9, 0}};
    for (int n = 0; n < 40; ++n) {
        dsp_info info{};
        info.iDspType = types[n % 5][0];
        info.iAqClock = types[n % 5][1];
        float starts[6], widths[6];
        for (int j = 0; j < 6; ++j) {
            starts[j] = start(rng);
            widths[j] = width(rng);
        }
        // With a step of 1.0 the sum 1000001024 keeps 52736 in its low 16 bits, and the clamps
        // leave a pulse in entry 2047 alone.
        if (n == 0) starts[0] = 1e9f; // far beyond the table
        const int flags = flag_bits(rng);
        const float p = period(rng);
        std::int16_t table[DSP_TRIG_WAVE_ENTRIES];
        trig_wform_gen(&info, table, starts, widths, flags, p);
        expected.push_back(join_table(table, DSP_TRIG_WAVE_ENTRIES));
        script << "print(' '.join(str(v) for v in wform(" << info.iDspType << ", " << info.iAqClock << ", [";
        for (int j = 0; j < 6; ++j) script << (j ? ", " : "") << "float.fromhex('" << hex(starts[j]) << "')";
        script << "], [";
        for (int j = 0; j < 6; ++j) script << (j ? ", " : "") << "float.fromhex('" << hex(widths[j]) << "')";
        script << "], " << flags << ", float.fromhex('" << hex(p) << "'))))\n";
    }
    const auto lines = zarn::test::python_lines(script.str());
    // The loop runs over lines but also indexes expected, so differing counts have to end the test
    // first.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "case " << i;
}

TEST(TriggerWaveform, PulseOfOneOutput) {
    dsp_info info{};
    info.iDspType = 5; // one sample a microsecond
    const float starts[6] = {0.0f, -2000.0f, 10.0f, 10.0f, 10.0f, 10.0f};
    const float widths[6] = {3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::int16_t table[DSP_TRIG_WAVE_ENTRIES];
    // Flags 0x3C make outputs 2 to 5 idle high, while 0 and 1 idle low. Entry 0 becomes 100 + 1023
    // = 1123 with bit 15 set, which is negative as int16_t, hence the cast below.
    trig_wform_gen(&info, table, starts, widths, 0x8000 | 0x3C, 100.0f);
    EXPECT_EQ(static_cast<std::uint16_t>(table[0]), 0x8000 | 1123);
    EXPECT_EQ(table[1023], 0x3C);
    for (int i = 1024; i < 1027; ++i) EXPECT_EQ(table[i], 0x3D) << i; // output 0 high for 3 us
    EXPECT_EQ(table[1027], 0x3C);
    // A start more than 1024 samples early wraps (16 bits) to the table's end.
    EXPECT_EQ(table[2] & 2, 0);
    // For output 1, -2000 + 1024 = -976 wraps to 64560 and is clamped to 2047; its end is clamped
    // to 2048, which the pulse excludes.
    EXPECT_EQ(table[2047] & 2, 2);
    EXPECT_EQ(table[2048] & 2, 0);
    EXPECT_EQ(table[1034] & 0x3C, 0); // a zero width still lasts one sample, inverted from high
    EXPECT_EQ(table[1035] & 0x3C, 0x3C);
}

// Flag 1 marks an adjusted start, 2 the spacing, 4 the count. The tests read "not >=" so that NaN
// takes the lower limit too. When the last selection falls past the top, spacing is narrowed first
// and start lowered only if that is not enough. Only flagged values are snapped down to the grid;
// the 1e-5 keeps a quotient just under a whole number from losing a step. gen sets the nearest
// bit, bit i going to word i / 16, lowest bit first.
constexpr const char* kRangeRules = R"(
import numpy as np
f32 = np.float32
def mask_res(spacing): return f32(spacing * 1e-5) if spacing > 0 else f32(1.0)
def grid(v, r): return np.floor(v / r + 1e-5) * r
def check(r, start, count, spacing):
    r = float(r); top = 8191 * r; flags = 0
    start = float(start); spacing = float(spacing)
    if not start >= 0: start = 0.0; flags |= 1
    elif start > top: start = top; flags |= 1
    if not spacing >= r: spacing = r; flags |= 2
    if count <= 0: count = 1; flags |= 4
    elif count > 8192: count = 8192; flags |= 4
    steps = count - 1
    def lower(span):
        nonlocal start, flags
        hi = max(top - span, 0.0)
        if start > hi: start = hi; flags |= 1
    if start + spacing * steps > top:
        u = max((top - start) / steps, r)
        if spacing > u:
            spacing = u; flags |= 2
            if start + u * steps > top: lower(u * steps)
        else:
            lower(spacing * steps)
    if flags & 2: spacing = grid(spacing, r)
    if flags & 1: start = grid(start, r)
    return flags, f32(start), count, f32(spacing)
def gen(r, count, start, spacing):
    flags, start, count, spacing = check(r, start, count, spacing)
    bits = np.zeros(8192, dtype=bool)
    top = 8191 * float(r)
    for i in range(count):
        x = i * float(spacing) + float(start)
        if x > top: flags |= 4; break
        bits[int(np.floor(x / float(r) + 0.5))] = True
    words = np.packbits(bits.reshape(512, 16)[:, ::-1], axis=1, bitorder='big')
    words = words[:, 0].astype(np.uint16) * 256 + words[:, 1]
    return flags, start, count, spacing, words
def show(spacing_units, count, start, spacing):
    r = mask_res(spacing_units)
    c = check(r, start, count, spacing)
    g = gen(r, count, start, spacing)
    b = lambda x: int(np.array([x], dtype=np.float32).view(np.uint32)[0])
    print(c[0], b(c[1]), c[2], b(c[3]), g[0], ' '.join(str(int(w)) for w in g[4]))
)";

TEST(RangeMask, MatchesTheRulesInNumpy) {
    std::mt19937 rng(4102);
    std::uniform_int_distribution<int> units(-100, 100000);
    std::uniform_real_distribution<float> start(-5.0f, 2600.0f);
    std::uniform_real_distribution<float> spacing(-0.5f, 3.0f);
    std::uniform_int_distribution<int> count(-3, 9000);
    std::ostringstream script;
    script << kRangeRules;
    std::vector<std::string> expected;
    for (int n = 0; n < 60; ++n) {
        dsp_info info{};
        const int pw = n % 4;
        // The other three spacings stay 0, which the rules take as a resolution of 1.0, so a
        // lookup with the wrong index gives different results. Drawn values of 0 or less use the
        // same fallback.
        info.iMaskSpacing[pw] = units(rng);
        float s = start(rng);
        float d = spacing(rng);
        int c = count(rng);
        // The remainder keeps the sign: 8999 gives 300, but -3 gives -2 and still exercises the
        // count limit.
        if (n % 7 == 0) c = 1 + c % 300; // a fair share of selections that fit
        if (n % 11 == 0) d = 0.25f;
        // range_mask_check writes its corrections through the pointers, so it works on copies;
        // range_mask_gen must get the raw values, as gen does in the script.
        float cs = s, cd = d;
        int cc = c;
        const int check_flags = range_mask_check(&info, &cs, &cc, &cd, pw);
        std::uint16_t mask[DSP_RANGE_MASK_WORDS];
        const int gen_flags = range_mask_gen(&info, mask, c, pw, s, d);
        std::ostringstream line;
        line << check_flags << " " << bits(cs) << " " << cc << " " << bits(cd) << " " << gen_flags << " ";
        for (int i = 0; i < DSP_RANGE_MASK_WORDS; ++i) line << (i ? " " : "") << mask[i];
        expected.push_back(line.str());
        script << "show(" << info.iMaskSpacing[pw] << ", " << c << ", float.fromhex('" << hex(s)
               << "'), float.fromhex('" << hex(d) << "'))\n";
    }
    const auto lines = zarn::test::python_lines(script.str());
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "case " << i;
}

TEST(RangeMask, NamedCases) {
    dsp_info info{};
    info.iMaskSpacing[0] = 25000; // 0.25 km a bit
    std::uint16_t mask[DSP_RANGE_MASK_WORDS];
    // The first bit is 1.0 / 0.25 = 4 and the last 4 + 49 = 53.
    EXPECT_EQ(range_mask_gen(&info, mask, 50, 0, 1.0f, 0.25f), 0);
    for (int b = 0; b < 8192; ++b) {
        const bool set = (mask[b / 16] >> (b % 16)) & 1;
        EXPECT_EQ(set, b >= 4 && b <= 53) << b;
    }

    float start = 0.0f, spacing = 0.25f;
    int count = 10000;
    // 8192 selections from 0 end exactly on the last bit, 8191 * 0.25 = 2047.75, so neither start
    // nor spacing needs a flag.
    EXPECT_EQ(range_mask_check(&info, &start, &count, &spacing, 0), 4);
    EXPECT_EQ(count, 8192);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(spacing, 0.25f);

    // Too wide a spacing is narrowed to what fits from the start.
    start = 1000.0f;
    spacing = 2.0f;
    count = 1000;
    // (2047.75 - 1000) / 999 is about 1.049, which snaps down to 1.0, so the last selection lies
    // at 1999.
    EXPECT_EQ(range_mask_check(&info, &start, &count, &spacing, 0), 2);
    EXPECT_EQ(start, 1000.0f);
    EXPECT_LE(start + spacing * 999, 8191 * 0.25f);

    // A start beyond the mask, not a number, and a spacing below the resolution.
    start = 5000.0f;
    spacing = 0.1f;
    count = 1;
    // With a count of 1 nothing extends past the start, so it can stay on the last bit.
    EXPECT_EQ(range_mask_check(&info, &start, &count, &spacing, 0), 3);
    EXPECT_EQ(start, 2047.75f);
    EXPECT_EQ(spacing, 0.25f);
    start = std::numeric_limits<float>::quiet_NaN();
    spacing = std::numeric_limits<float>::quiet_NaN();
    count = 0;
    EXPECT_EQ(range_mask_check(&info, &start, &count, &spacing, 0), 7);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(spacing, 0.25f);
    EXPECT_EQ(count, 1);
}

} // namespace
