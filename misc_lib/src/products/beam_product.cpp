// The BEAM product from the ingest data files of a sector scan.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ant_motion.h"
#include "beam_product.h"
#include "binary_angles.h"
#include "detail/messages.hpp"
#include "ymds_time.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::get;
using L::put;
using byte = unsigned char;

constexpr auto& kPcf = L::product_hdr.product_configuration;
constexpr auto& kBeam = L::product_hdr.product_configuration.product_specific.beam;
constexpr auto& kEnd = L::product_hdr.product_end;
constexpr auto& kData = L::ingest_data_header;
constexpr auto& kRay = L::ray_header;

// Centimetres, limited far beyond any radar range (no undefined cast).
std::int64_t round_cm(double km) noexcept {
    const double cm = std::floor(km * 100000 + 0.5);
    return cm > 1e15 ? 1000000000000000 : cm < -1e15 ? -1000000000000000 : static_cast<std::int64_t>(cm);
}

byte phase_code(int v) noexcept {
    const auto b = static_cast<byte>(v);
    return b == 0 ? 1 : b == 255 ? 254 : b;
}

// A 14-bit weighted mix of two cells.
byte mix(int w, byte a, byte b, bool linear) noexcept {
    if (a == 0 || a == 255 || b == 0 || b == 255) return w < 0x2000 ? a : b;
    if (linear) return static_cast<byte>(a + (((b - a) * w) >> 14));
    return phase_code(a + ((static_cast<std::int8_t>(static_cast<byte>(b - a)) * w) >> 14));
}

int day_of_year(int year, int month, int day) noexcept {
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12) return day;
    return kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

void sun(product_hdr* header) noexcept {
    const ymds_time local = get<ymds_time>(header, kPcf.ingest_time);
    ymds_time utc;
    UtcFromYmds(&utc, &local, get<std::int16_t>(header, kEnd.minutes_west));
    struct tm tm;
    if (time_tAndTmFromYmds(&utc, &tm, 0) == static_cast<time_t>(-1))
        qor_signal(errno_to_message_va(EINVAL, 1, "BeamFromIngest(time)"));
    const double site[2] = {fDegFromBin4(get<std::uint32_t>(header, kEnd.longitude)),
                            fDegFromBin4(get<std::uint32_t>(header, kEnd.latitude))};
    double azimuth = 0, elevation = 0;
    sun_position(utc.iyear, day_of_year(utc.iyear, utc.imon, utc.iday), utc.isec, site, &azimuth, &elevation);
    put(header, kBeam.sun_azimuth, iBin4FromRadian(azimuth));
    put(header, kBeam.sun_elevation, iBin4FromRadian(elevation));
}

// The mean of the data bins b0..b1 of a ray, or 0 without any.
byte average(const byte* bins, int b0, int b1, int kind, const float* lin) noexcept {
    float sum = 0, sum_sin = 0;
    int n = 0;
    for (int b = b0; b <= b1; ++b) {
        const byte v = bins[b];
        if (v == 0 || v == 255) continue; // no data; the top code is never averaged
        ++n;
        if (kind == 3) {
            sum += lin[v];
            sum_sin += std::sin(static_cast<float>(2 * M_PI * v / 256));
        } else {
            sum += lin[v];
        }
    }
    if (n == 0) return 0;
    double code;
    if (kind == 3) {
        const double a = std::floor(std::atan2(sum_sin, sum) * 40.74366543152525 + 0.5);
        code = std::fmod(std::fmod(a, 256) + 256, 256);
    } else if (kind == 1 || kind == 2 || kind == 7) {
        code = std::floor(20 * std::log10(sum / static_cast<float>(n)) + 0.5) + 64;
    } else {
        code = std::floor(sum / static_cast<float>(n) + 0.5);
    }
    return static_cast<byte>(code < 1 ? 1 : code > 254 ? 254 : code);
}

