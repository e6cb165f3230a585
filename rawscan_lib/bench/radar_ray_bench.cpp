// Per-bin cost of reading and storing a ray's values (rray_get_dat,
// rray_set_dat) for 8- and 16-bit moments of 1000 bins, each beside a plain
// loop that does the same arithmetic into the same buffers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <benchmark/benchmark.h>

#include "rawscan.h"

namespace {

// Four benchmarks time the conversion of one ray between stored codes and doubles, in both
// directions and for two storage formats. Each builds its own Fixture ahead of the timed loop, so
// making the ray and its buffers is not counted. The fixture stores a pattern of codes in the ray
// and reads it back once, which yields both the output buffer for the reading runs and the input
// values for the storing runs. The plain loops use the same scale as the ray, so their times
// compare directly.
constexpr std::uint64_t kBins = 1000;

// Codes 0 and 1 lie below min_code, which keeps them apart from measured values. An 8-bit code of
// 102 means 102 * 0.5 - 32 = 19. Fields not set here stay zero.
rmoment_scale scale_of(int format) {
    rmoment_scale s{};
    s.bin_format = format;
    s.gain = format == BITS_8 ? 0.5 : 0.01;
    s.offset = -32.0;
    s.nodata_code = 0;
    s.threshold_code = 1;
    s.min_code = 2;
    s.max_code = format == BITS_8 ? 255 : 65535;
    return s;
}

// A ray with one moment of the format, filled with codes that include the
// no-data and threshold codes, and the physical values of those codes.
struct Fixture {
    rayconf* conf;
    rray* ray;
    rmoment_scale scale;
    // Starts empty and gets its data from the constructor's rray_get_dat; the destructor releases
    // that data with std::free.
    radar_ray_data out{};
    std::vector<double> values;
    std::vector<std::uint8_t> codes8;
    std::vector<std::uint16_t> codes16;

    explicit Fixture(int format) : scale(scale_of(format)) {
        conf = rayconf_new(32, 1, 1000, 5.6e9, 13.3, 150, 1e-6, 70, 0, 0.01);
        const rmoment_range_mask mask{0.0, 250.0, kBins};
        rayconf_add_moment(conf, 4, &mask, &scale);
        ray = rray_new(conf, nullptr, nullptr, nullptr, nullptr, -1);
        codes8.resize(kBins);
        codes16.resize(kBins);
        for (std::uint64_t b = 0; b < kBins; ++b) {
            // Bin 0 gets code 0, bin 89 code 1 and bin 100 code 102. Ordinary codes run from 2 to
            // 251, so they neither wrap in 8 bits nor meet the two special codes.
            codes8[b] = static_cast<std::uint8_t>(b % 97 == 0 ? 0 : b % 89 == 0 ? 1 : 2 + b % 250);
            // The largest code, at bin 999, is 2 + 999 * 61 = 60941, which still fits 16 bits.
            codes16[b] = static_cast<std::uint16_t>(b % 97 == 0 ? 0 : b % 89 == 0 ? 1 : 2 + b * 61);
        }
        radar_ray_data in{};
        in.type = format;
        in.data = format == BITS_8 ? static_cast<void*>(codes8.data()) : static_cast<void*>(codes16.data());
        in.bins = kBins;
        rray_set_from_native(ray, 0, &in);
        rray_get_dat(ray, 0, &out);
        const auto* v = static_cast<const double*>(out.data);
        values.assign(v, v + kBins);
    }
    ~Fixture() {
        std::free(out.data);
        rray_delete(ray);
        rayconf_unref(conf);
    }
};

template <class Code>
void plain_to_values(const Code* in, double* out, std::size_t n, const rmoment_scale& s) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = in[i];
        out[i] = c == s.nodata_code      ? std::numeric_limits<double>::quiet_NaN()
                 : c == s.threshold_code ? -std::numeric_limits<double>::infinity()
                                         : c * s.gain + s.offset;
    }
}

template <class Code>
void plain_to_codes(const double* in, Code* out, std::size_t n, const rmoment_scale& s) {
    for (std::size_t i = 0; i < n; ++i) {
        const double v = in[i];
        Code c;
        if (std::isnan(v))
            c = static_cast<Code>(s.nodata_code);
        else if (std::isinf(v))
            c = static_cast<Code>(v < 0 ? s.threshold_code : s.max_code);
        else {
            // With the 8-bit scale, 19 gives (19 + 32) / 0.5 = 102, while -32 gives 0, which is
            // under min_code and becomes the threshold code.
            const double q = std::trunc((v - s.offset) / s.gain);
            // The range and NaN tests come before the cast because converting a NaN or an
            // out-of-range double to unsigned is undefined. A NaN fails both comparisons and so
            // reaches its own test.
            c = q < s.min_code   ? static_cast<Code>(s.threshold_code)
                : q > s.max_code ? static_cast<Code>(s.max_code)
                : std::isnan(q)  ? static_cast<Code>(s.nodata_code)
                                 : static_cast<Code>(static_cast<unsigned>(q));
        }
        out[i] = c;
    }
}

void BM_GetDat(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rray_get_dat(f.ray, 0, &f.out));
        // Makes the compiler treat the written buffer as observed, so the stores of each pass are
        // kept.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBins));
}

void BM_PlainGetDat(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    // Writes over the buffer that the fixture's rray_get_dat filled, which already holds kBins
    // doubles.
    auto* out = static_cast<double*>(f.out.data);
    for (auto _ : state) {
        if (f.scale.bin_format == BITS_8)
            plain_to_values(f.codes8.data(), out, kBins, f.scale);
        else
            plain_to_values(f.codes16.data(), out, kBins, f.scale);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBins));
}

void BM_SetDat(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    radar_ray_data in{};
    in.type = BITS_DOUBLE;
    // These values include NaN and negative infinity from the special codes, so storing them
    // exercises those cases too.
    in.data = f.values.data();
    in.bins = kBins;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rray_set_dat(f.ray, 0, &in));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBins));
}

// Overwrites the fixture's code arrays; the input values are a separate copy, so each pass does
// the same work.
void BM_PlainSetDat(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (f.scale.bin_format == BITS_8)
            plain_to_codes(f.values.data(), f.codes8.data(), kBins, f.scale);
        else
            plain_to_codes(f.values.data(), f.codes16.data(), kBins, f.scale);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBins));
}

// Argument: the storage format, BITS_8 (1) or BITS_16 (2).
BENCHMARK(BM_GetDat)->Arg(BITS_8)->Arg(BITS_16);
BENCHMARK(BM_PlainGetDat)->Arg(BITS_8)->Arg(BITS_16);
BENCHMARK(BM_SetDat)->Arg(BITS_8)->Arg(BITS_16);
BENCHMARK(BM_PlainSetDat)->Arg(BITS_8)->Arg(BITS_16);

} // namespace
