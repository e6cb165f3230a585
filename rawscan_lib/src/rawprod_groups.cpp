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
#include "detail/rawprod.hpp"
#include "dsp_lib.h"
#include "ymds_time.h"

namespace zarn::rawscan::detail {

namespace {

constexpr double kPi = std::numbers::pi;
// Hundredths of a centimetre per second, so dividing by a frequency in Hz gives the wavelength in
// hundredths of a centimetre: 5.6e9 Hz gives 535.3, stored as 535.
constexpr double kLightSpeedCmHz = 2.997925e12;
constexpr const char* kIngestHeaderKey = "ZARN Sweep Ingest Header";
constexpr const char* kScanSpeedKey = "ZARN Sweep Scan Speed";
constexpr const char* kLogThresholdKey = "ZARN Ray Log Threshold";
constexpr const char* kSqiThresholdKey = "ZARN Ray SQI Threshold";
constexpr int kTypePointing = 4;

// The header a group starts from when its configuration stores none. All bytes are cleared first,
// so a field that neither this function nor ingest_header_set writes reads as zero. The nested
// task structure has a structure header of its own, filled beside the outer one.
void default_ingest_header(unsigned char* h) noexcept {
    std::memset(h, 0, ingest::kSize);
    put<std::int16_t>(h, shdr::kId, 23);
    put<std::int16_t>(h, shdr::kVersion, 4);
    put<std::int32_t>(h, shdr::kBytes, static_cast<std::int32_t>(ingest::kSize));
    put<std::int16_t>(h, shdr::kFlags, 1);
    put<std::int16_t>(h, ingest::kTask + shdr::kId, 22);
    put<std::int16_t>(h, ingest::kTask + shdr::kVersion, 5);
    put<std::int32_t>(h, ingest::kTask + shdr::kBytes, static_cast<std::int32_t>(ingest::kTaskSize));
    put<std::int16_t>(h, ingest::kTask + shdr::kFlags, 1);
    put<std::int32_t>(h, ingest::kTask1280, 2147483647);
}

// Transmit polarizations 2, 3 and 4 become task codes 1, 3 and 2; every other value falls back to
// 0.
int task_polarization(int tx_polarization) noexcept {
    return tx_polarization == 3 ? 3 : tx_polarization == 4 ? 2 : tx_polarization == 2 ? 1 : 0;
}

// The unfolding code of a Nyquist velocity that is 2, 3 or 4 times the
// one of the stored wavelength and PRF; 0 without either.
std::uint16_t multi_prf_code(double nyquist, std::uint32_t wavelength, std::uint32_t prf) noexcept {
    // A zero wavelength or PRF would make the divisor below zero, and a NaN or infinite velocity
    // has no usable ratio, so all of these give code 0.
    if (wavelength == 0 || prf == 0 || !std::isfinite(nyquist)) return 0;
    // The divisor is the plain Nyquist velocity, wavelength * PRF / 4, with 1e-4 turning
    // hundredths of a centimetre into metres. Wavelength 535 and PRF 1000 give 13.375 m/s, so a
    // velocity of 26.75 has ratio 2 and code 1. Rounding absorbs the error of the stored integers;
    // ratio 1, like any ratio outside 2 to 4, gives 0.
    const double ratio = std::round(nyquist / (static_cast<double>(wavelength) * prf / 40000.0));
    return ratio == 2 ? 1 : ratio == 3 ? 2 : ratio == 4 ? 3 : 0;
}

// The raw moment types of a configuration that a RAW product can carry, in
// moment order: table types, each type once.
int raw_moment_types(const rayconf* rc, int* types) noexcept {
    int n = 0;
    const auto count = rayconf_get_moments_count(rc);
    for (std::uint64_t i = 0; i < count && n < 33; ++i) {
        const int t = rmoment_get_raw_type(rayconf_get_moment(rc, static_cast<int>(i)));
        // Only 1 to 31 index the type table. Together with the duplicate check this keeps n at 31
        // or less, so the bound of 33 in the loop is never what ends it.
        if (t < 1 || t > 31) continue;
        bool seen = false;
        for (int k = 0; k < n; ++k) seen = seen || types[k] == t;
        if (!seen) types[n++] = t;
    }
    return n;
}

// Writes the scan mode and the ray geometry from the sweep's sector, whose start and step are in
// radians. The step may be negative for a sweep that runs backwards.
void sector_fields(unsigned char* h, const sweepconf* sc) noexcept {
    sweep_sector sector{};
    sweepconf_get_sector(sc, &sector);
    const int type = sweepconf_get_type(sc);
    const double start = sector.start;
    const double step = sector.step;
    const double count = static_cast<double>(sector.count);
    // Thousandths of a degree: a step of pi / 180 is stored as 1000.
    put(h, ingest::kAngularRes, wrap_to<std::uint16_t>(180000.0 * step / kPi));

    // Mode 3 stands for sweep type 3 and for any type without a case below.
    int mode = 3;
    switch (type) {
    case 1:
        // A sweep counts as a full turn only if it starts at exactly 0 and its rays, with one more
        // step allowed, reach 2 pi. At 1 degree a step, 360 rays from 0 give mode 4, while the
        // same rays from 10 degrees give mode 1. A negative step never reaches the limit, so it
        // gives mode 1 too.
        mode = start == 0 && (count + 1) * step >= 2 * kPi ? 4 : 1;
        break;
    case 2:
        // The same test against a quarter turn: 90 rays of 1 degree from 0 give mode 7, a shorter
        // or shifted sweep mode 2.
        mode = start == 0 && (count + 1) * step >= kPi / 2 ? 7 : 2;
        break;
#ifndef RAWSCAN_VESK
    case kTypePointing:
        mode = 8;
        break;
#endif
    default:
        break;
    }
    put(h, ingest::kScanMode, static_cast<std::uint16_t>(mode));
#ifdef RAWSCAN_VESK
    // This build writes the start alone, and only for partial sweeps; in the other modes the limit
    // keeps what the header held before.
    if (mode == 1 || mode == 2) put(h, ingest::kSectorLeft, iBin2FromRadian(start));
#else
    // Type 3 leaves both limits as the header had them. Otherwise the limits are the start and the
    // point count steps on, swapped for a backward sweep so that the left one is where the angles
    // begin: start 10, step 1 and 20 rays give 10 and 30 degrees, step -1 from 30 gives the same
    // pair.
    if (type != 3) {
        const std::uint16_t a = iBin2FromRadian(start);
        const std::uint16_t b = iBin2FromRadian(start + count * step);
        put(h, ingest::kSectorLeft, step > 0 ? a : b);
        put(h, ingest::kSectorRight, step > 0 ? b : a);
    }
#endif
    // Rays in a full turn, and below it the start counted in steps: with 1 degree steps from 10
    // degrees these are 360 and 10.
    put(h, ingest::kRaysFullTurn, wrap_to<std::uint16_t>(2 * kPi / step));
    put(h, ingest::kFirstRay, wrap_to<std::uint16_t>(start / step));
    put(h, ingest::kSectorRays, static_cast<std::uint16_t>(sector.count));
}

} // namespace

// The group owns its data blocks and one reference to the sweep configuration, the one
// data_scan_new takes; the pointer is null in a group that never got that far.
data_scan::~data_scan() {
    if (sweep_conf != nullptr) sweepconf_unref(sweep_conf);
    for (auto& sweep : blocks)
        for (dblock* b : sweep) dblock_delete(b);
}

// Deletes the groups and empties the vector, so that no dangling pointers stay behind in it.
void data_scan_group_free(std::vector<data_scan*>& groups) noexcept {
    for (data_scan* g : groups) delete g;
    groups.clear();
}

// Overwrites the fields that follow from the configuration and leaves the rest of
// group->ingest_hdr as it was, so the header must already hold a stored or default one. It also
// sets the group's raw_types and moment_count, but not its bin_format.
void ingest_header_set(data_scan* group, const sweepconf* sc, const rayconf* rc, int bin_format) noexcept {
    // The header has room for one ray configuration's settings, so the sweep must have exactly
    // one, and rc must be that one.
    RAWSCAN_ASSERT(sweepconf_get_rayconf_count(sc) == 1 && sweepconf_get_next_rayconf(sc, nullptr) == rc);
    RAWSCAN_ASSERT(bin_format == BITS_8 || bin_format == BITS_16);
#ifdef RAWSCAN_VESK
    RAWSCAN_ASSERT(sweepconf_get_type(sc) >= 1 && sweepconf_get_type(sc) <= 3);
#else
    RAWSCAN_ASSERT(sweepconf_get_type(sc) >= 1 && sweepconf_get_type(sc) <= 4);
#endif
    unsigned char* h = group->ingest_hdr;

    // The rounded PRF and wavelength are kept, because multi_prf_code below has to compare against
    // the values as stored.
    const auto prf = round_nearest<std::uint32_t>(rayconf_get_prf(rc));
    put(h, ingest::kPrf, prf);
    const auto wavelength = round_nearest<std::uint32_t>(kLightSpeedCmHz / rayconf_get_rf_freq(rc));
    put(h, ingest::kWavelength, wavelength);
    const int tx = rayconf_get_tx_polarization(rc);
    put(h, ingest::kPolarization, static_cast<std::uint16_t>(task_polarization(tx)));
    // With transmit polarization 4 the velocity is doubled before the comparison, so one at half
    // of wavelength * PRF / 4 counts as ratio 1, code 0.
    const double nyquist = rayconf_get_nyquist_vel(rc) * (tx == 4 ? 2.0 : 1.0);
    put(h, ingest::kMultiPrf, multi_prf_code(nyquist, wavelength, prf));
    put(h, ingest::kGasAtten,
        static_cast<std::uint16_t>(iCode16FromFGasAtten(static_cast<float>(rayconf_get_gas_atten(rc)))));
    // Sixteenths, 45.5 being stored as 728, and written twice: to the task's field and to the copy
    // in the gparm block.
    const auto calib = round_nearest<std::uint16_t>(rayconf_get_calib_const(rc) * 16.0);
    put(h, ingest::kCalibConst, calib);
    put(h, ingest::kGparmCalib, calib);
    put(h, ingest::kRadarConstH, round_nearest<std::uint16_t>(rayconf_get_radar_const(rc) * 100.0));
    // Units of 10 ns: a pulse of 0.8e-6 s is stored as 80.
    put(h, ingest::kPulseWidth, round_nearest<std::uint32_t>(rayconf_get_pulse_width(rc) / 1e-8));
    put(h, ingest::kSamples, static_cast<std::uint16_t>(rayconf_get_pulses_per_ray(rc)));

    dsp_data_mask mask;
    // The mask is copied out and back instead of being used in place, since h is a plain byte
    // buffer. It has to be read before the clearing for its word 1 to survive.
    std::memcpy(&mask, h + ingest::kTaskMask.offset, sizeof mask);
    DspMaskClearAll(&mask); // word 1 carries over from the stored header
    // The moments a RAW product can carry: one data block each.
    std::memset(group->raw_types, 0, sizeof group->raw_types);
    // The types fill the front of raw_types; the entries after them stay 0, which is no valid
    // type.
    const int n = raw_moment_types(rc, group->raw_types);
    group->moment_count = n;
    for (int i = 0; i < n; ++i) {
        const TypeRow& row = type_row(group->raw_types[i]);
        // A type has separate mask bits for its 8-bit and 16-bit forms, and the bin format picks
        // which one is announced.
        DspMaskSet(&mask, bin_format == BITS_16 ? row.code16 : row.code8);
    }
    // Bit 0 announces extended ray headers. It must be set after the clearing above.
    if (rayconf_get_rayext_size(rc) != 0) DspMaskSet(&mask, 0);
    std::memcpy(h + ingest::kTaskMask.offset, &mask, sizeof mask);

    // The first moment's range mask stands for all of the group's moments. Without any moment the
    // range fields keep their earlier values.
    if (const rmoment* first = rayconf_get_moment(rc, 0); first != nullptr) {
        rmoment_range_mask range{};
        rmoment_get_range_mask(first, &range);
        // Ranges are stored in hundredths of the mask's unit. Start 125, step 250 and 480 bins
        // give first bin 12500, spacing 25000 and last bin 12500 + 25000 * 479 = 11987500.
        const auto first_bin = round_half_up<std::uint32_t>(100.0 * range.range_start);
        const auto spacing = round_half_up<std::uint32_t>(100.0 * range.range_step);
        const auto bins = static_cast<std::uint16_t>(range.bins);
        put(h, ingest::kFirstBin, first_bin);
        put(h, ingest::kInputSpacing, spacing);
        put(h, ingest::kOutputSpacing, spacing);
        put(h, ingest::kInputBins, bins);
        put(h, ingest::kOutputBins, bins);
        put(h, ingest::kLastBin, static_cast<std::uint32_t>(first_bin + spacing * (bins - 1u)));
    }

    sector_fields(h, sc);
    // The scan speed and the two thresholds are optional: a key that is not defined leaves the
    // header's own value standing.
    if (sweepconf_is_defined(sc, kScanSpeedKey))
        put(h, ingest::kScanSpeed, iBin2FromFDeg(sweepconf_get_double(sc, kScanSpeedKey)));
    if (rayconf_is_defined(rc, kLogThresholdKey))
        put(h, ingest::kLogThreshold,
            round_half_up<std::uint16_t>(16.0 * rayconf_get_double(rc, kLogThresholdKey)));
    // Stored in 256ths: 0.4 becomes 102.4, rounded to 102.
    if (rayconf_is_defined(rc, kSqiThresholdKey))
        put(h, ingest::kSqiThreshold,
            round_half_up<std::uint16_t>(256.0 * rayconf_get_double(rc, kSqiThresholdKey)));
}

// Makes a group for the configuration of its first sweep. It returns null only when the allocation
// fails; otherwise the caller owns the group and frees it with delete or data_scan_group_free.
data_scan* data_scan_new(const rsweep* sweep, int bin_format) noexcept {
    RAWSCAN_ASSERT(sweep != nullptr);
    sweepconf* sc = rsweep_get_config(sweep);
    auto* group = new (std::nothrow) data_scan;
    if (group == nullptr) return nullptr;
    std::size_t len = ingest::kSize;
    // len passes in the room in the buffer. A null result means that no header is stored, and the
    // defaults take its place.
    if (sweepconf_get_buf(sc, kIngestHeaderKey, group->ingest_hdr, &len) == nullptr)
        default_ingest_header(group->ingest_hdr);
    group->bin_format = bin_format;
    // Must come after the header is loaded, because it only overlays fields and carries over part
    // of the stored type mask.
    ingest_header_set(group, sc, sweepconf_get_next_rayconf(sc, nullptr), bin_format);
    group->sweep_conf = sweepconf_ref(sc);
    return group;
}

// Builds record 0 from the group's ingest header, which ingest_header_set must have completed. out
// must have room for product::kSize bytes; whatever is not set below stays zero.
void group_product_header(const data_scan* group, const char* site_text, const timeval& now,
                          unsigned char* out) noexcept {
    namespace pr = product;
    const unsigned char* h = group->ingest_hdr;
    std::memset(out, 0, pr::kSize);
    put<std::int16_t>(out, shdr::kId, 27);
    put<std::int16_t>(out, shdr::kVersion, 8);
    put<std::int16_t>(out, pr::kConfig + shdr::kId, 26);
    put<std::int16_t>(out, pr::kConfig + shdr::kVersion, 6);
    put<std::int32_t>(out, pr::kConfig + shdr::kBytes, 320);
    put<std::int16_t>(out, pr::kConfig + shdr::kFlags, 1);
    put<std::int16_t>(out, pr::kType, 15);

    ymds_time made{};
    timeval_to_ymds(&made, now.tv_sec, static_cast<long>(now.tv_usec));
    put(out, pr::kGenTime, made);
    // Both times come from the ingest header's volume time; only the generation time above is
    // taken from now.
    copy_field(out, pr::kSweepTime, h, ingest::kVolumeTime);
    copy_field(out, pr::kVolumeTime, h, ingest::kVolumeTime);

    char task[13];
    fstr2cstr(task, reinterpret_cast<const char*>(h + ingest::kTaskName.offset), 12);
    // The suffix is added only where it fits: 8 characters plus 4 make 12, and the terminator
    // fills the 13th byte. A longer name stays as it is. The task name field below gets the name
    // without the suffix.
    if (std::strlen(task) <= 8) std::strcat(task, "_RAW");
    cstr2fstr(reinterpret_cast<char*>(out + pr::kProductName.offset), task, 12);
    copy_field(out, pr::kTaskName, h, ingest::kTaskName);

    // The 24 bytes of the type mask are split over three product fields: bytes 0 to 3, 4 to 7 and
    // 8 to 23.
    copy_field(out, pr::kRawMask0, h, Field{ingest::kTaskMask.offset, 4});
    copy_field(out, pr::kRawLastBin, h, ingest::kLastBin);
    copy_field(out, pr::kRawMask1, h, Field{ingest::kTaskMask.offset + 4, 4});
    copy_field(out, pr::kRawMask25, h, Field{ingest::kTaskMask.offset + 8, 16});
    put<std::uint32_t>(out, pr::kRaw216, get<std::uint16_t>(h, ingest::kStruct130));

    if (site_text != nullptr) cstr2fstr(reinterpret_cast<char*>(out + pr::kSiteText.offset), site_text, 16);
    // Four characters without a terminator; the bytes after them are still zero from the memset.
    std::memcpy(out + pr::kVersion.offset, "10.1", 4);
    strncpy(reinterpret_cast<char*>(out + pr::kIngestVersion.offset),
            reinterpret_cast<const char*>(h + ingest::kSoftwareVersion.offset), 7);
    copy_field(out, pr::kIngestTime, h, ingest::kVolumeTime);
    copy_field(out, pr::kLocalWest, h, ingest::kLocalWest);
    // A name that fills its 16 bytes is copied as it is, a shorter one padded.
    for (const auto& [to, from] :
         {std::pair{pr::kHardwareName, ingest::kHardwareName}, std::pair{pr::kSiteName, ingest::kSiteName}}) {
        // The last byte decides: a NUL there means that the string ends within its 16 bytes and
        // can be handled as a C string.
        if (h[from.offset + 15] != '\0') {
            copy_field(out, to, h, from);
        } else {
            cstr2fstr(reinterpret_cast<char*>(out + to.offset),
                      reinterpret_cast<const char*>(h + from.offset), 16);
        }
    }
    copy_field(out, pr::kRecordWest, h, ingest::kRecordWest);
    copy_field(out, pr::kLatitude, h, ingest::kLatitude);
    copy_field(out, pr::kLongitude, h, ingest::kLongitude);
    copy_field(out, pr::kGroundHeight, h, ingest::kGroundHeight);
    copy_field(out, pr::kAntennaHeight, h, ingest::kAntennaHeight);
    copy_field(out, pr::kPrf, h, ingest::kPrf);
    copy_field(out, pr::kPulseWidth, h, ingest::kPulseWidth);
    copy_field(out, pr::kDspType, h, ingest::kDspType);
    copy_field(out, pr::kMultiPrf, h, ingest::kMultiPrf);
    copy_field(out, pr::kSamples, h, ingest::kSamples);
    copy_field(out, pr::kEnd466, h, ingest::kTask286);
    // A single byte of the task structure widened to 16 bits, so it is read directly and not by
    // copy_field.
    put<std::uint16_t>(out, pr::kEnd478, h[ingest::kTask298.offset]);
    copy_field(out, pr::kWavelength, h, ingest::kWavelength);
    copy_field(out, pr::kEnd484, h, ingest::kTask1280);
    copy_field(out, pr::kFirstBin, h, ingest::kFirstBin);
    copy_field(out, pr::kLastBin, h, ingest::kLastBin);
    put<std::int32_t>(out, pr::kBins, get<std::int16_t>(h, ingest::kOutputBins));
    put<std::uint16_t>(out, pr::kEnd502, 1);
    copy_field(out, pr::kPolarization, h, ingest::kPolarization);
    copy_field(out, pr::kEnd506, h, ingest::kTask500);
    copy_field(out, pr::kEnd508, h, ingest::kTask504);
    copy_field(out, pr::kEnd510, h, ingest::kRadarConstH);
    copy_field(out, pr::kEnd512, h, ingest::kTask512);

    // The noise functions need a gparm object, so the block is copied out of the byte buffer
    // first.
    gparm block;
    std::memcpy(&block, h + ingest::kGparm, sizeof block);
    const int dsp_type = get<std::uint16_t>(h, ingest::kDspType);
    // Noise powers are stored in hundredths; the second argument picks the channel, 1 for H and 0
    // for V.
    put(out, pr::kNoiseH, round_half_up<std::uint16_t>(fdsptype_noise_power(dsp_type, 1, &block) * 100.0));
    put(out, pr::kNoiseV, round_half_up<std::uint16_t>(fdsptype_noise_power(dsp_type, 0, &block) * 100.0));
    copy_field(out, pr::kEnd518, h, ingest::kTask492);
    // 6.25 is 100 / 16, which turns sixteenths into hundredths: 24 becomes 150.
    put(out, pr::kEnd520, round_half_up<std::uint16_t>(6.25 * get<std::int16_t>(h, ingest::kTask494)));
    copy_field(out, pr::kEnd522, h, ingest::kTask488);
    copy_field(out, pr::kEnd524, h, ingest::kTask514);
    copy_field(out, pr::kEnd560, h, ingest::kConfigFlags);
    put<std::uint16_t>(out, pr::kEnd568, h[ingest::kTask299.offset]);
    copy_field(out, pr::kEnd570, h, ingest::kTask304);
    copy_field(out, pr::kIsotherm, h, ingest::kIsotherm);
    // The sum is read back from out, so the two heights must have been copied before this. It is
    // kept modulo 2^16: 300 and 20 give 320.
    put(out, pr::kRadarHeight,
        static_cast<std::uint16_t>(get<std::uint16_t>(out, pr::kGroundHeight) +
                                   get<std::uint16_t>(out, pr::kAntennaHeight)));
    copy_field(out, pr::kZone, h, ingest::kLocalZone);
}

} // namespace zarn::rawscan::detail
