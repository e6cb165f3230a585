// The Volume message assembly: the volume header, then per sweep its
// configuration, its rays and one moment per converted field.
//
// Moment data: one unsigned 16-bit code per value, rays in field row order,
// gates in order within a ray, little-endian, compressed as one LZ4 block;
// a code c stands for c x step + offset of the moment's linear scale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_assembly.hpp"

#include "cfradial_sweep.hpp"
#include "code_line.hpp"
#include "moment_tables.hpp"
#include "ray_helpers.hpp"

#include <qorlog_stream.hpp>

#include <lz4.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tzkcfr2pb {

namespace {

constexpr std::uint32_t kPulseCount = 32;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Moment coding

// How the values of one moment become codes; chosen once per moment.
enum class coding {
    flag,      // flag byte as a number
    status_vw, // velocity or width guarded by the lidar status flags
    cnr2snr,   // carrier-to-noise ratio shifted and scaled into SNR
    log_beta,  // backscatter, coded as its decimal logarithm
    plain,
};

struct code_limits {
    std::uint16_t under_threshold;
    std::uint16_t not_scanned;
    std::uint16_t max_value;
};

code_limits limits_of(const pb::LinearDataScale& scale) {
    return {static_cast<std::uint16_t>(scale.under_threshold()),
            static_cast<std::uint16_t>(scale.not_scanned()), static_cast<std::uint16_t>(scale.max_value())};
}

// NaN: not scanned; +/-infinity: the top code; else the scale's code.
inline std::uint16_t code_plain(const quantizer& to_code, const code_limits& lim, double x) {
    if (std::isnan(x)) return lim.not_scanned;
    if (std::isinf(x)) return lim.max_value;
    return to_code(x);
}

// One moment to convert: a data field or a flag field, under a name. The
// values of a data field are read while it is coded.
struct moment_source {
    const std::string* name = nullptr;
    const cfr2::field* values = nullptr;     // data field: the field read from
    const cfr2::uint8_flag* flags = nullptr; // flag field, with its values
};

// The code of every stored 16-bit value of a packed moment, by its bits,
// or by its bits with the two bytes swapped (as a classic file stores them
// on a little-endian machine), each made when first needed; with the line
// it follows, if any, where a kernel computes codes faster than they are
// looked up.
struct packed_codes_of {
    bool made = false;
    std::vector<std::uint16_t> table; // none along a line
    std::optional<code_line> line;
};
struct packed_table {
    packed_codes_of by_bits;
    packed_codes_of by_swapped_bits;
};

// The kernel that computes codes along a line, where one is faster than
// the table.
std::optional<line_kernel> line_kernel_here() {
    if (why_not(line_kernel::avx2) == nullptr) return line_kernel::avx2;
    return std::nullopt;
}

// Scratch buffers reused from moment to moment, so that coding makes no
// allocation per value and few per moment.
struct moment_buffers {
    std::optional<line_kernel> kernel = line_kernel_here();
    std::vector<std::uint16_t> codes;
    std::vector<char> compressed;
    std::vector<double> unpacked; // of a packed field coded value by value
    // By moment name: a file's packing and a moment's coding are the same
    // in every sweep.
    std::map<std::string, packed_table> packed_tables;
};

inline short swap_bytes(short v) {
    const auto bits = static_cast<std::uint16_t>(v);
    return static_cast<short>(static_cast<std::uint16_t>((bits >> 8) | (bits << 8)));
}

// The unpacked values of stored integers (`swapped`: with their two bytes
// in the other order).
void unpack(const cfr1::packing& p, std::span<const short> in, bool swapped, double* out) {
    for (short v : in) {
        if (swapped) v = swap_bytes(v);
        *out++ = v == p.fill ? std::numeric_limits<double>::quiet_NaN() : v * p.scale_factor + p.add_offset;
    }
}

// The code table of a packed moment by its stored bits (`swapped`: bytes
// in the other order), made by code(values, out) over the unpacked value
// of each stored integer, a few thousand at a time, the first time it is
// asked for; with the line it follows when `along_line` and a kernel
// computes codes along lines. The table is made in the order of the
// values, where the line is looked for; along a line it is dropped, else
// its entries are swapped into the order of the bits where they must be.
template <class Code>
const packed_codes_of& packed_codes(moment_buffers& buf, const std::string& moment, const cfr1::packing& p,
                                    bool swapped, bool along_line, Code&& code) {
    constexpr std::size_t kEntries = 65536, kRun = 4096;
    packed_table& table = buf.packed_tables[moment];
    packed_codes_of& of = swapped ? table.by_swapped_bits : table.by_bits;
    std::vector<std::uint16_t>& codes = of.table;
    if (!of.made) {
        codes.resize(kEntries);
        short stored[kRun];
        double values[kRun];
        for (std::size_t first = 0; first < kEntries; first += kRun) {
            for (std::size_t k = 0; k < kRun; ++k)
                stored[k] = static_cast<short>(static_cast<std::uint16_t>(first + k));
            unpack(p, stored, false, values);
            code(std::span<const double>(values, kRun), codes.data() + first);
        }
        if (along_line && buf.kernel)
            of.line = find_code_line(std::span<const std::uint16_t, kEntries>(codes.data(), kEntries), p.fill,
                                     *buf.kernel);
        if (of.line) {
            std::vector<std::uint16_t>().swap(codes);
        } else if (swapped) {
            for (std::size_t bits = 0; bits < kEntries; ++bits) {
                const std::size_t other = ((bits >> 8) | (bits << 8)) & 0xFFFF;
                if (bits < other) std::swap(codes[bits], codes[other]);
            }
        }
        of.made = true;
    }
    return of;
}

// out[i] = codes[the bits of in[i]], eight at a time.
void look_up(std::span<const short> in, const std::uint16_t* codes, std::uint16_t* out) {
    std::size_t i = 0;
    for (; i + 8 <= in.size(); i += 8) {
        std::uint16_t eight[8];
        for (std::size_t k = 0; k < 8; ++k) eight[k] = codes[static_cast<std::uint16_t>(in[i + k])];
        std::memcpy(out + i, eight, sizeof eight);
    }
    for (; i < in.size(); ++i) out[i] = codes[static_cast<std::uint16_t>(in[i])];
}

// How the values of one moment become codes: its rule, its scale and what
// the rule reads besides the values.
struct moment_coder {
    coding how = coding::plain;
    const quantizer* to_code = nullptr;
    code_limits lim{};
    const conversion_settings* settings = nullptr;
    const cfr2::uint8_flag* status = nullptr; // status_vw: the guarding flags
    std::size_t gates = 0;                    // values a row
};

// The codes of a run of values that starts at value `at` of the moment (rows
// of `gates` values), by the moment's rule.
void code_run(const moment_coder& coder, std::size_t at, std::span<const double> in, std::uint16_t* out) {
    const quantizer& to_code = *coder.to_code;
    const code_limits& lim = coder.lim;
    const conversion_settings& settings = *coder.settings;
    const cfr2::uint8_flag* status = coder.status;
    const std::size_t gates = coder.gates;
    switch (coder.how) {
    case coding::status_vw: {
        const std::uint16_t flagged = settings.fill_nan_value ? lim.under_threshold : lim.not_scanned;
        for (std::size_t k = 0; k < in.size(); ++k) {
            const std::size_t i = (at + k) / gates;
            const std::size_t j = (at + k) % gates;
            // Bins the status field does not cover count as valid.
            const bool bad =
                i < status->data_buf.size() && j < status->data_buf[i].size() && status->data_buf[i][j] == 0;
            out[k] = bad ? flagged : code_plain(to_code, lim, in[k]);
        }
        break;
    }
    case coding::cnr2snr: {
        const double offset = settings.cnr2snr_offset;
        const double factor = settings.cnr2snr_scale;
        const bool rescale = factor != 1.0;
        for (std::size_t k = 0; k < in.size(); ++k) {
            const double x = in[k];
            if (std::isnan(x)) {
                out[k] = lim.not_scanned;
                continue;
            }
            double y = x + offset;
            if (rescale) y = (y + 32.0) * factor - 32.0;
            out[k] = code_plain(to_code, lim, y);
        }
        break;
    }
    case coding::log_beta:
        for (std::size_t k = 0; k < in.size(); ++k)
            out[k] = std::isnan(in[k]) ? lim.not_scanned : code_plain(to_code, lim, std::log10(in[k]));
        break;
    default:
        to_code.code_all(in, lim.max_value, out);
        break;
    }
}

// Compresses the codes as one LZ4 block into the data buffer.
void fill_data_buffer(moment_buffers& buf, std::size_t count, pb::DataBuffer& data) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i)
            buf.codes[i] = static_cast<std::uint16_t>((buf.codes[i] >> 8) | (buf.codes[i] << 8));
    }
    const std::size_t bytes = 2 * count;
    if (bytes > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) throw run_error("LZ4 compression failed");
    const int src_size = static_cast<int>(bytes);
    const int bound = LZ4_compressBound(src_size);
    if (buf.compressed.size() < static_cast<std::size_t>(bound))
        buf.compressed.resize(static_cast<std::size_t>(bound));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(buf.codes.data()), buf.compressed.data(),
                                       src_size, bound);
    if (n <= 0) throw run_error("LZ4 compression failed");

    data.set_endian(pb::DataBuffer_Endianness_LITTLE);
    data.set_type(pb::DataBuffer_StorageType_UINT16);
    data.set_compression(pb::DataBuffer_CompressionType_LZ4);
    data.set_uncompressed_size(src_size);
    data.set_data(buf.compressed.data(), static_cast<std::size_t>(n));
}

