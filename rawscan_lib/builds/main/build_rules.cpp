// librawscan's own rules where the two builds differ (src/detail/build_rules.hpp
// declares them), and the entries only it exports: pointing sweep
// configurations, the RAW reader's walk for the headers alone, and the RAW
// writer with a sweep schedule.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/time.h>

#include "detail/build_rules.hpp"
#include "detail/checks.hpp"
#include "detail/records.hpp"
#include "model/objects.hpp"
#include "rawprod/raw_product.hpp"
#include "binary_angles.h"
#include "dsp_tcf.h"
#include "ymds_time.h"

namespace zarn::rawscan::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kRecordBytes = L::kRawRecordBytes;
// A task configuration alone.
constexpr auto& kTask = L::task_configuration;
// The threshold flag word and the name selector of each of the five data
// groups (total power, reflectivity, velocity, width, ZDR).
constexpr L::Field kFlagWords[] = {kTask.task_calib_info.threshold_dbt, kTask.task_calib_info.threshold_dbz,
                                   kTask.task_calib_info.threshold_vel, kTask.task_calib_info.threshold_width,
                                   kTask.task_calib_info.threshold_zdr};
// The groups stand in the same order as in kFlagWords, because scale_fill_thresholds reads both
// arrays with one index. A group added or moved in one must be added or moved in the other.
constexpr L::Field kSelectors[] = {kTask.task_calib_info.control_dbt, kTask.task_calib_info.control_dbz,
                                   kTask.task_calib_info.control_vel, kTask.task_calib_info.control_width,
                                   kTask.task_calib_info.control_zdr};

// Finite in both and equal, or non-finite in both (infinite or NaN, any sign).
bool same_threshold(double a, double b) noexcept {
    const bool fa = std::isfinite(a);
    const bool fb = std::isfinite(b);
    // NaN never equals itself, so a plain == would make two scales with the same unused threshold
    // differ. Here NaN against infinity is true, NaN against 1.5 is false, and two finite values
    // must match exactly, with no tolerance.
    return fa && fb ? a == b : !fa && !fb;
}

void put_time(unsigned char* p, L::At<ymds_time> at, const timeval& t) noexcept {
    ymds_time y{};
    timeval_to_ymds(&y, t.tv_sec, static_cast<long>(t.tv_usec));
    put(p, at, y);
}

} // namespace

const char* const kLibraryName = "librawscan";

// The scan model ----------------------------------------------------------------

const bool kSetCompareCountsItems = true;

// Only the first byte of the text is cleared. That is enough for same_scale_thresholds, since
// strncmp stops at the terminator and never looks at what is left behind it.
void clear_scale_thresholds(rmoment_scale& scale) noexcept {
    scale.filter_text[0] = '\0';
    scale.log_threshold = scale.csr_threshold = scale.sqi_threshold = kNaN;
    scale.signal_threshold = scale.pmi_threshold = kNaN;
}

// "LOG SQI PMI" and "LOG SQI CSR" agree in their first eight characters and so count as the same
// text, while "LOG SQI-" differs in the eighth. Scales that pass the text test can still differ in
// any of the five thresholds.
bool same_scale_thresholds(const rmoment_scale& a, const rmoment_scale& b) noexcept {
    // Only the first eight characters of the filter text take part.
    return std::strncmp(a.filter_text, b.filter_text, 8) == 0 &&
           same_threshold(a.log_threshold, b.log_threshold) &&
           same_threshold(a.csr_threshold, b.csr_threshold) &&
           same_threshold(a.sqi_threshold, b.sqi_threshold) &&
           same_threshold(a.signal_threshold, b.signal_threshold) &&
           same_threshold(a.pmi_threshold, b.pmi_threshold);
}

// The moment type table ------------------------------------------------------------

