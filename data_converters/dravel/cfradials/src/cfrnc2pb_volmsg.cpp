// The cfr2volume run and the Volume message assembly.
//
// Moment data: one unsigned 16-bit code per value, rays in field row order,
// gates in order within a ray, little-endian, compressed as one LZ4 block;
// a code c stands for c x step + offset of the moment's linear scale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfrnc2pb_volmsg.hpp"

#include "cfr2sweep.hpp"
#include "moment_tables.hpp"
#include "pipe_environment.hpp"
#include "ray_helpers.hpp"
#include "volume_state.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

#include <inix_parser.hpp>
#include <simple_logger.hpp>
#include <site_map.hpp>

#include <netcdf>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lz4.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tzkcfr2pb {

namespace {

namespace pt = boost::property_tree;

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

// Scratch buffers reused from moment to moment, so that coding makes no
// allocation per value and few per moment.
struct moment_buffers {
    std::vector<std::uint16_t> codes;
    std::vector<char> compressed;
    // Code of every stored 16-bit value (by its bits) of a packed field, by
    // moment name: a file's packing and a moment's coding are the same in
    // every sweep.
    std::map<std::string, std::vector<std::uint16_t>> packed_tables;
};

// The code table of a packed moment, made by code(values, out) over the
// unpacked value of each stored integer the first time it is asked for.
template <class Code>
const std::vector<std::uint16_t>& packed_codes(moment_buffers& buf, const std::string& moment,
                                               const cfr1::packing& p, Code&& code) {
    auto it = buf.packed_tables.find(moment);
    if (it != buf.packed_tables.end()) return it->second;
    std::vector<double> values(65536);
    for (std::size_t bits = 0; bits < values.size(); ++bits) {
        const auto v = static_cast<short>(static_cast<std::uint16_t>(bits));
        values[bits] =
            v == p.fill ? std::numeric_limits<double>::quiet_NaN() : v * p.scale_factor + p.add_offset;
    }
    std::vector<std::uint16_t> table(values.size());
    code(std::span<const double>(values), table.data());
    return buf.packed_tables.emplace(moment, std::move(table)).first->second;
}

// The codes of a run of values that starts at value `at` of the moment (rows
// of `gates` values), by the moment's rule.
void code_run(coding how, const quantizer& to_code, const code_limits& lim,
              const conversion_settings& settings, const cfr2::uint8_flag* status, std::size_t gates,
              std::size_t at, std::span<const double> in, std::uint16_t* out) {
    switch (how) {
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

void convert_moment(sweep_context& ctx, const moment_source& m, moment_buffers& buf, qorlog_stream& log,
                    pb::Sweep& out) {
    const auto found = raw_type_map.find(*m.name);
    if (found == raw_type_map.end()) {
        if (ctx.first_sweep)
            log.info() << (m.values != nullptr ? "NetCDF field " : "NetCDF flag ") << *m.name << ": Skip"
                       << std::endl;
        return;
    }
    const raw_data_type raw = found->second;
    if (raw == 0) return;

    pb::SweepMoment& moment = *out.add_sweep_moment();
    *moment.mutable_moment_descriptor()->mutable_range_mask()->add_range() = ctx.gate_scale;
    pb::DataDescriptor& desc = *moment.mutable_moment_descriptor()->mutable_data_descriptor();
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
    log_reading(log, ctx, m, raw, desc);

    const pb::LinearDataScale& scale = desc.scale().linear_scale();
    const code_limits lim = limits_of(scale);
    const quantizer to_code(scale);
    const coding how = choose_coding(ctx, m, raw);
    std::size_t count = 0;
    if (m.flags != nullptr) {
        count = m.flags->data_buf.value_count();
        if (buf.codes.size() < count) buf.codes.resize(count);
        std::uint16_t* out = buf.codes.data();
        for (const auto row : m.flags->data_buf)
            for (const std::uint8_t v : row) *out++ = to_code(static_cast<double>(v));
    } else {
        const auto gates = static_cast<std::size_t>(ctx.sweep->gate_count);
        count = static_cast<std::size_t>(ctx.sweep->ray_count) * gates;
        if (buf.codes.size() < count) buf.codes.resize(count);
        std::size_t got = 0;
        const auto fits = [&](std::size_t at, std::size_t n) {
            if (at > count || n > count - at) throw run_error("Field " + *m.name + " does not fit its sweep");
            got += n;
        };
        const std::optional<cfr1::packing> packed =
            how == coding::status_vw ? std::nullopt : ctx.file->packing_of(ctx.index, m.values->name);
        if (packed) {
            // Each of the 65536 stored values codes the same wherever it is:
            // code them once and look the codes up.
            const std::vector<std::uint16_t>& table =
                packed_codes(buf, *m.name, *packed, [&](std::span<const double> x, std::uint16_t* out) {
                    code_run(how, to_code, lim, *ctx.settings, nullptr, gates, 0, x, out);
                });
            ctx.file->stream_packed(ctx.index, m.values->name,
                                    [&](std::size_t at, std::span<const short> in) {
                                        fits(at, in.size());
                                        std::uint16_t* out = buf.codes.data() + at;
                                        for (const short v : in)
                                            *out++ = table[static_cast<std::uint16_t>(v)];
                                    });
        } else {
            ctx.file->stream_field(ctx.index, m.values->name,
                                   [&](std::size_t at, std::span<const double> in) {
                                       fits(at, in.size());
                                       code_run(how, to_code, lim, *ctx.settings, ctx.status, gates, at, in,
                                                buf.codes.data() + at);
                                   });
        }
        if (got != count) throw run_error("Field " + *m.name + " does not fit its sweep");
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

void convert_sweep(const cfr2::file& file, const cfr2::sweep& sw, std::int32_t index, bool first_sweep,
                   const conversion_settings& settings, const task_position& position, moment_buffers& buf,
                   qorlog_stream& log, pb::Volume& volume) {
    const bool rhi = sw.mode == cfr2::mode_rhi;
    if (sw.mode != cfr2::mode_ppi && sw.mode != cfr2::mode_fixed && !rhi)
        throw run_error("Unsupported sweep type");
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

// ---------------------------------------------------------------------------
// The run

std::string program_name(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "cfr2volume";
    const std::string path = argv[0];
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool flag_setting(const pt::ptree& settings, const char* key, const char* fallback, const char* yes) {
    return settings.get<std::string>(key, fallback) == yes;
}

double number_setting(const pt::ptree& settings, const char* key, double fallback) {
    const auto text = settings.get_optional<std::string>(key);
    const auto value = text ? zarn::common::read_number<double>(*text) : std::nullopt;
    return value ? *value : fallback;
}

std::vector<cfr2::volume_desc> read_tasks(const pt::ptree& settings, qorlog_stream& log) {
    std::vector<cfr2::volume_desc> tasks;
    for (const auto& [name, section] : settings) {
        if (name.compare(0, 4, "task") != 0 || section.empty()) continue;
        try {
            tasks.emplace_back(section);
        } catch (const std::exception& e) {
            log.error() << "Error reading task definition \"" << name << "\": " << e.what() << "!"
                        << std::endl;
        }
    }
    return tasks;
}

// The volume name, from the mode of the first sweep.
std::string volume_name(const cfr2::file& file, std::uint32_t mode, std::int32_t match_index,
                        const pt::ptree& settings) {
    switch (mode) {
    case cfr2::mode_ppi:
        return std::string("PPI_") + static_cast<char>(match_index >= 0 ? 65 + match_index : 'A');
    case cfr2::mode_fixed:
        return file.scan_file_name;
    case cfr2::mode_rhi:
        return settings.get<std::string>("default_rhi_task_name", "UNKNOWN_RHI");
    case cfr2::mode_dbs:
        return settings.get<std::string>("default_vvp_task_name", "UNKNOWN_VVP");
    default:
        return file.scan_name;
    }
}

void debug_dump(const cfr2::file& file, qorlog_stream& log) {
    const auto logger = log.get_logger();
    if (logger && !logger->should_log(spdlog::level::debug)) return; // nothing would show
    log.debug() << "Scan name(task name): " << file.scan_name << std::endl;
    log.debug() << "Site name: " << file.site_name << std::endl;
    log.debug() << "Lat:" << file.latitude << std::endl;
    log.debug() << "Lon:" << file.longitude << std::endl;
    log.debug() << "Alt:" << file.altitude << std::endl;
    log.debug() << "Hgt:" << file.altitude_agl << std::endl;
    log.debug() << "start: " << cfr2::ptime2string(file.time_coverage_start) << std::endl;
    log.debug() << "end:   " << cfr2::ptime2string(file.time_coverage_end) << std::endl;
    for (const auto& sw : file.sweeps) {
        log.debug() << sw.name << std::endl;
        log.debug() << "mode: " << sw.mode << std::endl;
        log.debug() << "fixed angle: " << sw.fixed_angle << std::endl;
        log.debug() << "scan step:  " << sw.angular_step << std::endl;
        log.debug() << "start: " << cfr2::ptime2string(sw.start_time) << std::endl;
        log.debug() << "end:   " << cfr2::ptime2string(sw.end_time) << std::endl;
        log.debug() << "(time, az, el): ";
        const std::size_t rays = std::min({sw.ray_times.size(), sw.azimuths.size(), sw.elevations.size()});
        for (std::size_t r = 0; r < rays; ++r)
            log << "(" << cfr2::ptime2string(sw.ray_times[r]) << ", " << sw.azimuths[r] << ", "
                << sw.elevations[r] << "); ";
        log << std::endl;
        for (const auto& [name, layout] : sw.fields) {
            (void)layout;
            const cfr2::field f = file.read_field(static_cast<std::size_t>(&sw - file.sweeps.data()), name);
            log.debug() << "Field " << name << std::endl;
            log.debug() << "{" << std::endl;
            for (const auto row : f.data_buf) {
                log.debug() << "{";
                for (const double v : row) log << v << ", ";
                log << "}" << std::endl;
            }
            log.debug() << "}" << std::endl;
        }
    }
}

// Passes the pieces of a serialized message on to a writer; an exception of
// the writer is kept to be raised again once the serializer has stopped.
class message_sink : public google::protobuf::io::CopyingOutputStream {
public:
    explicit message_sink(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    bool Write(const void* buffer, int size) override {
        try {
            write_(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(size)));
            return true;
        } catch (...) {
            error_ = std::current_exception();
            return false;
        }
    }
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::function<void(std::string_view)> write_;
    std::exception_ptr error_;
};

// Hands the serialized message to `write` in pieces of a small buffer
// instead of building it whole in memory. The sizes must be cached
// (ByteSizeLong) and the message unchanged since. An exception of `write`
// passes through.
void stream_message(const pb::Volume& volume, std::function<void(std::string_view)> write) {
    constexpr int kPieceBytes = 1 << 20;
    message_sink out(std::move(write));
    {
        google::protobuf::io::CopyingOutputStreamAdaptor adaptor(&out, kPieceBytes);
        {
            google::protobuf::io::CodedOutputStream coded(&adaptor);
            volume.SerializeWithCachedSizes(&coded);
        }
        adaptor.Flush();
    }
    out.rethrow();
}

// The serialized message over the contents of an existing regular file.
void write_in_place(const std::string& path, const pb::Volume& volume) {
    zarn::common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw run_error("Failed to open output file " + path + " !");
    int err = 0;
    stream_message(volume, [&](std::string_view bytes) {
        if (err == 0) err = zarn::common::write_all(fd.get(), bytes);
    });
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0 && ::close(fd.release()) != 0) err = errno;
    if (err != 0) throw run_error("Failed to write output file " + path + ": " + std::strerror(err) + " !");
}

// Writes the serialized message (sizes cached). A regular file (or a path
// that names nothing yet) is replaced whole through a temporary file beside
// it; a FIFO or a device is written directly.
// An existing file in a directory where no temporary file can be made
// (not writable by the user) is written in place, as a plain open would.
void write_output(const std::string& path, const pb::Volume& volume) {
    std::optional<zarn::common::FileReplacement> out;
    try {
        out.emplace(path);
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        if (err != EACCES && err != EPERM) throw run_error("Failed to open output file " + path + " !");
        write_in_place(path, volume);
        return;
    }
    try {
        stream_message(volume, [&](std::string_view bytes) { out->write(bytes); });
        out->commit();
    } catch (const std::system_error& e) {
        throw run_error("Failed to write output file " + path + ": " + e.what() + " !");
    }
}

// ---------------------------------------------------------------------------
// The reading process

#if defined(__SANITIZE_ADDRESS__)
#define CFR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CFR_ADDRESS_SANITIZER 1
#endif
#endif

// netCDF-C and HDF5 can crash, hang or take gigabytes on a damaged file, in
// ways no check before them can rule out. The file is therefore read, and
// the whole conversion done, in a child process with a limit on its address
// space; the parent waits a limited time for it. A child that ends without
// reporting its status (a crash, a sanitizer's report, a kill) or that
// does not end in time fails the run with one clear line, before any
// output or state file is written (both are written last, whole).
int in_reader_process(const std::string& input, qorlog_stream& log, const std::function<int()>& body) {
    struct stat st {};
    const double mib = ::stat(input.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1 << 20) : 0.0;
    const int seconds = 20 + static_cast<int>(mib / 8); // a real volume takes well under a second
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return body(); // no child: read in this process
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return body();
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // ends with a parent that was killed
#ifndef CFR_ADDRESS_SANITIZER
        // Some hundred MiB of libraries and buffers beside the values of one
        // field; a file whose claims exceed it gets std::bad_alloc.
        const auto limit = static_cast<rlim_t>(std::max(2048.0, 8.0 * mib) * (1 << 20));
        const rlimit as{limit, limit};
        ::setrlimit(RLIMIT_AS, &as);
#endif
        int status = 1;
        try {
            status = body();
        } catch (const std::exception& e) {
            log.error() << "Conversion failed: " << e.what() << std::endl;
        }
        const char report = static_cast<char>(status);
        (void)!::write(fds[1], &report, 1);
        ::close(fds[1]);
        return status;
    }
    ::close(fds[1]);
    zarn::common::UniqueFd done(fds[0]);
    pollfd wait{done.get(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    char report = 0;
    const bool reported = ready > 0 && ::read(done.get(), &report, 1) == 1;
    if (ready == 0) ::kill(pid, SIGKILL);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
    if (reported) return static_cast<unsigned char>(report);
    std::string why;
    if (ready == 0) {
        why = "no end within " + std::to_string(seconds) + " s";
    } else if (WIFSIGNALED(wait_status)) {
        why = "the reading process ended by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
              strsignal(WTERMSIG(wait_status)) + ")";
    } else {
        why = "the reading process ended with status " + std::to_string(WEXITSTATUS(wait_status)) +
              " without a result";
    }
    log.error() << "Failed to read " << input << ": " << why << std::endl;
    return 1;
}

// Steps from opening the CfRadial file to the output; netCDF errors pass.
int convert(const std::string& input, const std::string& output, const pt::ptree& settings,
            const std::string& settings_path, const tzk::SiteMap& sites,
            const std::vector<cfr2::volume_desc>& tasks, const std::string& state_path, pb::Volume& volume,
            qorlog_stream& log) {
    cfr2::file file(input, log, cfr2::file::values::on_demand);

    if (file.site_name == "Unknown") {
        file.correct_site(sites);
        if (file.site_name != "Unknown") {
            log.info() << "Using \"site_name\" \"" << file.site_name << "\" extracted from the site_map.conf"
                       << std::endl;
        } else {
            file.site_name = settings.get<std::string>("default_site_name", "UNKNOWN");
            log.info() << "Using \"site_name\" \"" << file.site_name
                       << "\" extracted from the pipe config file " << settings_path << std::endl;
        }
    }
    if (file.sweeps.empty()) throw run_error("No sweep found in " + input);

    task_position position;
    // Written once the volume is converted: a file that cannot be read to
    // the end leaves the state as it was.
    std::optional<cfr2::state_step> state;
    if (file.sweeps.size() == 1) {
        const cfr2::sweep& sw = file.sweeps.front();
        const double last_range = sw.ranges.empty() ? kNaN : sw.ranges.back();
        if (const auto m = cfr2::match_task(tasks, sw.mode, sw.angular_step, sw.fixed_angle, last_range)) {
            const cfr2::volume_desc& task = tasks[m->task];
            position.match_index = static_cast<std::int32_t>(m->index);
            position.task_angle_count = static_cast<std::int32_t>(task.fixed_angles.size());
            position.first_sweep_index = position.match_index;
            state.emplace(state_path, file.site_name, task, m->index, file.time_coverage_start);
            file.time_coverage_start = state->volume_start();
        }
    }

    const std::uint32_t first_mode = file.sweeps.front().mode;
    file.scan_name = volume_name(file, first_mode, position.match_index, settings);
    log.info() << "Task name is set to: " << file.scan_name << std::endl;

    if (!std::isnormal(file.altitude)) file.altitude = 0.0;
    if (!std::isnormal(file.altitude_agl)) file.altitude_agl = 0.0;

    fill_volume_header(file, volume);
    debug_dump(file, log);

    if (first_mode != cfr2::mode_ppi && first_mode != cfr2::mode_rhi && first_mode != cfr2::mode_fixed)
        throw run_error("Unsupported scan type - only PPI is supported");

    conversion_settings cs;
    cs.realign_rays = flag_setting(settings, "realign_rays", "not", "yes");
    cs.threshold_v_w = flag_setting(settings, "threshold_v_w", "yes", "yes");
    cs.nyquist_velocity = number_setting(settings, "nyquist_velocity", 30.0);
    cs.convert_cnr2snr = flag_setting(settings, "convert_cnr2snr", "no", "yes");
    cs.cnr2snr_offset = number_setting(settings, "cnr2snr_offset", 0.0);
    cs.cnr2snr_scale = number_setting(settings, "cnr2snr_scale", 1.0);
    cs.fill_nan_value = flag_setting(settings, "fill_nan_value", "true", "true");
    convert_sweeps(file, cs, position, log, volume);

    if (state) state->commit();

    // Also caches the sizes that write_output relies on.
    if (volume.ByteSizeLong() > static_cast<std::size_t>(INT_MAX))
        throw run_error("Failed to serialize the volume");
    if (output != "-") write_output(output, volume);
    return 0;
}

} // namespace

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
                    const task_position& position, qorlog_stream& log, pb::Volume& volume) {
    moment_buffers buf;
    std::int32_t index = position.first_sweep_index;
    bool first = true;
    for (const cfr2::sweep& sw : file.sweeps) {
        convert_sweep(file, sw, index++, first, settings, position, buf, log, volume);
        first = false;
    }
}

int run(int argc, char** argv) {
    using ostrane::rs::wr::log::SimpleLogger;

    const std::string prog = program_name(argc, argv);
    std::setlocale(LC_ALL, "");
    qorlog_stream& log = *SimpleLogger::getInstance(prog.c_str());
    const tzk::PipeEnvironment env;
    log.set_sink_on(SINK_FILE);
    log.set_sink_off(SINK_CONSOLE);
    std::atexit(exit_handler);
    const tzk::PipeSettings cmd(argc, argv, "0.1");

    const std::string config = env["config"].as<std::string>();
    const std::string templates = env["config_template"].as<std::string>();

    tzk::SiteMap sites;
    {
        std::ifstream in(config + "/sites_map.conf");
        if (!in.is_open()) {
            log.error() << "Could not find the configuration file sites_map.conf at " << config << std::endl;
            return 1;
        }
        boost::property_tree::ini_parser::read_ini(in, sites);
    }

    const std::string settings_path = config + "/" + prog + ".conf";
    pt::ptree settings;
    {
        std::ifstream in(settings_path);
        if (!in.is_open()) {
            log.error() << "Could not find the configuration file " << prog << ".conf at " << config
                        << " try importing " << prog << ".conf file from " << templates << std::endl;
            return 1;
        }
        boost::property_tree::ini_parser::read_ini(in, settings);
        log.set_log_file(env["log"].as<std::string>() + "/" + prog + ".log",
                         settings.get<std::string>("append_log") == "true");
        // Unset, the level is info: at trace the value dump of every run
        // would fill the log and push out the lines of earlier runs.
        if (std::getenv("ZARN_LOG_LEVEL") == nullptr) {
            if (const auto logger = log.get_logger()) logger->set_level(spdlog::level::info);
        }
    }
    const std::string state_path = env["temp"].as<std::string>() + "/" + prog + ".state";

    pb::Volume volume;
    const std::vector<cfr2::volume_desc> tasks = read_tasks(settings, log);

    const std::string input = cmd["ip"].as<std::string>();
    return in_reader_process(input, log, [&]() -> int {
        try {
            return convert(input, cmd["op"].as<std::string>(), settings, settings_path, sites, tasks,
                           state_path, volume, log);
        } catch (const netCDF::exceptions::NcException& e) {
            log.error() << "NetCDF ERROR: " << e.what() << std::endl;
        } catch (const run_error& e) {
            log.error() << e.what() << std::endl;
        } catch (const std::bad_alloc&) {
            // A file whose values do not fit in memory (or that claims so).
            log.error() << "Failed to read " << input << ": out of memory" << std::endl;
        }
        return 1;
    });
}

} // namespace tzkcfr2pb