// Everything of a sweep that its moments share.
struct sweep_context {
    const cfr2::file* file = nullptr;
    std::size_t index = 0; // of the sweep in the file
    const cfr2::sweep* sweep = nullptr;
    const conversion_settings* settings = nullptr;
    const std::map<std::string, cfr2::uint8_flag>* flags = nullptr; // with their values
    const cfr2::uint8_flag* status = nullptr; // "radial_wind_speed_status" when it guards
    pb::StepScale gate_scale;
    std::size_t file_values = 0;                // values of a field in all sweeps of the file
    pb::MomentDescriptor* ray_moment = nullptr; // the ray configuration's descriptor
    bool first_sweep = false;
    bool described = false; // the ray configuration's descriptor is filled
};

void log_reading(qorlog_stream& log, const sweep_context& ctx, const moment_source& m, raw_data_type raw,
                 const pb::DataDescriptor& desc) {
    if (!ctx.first_sweep) return;
    if (m.values != nullptr && raw == 8 && ctx.settings->convert_cnr2snr) return;
    log.info() << (m.values != nullptr ? "NetCDF field " : "NetCDF flag ") << *m.name
               << ": Reading as datatype " << desc.label();
    if (raw == RD_CUSTOM) {
        const auto& lin = desc.scale().linear_scale();
        log << ", unit: " << desc.custom_data_unit() << " (offset: " << lin.offset()
            << " scale: " << lin.step() << ")";
    }
    log << std::endl;
}