constexpr TypeRow kTypeTable[kTypeRows] = {
    {-1, 0, 0, "Xhdr", "Xhdr", "Extended Header"},
    {0, 34, 34, "Null", "Null", "Not Applicable"},
    {1, 1, 8, "dBT", "dBT2", "Total Power"},
    {2, 61, 62, "dBTV", "dBTV2", "Total V Power"},
    {3, 71, 72, "dBTE", "dBTE2", "Total Power, HV Enhanced"},
    {4, 2, 9, "dBZ", "dBZ2", "Clutter Corrected Reflectivity"},
    {5, 63, 64, "dBZV", "dBZV2", "Clutter Corrected V Reflectivity"},
    {6, 73, 74, "dBZE", "dBZE2", "Clutter Corrected Reflectivity, HV Enhanced"},
    {7, 7, 21, "dBZc", "dBZc2", "Fully Corrected Reflectivity"},
    {8, 65, 66, "SNR", "SNR2", "Clutter Corrected Reflectivity"},
    {9, 3, 10, "V", "V2", "Velocity"},
    {10, 17, 22, "Vc", "Vc2", "Corrected Velocity"},
    {11, 4, 11, "W", "W2", "Spectral Width"},
    {12, 5, 12, "ZDR", "ZDR2", "Differential Reflectivity"},
    {13, 57, 58, "ZDRc", "ZDRc2", "Corrected Differential Reflectivity"},
    {14, 19, 20, "RhoHV", "RhoHV2", "Correlation between HH and VV channels"},
    {15, 16, 24, "PhiDP", "PhiDP2", "Differential Phase"},
    {16, 14, 15, "Kdp", "Kdp2", "Specific Differential Phase"},
    {17, 25, 26, "LDRH", "LDRH2", "Linear Depolarization Ratio H to V"},
    {18, 27, 28, "LDRV", "LDRV2", "Linear Depolarization Ratio V to H"},
    {19, 46, 47, "RhoH", "RhoH2", "Correlation between HH and HV channels"},
    {20, 48, 49, "RhoV", "RhoV2", "Correlation between VV and VH channels"},
    {21, 50, 51, "PhiH", "PhiH2", "Phase difference between HH and HV channels"},
    {22, 52, 53, "PhiV", "PhiV2", "Phase difference between VV and VH channels"},
    {23, 55, 56, "Pelv", "Plv2", "Hydrological Classification"},
    {24, 18, 23, "SQI", "SQI2", "Signal Quality Index"},
    {25, 75, 76, "PMI", "PMI2", "Polarimetric meteo index"},
    {26, 77, 78, "LOG", "LOG2", "The log receiver signal-to-noise ratio"},
    {27, 79, 80, "CSR", "CSR2", "Doppler channel clutter-to-signal ratio"},
    {28, 81, 82, "XCOR", "XCOR2", "Cross correlation, uncorrected rhohv"},
    {29, 83, 84, "AH", "AH2", "Attenuation of Zh"},
    {30, 85, 86, "AV", "AV2", "Attenuation of Zv"},
    {31, 87, 88, "AZDR", "AZDR2", "Attenuation of Zdr"},
};

// Row type + 1 holds raw type type.
static_assert([] {
    // A row inserted or moved out of turn stops the build here. Row 0 must hold type -1, and row
    // 16 type 15.
    for (int i = 0; i < kTypeRows; ++i)
        if (kTypeTable[i].type != i - 1) return false;
    return true;
}());

// Must name the PhiDP row of kTypeTable. The check above covers the type column alone, so
// renumbering the table means changing this constant by hand.
const int kTypePhiDp = 15;

// Sweeps read from ingest data ---------------------------------------------------

