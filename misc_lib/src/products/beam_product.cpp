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

// The columns of the beam, one a ray of a turn from the start azimuth to
// the end one.
struct Columns {
    int first, last, count;
};

Columns beam_columns(int rpt, std::uint32_t start, std::uint32_t end) noexcept {
    Columns c;
    c.first = static_cast<int>(((start >> 16) * static_cast<std::uint64_t>(rpt)) >> 16);
    c.last = static_cast<int>(((((static_cast<std::uint64_t>(end) + 0xFFFF) >> 16) * rpt) + 0xFFFF) >> 16);
    c.count = c.last - c.first + 1;
    if (c.count < 1) c.count += rpt;
    if (c.count == 1) c.count = static_cast<std::int32_t>(end - start) >= 0 ? 2 : rpt + 1;
    return c;
}

// The values the codes of the kind are averaged as: power for dBZ-like
// kinds, the cosine of the phase for kind 3, the code itself otherwise.
void averaged_values(int kind, float (&lin)[256]) noexcept {
    for (int v = 0; v < 256; ++v)
        lin[v] = kind == 1 || kind == 2 || kind == 7 ? static_cast<float>(std::pow(10.0, (v - 64) / 20.0))
                 : kind == 3                         ? std::cos(static_cast<float>(2 * M_PI * v / 256))
                                                     : static_cast<float>(v);
}

// A sweep's ingest data file, whose rays are read only within it: its byte
// count, and the mapped size when the caller gives one.
class SweepFile {
public:
    explicit SweepFile(const beam_sweep& sw) noexcept : file_(reinterpret_cast<const byte*>(sw.file)) {
        bound_ = sw.file->hdr.structure_header.byte_count;
        if (sw.size > 0 && sw.size < bound_) bound_ = sw.size;
        slots_ = bound_ >= kHead ? sw.file->hdr.ray_slots : 0;
    }

    // Ray a with its bin count, or nullptr for no ray or one outside the file.
    const byte* ray(int a, int& bins) const noexcept {
        if (a >= slots_ || kHead + 4 * (static_cast<std::int64_t>(a) + 1) > bound_) return nullptr;
        const std::int32_t entry = get<std::int32_t>(file_, kData.kSize + 4 * static_cast<std::size_t>(a));
        if (entry <= 0) return nullptr; // no ray
        const std::int64_t at = kHead + 4 * slots_ + entry - 1;
        constexpr std::int64_t kRayHead = kRay.kSize;
        if (at + kRayHead > bound_) return nullptr; // a ray outside the file is missing
        const byte* ray = file_ + at;
        bins = get<std::uint16_t>(ray, kRay.bin_count);
        return at + kRayHead + bins > bound_ ? nullptr : ray;
    }

private:
    static constexpr std::int64_t kHead = kData.kSize;
    const byte* file_;
    std::int64_t bound_;
    std::int64_t slots_;
};

// What every row of the beam is made with.
struct BeamGrid {
    const beam_request& request;
    Columns columns;
    int kind;
    bool linear;
    const float* lin;
    std::int32_t near, far; // centimetres
};