coding choose_coding(const sweep_context& ctx, const moment_source& m, raw_data_type raw) {
    if (m.flags != nullptr) return coding::flag;
    if ((raw == 9 || raw == 11) && ctx.status != nullptr) return coding::status_vw;
    if (raw == 8 && ctx.settings->convert_cnr2snr && ctx.settings->cnr2snr_offset != 0.0)
        return coding::cnr2snr;
    if (*m.name == "relative_beta" || *m.name == "absolute_beta") return coding::log_beta;
    return coding::plain;
}

// The moment's data descriptor, by its raw type; the sweep's first moment
// describes the ray configuration's moment as well.
void describe_moment(sweep_context& ctx, const moment_source& m, raw_data_type raw,
                     pb::DataDescriptor& desc) {
    if (raw == RD_CUSTOM) {
        desc.set_data_type(pb::DataDescriptor_DataType_CUSTOM_TYPE);
        desc.set_data_unit(pb::DataDescriptor_DataUnit_CUSTOM_UNIT);
        desc.set_custom_data_type(to_custom_data_type(*m.name));
        desc.set_custom_data_unit(to_custom_data_unit(*m.name));
        desc.set_label(desc.custom_data_type());
        set_custom_scale(*m.name, *desc.mutable_scale());
    } else {
        desc.set_data_type(to_data_type(raw));
        desc.set_data_unit(to_data_unit(desc.data_type()));
        desc.set_label(to_moment_name(raw));
        set_product_scale(raw, *desc.mutable_scale());
    }
    if (!ctx.described) {
        pb::DataDescriptor& ray_desc = *ctx.ray_moment->mutable_data_descriptor();
        ray_desc.set_data_type(desc.data_type());
        ray_desc.set_data_unit(desc.data_unit());
        if (raw == RD_CUSTOM) {
            ray_desc.set_custom_data_type(desc.custom_data_type());
            ray_desc.set_custom_data_unit(desc.custom_data_unit());
        }
        ray_desc.set_label(desc.label());
        ctx.described = true;
    }
}