rmoment_scale* scale_fill_thresholds(int type, const unsigned char* task, rmoment_scale* scale) noexcept {
    // Index into kFlagWords and kSelectors, or -1 for types 24 to 31, which have no flag word here
    // and get the text "All Pass". Types outside the ranges below, such as 0, 8 and 14 to 23,
    // return NULL before anything in scale is written.
    int group;
    if (type >= 1 && type <= 3)
        group = 0;
    else if (type >= 4 && type <= 7)
        group = 1;
    else if (type == 9 || type == 10)
        group = 2;
    else if (type == 11)
        group = 3;
    else if (type == 12 || type == 13)
        group = 4;
    else if (type >= 24 && type <= 31)
        group = -1;
    else
        return nullptr;
    const char* text = "All Pass";
    if (group >= 0)
        text = dsp_string_from_tcf(get<std::uint16_t>(task, kFlagWords[group].offset),
                                   get<std::uint16_t>(task, kSelectors[group].offset));
    // strncpy and strstr both need a string. With an empty one the filter text becomes empty and
    // no threshold is set.
    if (text == nullptr) text = "";
    std::strncpy(scale->filter_text, text, sizeof scale->filter_text - 1);
    // strncpy writes no terminator when the text fills all 79 bytes it may copy, so the last byte
    // is set by hand.
    scale->filter_text[sizeof scale->filter_text - 1] = '\0';
    // A threshold is written only when the text names it. The others keep what the caller left
    // there, so a caller that wants NaN for unused ones must set it beforehand. The stored unit is
    // a sixteenth of a dB: 32 gives 2.0.
    if (std::strstr(text, "LOG"))
        scale->log_threshold = get<std::int16_t>(task, kTask.task_calib_info.log_threshold) * 0.0625;
    if (std::strstr(text, "SIG"))
        scale->signal_threshold = get<std::int16_t>(task, kTask.task_calib_info.sig_threshold) * 0.0625;
    // Stored in sixteenths of a dB as well, but with the sign turned: 48 gives -3.0.
    if (std::strstr(text, "CSR"))
        scale->csr_threshold = get<std::int16_t>(task, kTask.task_calib_info.csr_threshold) * -0.0625;
    // SQI and PMI are plain ratios stored in 1/256 steps: 128 gives 0.5.
    if (std::strstr(text, "SQI"))
        scale->sqi_threshold = get<std::int16_t>(task, kTask.task_calib_info.sqi_threshold) / 256.0;
    if (std::strstr(text, "PMI"))
        scale->pmi_threshold = get<std::int16_t>(task, kTask.task_calib_info.pmi_threshold) / 256.0;
    return scale;
}

const bool kPointingSweeps = true;
const bool kSweepsCarryHybridCount = false;
const bool kMissingRaysKeepSlots = false;

// The RAW product writer -------------------------------------------------------

// Every sector but a manual sweep's gives its first and last angle, the
// smaller first.
void put_sector_angles(unsigned char* h, int type, int, double start, double step, double count) noexcept {
    // The angle fields of a manual sweep's header stay as the caller left them.
    if (type == kSweepTypeManual) return;
    const std::uint16_t a = iBin2FromRadian(start);
    const std::uint16_t b = iBin2FromRadian(start + count * step);
    // The sign of step decides the order, not a comparison of the binary angles. Start 10, step -1
    // and count 5 (in degrees) end at 5, so 5 is written as the start and 10 as the end. A sector
    // from 350 up through north keeps 350 as its start.
    put(h, kIngestTask.task_scan_info.scan.ppi.angle_start, step > 0 ? a : b);
    put(h, kIngestTask.task_scan_info.scan.ppi.angle_end, step > 0 ? b : a);
}

const bool kTaskNameInCapitals = true;
const bool kBlocksNumberedBySchedule = false;
const bool kHybridCountInStartOrder = true;

std::int32_t product_byte_count(int records) noexcept {
    // The product header's own record counts here, whereas librawscan_vesk leaves it out. Three
    // records of 6144 bytes give 18432.
    return records * kRecordBytes;
}

void finish_group_product(unsigned char* product, const data_scan& group) noexcept {
    put_time(product, kProductCfg.ingest_time, group.first_sweep_time);
    put_time(product, kProductEnd.ingest_volume_time, group.last_sweep_time);
}

void number_sweep_blocks(std::vector<dblock*>& blocks, int number) noexcept {
    // Every block of the sweep carries its own ingest data header, so each one gets the number.
    // The field has 16 bits, which limits number to 32767.
    for (dblock* b : blocks)
        put<std::int16_t>(b->data, L::ingest_data_header.sweep_number, static_cast<std::int16_t>(number));
}

const bool kSweepHeadersInCodeOrder = true;

