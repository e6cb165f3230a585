// Drawing speed, each primitive beside a plain reference doing the same
// work in the same run: rectangle fills against std::fill_n of the same
// pixels, one-pixel lines against memset of the same number of bytes, and
// text against a loop that writes the same glyph bits without clamping.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vscreen.h"

namespace {

constexpr int kSide = 2000;

// A font of 8 x 13 glyphs for the printable characters, about half of their
// bits set, written once to a directory of its own under TMPDIR for the
// first creation.
void write_font(const std::string& path) {
    std::ofstream out(path);
    out << "STARTFONT 2.1\nFONTBOUNDINGBOX 8 13 0 -2\nSTARTPROPERTIES 1\nPOINT_SIZE 120\nENDPROPERTIES\n";
    std::mt19937 rng(7);
    for (int e = 32; e < 127; ++e) {
        out << "STARTCHAR c" << e << "\nENCODING " << e << "\nDWIDTH 8 0\nBBX 8 13 0 -2\nBITMAP\n";
        for (int r = 0; r < 13; ++r) {
            char row[4];
            std::snprintf(row, sizeof row, "%02X", static_cast<unsigned>(rng() & 0xFF));
            out << row << "\n";
        }
        out << "ENDCHAR\n";
    }
}

// A screen of kSide x kSide with the font loaded; never destroyed.
int screen() {
    static const int unit = [] {
        const std::string dir =
            std::filesystem::temp_directory_path() / ("vscreen-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        write_font(dir + "/font0.bdf");
        ::setenv("ZARN_INIT", (dir + "/").c_str(), 1);
        int u = 0;
        const message_code made = vscreen_create_image(0, nullptr, kSide, kSide, &u);
        // The fonts are read by the first creation: the directory goes at once.
        std::filesystem::remove_all(dir);
        if (made != MESSAGE_SUCCESS) std::abort();
        VscreenSetForeground(u, 0x0A123456);
        return u;
    }();
    return unit;
}

void BM_FillRectangle(benchmark::State& state) {
    const int unit = screen();
    for (auto _ : state) {
        vscreen_fill_rectangle(unit, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_FillRectangle);

void BM_FillRectangleReferenceFillN(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
    for (auto _ : state) {
        std::fill_n(pixels.data(), pixels.size(), 0x0A123456u);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_FillRectangleReferenceFillN);

struct Segment {
    int x0, y0, x1, y1;
};

const std::vector<Segment>& segments() {
    static const std::vector<Segment> s = [] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pos(0, kSide - 1);
        std::vector<Segment> v(4096);
        for (Segment& g : v) g = {pos(rng), pos(rng), pos(rng), pos(rng)};
        return v;
    }();
    return s;
}

std::int64_t segment_pixels() {
    std::int64_t n = 0;
    for (const Segment& g : segments()) n += std::max(std::abs(g.x1 - g.x0), std::abs(g.y1 - g.y0)) + 1;
    return n;
}

void BM_DrawLine(benchmark::State& state) {
    const int unit = screen();
    vscreen_set_dashes(unit, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        for (const Segment& g : segments()) vscreen_draw_line(unit, g.x0, g.y0, g.x1, g.y1);
        benchmark::ClobberMemory();
    }
    vscreen_set_dashes(unit, VSCREEN_SOLID);
    state.SetItemsProcessed(state.iterations() * segment_pixels());
}
BENCHMARK(BM_DrawLine)->Arg(4095)->Arg(2730);

void BM_DrawLineReferenceMemset(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(segment_pixels()) * sizeof(std::uint32_t);
    std::vector<unsigned char> block(bytes);
    for (auto _ : state) {
        std::memset(block.data(), 0x5A, bytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * segment_pixels());
}
BENCHMARK(BM_DrawLineReferenceMemset);

const std::string kText = "Reflectivity 42.5 dBZ at 120 km, azimuth 271 deg; VCP 11 cut 3 of 16.";

std::int64_t text_bits() {
    std::int64_t n = 0;
    for (const unsigned char c : kText) {
        const vscreen_glyph& g = Fonts_c[0].glyphs[c];
        for (int r = 0; r < g.height; ++r) n += __builtin_popcount(g.bitmap[r]);
    }
    return n;
}

void BM_DrawString(benchmark::State& state) {
    const int unit = screen();
    for (auto _ : state) {
        for (int y = 20; y < kSide; y += 100)
            vscreen_draw_string(unit, 10, y, kText.data(), static_cast<int>(kText.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * text_bits() * ((kSide - 20 + 99) / 100));
}
BENCHMARK(BM_DrawString);

// The same glyph bits written by a plain loop: no unit check, no clamping.
void BM_DrawStringReferenceLoop(benchmark::State& state) {
    const int unit = screen();
    vscreen_info& s = vsi_c[unit - 1];
    const vscreen_font& f = Fonts_c[0];
    for (auto _ : state) {
        for (int y = 20; y < kSide; y += 100) {
            int pen = 10;
            for (const unsigned char c : kText) {
                const vscreen_glyph& g = f.glyphs[c];
                for (int i = 0; i < g.height; ++i) {
                    const unsigned bits = g.bitmap[i];
                    std::uint32_t* row =
                        s.pixels + static_cast<std::size_t>(y + g.y_offset + g.height - 1 - i) * s.width;
                    for (int j = 0; j < g.width; ++j) {
                        if ((bits >> (7 - j)) & 1u) row[pen + g.x_offset + j] = s.foreground;
                    }
                }
                pen += g.advance;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * text_bits() * ((kSide - 20 + 99) / 100));
}
BENCHMARK(BM_DrawStringReferenceLoop);

} // namespace