// The codes of a flag field into buf.codes: each flag byte as a number.
// Returns their count.
std::size_t code_flags(const cfr2::uint8_flag& flags, const quantizer& to_code, moment_buffers& buf) {
    const std::size_t count = flags.data_buf.value_count();
    if (buf.codes.size() < count) buf.codes.resize(count);
    std::uint16_t* out = buf.codes.data();
    for (const auto row : flags.data_buf)
        for (const std::uint8_t v : row) *out++ = to_code(static_cast<double>(v));
    return count;
}

// The codes of a data field into buf.codes, its values read while they are
// coded: those of a packed field by its stored integers, the others value
// by value. Returns their count; a field that does not fill its sweep
// exactly is refused.
std::size_t code_field(const sweep_context& ctx, const moment_source& m, const moment_coder& coder,
                       moment_buffers& buf) {
    const std::size_t count = static_cast<std::size_t>(ctx.sweep->ray_count) * coder.gates;
    if (buf.codes.size() < count) buf.codes.resize(count);
    std::size_t got = 0;
    const auto fits = [&](std::size_t at, std::size_t n) {
        if (at > count || n > count - at) throw run_error("Field " + *m.name + " does not fit its sweep");
        got += n;
    };
    const std::optional<cfr1::packing> packed =
        coder.how == coding::status_vw ? std::nullopt : ctx.file->packing_of(ctx.index, m.values->name);
    if (packed) {
        // Each of the 65536 stored values codes the same wherever it is:
        // in a file of more values they are coded once and the codes
        // looked up; a smaller file codes its own values.
        moment_coder by_value = coder;
        by_value.status = nullptr;
        const auto code = [&](std::span<const double> x, std::uint16_t* out) {
            code_run(by_value, 0, x, out);
        };
        const bool by_table = ctx.file_values >= 65536;
        // Looking for the line takes about what coding a million
        // values along it saves over looking their codes up.
        const bool along_line = ctx.file_values >= (std::size_t{1} << 20);
        ctx.file->stream_packed(
            ctx.index, m.values->name, [&](std::size_t at, std::span<const short> in, bool swapped) {
                fits(at, in.size());
                std::uint16_t* out = buf.codes.data() + at;
                if (!by_table) {
                    buf.unpacked.resize(in.size());
                    unpack(*packed, in, swapped, buf.unpacked.data());
                    code(buf.unpacked, out);
                    return;
                }
                const packed_codes_of& codes = packed_codes(buf, *m.name, *packed, swapped, along_line, code);
                if (codes.line)
                    code_along(*codes.line, *buf.kernel, in, swapped, out);
                else
                    look_up(in, codes.table.data(), out);
            });
    } else {
        ctx.file->stream_field(ctx.index, m.values->name, [&](std::size_t at, std::span<const double> in) {
            fits(at, in.size());
            code_run(coder, at, in, buf.codes.data() + at);
        });
    }
    if (got != count) throw run_error("Field " + *m.name + " does not fit its sweep");
    return count;
}