void finish_sweep_product(unsigned char* product, const std::vector<dblock*>& blocks, int number) noexcept {
    // Sets one bit and keeps the other flags of that byte.
    product[kProductCfg.product_specific.raw.raw_flags.offset] |= 1;
    put<std::int32_t>(product, kProductCfg.product_specific.raw.raw_sweep, number);
    // Without blocks there is no sweep time to copy, and both time fields keep their earlier
    // values.
    if (!blocks.empty()) {
        L::copy(product, kProductCfg.ingest_time, blocks[0]->data, L::ingest_data_header.sweep_time);
        // A product of one sweep takes both times from its first block, where finish_group_product
        // uses the first and last sweep of the group.
        L::copy(product, kProductEnd.ingest_volume_time, blocks[0]->data, L::ingest_data_header.sweep_time);
    }
}

void sweep_number_text(char (&digits)[16], int number) noexcept {
    // At least two digits, and more where needed: 7 gives "07" and 123 gives "123". Sixteen bytes
    // hold any 32-bit number with its sign and terminator.
    std::snprintf(digits, sizeof digits, "%.2d", number);
}

// The Archive II writer ---------------------------------------------------------

radar_ray_data* take_ray_record(radar_ray_data* reused) noexcept {
    // Hands back the record it was given and allocates nothing, so release_ray_record must not
    // free it.
    return reused;
}

// Empty to match take_ray_record: the record was only lent, and freeing it here would pull it from
// under its owner.
void release_ray_record(radar_ray_data*, const radar_ray_data*) noexcept {}

} // namespace zarn::rawscan::detail

namespace detail = zarn::rawscan::detail;

extern "C" {

sweepconf* sweepconf_new_pointing(const sweep_sector* sector, int type) noexcept {
    return detail::new_sweepconf(type, sector);
}

void* ingest_header_new_from_raw(void* context, raw_input_fn input, message_fn messages,
                                 int to_16bit) noexcept {
    // The walk needs somewhere to put the product header. Nothing here reads it afterwards, so it
    // is not zeroed.
    unsigned char product[detail::L::product_hdr.kSize];
    detail::RawResult r = detail::raw_walk(context, input, messages, to_16bit, product);
    // The walk also hands over a scan, which must be deleted here because only the headers are
    // passed on.
    if (r.scan != nullptr) rawscan_delete(r.scan);
    if (r.headers.empty()) return nullptr;
    // r and its buffer end with this function, so the caller gets a malloc copy that a C program
    // can free(). Two files read give 2 * 4884 = 9768 bytes. NULL can mean no headers or no
    // memory.
    void* out = std::malloc(r.headers.size());
    if (out != nullptr) std::memcpy(out, r.headers.data(), r.headers.size());
    return out;
}

void* product_header_new_from_raw(void* out, void* context, raw_input_fn input, message_fn messages,
                                  int to_16bit) noexcept {
    // Zeroed so that a walk that reads no file gives the caller zeros and not leftover stack
    // bytes.
    unsigned char product[detail::L::product_hdr.kSize] = {};
    detail::RawResult r = detail::raw_walk(context, input, messages, to_16bit, product);
    if (r.scan != nullptr) rawscan_delete(r.scan);
    if (out != nullptr) std::memcpy(out, product, sizeof product);
    // This is the caller's own buffer, not a new allocation, and it must hold at least 640 bytes.
    // If out is NULL the walk still runs, and NULL comes back.
    return out;
}

int rawscan_save_raw(const rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
                     const raw_sweep_schedule* schedule, raw_output_fn output) noexcept {
    RAWSCAN_ASSERT(scan != nullptr);
    RAWSCAN_ASSERT(bin_format == BITS_8 || bin_format == BITS_16);
    if (schedule == nullptr)
        return detail::save_raw(scan, context, site_text, mode, bin_format, nullptr, output);
    // Copies the public C struct into the library's own type. The angles are passed as a pointer,
    // so the caller's array must hold sweep_total values and stay valid until the call returns.
    const detail::SweepSchedule own{schedule->volume_time, schedule->sweep_number, schedule->sweep_total,
                                    schedule->angles};
    return detail::save_raw(scan, context, site_text, mode, bin_format, &own, output);
}

} // extern "C"