void fill_gaps(byte* row, int count, bool linear) noexcept {
    for (int c = 1; c < count - 1; ++c) {
        const byte left = row[c - 1], right = row[c + 1];
        if (row[c] != 255 || left == 255 || right == 255) continue;
        if (left == 0 || right == 0)
            row[c] = 0;
        else if (linear)
            row[c] = static_cast<byte>(left + ((right - left) >> 1));
        else
            row[c] = phase_code(left + (static_cast<std::int8_t>(static_cast<byte>(right - left)) >> 1));
    }
}

} // namespace

extern "C" message_code BeamFromIngest(beam_request* request, const beam_sweep* sweeps, product_hdr* header,
                                       std::uint8_t* out) noexcept {
    const int rows = request->row_count;
    const int rpt = request->rays_per_turn;
    const std::int32_t x_size = get<std::int32_t>(header, kPcf.x_size),
                       y_size = get<std::int32_t>(header, kPcf.y_size);
    if (rows < 2 || rpt < 1 || x_size < 2 || y_size < 2)
        return errno_to_message_va(EINVAL, 1, "BeamFromIngest()");
    const std::uint32_t start = get<std::uint32_t>(header, kBeam.azimuth_start),
                        end = get<std::uint32_t>(header, kBeam.azimuth_end);
    const int first_column = static_cast<int>(((start >> 16) * static_cast<std::uint64_t>(rpt)) >> 16);
    const int last_column =
        static_cast<int>(((((static_cast<std::uint64_t>(end) + 0xFFFF) >> 16) * rpt) + 0xFFFF) >> 16);
    int count = last_column - first_column + 1;
    if (count < 1) count += rpt;
    if (count == 1) count = static_cast<std::int32_t>(end - start) >= 0 ? 2 : rpt + 1;
    request->first_column = first_column;
    request->last_column = last_column;
    request->column_count = count;
    const int kind = get<std::int16_t>(header, kPcf.data_kind);
    const bool linear = kind != 3;
    request->linear_values = linear ? 1 : 0;
    sun(header);

    byte* beam =
        static_cast<byte*>(std::malloc(static_cast<std::size_t>(rows) * static_cast<std::size_t>(count)));
    if (beam == nullptr) return errno_to_message_va(ENOMEM, 1, "ibeam_kernel(malloc())");
    std::memset(beam, 255, static_cast<std::size_t>(rows) * static_cast<std::size_t>(count));
    float lin[256];
    for (int v = 0; v < 256; ++v)
        lin[v] = kind == 1 || kind == 2 || kind == 7 ? static_cast<float>(std::pow(10.0, (v - 64) / 20.0))
                 : kind == 3                         ? std::cos(static_cast<float>(2 * M_PI * v / 256))
                                                     : static_cast<float>(v);
    const std::int32_t near = get<std::int32_t>(header, kBeam.range_near),
                       far = get<std::int32_t>(header, kBeam.range_far);
    bool had_data = false, seen = false;
    for (int s = 0; s < rows; ++s) {
        const beam_sweep& sw = sweeps[s];
        const std::int64_t first = round_cm(sw.first_range), last = round_cm(sw.last_range),
                           spacing = round_cm(sw.bin_spacing);
        if (first > far || last < near || spacing < 1 || sw.file == nullptr) continue;
        had_data = true;
        std::int64_t b0 = (near - first + spacing / 4) / spacing;
        if (b0 < 0) b0 = 0;
        const std::int64_t b1 = (far - first + spacing / 4) / spacing;
        byte* row = beam + static_cast<std::size_t>(s) * static_cast<std::size_t>(count);
        // Rays are read only within the file: its byte count, and the
        // mapped size when the caller gives one.
        const auto* file = reinterpret_cast<const byte*>(sw.file);
        std::int64_t bound = sw.file->hdr.structure_header.byte_count;
        if (sw.size > 0 && sw.size < bound) bound = sw.size;
        constexpr std::int64_t kHead = kData.kSize;
        const std::int64_t slots = bound >= kHead ? sw.file->hdr.ray_slots : 0;
        const std::int64_t area = kHead + 4 * slots;
        for (int c = 0; c < count; ++c) {
            int a = (first_column + c) % rpt - request->turn_offset;
            if (a < 0) a += rpt;
            if (a < 0 || a >= request->ray_count) continue; // a turn offset beyond a turn: outside the files
            seen = true;
            if (a >= slots || kHead + 4 * (static_cast<std::int64_t>(a) + 1) > bound) continue;
            const std::int32_t entry = get<std::int32_t>(file, kData.kSize + 4 * static_cast<std::size_t>(a));
            if (entry <= 0) continue; // no ray
            const std::int64_t at = area + entry - 1;
            constexpr std::int64_t kRayHead = kRay.kSize;
            if (at + kRayHead > bound) continue; // a ray outside the file is missing
            const byte* ray = file + at;
            const int bins = get<std::uint16_t>(ray, kRay.bin_count);
            if (at + kRayHead + bins > bound) continue;
            if (b1 < b0 || b0 >= bins) {
                row[c] = 0;
                continue;
            }
            row[c] = average(ray + kRay.kSize, static_cast<int>(b0),
                             static_cast<int>(b1 < bins - 1 ? b1 : bins - 1), kind, lin);
        }
        fill_gaps(row, count, linear);
    }
    if (!had_data || !seen) qor_signal(zarn::misc::msg::kNoOverlap);

    std::memset(out, 255, static_cast<std::size_t>(x_size) * static_cast<std::size_t>(y_size));
    int* table = static_cast<int*>(std::malloc(2 * sizeof(int) * static_cast<std::size_t>(y_size)));
    if (table == nullptr) {
        std::free(beam);
        return errno_to_message_va(ENOMEM, 1, "fill_final_array()");
    }
    int* interval = table;
    int* fraction = table + y_size;
    for (int r = 0; r < y_size; ++r) interval[r] = -1;
    const double step =
        (static_cast<double>(request->elevation_high) - request->elevation_low) / (y_size - 1);
    const auto degrees = [&](int s) { return sweeps[s].sweep_elevation * 180 / M_PI; };
    int i = 0;
    for (int r = 0; r < y_size; ++r) {
        const double e = r * step + request->elevation_low;
        double lower = degrees(i), upper = i == 0 ? 1.005 * degrees(1) : degrees(i + 1);
        if (e >= upper && i < rows - 2) {
            ++i;
            lower = degrees(i);
            upper = degrees(i + 1);
        }
        if (e >= lower && e < upper) {
            interval[r] = i;
            fraction[r] = static_cast<int>(std::floor((e - lower) * 16384 / (upper - lower) + 0.5));
        }
    }
    const double col0 = start / 4294967296.0 * rpt;
    double span = static_cast<std::int32_t>(end - start) / 4294967296.0 * rpt;
    if (span == 0) span = rpt;
    for (int x = 0; x < x_size; ++x) {
        const double p = x * span / (x_size - 1) + col0;
        const int k = static_cast<int>(std::floor(p)) - first_column;
        const int g = static_cast<int>((p - std::floor(p)) * 16384);
        if (k < 0 || k > count - 2) {
            std::printf("Index error, %d\n", k);
            continue;
        }
        for (int r = 0; r < y_size; ++r) {
            const int iv = interval[r];
            if (iv < 0) continue;
            const byte* lo = beam + static_cast<std::size_t>(iv) * static_cast<std::size_t>(count);
            const byte* hi = lo + count;
            const byte a = mix(g, lo[k], lo[k + 1], linear), b = mix(g, hi[k], hi[k + 1], linear);
            out[static_cast<std::size_t>(r) * static_cast<std::size_t>(x_size) +
                static_cast<std::size_t>(x)] = mix(fraction[r], a, b, linear);
        }
    }
    std::free(table);
    std::free(beam);
    return 1;
}