void convert_moment(sweep_context& ctx, const moment_source& m, moment_buffers& buf, qorlog_stream& log,
                    pb::Sweep& out) {
    const auto found = raw_type_map.find(*m.name);
    if (found == raw_type_map.end()) {
        if (ctx.first_sweep) log_skipped(log, m.values != nullptr, *m.name);
        return;
    }
    const raw_data_type raw = found->second;
    if (raw == 0) return;

    pb::SweepMoment& moment = *out.add_sweep_moment();
    *moment.mutable_moment_descriptor()->mutable_range_mask()->add_range() = ctx.gate_scale;
    pb::DataDescriptor& desc = *moment.mutable_moment_descriptor()->mutable_data_descriptor();
    describe_moment(ctx, m, raw, desc);
    log_reading(log, ctx, m, raw, desc);

    const pb::LinearDataScale& scale = desc.scale().linear_scale();
    const code_limits lim = limits_of(scale);
    const quantizer to_code(scale);
    const coding how = choose_coding(ctx, m, raw);
    std::size_t count = 0;
    if (m.flags != nullptr) {
        count = code_flags(*m.flags, to_code, buf);
    } else {
        const auto gates = static_cast<std::size_t>(ctx.sweep->gate_count);
        const moment_coder coder{how, &to_code, lim, ctx.settings, ctx.status, gates};
        count = code_field(ctx, m, coder, buf);
    }
    fill_data_buffer(buf, count, *moment.mutable_data());
}

// The moments of a sweep in conversion order: data fields, then flag fields,
// each by name. With "convert_cnr2snr" a field "cnr" also serves as "SNR"
// unless the sweep has its own "SNR".
void convert_moments(sweep_context& ctx, moment_buffers& buf, qorlog_stream& log, pb::Sweep& out) {
    static const std::string kSnr = "SNR";
    std::map<std::string, const cfr2::field*> fields;
    for (const auto& [name, f] : ctx.sweep->fields) fields.emplace(name, &f);
    if (ctx.settings->convert_cnr2snr) {
        const auto cnr = ctx.sweep->fields.find("cnr");
        if (cnr != ctx.sweep->fields.end()) fields.emplace(kSnr, &cnr->second);
    }
    for (const auto& [name, f] : fields) convert_moment(ctx, {&name, f, nullptr}, buf, log, out);
    for (const auto& [name, f] : *ctx.flags) convert_moment(ctx, {&name, nullptr, &f}, buf, log, out);
}

// ---------------------------------------------------------------------------
// Sweeps

void set_time(pb::Time& t, const boost::posix_time::ptime& time) {
    const pb_time when = to_pb_time(time);
    t.set_esec(when.esec);
    t.set_usec(static_cast<std::uint64_t>(when.usec));
}

void set_interval(pb::AngInterval& out, const dinterval& in) {
    out.set_start(in.start);
    out.set_between(in.between);
    out.set_stop(in.stop);
}

pb::SweepConfig_SweepType sweep_type_of(std::uint32_t mode) {
    return mode == cfr2::mode_rhi     ? pb::SweepConfig_SweepType_RHI
           : mode == cfr2::mode_fixed ? pb::SweepConfig_SweepType_POINTING
                                      : pb::SweepConfig_SweepType_PPI;
}

