// Gates a second of PelvMakeDatafile on a synthetic 360 x 1000 sweep of the
// five inputs of the default method, for methods 222 and 11, beside
// PelvBunchCalculus alone over the same gates' value vectors. Goal: the
// driver at most 1.5 times the evaluation, so that the per-ray work
// (derived inputs, conversions, clearing the buffers) stays small. The
// configuration lives in a folder under TMPDIR, removed at exit.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "data_convert.h"
#include "polclass_conf.h"
#include "polclass_engine.h"
#include "detail/images.hpp"
#include "polclassi.h"

namespace {

constexpr int kRays = 360, kBins = 1000;
// Images pairs these types by index with its lo and hi bounds, so the three lists must keep the
// same order.
const int kTypes[] = {9, 12, 15, 20, 24};

// Removes the directory when the static object is destroyed. An empty path means that none was
// made, and nothing is deleted.
struct Folder {
    std::string path;
    ~Folder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

// A configuration directory of the method's C-band defaults.
bool configure(int method) {
    // One directory serves all benchmarks; each call only writes pelvane.conf anew for its method.
    static Folder folder;
    std::string& dir = folder.path;
    if (dir.empty()) {
        std::string t = (std::filesystem::temp_directory_path() / "polclassi-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so t holds the real name only after this call.
        if (::mkdtemp(t.data()) == nullptr) return false;
        dir = t;
        polclass_lib_nls_init(); // the host's start-up
        ::setenv("ZARN_CONFIG", (dir + "/").c_str(), 1);
    }
    auto rec = std::make_unique<polclass_setup>();
    polclass_command_line cmd{};
    if (LoadPolclassSetup(rec.get(), &cmd) != 1) return false;
    rec->usClassificationMethods = static_cast<std::uint16_t>(method);
    return SavePolclassSetup(rec.get(), &cmd, (dir + "/pelvane.conf").c_str()) == 1;
}

// One image per data type, indexed 0 to 88. The pointers refer into the vectors in files, so they
// are taken last, once every image has its final size.
struct Images {
    std::vector<std::vector<unsigned char>> files = std::vector<std::vector<unsigned char>>(89);
    std::vector<void*> pointers = std::vector<void*>(89, nullptr);
    Images() {
        // The fixed seed gives both benchmarks the same sweep, although each holds its own Images.
        std::mt19937 rng(7);
        // Bounds of the stored 16-bit values, inclusive. None reaches 0, which means no data, so
        // every gate has all five inputs.
        const int lo[] = {32768 - 1000, 32768 - 200, 32768 - 100, 60000, 1};
        const int hi[] = {32768 + 6000, 32768 + 600, 32768 + 800, 65534, 20000};
        for (int k = 0; k < 5; ++k) {
            std::uniform_int_distribution<int> d(lo[k], hi[k]);
            image(files[kTypes[k]], [&] { return static_cast<std::uint16_t>(d(rng)); });
        }
        // The output file has the inputs' layout, 16 bits per bin included, without which the
        // driver refuses the sweep.
        image(files[56], [] { return std::uint16_t{0}; });
        for (int t = 0; t < 89; ++t)
            if (!files[t].empty()) pointers[t] = files[t].data();
    }
    // Lays out header, offset table and rays one after another: the ray area starts at 76 + 4 *
    // 360 = 1516 and each ray takes 12 + 2 * 1000 = 2012 bytes.
    template <typename Value>
    static void image(std::vector<unsigned char>& f, Value value) {
        const std::size_t area = 76 + 4 * kRays, ray = 12 + 2 * kBins;
        f.assign(area + kRays * ray, 0);
        const std::int16_t count = kRays, bits = 16;
        std::memcpy(&f[30], &count, 2);
        std::memcpy(&f[36], &bits, 2);
        for (int i = 0; i < kRays; ++i) {
            // Offsets count from 1, as 0 marks a missing ray: ray 0 gets 1, ray 2 gets 4025.
            const std::int32_t off = static_cast<std::int32_t>(i * ray + 1);
            std::memcpy(&f[76 + 4 * i], &off, 4);
            // The start azimuth wraps in the cast: ray 359 gives 65338, stored as -198, the same
            // 16 bits.
            const std::int16_t h[6] = {static_cast<std::int16_t>(i * 182), 182, 0, 182, kBins, 0};
            std::memcpy(&f[area + i * ray], h, 12);
            for (int b = 0; b < kBins; ++b) {
                const std::uint16_t v = value();
                std::memcpy(&f[area + i * ray + 12 + 2 * b], &v, 2);
            }
        }
    }
};

// Sets just the fields that the run depends on; the rest, such as the first bin's range, stays 0.
// Wavelength and bin step are stored in hundredths (530 is 5.3, 25000 is 250), matching the
// constants BM_BunchCalculusAlone uses, and mode word 3 is the one PelvInitVolume accepts.
header_image make_header() {
    header_image h{};
    const std::int32_t wavelength = 530, step = 25000;
    const std::uint16_t misc = 3, w56 = 1;
    std::memcpy(h.bytes + 492 + 1252, &wavelength, 4);
    std::memcpy(h.bytes + 492 + 1252 + 26, &misc, 2);
    std::memcpy(h.bytes + 492 + 772 + 16, &step, 4);
    std::memcpy(h.bytes + 3836 + 2 * 56, &w56, 2);
    return h;
}

void BM_MakeDatafile(benchmark::State& state) {
    static Images images;
    // Makes the coming volume start the instance afresh, so that nothing prepared for the previous
    // method is carried over.
    PelvFreeAllResources();
    header_image h = make_header();
    dsp_data_mask in{}, out{};
    for (int t : kTypes) DspMaskSet(&in, t);
    // The configuration file must be written before PelvInitVolume, which brings the instance's
    // configuration up to date.
    if (!configure(static_cast<int>(state.range(0))) || PelvInitVolume(c_of(&h), &in, &out, 0) != 1) {
        state.SkipWithError("no volume");
        return;
    }
    // Can be repeated on one volume: a finished sweep leaves the driver ready for the next.
    for (auto _ : state) benchmark::DoNotOptimize(PelvMakeDatafile(c_of(&h), images.pointers.data()));
    state.SetItemsProcessed(state.iterations() * kRays * kBins);
}

// PelvBunchCalculus alone over the value vectors the driver builds: the
// slots it derives per gate (derived-input tasks along the ray, SNR,
// corrected RhoHV, heights) are computed once, outside the timed loop, with
// the calls the driver makes, so that both evaluate the same classes.
void BM_BunchCalculusAlone(benchmark::State& state) {
    static Images images;
    auto store = std::make_unique<pelv_store>();
    auto links = std::make_unique<pelv_links>();
    PelvInit(store.get(), links.get());
    // The same run state changes as in the driver's volume setup: 'Y' while the configuration is
    // updated, 1 once accepted.
    store->cRunState = 'Y';
    if (!configure(static_cast<int>(state.range(0))) || PelvUpdateConf(0, links.get(), 5.3f) != 1) {
        state.SkipWithError("no configuration");
        return;
    }
    store->cRunState = 1;
    data_convert conv;
    FillDataConvert(&conv, 1000, 0, 530, 3, 0);
    const header_image h = make_header();
    const std::size_t area = 76 + 4 * kRays, rayBytes = 12 + 2 * kBins;
    auto at = [&](int t, int i, int b) {
        std::uint16_t x;
        std::memcpy(&x, &images.files[t][area + i * rayBytes + 12 + 2 * b], 2);
        return x;
    };
    const int f = store->uiNrPvTasks[0];
    // The slots filled from extra, in the order in which each gate's values are pushed below:
    // first the tasks' results, then the six computed here. The timed loop relies on the two
    // orders being equal.
    std::vector<int> slots;
    for (int k = 0; k < f; ++k) slots.push_back(store->Tasks[POLCLASS_FIRST_TASK + k].uiPVsteerings[1]);
    for (int slot : {155, 108, 121, 123, 127, 128}) slots.push_back(slot);
    // -32768 stands for no height and becomes 0; otherwise metres turn into kilometres, 2500 into
    // 2.5.
    const float melt = store->iMLheight == -32768 ? 0.0f : static_cast<float>(store->iMLheight) / 1000.0f;
    const float noise[4] = {};
    std::vector<float> extra;
    extra.reserve(static_cast<std::size_t>(kRays) * kBins * slots.size());
    // Sized once before pointers into them are taken; task k has the bins from k * kBins on.
    std::vector<float> inputs(static_cast<std::size_t>(f) * kBins);
    std::vector<std::uint16_t> masks(static_cast<std::size_t>(f) * kBins);
    for (int i = 0; i < kRays; ++i) {
        const float* in[POLCLASS_DERIVED_RAYS];
        const std::uint16_t* mk[POLCLASS_DERIVED_RAYS];
        for (int k = 0; k < f; ++k) {
            const int u = store->Tasks[POLCLASS_FIRST_TASK + k].uiPVinputs[0];
            for (int b = 0; b < kBins; ++b) {
                inputs[k * kBins + b] = static_cast<float>(fdata_to_user(at(u, i, b), u, &conv));
                masks[k * kBins + b] = at(u, i, b) != 0 ? 1 : 0;
            }
            in[k] = &inputs[k * kBins];
            mk[k] = &masks[k * kBins];
        }
        PelvRayCalculusF(links.get(), static_cast<std::uint8_t>(f), 0, kBins, kBins, mk, in,
                         links->pDerivedRayValid, links->pDerivedRay);
        const auto* ray = reinterpret_cast<const ray_header*>(&images.files[9][area + i * rayBytes]);
        for (int b = 0; b < kBins; ++b) {
            for (int k = 0; k < f; ++k) extra.push_back(links->pDerivedRay[k][b]);
            const float r = static_cast<float>(b) * 250.0f / 1000.0f;
            const float snr = static_cast<float>(fdata_to_user(at(9, i, b), 9, &conv) - 20.0 * std::log10(r));
            extra.push_back(snr);
            extra.push_back(static_cast<float>(fPolclassGetRhoHVsnr(
                1, 1, 0, 0, noise, 0.0f, snr, static_cast<float>(fdata_to_user(at(20, i, b), 20, &conv)),
                static_cast<float>(fdata_to_user(at(12, i, b), 12, &conv)), 1.0f)));
            const float height = PVobtainHeight(c_of(&h), ray, b, 1);
            extra.push_back(height);
            extra.push_back(height - melt);
            extra.push_back(std::max(0.0f, 0.5f * (r * 0.016580628f)));
            extra.push_back(melt);
        }
    }
    std::vector<float> v(POLCLASS_NR_SLOTS);
    // Each iteration rewinds e and reads extra from front to back, one value per slot and gate.
    // Starting every gate from fValues keeps the results of the previous gate out of it.
    for (auto _ : state) {
        const float* e = extra.data();
        for (int i = 0; i < kRays; ++i) {
            for (int b = 0; b < kBins; ++b) {
                std::memcpy(v.data(), store->fValues, sizeof store->fValues);
                for (int t : kTypes) v[t] = static_cast<float>(fdata_to_user(at(t, i, b), t, &conv));
                for (int slot : slots) v[slot] = *e++;
                benchmark::DoNotOptimize(PelvBunchCalculus(links.get(), 1, 15, v.data()));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays * kBins);
}

} // namespace

BENCHMARK(BM_MakeDatafile)->Arg(222)->Arg(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BunchCalculusAlone)->Arg(222)->Arg(11)->Unit(benchmark::kMillisecond);
