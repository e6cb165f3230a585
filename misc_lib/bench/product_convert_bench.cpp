// The product converter side by side with what it cannot beat: the byte
// swap of a 2000 x 2000 16-bit image product against a plain bswap16 loop
// over the same bytes (goal: at most 2 times), a native product against
// memcpy (at most 1.2 times), and the RAW walk of 10 sweeps x 720 rays x
// 8 types x 1000 bins against decoding and encoding the same rays with the
// base library (at most 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data_types.h"
#include "dsp_lib.h"
#include "ray_compression.h"
#include "raw_writer.h"
#include "scratch_directory.hpp"
#include "structure_convert.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a product in memory: 640 bytes of headers, then 2000 x 2000 pixels of two bytes, 8000640
// bytes together. The size in the structure header is taken from the buffer, so the two agree.
Bytes image_product() {
    constexpr std::uint32_t kSide = 2000;
    Bytes b(640 + 2u * kSide * kSide);
    product_hdr h{};
    h.structure_header = {27, 8, static_cast<std::uint32_t>(b.size()), 0, 1};
    h.product_configuration.structure_header = {26, 6, 320, 0, 1};
    h.product_configuration.product_type = 1;
    h.product_configuration.x_size = kSide;
    h.product_configuration.y_size = kSide;
    h.product_configuration.z_size = 1;
    h.product_configuration.data_type = static_cast<std::uint16_t>(idata_alt_type(2));
    std::memcpy(b.data(), &h, sizeof h);
    std::mt19937 rng(1);
    // Starts past the headers, which must stay as set above for the product to be recognised. The
    // seed is fixed, so each run converts the same pixels.
    for (std::size_t i = 640; i < b.size(); ++i) b[i] = static_cast<unsigned char>(rng());
    return b;
}

// Made once and shared; the benchmarks copy it before their timed loops.
const Bytes& image() {
    static const Bytes b = image_product();
    return b;
}

void BM_SwapImageProduct(benchmark::State& state) {
    Bytes in = image(), out(in.size());
    // Converts from in to a separate out, so each pass starts from the same native product and not
    // from the result of the pass before.
    for (auto _ : state) benchmark::DoNotOptimize(vcv_product(in.data(), out.data(), 0, 0x222));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_SwapImageProduct)->Unit(benchmark::kMillisecond);