// The row of one sweep: each column the mean of the ray's bins from near to
// far (0 where it has none there, 255 where there is no ray), gaps filled.
// False when the sweep does not reach the range; seen is set when a column
// lies within the files.
bool fill_row(const BeamGrid& g, const beam_sweep& sw, byte* row, bool& seen) noexcept {
    const std::int64_t first = round_cm(sw.first_range), last = round_cm(sw.last_range),
                       spacing = round_cm(sw.bin_spacing);
    if (first > g.far || last < g.near || spacing < 1 || sw.file == nullptr) return false;
    std::int64_t b0 = (g.near - first + spacing / 4) / spacing;
    if (b0 < 0) b0 = 0;
    const std::int64_t b1 = (g.far - first + spacing / 4) / spacing;
    const SweepFile file(sw);
    const int rpt = g.request.rays_per_turn;
    for (int c = 0; c < g.columns.count; ++c) {
        int a = (g.columns.first + c) % rpt - g.request.turn_offset;
        if (a < 0) a += rpt;
        if (a < 0 || a >= g.request.ray_count) continue; // a turn offset beyond a turn: outside the files
        seen = true;
        int bins = 0;
        const byte* ray = file.ray(a, bins);
        if (ray == nullptr) continue;
        if (b1 < b0 || b0 >= bins) {
            row[c] = 0;
            continue;
        }
        row[c] = average(ray + kRay.kSize, static_cast<int>(b0),
                         static_cast<int>(b1 < bins - 1 ? b1 : bins - 1), g.kind, g.lin);
    }
    fill_gaps(row, g.columns.count, g.linear);
    return true;
}

// For each image row the pair of sweeps it lies between (interval, -1 for
// none) and its place between them (fraction, 14 bits).
void elevation_table(const beam_request& request, const beam_sweep* sweeps, int rows, int y_size,
                     int* interval, int* fraction) noexcept {
    for (int r = 0; r < y_size; ++r) interval[r] = -1;
    const double step = (static_cast<double>(request.elevation_high) - request.elevation_low) / (y_size - 1);
    const auto degrees = [&](int s) { return sweeps[s].sweep_elevation * 180 / M_PI; };
    int i = 0;
    for (int r = 0; r < y_size; ++r) {
        const double e = r * step + request.elevation_low;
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
}

// The image: each pixel mixed from the four beam cells around it.
void project(const BeamGrid& g, std::uint32_t start, std::uint32_t end, const byte* beam, const int* interval,
             const int* fraction, int x_size, int y_size, std::uint8_t* out) noexcept {
    const int rpt = g.request.rays_per_turn, count = g.columns.count;
    const double col0 = start / 4294967296.0 * rpt;
    double span = static_cast<std::int32_t>(end - start) / 4294967296.0 * rpt;
    if (span == 0) span = rpt;
    for (int x = 0; x < x_size; ++x) {
        const double p = x * span / (x_size - 1) + col0;
        const int k = static_cast<int>(std::floor(p)) - g.columns.first;
        const int w = static_cast<int>((p - std::floor(p)) * 16384);
        if (k < 0 || k > count - 2) {
            std::printf("Index error, %d\n", k);
            continue;
        }
        for (int r = 0; r < y_size; ++r) {
            const int iv = interval[r];
            if (iv < 0) continue;
            const byte* lo = beam + static_cast<std::size_t>(iv) * static_cast<std::size_t>(count);
            const byte* hi = lo + count;
            const byte a = mix(w, lo[k], lo[k + 1], g.linear), b = mix(w, hi[k], hi[k + 1], g.linear);
            out[static_cast<std::size_t>(r) * static_cast<std::size_t>(x_size) +
                static_cast<std::size_t>(x)] = mix(fraction[r], a, b, g.linear);
        }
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
    const Columns columns = beam_columns(rpt, start, end);
    const int count = columns.count;
    request->first_column = columns.first;
    request->last_column = columns.last;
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
    averaged_values(kind, lin);
    const BeamGrid grid{*request,
                        columns,
                        kind,
                        linear,
                        lin,
                        get<std::int32_t>(header, kBeam.range_near),
                        get<std::int32_t>(header, kBeam.range_far)};
    bool had_data = false, seen = false;
    for (int s = 0; s < rows; ++s) {
        byte* row = beam + static_cast<std::size_t>(s) * static_cast<std::size_t>(count);
        if (fill_row(grid, sweeps[s], row, seen)) had_data = true;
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
    elevation_table(*request, sweeps, rows, y_size, interval, fraction);
    project(grid, start, end, beam, interval, fraction, x_size, y_size, out);
    std::free(table);
    std::free(beam);
    return 1;
}
