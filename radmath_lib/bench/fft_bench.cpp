// FFTs of 1024 and 4096 points (complex and real input), side by side with
// FFTW's single-precision plans made in estimate mode, in the same run.
// Both transform out of place; the workspace and the plans are made before
// the timing.
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "radmath.h"

namespace {

std::vector<float> signal(int n) {
    std::vector<float> v(n);
    // Repeatable values from -1 to 0.998: i = 0 gives -1, and i = 1 gives 919 / 500 - 1 = 0.838.
    // At 4096 points the product reaches 32,428,305, well within int.
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>((i * 7919) % 1000) / 500.0f - 1.0f;
    return v;
}

int order_of(int n) {
    // Counting trailing zero bits gives the base-2 logarithm only for powers of two: 1024 gives 10
    // and 4096 gives 12. Zero is undefined for this builtin.
    return __builtin_ctz(static_cast<unsigned>(n));
}

void BM_ComplexRadmath(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    // Both parts hold the same values, matching the input of the FFTW counterpart.
    const auto re = signal(n), im = signal(n);
    std::vector<float> ore(n), oim(n);
    fft_initmem(order_of(n));
    for (auto _ : st) {
        fft_complex(re.data(), im.data(), 1, ore.data(), oim.data(), 1, order_of(n), FFT_FORWARD);
        benchmark::DoNotOptimize(ore.data());
    }
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_ComplexFftwEstimate(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    auto* in = fftwf_alloc_complex(n);
    auto* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    const auto x = signal(n);
    // Filled after planning, the order FFTW advises because some planning modes overwrite the
    // arrays.
    for (int i = 0; i < n; ++i) in[i][0] = in[i][1] = x[i];
    for (auto _ : st) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    st.SetItemsProcessed(st.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void BM_RealRadmath(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const auto x = signal(n);
    // The spectrum of real input is conjugate symmetric, so n / 2 + 1 bins hold all of it: 513 for
    // 1024 points.
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    fft_initmem(order_of(n));
    for (auto _ : st) {
        fft_real_input(x.data(), 1, re.data(), im.data(), 1, order_of(n), FFT_FORWARD);
        benchmark::DoNotOptimize(re.data());
    }
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_RealFftwEstimate(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    float* in = fftwf_alloc_real(n);
    auto* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    const auto x = signal(n);
    for (int i = 0; i < n; ++i) in[i] = x[i];
    for (auto _ : st) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    // Counts input points and not output bins, so the rates compare with the complex runs.
    st.SetItemsProcessed(st.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

// Sizes must be powers of two, as order_of() requires.
BENCHMARK(BM_ComplexRadmath)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ComplexFftwEstimate)->Arg(1024)->Arg(4096);
BENCHMARK(BM_RealRadmath)->Arg(1024)->Arg(4096);
BENCHMARK(BM_RealFftwEstimate)->Arg(1024)->Arg(4096);

} // namespace
