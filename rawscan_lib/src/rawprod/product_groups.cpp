// Raw product groups: a run of sweeps sharing one sweep configuration,
// written as one RAW product. A group's ingest header (record 1 of each of
// its files) starts from the configuration's stored header or the defaults
// and takes the processor, range and sector fields from the configuration;
// the product header (record 0) is made from that ingest header.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

#include "binary_angles.h"
#include "detail/checks.hpp"
#include "rawprod/raw_product.hpp"
#include "dsp_lib.h"
#include "ymds_time.h"

namespace zarn::rawscan::detail {

namespace {

// Builds the ingest header and the product header of a RAW product from a sweep's configuration.
// data_scan_new starts from the stored ingest header or from defaults, and ingest_header_set then
// overwrites the fields the configuration provides, so other stored values survive.
// group_product_header derives the product header from that finished ingest header and must
// therefore run later. A data_scan holds a reference to its sweepconf and owns its blocks and
// rays, which its destructor lets go.
constexpr double kPi = std::numbers::pi;
// Speed of light in hundredths of a centimetre per second. Divided by a frequency in Hz it gives
// the header's wavelength unit: 5.6e9 Hz gives 535, or 5.35 cm.
constexpr double kLightSpeedCmHz = 2.997925e12;
constexpr const char* kIngestHeaderKey = "ZARN Sweep Ingest Header";
constexpr const char* kScanSpeedKey = "ZARN Sweep Scan Speed";
constexpr const char* kLogThresholdKey = "ZARN Ray Log Threshold";
constexpr const char* kSqiThresholdKey = "ZARN Ray SQI Threshold";
constexpr int kTypePointing = 4; // none in librawscan_vesk

// Zeroes the record, then sets source_value and the structure headers of the record and of the
// task configuration nested in it. The measuring parameters are left to ingest_header_set.
void default_ingest_header(unsigned char* h) noexcept {
    std::memset(h, 0, L::ingest_header.kSize);
    put<std::int16_t>(h, kIngestHdr.structure_header.structure_id, 23);
    put<std::int16_t>(h, L::structure_header.format_version, 4);
    put<std::int32_t>(h, L::structure_header.byte_count, static_cast<std::int32_t>(L::ingest_header.kSize));
    put<std::int16_t>(h, L::structure_header.flags, 1);
    put<std::int16_t>(h, kIngestTask.structure_header.structure_id, 22);
    put<std::int16_t>(h, kIngestTask.structure_header.format_version, 5);
    put<std::int32_t>(h, kIngestTask.structure_header.byte_count,
                      static_cast<std::int32_t>(kIngestTask.kSize));
    put<std::int16_t>(h, kIngestTask.structure_header.flags, 1);
    put<std::int32_t>(h, kIngestTask.task_misc_info.source_value, 2147483647);
}

// Values other than 2, 3 and 4 give 0. For 4, ingest_header_set also doubles the Nyquist velocity.
int task_polarization(int tx_polarization) noexcept {
    return tx_polarization == 3 ? 3 : tx_polarization == 4 ? 2 : tx_polarization == 2 ? 1 : 0;
}

// The unfolding code of a Nyquist velocity that is 2, 3 or 4 times the
// one of the stored wavelength and PRF; 0 without either.
std::uint16_t multi_prf_code(double nyquist, std::uint32_t wavelength, std::uint32_t prf) noexcept {
    if (wavelength == 0 || prf == 0 || !std::isfinite(nyquist)) return 0;
    // The divisor is the single-PRF Nyquist velocity, wavelength times PRF over 4, with the
    // wavelength taken to metres. For 535 and 1000 Hz it is 13.375 m/s, so 26.75 m/s has ratio 2
    // and gives code 1. A ratio of 1 gives 0.
    const double ratio = std::round(nyquist / (static_cast<double>(wavelength) * prf / 40000.0));
    return ratio == 2 ? 1 : ratio == 3 ? 2 : ratio == 4 ? 3 : 0;
}

// The raw moment types of a configuration that a RAW product can carry, in
// moment order: table types, each type once.
int raw_moment_types(const rayconf* rc, int* types) noexcept {
    // types needs room for 31 entries: duplicates and values outside 1 to 31 are dropped, so n
    // cannot pass that.
    int n = 0;
    const auto count = rayconf_get_moments_count(rc);
    for (std::uint64_t i = 0; i < count && n < 33; ++i) {
        const int t = rmoment_get_raw_type(rayconf_get_moment(rc, static_cast<int>(i)));
        if (t < 1 || t > 31) continue;
        bool seen = false;
        for (int k = 0; k < n; ++k) seen = seen || types[k] == t;
        if (!seen) types[n++] = t;
    }
    return n;
}

void sector_fields(unsigned char* h, const sweepconf* sc) noexcept {
    sweep_sector sector{};
    sweepconf_get_sector(sc, &sector);
    const int type = sweepconf_get_type(sc);
    const double start = sector.start;
    const double step = sector.step;
    const double count = static_cast<double>(sector.count);
    // Sector angles are in radians; a step of one degree gives 1000.
    put(h, kIngestTask.task_scan_info.resolution_mdeg, wrap_to<std::uint16_t>(180000.0 * step / kPi));

    // Types 1 and 2 get their full-sweep mode when the sector starts at 0 and its rays plus one
    // more step reach a whole or a quarter turn. With one-degree steps from 0, type 1 gives mode 4
    // for 360 rays and mode 1 for 300. Type 3 keeps mode 3.
    int mode = 3;
    switch (type) {
    case 1:
        mode = start == 0 && (count + 1) * step >= 2 * kPi ? 4 : 1;
        break;
    case 2:
        mode = start == 0 && (count + 1) * step >= kPi / 2 ? 7 : 2;
        break;
    case kTypePointing:
        mode = 8;
        break;
    default:
        break;
    }
    put(h, kIngestTask.task_scan_info.scan_mode, static_cast<std::uint16_t>(mode));
    put_sector_angles(h, type, mode, start, step, count);
    // Both indices count in steps: one-degree steps give 360 per turn, and a start at 90 degrees
    // gives 90.
    put(h, kIngestCfg.rays_per_turn, wrap_to<std::uint16_t>(2 * kPi / step));
    put(h, kIngestCfg.sector_start_index, wrap_to<std::uint16_t>(start / step));
    put(h, kIngestCfg.rays_per_sweep, static_cast<std::uint16_t>(sector.count));
}

} // namespace

// dblock_delete accepts null, so empty entries in blocks need no test.
data_scan::~data_scan() {
    if (sweep_conf != nullptr) sweepconf_unref(sweep_conf);
    for (auto& sweep : blocks)
        for (dblock* b : sweep) dblock_delete(b);
    for (SweepBlocks* r : rays) sweep_rays_delete(r);
}

// Clearing the vector leaves no dangling pointers behind, and a second call finds nothing to
// delete.
void data_scan_group_free(std::vector<data_scan*>& groups) noexcept {
    for (data_scan* g : groups) delete g;
    groups.clear();
}

// Changes group->ingest_hdr in place, so a stored or default header must already be there. sc must
// have rc as its single ray configuration. raw_types, moment_count and the data mask are filled
// from the same list of moments, which keeps the header in step with the blocks.
void ingest_header_set(data_scan* group, const sweepconf* sc, const rayconf* rc, int bin_format) noexcept {
    RAWSCAN_ASSERT(sweepconf_get_rayconf_count(sc) == 1 && sweepconf_get_next_rayconf(sc, nullptr) == rc);
    RAWSCAN_ASSERT(bin_format == BITS_8 || bin_format == BITS_16);
    RAWSCAN_ASSERT(sweepconf_get_type(sc) >= 1 && sweepconf_get_type(sc) <= 4);
    unsigned char* h = group->ingest_hdr;

    const auto prf = round_nearest<std::uint32_t>(rayconf_get_prf(rc));
    put(h, kIngestTask.task_dsp_info.prf, prf);
    const auto wavelength = round_nearest<std::uint32_t>(kLightSpeedCmHz / rayconf_get_rf_freq(rc));
    put(h, kIngestTask.task_misc_info.wavelength, wavelength);
    const int tx = rayconf_get_tx_polarization(rc);
    put(h, kIngestTask.task_misc_info.mode_word, static_cast<std::uint16_t>(task_polarization(tx)));
    // The rounded wavelength and PRF go into the ratio, so the code fits the values a reader finds
    // in the header.
    const double nyquist = rayconf_get_nyquist_vel(rc) * (tx == 4 ? 2.0 : 1.0);
    put(h, kIngestTask.task_dsp_info.dual_prf, multi_prf_code(nyquist, wavelength, prf));
    put(h, kIngestTask.task_dsp_info.gas_attenuation,
        static_cast<std::uint16_t>(iCode16FromFGasAtten(static_cast<float>(rayconf_get_gas_atten(rc)))));
    // Stored in sixteenths, so 45.5 becomes 728. gparm word 36 gets the same value.
    const auto calib = round_nearest<std::uint16_t>(rayconf_get_calib_const(rc) * 16.0);
    put(h, kIngestTask.task_calib_info.calibration_constant, calib);
    put(h, L::ingest_header.gparm.word[36], calib);
    put(h, kIngestTask.task_calib_info.radar_constant_horiz,
        round_nearest<std::uint16_t>(rayconf_get_radar_const(rc) * 100.0));
    // The unit is 10 ns: a pulse of 1 microsecond gives 100.
    put(h, kIngestTask.task_dsp_info.pulse_width,
        round_nearest<std::uint32_t>(rayconf_get_pulse_width(rc) / 1e-8));
    put(h, kIngestTask.task_dsp_info.sample_count,
        static_cast<std::uint16_t>(rayconf_get_pulses_per_ray(rc)));

    dsp_data_mask mask;
    // The mask is changed in a copy, because the header is a plain byte array that need not be
    // aligned for the struct.
    std::memcpy(&mask, h + kIngestTask.task_dsp_info.data_mask.offset, sizeof mask);
    DspMaskClearAll(&mask); // word 1 carries over from the stored header
    // The moments a RAW product can carry: one data block each.
    std::memset(group->raw_types, 0, sizeof group->raw_types);
    const int n = raw_moment_types(rc, group->raw_types);
    group->moment_count = n;
    for (int i = 0; i < n; ++i) {
        const TypeRow& row = type_row(group->raw_types[i]);
        // The bit follows the group's output width, so 16-bit output sets the bit of the 16-bit
        // code even where the moments were recorded in 8 bits.
        DspMaskSet(&mask, bin_format == BITS_16 ? row.code16 : row.code8);
    }
    if (rayconf_get_rayext_size(rc) != 0) DspMaskSet(&mask, 0);
    std::memcpy(h + kIngestTask.task_dsp_info.data_mask.offset, &mask, sizeof mask);

    // The first moment's range stands for the whole group. Without a moment the range fields keep
    // what the header already had.
    if (const rmoment* first = rayconf_get_moment(rc, 0); first != nullptr) {
        rmoment_range_mask range{};
        rmoment_get_range_mask(first, &range);
        // Ranges are stored in hundredths: a start of 62.5 and a step of 125 give 6250 and 12500.
        // With 1000 bins the last one is at 6250 + 12500 * 999 = 12493750.
        const auto first_bin = round_half_up<std::uint32_t>(100.0 * range.range_start);
        const auto spacing = round_half_up<std::uint32_t>(100.0 * range.range_step);
        const auto bins = static_cast<std::uint16_t>(range.bins);
        put(h, kIngestTask.task_range_info.range_first_bin, first_bin);
        put(h, kIngestTask.task_range_info.input_spacing, spacing);
        put(h, kIngestTask.task_range_info.output_spacing, spacing);
        put(h, kIngestTask.task_range_info.input_bins, bins);
        put(h, kIngestTask.task_range_info.output_bins, bins);
        put(h, kIngestTask.task_range_info.range_last_bin,
            static_cast<std::uint32_t>(first_bin + spacing * (bins - 1u)));
    }

    sector_fields(h, sc);
    // This key and the two thresholds below are optional; an undefined one leaves the header's
    // value in place.
    if (sweepconf_is_defined(sc, kScanSpeedKey))
        put(h, kIngestTask.task_scan_info.scan_speed, iBin2FromFDeg(sweepconf_get_double(sc, kScanSpeedKey)));
    // The thresholds are fixed-point numbers: a log threshold of 1.5 gives 24, an SQI threshold of
    // 0.5 gives 128.
    if (rayconf_is_defined(rc, kLogThresholdKey))
        put(h, kIngestTask.task_calib_info.log_threshold,
            round_half_up<std::uint16_t>(16.0 * rayconf_get_double(rc, kLogThresholdKey)));
    if (rayconf_is_defined(rc, kSqiThresholdKey))
        put(h, kIngestTask.task_calib_info.sqi_threshold,
            round_half_up<std::uint16_t>(256.0 * rayconf_get_double(rc, kSqiThresholdKey)));
}

// Returns nullptr when memory runs out. The group takes its own reference to the configuration,
// which the destructor gives back.
data_scan* data_scan_new(const rsweep* sweep, int bin_format) noexcept {
    RAWSCAN_ASSERT(sweep != nullptr);
    sweepconf* sc = rsweep_get_config(sweep);
    auto* group = new (std::nothrow) data_scan;
    if (group == nullptr) return nullptr;
    std::size_t len = L::ingest_header.kSize;
    // len goes in as the room in ingest_hdr. The defaults stand in when the configuration has no
    // stored header.
    if (sweepconf_get_buf(sc, kIngestHeaderKey, group->ingest_hdr, &len) == nullptr)
        default_ingest_header(group->ingest_hdr);
    group->bin_format = bin_format;
    ingest_header_set(group, sc, sweepconf_get_next_rayconf(sc, nullptr), bin_format);
    group->sweep_conf = sweepconf_ref(sc);
    return group;
}

namespace {

// The structure header and product configuration of a RAW product made at
// now from the ingest header h.
void product_configuration(const unsigned char* h, const timeval& now, unsigned char* out) noexcept {
    put<std::int16_t>(out, L::structure_header.structure_id, 27);
    put<std::int16_t>(out, L::structure_header.format_version, 8);
    put<std::int16_t>(out, kProductCfg.structure_header.structure_id, 26);
    put<std::int16_t>(out, kProductCfg.structure_header.format_version, 6);
    put<std::int32_t>(out, kProductCfg.structure_header.byte_count,
                      static_cast<std::int32_t>(kProductCfg.kSize));
    put<std::int16_t>(out, kProductCfg.structure_header.flags, 1);
    put<std::int16_t>(out, kProductCfg.product_type, 15);

    ymds_time made{};
    timeval_to_ymds(&made, now.tv_sec, static_cast<long>(now.tv_usec));
    put(out, kProductCfg.generation_time, made);
    L::copy(out, kProductCfg.ingest_time, h, kIngestCfg.volume_time);
    L::copy(out, kProductCfg.f44, h, kIngestCfg.volume_time);

    char task[13];
    // task has room for 12 characters and the terminator, so the 4-character suffix is added to
    // names of up to 8. SURV becomes SURV_RAW; a name of 9 characters stays as it is.
    fstr2cstr(task, reinterpret_cast<const char*>(h + kIngestTask.task_end_info.task_name.offset), 12);
    if (std::strlen(task) <= 8) std::strcat(task, "_RAW");
    cstr2fstr(reinterpret_cast<char*>(out + kProductCfg.config_name.offset), task, 12);
    L::copy(out, kProductCfg.task_name, h, kIngestTask.task_end_info.task_name);

    // The mask words are split up in the product: word 0 has a field of its own, and words 1 to 5
    // go to raw_mask_words 0 to 4.
    L::copy(out, kProductCfg.product_specific.raw.raw_mask_word0, h,
            kIngestTask.task_dsp_info.data_mask.word[0]);
    L::copy(out, kProductCfg.product_specific.raw.range_last_bin, h,
            kIngestTask.task_range_info.range_last_bin);
    L::copy(out, kProductCfg.product_specific.raw.raw_mask_words[0], h,
            kIngestTask.task_dsp_info.data_mask.word[1]);
    L::copy(
        out,
        L::span(kProductCfg.product_specific.raw.raw_mask_words[1],
                kProductCfg.product_specific.raw.raw_mask_words[4]),
        h, L::span(kIngestTask.task_dsp_info.data_mask.word[2], kIngestTask.task_dsp_info.data_mask.word[5]));
    // The source is 16 bits wide and the target 32, so the value is converted instead of copied as
    // bytes.
    put<std::uint32_t>(out, kProductCfg.product_specific.raw.raw_source_word,
                       get<std::uint16_t>(h, kIngestCfg.raw_source_word));
}

// The product end of a RAW product of site_text from the ingest header of
// group.
void product_end(const data_scan* group, const char* site_text, unsigned char* out) noexcept {
    const unsigned char* h = group->ingest_hdr;
    // Without site_text the name keeps the zeros that group_product_header put there.
    if (site_text != nullptr)
        cstr2fstr(reinterpret_cast<char*>(out + kProductEnd.product_site_name.offset), site_text, 16);
    std::memcpy(out + kProductEnd.product_version.offset, "10.1", 4);
    strncpy(reinterpret_cast<char*>(out + kProductEnd.ingest_version.offset),
            reinterpret_cast<const char*>(h + kIngestCfg.ingest_version.offset), 7);
    L::copy(out, kProductEnd.ingest_volume_time, h, kIngestCfg.volume_time);
    L::copy(out, kProductEnd.local_minutes_west, h, kIngestCfg.local_minutes_west);
    // A name that fills its 16 bytes is copied as it is, a shorter one padded.
    for (const auto& [to, from] : {std::pair{kProductEnd.ingest_hardware_name, kIngestCfg.hardware_name},
                                   std::pair{kProductEnd.ingest_site_name, kIngestCfg.site_name}}) {
        // A non-zero last byte means the name may have no terminator, and reading it as a C string
        // could run past the field.
        if (h[from.offset + 15] != '\0') {
            L::copy(out, L::Bytes(to.offset, to.bytes()), h, L::Bytes(from.offset, from.bytes()));
        } else {
            cstr2fstr(reinterpret_cast<char*>(out + to.offset),
                      reinterpret_cast<const char*>(h + from.offset), 16);
        }
    }
    L::copy(out, kProductEnd.minutes_west, h, kIngestCfg.minutes_west);
    L::copy(out, kProductEnd.latitude, h, kIngestCfg.latitude);
    L::copy(out, kProductEnd.longitude, h, kIngestCfg.longitude);
    L::copy(out, kProductEnd.ground_height, h, kIngestCfg.ground_height);
    L::copy(out, kProductEnd.radar_height, h, kIngestCfg.radar_height);
    L::copy(out, kProductEnd.prf, h, kIngestTask.task_dsp_info.prf);
    L::copy(out, kProductEnd.pulse_width, h, kIngestTask.task_dsp_info.pulse_width);
    L::copy(out, kProductEnd.dsp_type, h, kIngestTask.task_dsp_info.dsp_type);
    L::copy(out, kProductEnd.dual_prf, h, kIngestTask.task_dsp_info.dual_prf);
    L::copy(out, kProductEnd.sample_count, h, kIngestTask.task_dsp_info.sample_count);
    L::copy(out, kProductEnd.dsp_bytes, h, kIngestTask.task_dsp_info.dsp_bytes);
    // The source is a single byte stored in a 16-bit field, as is filter_other further down.
    put<std::uint16_t>(out, kProductEnd.filter_first, h[kIngestTask.task_dsp_info.filter_first.offset]);
    L::copy(out, kProductEnd.wavelength, h, kIngestTask.task_misc_info.wavelength);
    L::copy(out, kProductEnd.source_value, h, kIngestTask.task_misc_info.source_value);
    L::copy(out, kProductEnd.range_first_bin, h, kIngestTask.task_range_info.range_first_bin);
    L::copy(out, kProductEnd.range_last_bin, h, kIngestTask.task_range_info.range_last_bin);
    put<std::int32_t>(out, kProductEnd.bin_count,
                      get<std::int16_t>(h, kIngestTask.task_range_info.output_bins));
    put<std::uint16_t>(out, kProductEnd.marker, 1);
    L::copy(out, kProductEnd.mode_word, h, kIngestTask.task_misc_info.mode_word);
    L::copy(out, kProductEnd.i0_horiz, h, kIngestTask.task_calib_info.i0_horiz);
    L::copy(out, kProductEnd.noise_horiz, h, kIngestTask.task_calib_info.noise_horiz);
    L::copy(out, kProductEnd.radar_constant_horiz, h, kIngestTask.task_calib_info.radar_constant_horiz);
    L::copy(out, kProductEnd.extended_value, h, kIngestTask.task_calib_info.extended_value);

    gparm block;
    // fdsptype_noise_power takes a gparm struct, so the bytes are copied into one first. Its
    // results are stored in hundredths.
    std::memcpy(&block, h + L::ingest_header.gparm.offset, sizeof block);
    const int dsp_type = get<std::uint16_t>(h, kIngestTask.task_dsp_info.dsp_type);
    put(out, kProductEnd.noise_power_first,
        round_half_up<std::uint16_t>(fdsptype_noise_power(dsp_type, 1, &block) * 100.0));
    put(out, kProductEnd.noise_power_second,
        round_half_up<std::uint16_t>(fdsptype_noise_power(dsp_type, 0, &block) * 100.0));
    L::copy(out, kProductEnd.calibration, h, kIngestTask.task_calib_info.calibration);
    // 6.25 is 100 / 16 and turns sixteenths into hundredths: 40, which is 2.5, becomes 250.
    put(out, kProductEnd.refl_calibration,
        round_half_up<std::uint16_t>(6.25 *
                                     get<std::int16_t>(h, kIngestTask.task_calib_info.refl_calibration)));
    L::copy(out, kProductEnd.calib_flags, h, kIngestTask.task_calib_info.calib_flags);
    L::copy(out, kProductEnd.cal_flag_word, h, kIngestTask.task_calib_info.cal_flag_word);
    L::copy(out, kProductEnd.status_flags, h, kIngestCfg.status_flags);
    put<std::uint16_t>(out, kProductEnd.filter_other, h[kIngestTask.task_dsp_info.filter_other.offset]);
    L::copy(out, kProductEnd.dsp_value, h, kIngestTask.task_dsp_info.dsp_value);
    L::copy(out, kProductEnd.isotherm_height, h, kIngestCfg.isotherm_height);
    // Reads both heights back from out, so it must follow their copies above. Heights of 120 and
    // 30 give 150, and the sum is cut to 16 bits.
    put(out, kProductEnd.height_above_reference,
        static_cast<std::uint16_t>(get<std::uint16_t>(out, kProductEnd.ground_height) +
                                   get<std::uint16_t>(out, kProductEnd.radar_height)));
    L::copy(out, kProductEnd.time_zone_name, h, kIngestCfg.time_zone_name);
}

} // namespace

// out must have room for a whole product header. It is cleared first because the two helpers set
// selected fields and leave the others as they find them.
void group_product_header(const data_scan* group, const char* site_text, const timeval& now,
                          unsigned char* out) noexcept {
    const unsigned char* h = group->ingest_hdr;
    std::memset(out, 0, L::product_hdr.kSize);
    product_configuration(h, now, out);
    product_end(group, site_text, out);
}

} // namespace zarn::rawscan::detail