void BM_SwapReferenceLoop(benchmark::State& state) {
    Bytes in = image(), out(in.size());
    for (auto _ : state) {
        // Pixels only, 4000000 of them. The headers are left alone, though their 640 bytes are in
        // the byte count below, as they are for the converter.
        const std::size_t n = (in.size() - 640) / 2;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v;
            // Copying through a variable avoids reading bytes through a 16-bit pointer, which the
            // aliasing rules do not allow.
            std::memcpy(&v, in.data() + 640 + 2 * i, 2);
            v = __builtin_bswap16(v);
            std::memcpy(out.data() + 640 + 2 * i, &v, 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_SwapReferenceLoop)->Unit(benchmark::kMillisecond);

// The same call with form 0, where nothing needs swapping; BM_NativeReferenceMemcpy gives the time
// of merely moving the same bytes.
void BM_NativeProduct(benchmark::State& state) {
    Bytes in = image(), out(in.size());
    for (auto _ : state) benchmark::DoNotOptimize(vcv_product(in.data(), out.data(), 0, 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_NativeProduct)->Unit(benchmark::kMillisecond);

void BM_NativeReferenceMemcpy(benchmark::State& state) {
    Bytes in = image(), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_NativeReferenceMemcpy)->Unit(benchmark::kMillisecond);

// A RAW product written by the library's writer, and its rays coded alone.
struct Raw {
    static constexpr int kSweeps = 10, kRays = 720, kBins = 1000;
    Bytes product;
    std::vector<std::vector<std::uint16_t>> coded;

    // Builds one ingest file in memory for each type, codes each ray on its own as well, has the
    // writer make a RAW file of ten sweeps from them and reads that file back into product.
    Raw() {
        std::mt19937 rng(15);
        std::vector<int> types;
        // Each of the four types is followed by its alternate, eight in all.
        for (int t : {2, 3, 4, 5}) types.insert(types.end(), {t, idata_alt_type(t)});
        ingest_sweep_files one{};
        // Owns the bytes that one.data will point to, so it must live until the writer has
        // returned.
        std::vector<Bytes> files;
        for (int t : types) {
            // A 12-byte ray header and the bins: 1012 bytes at 8 bits a bin, 2012 at 16.
            const int len = 12 + kBins * idata_resolution(t) / 8;
            // A 76-byte header and a table with four bytes for each ray, 2956 bytes in all; the
            // rays are appended behind it.
            Bytes f(76 + 4 * kRays);
            for (int r = 0; r < kRays; ++r) {
                // Table entries count from 1 at the end of the table: with 1012-byte rays the
                // first is 1, the second 1013.
                const std::int32_t e = 1 + r * len;
                std::memcpy(f.data() + 76 + 4 * r, &e, 4);
                std::vector<std::uint16_t> ray(static_cast<std::size_t>(len / 2));
                // Word 4, byte 8 of the ray header, holds the number of bins. Words 0 to 5 make up
                // that header, so the data start at word 6.
                ray[4] = kBins;
                // Echoes in the near half, zeros beyond.
                for (std::size_t i = 6; i < ray.size() / 2; ++i)
                    ray[i] = rng() % 4 == 0 ? 0 : static_cast<std::uint16_t>(rng());
                const auto* p = reinterpret_cast<const unsigned char*>(ray.data());
                f.insert(f.end(), p, p + len);
                // Two words longer than the ray, room for output that coding did not shorten; cut
                // to the length actually produced below.
                std::vector<std::uint16_t> c(ray.size() + 2);
                int n = 0;
                compress_words(ray.data(), static_cast<int>(ray.size()), c.data(), &n);
                c.resize(static_cast<std::size_t>(n));
                coded.push_back(std::move(c));
            }
            // Taken only now that all rays are appended, as the header must give the file's full
            // size: 2956 + 720 * 1012 = 731596 bytes for an 8-bit type.
            const std::uint32_t bytes = static_cast<std::uint32_t>(f.size());
            const std::uint16_t id = 24, slots = kRays,
                                bits = static_cast<std::uint16_t>(idata_resolution(t)),
                                type = static_cast<std::uint16_t>(t);
            std::memcpy(f.data(), &id, 2);
            std::memcpy(f.data() + 4, &bytes, 4);
            std::memcpy(f.data() + 30, &slots, 2);
            std::memcpy(f.data() + 36, &bits, 2);
            std::memcpy(f.data() + 38, &type, 2);
            files.push_back(std::move(f));
        }
        // Indexed by type number, not by position in types. The list of files no longer changes,
        // so the pointers stay good.
        for (std::size_t i = 0; i < types.size(); ++i) {
            one.data[types[i]] = files[i].data();
            one.size[types[i]] = static_cast<std::int32_t>(files[i].size());
        }
        // All ten sweeps point to the same buffers, so the data exist once in memory but ten times
        // in the product.
        std::vector<ingest_sweep_files> sweeps(kSweeps, one);
        ingest_header ingest{};
        ingest.structure_header = {23, 4, 4884, 0, 1};
        ingest.task_configuration.structure_header = {22, 5, 2612, 0, 1};
        ingest.task_configuration.task_scan_info.scan_mode = 1;
        ingest.task_configuration.task_scan_info.sweep_count = kSweeps;
        ingest.ingest_configuration.rays_per_sweep = kRays;
        dsp_data_mask mask{};
        // The mask has to name the same types that were given data above.
        for (int t : types) DspMaskSet(&mask, t);
        ingest.task_configuration.task_dsp_info.data_mask = mask;
        product_hdr h{};
        h.product_configuration.structure_header = {26, 6, 320, 0, 1};
        h.product_configuration.product_type = 15;
        // The directory goes when the constructor ends, so the product must be read into memory
        // before that. The stream is declared later and is therefore closed first.
        const misc_bench::ScratchDirectory dir("product_convert_bench");
        const std::string path = dir.path() + "/bench.raw";
        const std::vector<std::uint8_t> all(kSweeps, 1);
        RawFromIngestPtrs(path.c_str(), sweeps.data(), all.data(), "bench", 0, &h, &ingest);
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take the bytes as they are; formatted reading would skip those
        // that look like white space.
        product.assign(std::istreambuf_iterator<char>(in), {});
        // The reference walks the same rays as often as the file holds them.
        const std::size_t once = coded.size();
        // Starts at 1 because the first sweep's rays are already there: 5760 rays become 57600.
        // The bound was taken before the list began to grow, otherwise the inner loop would never
        // end.
        for (int s = 1; s < kSweeps; ++s)
            for (std::size_t i = 0; i < once; ++i) coded.push_back(coded[i]);
    }
};

// Built at first use. Both callers ask for it ahead of their loops, so the building is not timed.
const Raw& raw() {
    static const Raw r;
    return r;
}

void BM_RawWalk(benchmark::State& state) {
    Bytes in = raw().product, out(in.size());
    for (auto _ : state) {
        // The result is checked so that a product refused early does not pass for a fast
        // conversion.
        if (vcv_product(in.data(), out.data(), 0, 0x222) != 1) state.SkipWithError("not converted");
    }
}
BENCHMARK(BM_RawWalk)->Unit(benchmark::kMillisecond);

void BM_RawReferenceDecodeEncode(benchmark::State& state) {
    const Raw& r = raw();
    // Allocated once and used for every ray, which leaves just decoding and encoding in the timed
    // loop.
    std::vector<std::uint16_t> words(RAY_MAX_WORDS + 2), again(RAY_MAX_WORDS + 2);
    for (auto _ : state) {
        for (const auto& c : r.coded) {
            int produced = 0, length = 0;
            // The number of words decoded is passed on as the length to encode, so each ray is
            // coded again at its own size.
            uncompress_words(c.data(), static_cast<int>(c.size()), nullptr, words.data(), RAY_MAX_WORDS,
                             &produced);
            compress_words(words.data(), produced, again.data(), &length);
            benchmark::DoNotOptimize(length);
        }
    }
}
BENCHMARK(BM_RawReferenceDecodeEncode)->Unit(benchmark::kMillisecond);

} // namespace