// What every sweep of one volume is converted with.
struct volume_context {
    const cfr2::file* file = nullptr;
    const conversion_settings* settings = nullptr;
    const task_position* position = nullptr;
    moment_buffers* buf = nullptr;
    qorlog_stream* log = nullptr;
    pb::Volume* volume = nullptr;
    std::size_t file_values = 0; // values of a field in all sweeps of the file
};

void convert_sweep(const volume_context& vc, const cfr2::sweep& sw, std::int32_t index, bool first_sweep) {
    const cfr2::file& file = *vc.file;
    const conversion_settings& settings = *vc.settings;
    const task_position& position = *vc.position;
    moment_buffers& buf = *vc.buf;
    qorlog_stream& log = *vc.log;
    pb::Volume& volume = *vc.volume;
    const bool rhi = sw.mode == cfr2::mode_rhi;
    if (!cfr2::converted_mode(sw.mode))
        throw run_error("Unsupported sweep type: sweep \"" + sw.name + "\" of " + file.path +
                        " is a beam-swinging scan");
    if (sw.ranges.empty()) throw run_error("Sweep " + sw.name + " has no ranges");

    std::vector<double> angles;
    if (rhi) {
        angles = sw.elevations;
    } else {
        angles.reserve(sw.ray_order.size());
        for (const std::int32_t r : sw.ray_order) angles.push_back(sw.azimuths.at(r));
    }
    if (angles.empty()) throw run_error("Sweep " + sw.name + " has no rays");
    const sector_scale sector = compute_sector(angles, rhi);
    const std::int32_t n = sector.count;

    pb::Sweep& out = *volume.add_sweep();
    pb::SweepConfig& config = *out.mutable_sweep_config();
    set_step_scale(*config.mutable_sector(), sector.start, sector.step, n);

    sweep_context ctx;
    ctx.file = &file;
    ctx.index = static_cast<std::size_t>(&sw - file.sweeps.data());
    ctx.sweep = &sw;
    ctx.settings = &settings;
    ctx.first_sweep = first_sweep;
    ctx.file_values = vc.file_values;
    double spacing = 0.0;
    for (std::size_t g = 1; g < sw.ranges.size(); ++g) spacing += sw.ranges[g] - sw.ranges[g - 1];
    spacing = sw.ranges.size() > 1 ? spacing / static_cast<double>(sw.ranges.size() - 1) : kNaN;
    set_step_scale(ctx.gate_scale, sw.ranges.front(), spacing, static_cast<std::int32_t>(sw.ranges.size()));

    const pulse_values pulse_of = pulses_of(sw, settings.nyquist_velocity);
    const double frequency = pulse_of.frequency;
    const double pulse_width = pulse_of.pulse_width;
    const double prf = pulse_of.prf;
    const double unamb_velocity = pulse_of.unamb_velocity;

    pb::RayConfig& ray_config = *config.mutable_ray_config();
    ray_config.set_unamb_velocity(unamb_velocity);
    ray_config.set_unamb_range(sw.ranges.back());
    ray_config.set_pulse_count(kPulseCount);
    pb::PulseDefinition& pulse = *ray_config.add_pulse_definition();
    pulse.set_pulse_width(pulse_width);
    pulse.set_rf_frequency(frequency);
    pulse.set_tx_polarization(pb::PulseDefinition_PolarizationType_HORIZONTAL);
    ray_config.mutable_pulse_sequence()->add_prf(prf);
    ctx.ray_moment = ray_config.add_moment_descriptor();
    *ctx.ray_moment->mutable_range_mask()->add_range() = ctx.gate_scale;

    // Flag fields are small: read whole before the data fields they guard.
    std::map<std::string, cfr2::uint8_flag> flags;
    for (const auto& [name, f] : sw.flags) flags.emplace(name, file.read_flag(ctx.index, name));
    ctx.flags = &flags;
    if (settings.threshold_v_w) {
        const auto st = flags.find("radial_wind_speed_status");
        if (st != flags.end()) ctx.status = &st->second;
    }
    convert_moments(ctx, buf, log, out);

    out.set_index(index);
    set_time(*out.mutable_start_time(), sw.start_time);
    set_time(*out.mutable_end_time(), sw.end_time);
    out.set_sweep_ray_count(n);
    if (position.match_index >= 0) {
        out.set_minor_task_id(position.match_index + 1);
        out.set_minor_task_cardinality(position.task_angle_count);
    }
    config.set_fixed_angle(round1p(sw.fixed_angle));
    config.set_type(sweep_type_of(sw.mode));

    const scale sector_grid{sector.start * kDegToRad, sector.step * kDegToRad};
    const scale fixed_grid{sw.fixed_angle * kPi / 180.0, 0.0};
    std::vector<dinterval> az;
    std::vector<dinterval> el;
    if (rhi) {
        build_scan(sw.azimuths, sw.ray_order, file.angle_reference, az, fixed_grid, false);
        build_scan(sw.elevations, sw.ray_order, file.angle_reference, el, sector_grid, settings.realign_rays);
    } else {
        build_scan(sw.azimuths, sw.ray_order, file.angle_reference, az, sector_grid, settings.realign_rays);
        build_scan(sw.elevations, sw.ray_order, file.angle_reference, el, fixed_grid, false);
    }
    for (std::int32_t r = 0; r < n; ++r) {
        const auto k = static_cast<std::size_t>(r);
        pb::Ray& ray = *out.add_ray();
        set_time(*ray.mutable_start_time(), sw.ray_times.at(k));
        ray.set_index(sw.ray_order.at(k));
        set_interval(*ray.mutable_az_range(), az.at(k));
        set_interval(*ray.mutable_el_range(), el.at(k));
    }
}

} // namespace

