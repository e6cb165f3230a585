// Packing and product files against the bare work they are made of:
// packData/unpackData of 10^7 values beside a plain loop of iuser_to_data /
// fdata_to_user over the same values (goal: at most 1.3 times), and write /
// read of a 100 MB product beside writing and reading the same bytes with
// std::ofstream / std::ifstream (goal: at most 1.5 times).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data_convert.h"
#include "zarnproduct.hpp"

namespace {

// Times the library's packing, unpacking, writing and reading, each beside a bare loop or stream
// doing comparable work, so that the two times can be set against each other. The packing and
// unpacking pairs share one conversion record and input built once. The file benchmarks share one
// scratch path and overwrite each other's file; the reading ones write their own file first, so
// they do not depend on which others ran.
constexpr std::size_t kValues = 10'000'000;
constexpr std::size_t kFileBytes = 100'000'000;
constexpr int kCode = 2; // Z, 8 bits

data_convert conversion() {
    data_convert rec;
    FillDataConvert(&rec, 500, 0, 500, 0, 0); // as the default header
    return rec;
}

const std::vector<float>& values() {
    static const std::vector<float> v = [] {
        const data_convert rec = conversion();
        std::vector<float> out(kValues);
        // The codes run from 1 to 254 and start over: i = 253 gives 254, i = 254 gives 1. They are
        // the same codes as in stored(), so this is that array decoded.
        for (std::size_t i = 0; i < kValues; ++i)
            out[i] = static_cast<float>(fdata_to_user(static_cast<std::uint16_t>(1 + i % 254), kCode, &rec));
        return out;
    }();
    return v;
}

const std::vector<std::uint8_t>& stored() {
    static const std::vector<std::uint8_t> s = [] {
        std::vector<std::uint8_t> out(kValues);
        for (std::size_t i = 0; i < kValues; ++i) out[i] = static_cast<std::uint8_t>(1 + i % 254);
        return out;
    }();
    return s;
}

// A PPI of Z whose section 1 holds `bytes` of `bits`-bit elements.
void load(tzk::zarn::Product& p, const void* bytes, std::size_t n, int bits) {
    // Only a product still with its single first section gets the header properties and section 1;
    // later calls reuse both.
    if (p.getSectionCount() == 1) {
        auto& props = *p.getProperties(0);
        props.put("product_type", "PPI");
        props.put("category", "Scalar");
        props.put("data.type", "Z");
        props.put("data.pack_bits", "8");
        p.addSection(0);
    }
    // Size, bytes and properties are set again at every call, so each timed conversion starts from
    // the same input. n counts bytes: 40,000,000 for the floats, 10,000,000 for the 8-bit codes.
    p.resizeSection(1, n);
    std::memcpy(p.getData(1), bytes, n);
    p.getProperties(1)->put("data.bits", std::to_string(bits));
    p.getProperties(1)->put("data.unpack_bits", "32");
    p.getProperties(1)->put("data.zarn_code", std::to_string(kCode));
    p.getProperties(1)->put("data.type", "Z");
}

void BM_PackData(benchmark::State& state) {
    tzk::zarn::Product p;
    for (auto _ : state) {
        // Refilling the section copies 40 MB, which must not count as packing time.
        state.PauseTiming();
        load(p, values().data(), kValues * sizeof(float), 32);
        state.ResumeTiming();
        p.packData(1);
        benchmark::DoNotOptimize(p.getData(1));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PackData)->Unit(benchmark::kMillisecond);

void BM_PackBareLoop(benchmark::State& state) {
    const data_convert rec = conversion();
    // Allocated once outside the loop, so the iterations time the conversion and not the
    // allocation.
    std::vector<std::uint8_t> out(kValues);
    for (auto _ : state) {
        const auto& v = values();
        for (std::size_t i = 0; i < kValues; ++i)
            out[i] = static_cast<std::uint8_t>(iuser_to_data(kCode, &rec, v[i]));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PackBareLoop)->Unit(benchmark::kMillisecond);

void BM_UnpackData(benchmark::State& state) {
    tzk::zarn::Product p;
    for (auto _ : state) {
        state.PauseTiming();
        // The section has to be put back to 8-bit codes before each run, outside the timing.
        load(p, stored().data(), kValues, 8);
        state.ResumeTiming();
        p.unpackData(1);
        benchmark::DoNotOptimize(p.getData(1));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_UnpackData)->Unit(benchmark::kMillisecond);

// Into fresh memory each time, as unpacking widens the section.
void BM_UnpackBareLoop(benchmark::State& state) {
    const data_convert rec = conversion();
    for (auto _ : state) {
        // new float[] leaves the elements uninitialised; a std::vector would add a pass of zeroing
        // to the time.
        std::unique_ptr<float[]> out(new float[kValues]);
        const auto& s = stored();
        for (std::size_t i = 0; i < kValues; ++i)
            out[i] = static_cast<float>(fdata_to_user(s[i], kCode, &rec));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_UnpackBareLoop)->Unit(benchmark::kMillisecond);

// A scratch file in a folder of its own under TMPDIR, both removed at exit.
const std::string& scratch() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/product_bench.XXXXXX";
        // mkdtemp fills in the X's in place, so dir then holds the real folder name.
        if (mkdtemp(dir.data()) == nullptr) std::abort();
        // atexit takes a plain function, so the handler cannot capture the path and needs it in
        // static storage. Being constructed before the handler is registered, d is destroyed only
        // after the handler has run.
        static std::string d = dir;
        std::atexit([] {
            // The file goes first, because a folder that is not empty cannot be removed.
            std::remove((d + "/p").c_str());
            std::remove(d.c_str());
        });
        return d + "/p";
    }();
    return path;
}

void big_product(tzk::zarn::Product& p) {
    p.resizeSection(0, kFileBytes);
    std::memset(p.getData(0), 0x5a, kFileBytes);
    // The index returned by addSection is used for the property, so nothing here assumes the new
    // section's number.
    const auto s = p.addSection(1000);
    p.getProperties(s)->put("data.bits", "16");
}

void BM_WriteProduct(benchmark::State& state) {
    tzk::zarn::Product p;
    big_product(p);
    for (auto _ : state) {
        // Opening and truncating the file are part of the timed work, here and in the bare
        // counterpart.
        std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
        p.write(out);
        // Closing hands the stream's remaining buffer to the system within the iteration; it does
        // not force the data to disk.
        out.close();
    }
    // The rate counts the 100,000,000 bytes of section 0 and leaves out the small remainder of the
    // file.
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_WriteProduct)->Unit(benchmark::kMillisecond);

void BM_WriteBareStream(benchmark::State& state) {
    // 2000 bytes beyond the payload make 100,002,000 written, while the rate still divides by
    // kFileBytes, as for the product.
    std::vector<char> bytes(kFileBytes + 2000, 0x5a);
    for (auto _ : state) {
        std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_WriteBareStream)->Unit(benchmark::kMillisecond);

void BM_ReadProduct(benchmark::State& state) {
    {
        // The inner scope closes the file and frees this product before the timing starts; without
        // it, the end of the file could still sit in the stream's buffer.
        tzk::zarn::Product p;
        big_product(p);
        std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
        p.write(out);
    }
    // One product is read into again and again, so from the second iteration on it already holds
    // the previous content.
    tzk::zarn::Product p;
    for (auto _ : state) {
        // A new stream in each iteration starts at the beginning of the file, and its opening is
        // timed in both reading benchmarks.
        std::ifstream in(scratch(), std::ios::binary);
        p.read(in);
        benchmark::DoNotOptimize(p.getData(0));
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadProduct)->Unit(benchmark::kMillisecond);

// Into fresh memory each time, as a product read holds its bytes.
void BM_ReadBareStream(benchmark::State& state) {
    const std::size_t n = kFileBytes + 2000;
    {
        // Scoped so that the file is complete and closed before the first timed read.
        std::vector<char> bytes(n);
        std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
    }
    for (auto _ : state) {
        // Left uninitialised, so that no zeroing of 100 MB is added to the bare read.
        std::unique_ptr<char[]> bytes(new char[n]);
        std::ifstream in(scratch(), std::ios::binary);
        in.read(bytes.get(), static_cast<std::streamsize>(n));
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadBareStream)->Unit(benchmark::kMillisecond);

} // namespace
