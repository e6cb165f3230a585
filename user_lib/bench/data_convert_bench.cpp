// Value conversion of rays of 1000 gates: whole rays between the two widths
// and gate by gate, beside memcpy of the same bytes.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "data_convert.h"

// Declared here by hand, so it has to match the definition in call_floor.c in its name, its
// arguments and its C linkage. It takes the same argument list as the calls to fdata_to_user
// below, which lets the two loops be compared gate for gate.
extern "C" double bench_call_floor(std::uint16_t stored, int code, const void* record);

namespace {

constexpr int kGates = 1000;

// Every benchmark that needs a record builds its own before its timed loop, with the same
// arguments, so filling it is not measured and the results share one setup.
data_convert record() {
    data_convert rec;
    FillDataConvert(&rec, 1000, 0, 531, 0, 0);
    return rec;
}

// The fixed seed gives the same 1000 words on each call, so the benchmarks work on equal input and
// runs can be compared. The cast keeps the low 16 bits of each 32-bit draw.
std::vector<std::uint16_t> words() {
    std::mt19937 gen(2);
    std::vector<std::uint16_t> v(kGates);
    for (auto& w : v) w = static_cast<std::uint16_t>(gen());
    return v;
}

void BM_MemcpyRay16(benchmark::State& state) {
    const auto in = words();
    std::vector<std::uint16_t> out(kGates);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kGates * 2);
        // The pointer escapes here and the clobber makes memory count as read, so the compiler has
        // to keep the copy although nothing uses its result.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts gates and not rays: one iteration adds 1000 items, which makes the rates of all
    // benchmarks here directly comparable.
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_MemcpyRay16);

// 16-bit rays of a code to its 8-bit partner: 9 dBZ2, 24 PhiDP2, 20 RhoHV2,
// 10 V2 (direct scaling), 15 Kdp2 (through the logarithmic 8-bit form).
void BM_ConvertDataFrom16(benchmark::State& state) {
    const data_convert rec = record();
    const auto in = words();
    std::vector<std::uint8_t> out(kGates);
    const int code = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ConvertDataFrom16(code, kGates, in.data(), out.data(), &rec);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_ConvertDataFrom16)->ArgName("code")->Arg(9)->Arg(24)->Arg(20)->Arg(10)->Arg(15);

// The reverse direction: bytes go in and 16-bit words come out, so the codes registered below
// differ from those of the 16-bit benchmark.
void BM_ConvertDataFrom8(benchmark::State& state) {
    const data_convert rec = record();
    const auto w = words();
    std::vector<std::uint8_t> in(kGates);
    // Keeps the low byte of each word, so 0x1234 becomes 0x34. This is done before the timed loop.
    for (int i = 0; i < kGates; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w[static_cast<std::size_t>(i)]);
    std::vector<std::uint16_t> out(kGates);
    const int code = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ConvertDataFrom8(code, kGates, in.data(), out.data(), &rec);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_ConvertDataFrom8)->ArgName("code")->Arg(2)->Arg(16)->Arg(19)->Arg(3)->Arg(14);

// A caller converting gate by gate to physical values and back.
void BM_FdataToUserRay(benchmark::State& state) {
    const data_convert rec = record();
    const auto in = words();
    std::vector<double> out(kGates);
    const int code = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < kGates; ++i)
            out[static_cast<std::size_t>(i)] = fdata_to_user(in[static_cast<std::size_t>(i)], code, &rec);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_FdataToUserRay)->ArgName("code")->Arg(9)->Arg(24);

void BM_IuserToDataRay(benchmark::State& state) {
    const data_convert rec = record();
    const auto w = words();
    std::vector<double> in(kGates);
    const int code = static_cast<int>(state.range(0));
    // The inputs are made with fdata_to_user under the same code, so the timed loop gets values
    // that stem from stored words of that code and not arbitrary doubles.
    for (int i = 0; i < kGates; ++i)
        in[static_cast<std::size_t>(i)] = fdata_to_user(w[static_cast<std::size_t>(i)], code, &rec);
    std::vector<std::uint16_t> out(kGates);
    for (auto _ : state) {
        for (int i = 0; i < kGates; ++i)
            out[static_cast<std::size_t>(i)] = iuser_to_data(code, &rec, in[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_IuserToDataRay)->ArgName("code")->Arg(9)->Arg(24);

// The same 1000 calls to a shared library's function that does nothing but
// convert its argument: what a gate-by-gate entry cannot go below.
void BM_CallFloorRay(benchmark::State& state) {
    // The record and the code 9 only fill the argument list, as the called function ignores both:
    // a stored 5 comes back as 5.0.
    const data_convert rec = record();
    const auto in = words();
    std::vector<double> out(kGates);
    for (auto _ : state) {
        for (int i = 0; i < kGates; ++i)
            out[static_cast<std::size_t>(i)] = bench_call_floor(in[static_cast<std::size_t>(i)], 9, &rec);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_CallFloorRay);

} // namespace