void log_skipped(qorlog_stream& log, bool field, const std::string& name) {
    log.info() << (field ? "NetCDF field " : "NetCDF flag ") << name << ": Skip" << std::endl;
}

void fill_volume_header(const cfr2::file& file, pb::Volume& volume) {
    set_time(*volume.mutable_start_time(), file.time_coverage_start);
    set_time(*volume.mutable_end_time(), file.time_coverage_end);
    pb::Radar& radar = *volume.mutable_radar();
    radar.set_name(file.instrument_name);
    pb::Location& location = *radar.mutable_location();
    location.set_latitude(file.latitude);
    location.set_longitude(file.longitude);
    // Consumers read the height above ground from the location and the height
    // above sea level from tower_height.
    location.set_altitude(file.altitude_agl);
    radar.set_tower_height(file.altitude);
    pb::RadarId& id = *radar.add_radar_id();
    id.set_type(file.is_lidar ? "LIDAR" : "RADAR");
    id.set_id(file.instrument_name);
    volume.set_name(file.scan_name);
}

void convert_sweeps(const cfr2::file& file, const conversion_settings& settings,
                    const task_position& position, qorlog_stream& log, pb::Volume& volume,
                    const sweep_taker& take) {
    moment_buffers buf;
    std::size_t file_values = 0;
    for (const cfr2::sweep& sw : file.sweeps)
        file_values += static_cast<std::size_t>(std::max(sw.ray_count, 0)) *
                       static_cast<std::size_t>(std::max(sw.gate_count, 0));
    const volume_context vc{&file, &settings, &position, &buf, &log, &volume, file_values};
    std::int32_t index = position.first_sweep_index;
    bool first = true;
    for (const cfr2::sweep& sw : file.sweeps) {
        convert_sweep(vc, sw, index++, first);
        first = false;
        const pb::Sweep& done = volume.sweep(volume.sweep_size() - 1);
        if (take && take(done)) volume.mutable_sweep()->RemoveLast();
    }
}

} // namespace tzkcfr2pb
