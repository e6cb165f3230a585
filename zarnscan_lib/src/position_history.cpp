// The ring of recent antenna positions and the two measures the settle test
// takes over its last 300 ms. For n positions v (degrees from the newest)
// over T ms, the deviation is sqrt(12 var(v) (n-1)/(n+1)) / (T/1000): for
// evenly spaced samples of a steady turn it is the distance covered over
// the time, so a still antenna gives 0 and a turning one its speed.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "binary_angles.h"
#include "ymds_time.h"
#include "zarnscan.hpp"

namespace {

constexpr int kSize = 40;
constexpr uint32_t kWindowMs = 300;

struct Window {
    int n = 0;
    uint32_t span_ms = 0;
    int oldest = 0;
};

int back(int index, int steps) {
    return ((index - steps) % kSize + kSize) % kSize;
}

// The newest three entries always, then back until one is older than
// 300 ms. Unfilled entries take part (their time is 0).
Window window_of(const PositionHistory& h) {
    Window w;
    const uint32_t newest = h.Entries[h.iLast].iTime;
    for (int i = 0; i < kSize; ++i) {
        const int k = back(h.iLast, i);
        const uint32_t elapsed = btimeGrace(newest - h.Entries[k].iTime);
        if (i >= 3 && elapsed > kWindowMs) break;
        w.n = i + 1;
        w.span_ms = elapsed;
        w.oldest = k;
    }
    return w;
}

uint16_t angle(const PositionHistory::Entry& e, unsigned char axis) {
    return axis != 0 ? e.iAz : e.iEl;
}

float degrees_between(uint16_t to, uint16_t from) {
    return static_cast<float>(fDegFromBin2(static_cast<uint16_t>(to - from)));
}

} // namespace

PositionHistory::PositionHistory() noexcept : Entries{}, iCount(0), iLast(0) {}

void PositionHistory::FillPosition(unsigned short azimuth, unsigned short elevation,
                                   unsigned int ms) noexcept {
    iLast = static_cast<uint16_t>((iLast + 1) % kSize);
    if (iCount < kSize) ++iCount;
    Entries[iLast] = Entry{elevation, azimuth, ms};
}

int PositionHistory::lAdaquateHistory() const noexcept {
    if (iCount < 2) return 0;
    if (iCount >= kSize) return 1;
    const int oldest = back(iLast, iCount - 1);
    return btimeGrace(Entries[iLast].iTime - Entries[oldest].iTime) > 299 ? 1 : 0;
}

unsigned int PositionHistory::GetLastBtime() const noexcept {
    return Entries[iLast].iTime;
}

float PositionHistory::ComputeDeviation(unsigned char axis) const noexcept {
    const Window w = window_of(*this);
    const uint16_t newest = angle(Entries[iLast], axis);
    float sum = 0, squares = 0;
    for (int i = 0; i < w.n; ++i) {
        const float v = degrees_between(angle(Entries[back(iLast, i)], axis), newest);
        sum += v;
        squares += v * v;
    }
    const float n = static_cast<float>(w.n);
    float variance = squares / n - sum * sum / (n * n);
    if (variance < 0) variance = 0;
    return std::sqrt(12.0f * variance * (n - 1) / (n + 1)) / (static_cast<float>(w.span_ms) / 1000.0f);
}

float PositionHistory::ComputeVelocity(unsigned char axis) const noexcept {
    const Window w = window_of(*this);
    const float moved = degrees_between(angle(Entries[iLast], axis), angle(Entries[w.oldest], axis));
    return moved / (static_cast<float>(w.span_ms) / 1000.0f);
}

void LastRayHeader::Clear() noexcept {
    *this = LastRayHeader{};
}
