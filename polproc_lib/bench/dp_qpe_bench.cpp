// Rain rates per gate: the classifier and the rate of the synthetic
// three-equation set, against a plain loop of the same single-precision
// expressions in the same run (the goal: at most 1.5 times the loop).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "conf_par.h"
#include "dp_qpe.h"

namespace {

constexpr std::size_t kGates = 4096;

// The constructor reseeds rand() with a fixed value and draws in a fixed order per gate, so both
// benchmarks work on identical inputs. Adding or reordering a draw changes all the values after
// it.
struct Gates {
    std::vector<float> z, kdp, zdr;
    Gates() : z(kGates), kdp(kGates), zdr(kGates) {
        std::srand(7);
        for (std::size_t i = 0; i < kGates; ++i) {
            // Reflectivity is drawn evenly in dB from 0 to 60 and then made linear, e.g. 30 dB
            // gives 1000, so gates fall into all three rate classes.
            const float dbz = 60.0f * static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
            z[i] = std::pow(10.0f, dbz / 10.0f);
            kdp[i] = 0.01f + 5.0f * static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
            // Spans 0.8 to 3.8, so some gates fall at or below the 1.0 threshold that the plain
            // loop tests.
            zdr[i] = 0.8f + 3.0f * static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
        }
    }
};

// BM_QpePlainLoop repeats these coefficients as literals; change both together or the two timings
// no longer compare the same work.
const char* const kSection = "classifier = CLASS_NSSL2005\n"
                             "equation = R(Z,ZDR)\nA = 0.017\nB = 0.714\na = 0.4\nb = 5.0\nc = 1.3\n"
                             "equation = R(KDP,ZDR)\nA = 44\nB = 0.822\na = 0.4\nb = 3.5\nc = 1.7\n"
                             "equation = R(KDP)\nA = 44\nB = 0.822\n";

void BM_QpeLibrary(benchmark::State& state) {
    // The section as a file under TMPDIR, removed once read.
    const char* tmp = std::getenv("TMPDIR");
    // mkstemp replaces the trailing XXXXXX in place, so the string must be writable and afterwards
    // holds the real file name.
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/polproc_bench.XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0 || ::write(fd, kSection, std::char_traits<char>::length(kSection)) < 0) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
        state.SkipWithError("cannot write the section");
        return;
    }
    ::close(fd);
    conf_par* p = conf_par_new();
    conf_par_parse(p, path.c_str());
    ::unlink(path.c_str());
    // Both objects are built from the parsed section before it is deleted, and the class object
    // needs the classifier that the set reports.
    dp_qpe* set = dp_qpe_init(p, nullptr);
    dp_qpe_class* cls = dp_qpe_class_init(p, dp_qpe_get_classifier(set));
    conf_par_delete(p);
    const Gates g;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < kGates; ++i) {
            const std::int32_t type = dp_qpe_class_get_type(cls, g.z[i]);
            sum += dp_qpe_get_r(set, type, g.z[i], g.kdp[i], g.zdr[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts gates, not iterations, so the reported rate is comparable with the plain loop's.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kGates));
    dp_qpe_class_uninit(cls);
    dp_qpe_uninit(set);
}

// The same evaluations written out in one loop: the rule's rate, then the
// chosen equation's own powers.
void BM_QpePlainLoop(benchmark::State& state) {
    const Gates g;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < kGates; ++i) {
            const float z = g.z[i], kdp = g.kdp[i], zdr = g.zdr[i];
            const float rz = std::pow(z, 0.714f) * 0.017f;
            float r;
            // With z = 1000 rz is about 2.4 and takes this branch; 10000 gives about 12 (the last
            // branch) and 100000 about 63 (KDP alone).
            if (6.0f >= rz) {
                const float num = std::pow(z, 0.714f) * 0.017f;
                // At zdr of 1 or less the divisor stays 0.4, since a negative base with a
                // fractional exponent would give NaN. For zdr = 2 it is 5.4.
                r = num / (zdr > 1.0f ? std::pow(zdr - 1.0f, 1.3f) * 5.0f + 0.4f : 0.4f);
            } else if (rz > 50.0f) {
                r = std::pow(kdp, 0.822f) * 44.0f;
            } else {
                const float num = std::pow(kdp, 0.822f) * 44.0f;
                r = num / (zdr > 1.0f ? std::pow(zdr - 1.0f, 1.7f) * 3.5f + 0.4f : 0.4f);
            }
            sum += r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kGates));
}

BENCHMARK(BM_QpeLibrary);
BENCHMARK(BM_QpePlainLoop);

} // namespace
