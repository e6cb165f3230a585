// librawscan_vesk's own rules where the two builds differ
// (src/detail/build_rules.hpp declares them), and the entries only it
// exports: value records made by the library, and the RAW writer without a
// schedule.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "binary_angles.h"
#include "detail/build_rules.hpp"
#include "detail/checks.hpp"
#include "detail/records.hpp"
#include "rawprod/raw_product.hpp"

namespace zarn::rawscan::detail {

namespace {

constexpr std::int32_t kRecordBytes = L::kRawRecordBytes;

} // namespace

const char* const kLibraryName = "librawscan_vesk";

// The scan model ----------------------------------------------------------------

const bool kSetCompareCountsItems = false;

// Scales of this build carry no threshold settings.
void clear_scale_thresholds(rmoment_scale&) noexcept {}

bool same_scale_thresholds(const rmoment_scale&, const rmoment_scale&) noexcept {
    return true;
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
    {12, 18, 23, "SQI", "SQI2", "Signal Quality Index"},
    {13, 5, 12, "ZDR", "ZDR2", "Differential Reflectivity"},
    {14, 57, 58, "ZDRc", "ZDRc2", "Corrected Differential Reflectivity"},
    {15, 19, 20, "RhoHV", "RhoHV2", "Correlation between HH and VV channels"},
    {16, 16, 24, "PhiDP", "PhiDP2", "Differential Phase"},
    {17, 14, 15, "Kdp", "Kdp2", "Specific Differential Phase"},
    {18, 25, 26, "LDRH", "LDRH2", "Linear Depolarization Ratio H to V"},
    {19, 27, 28, "LDRV", "LDRV2", "Linear Depolarization Ratio V to H"},
    {20, 46, 47, "RhoH", "RhoH2", "Correlation between HH and HV channels"},
    {21, 48, 49, "RhoV", "RhoV2", "Correlation between VV and VH channels"},
    {22, 50, 51, "PhiH", "PhiH2", "Phase difference between HH and HV channels"},
    {23, 52, 53, "PhiV", "PhiV2", "Phase difference between VV and VH channels"},
    {24, 55, 56, "Pelv", "Plv2", "Hydrological Classification"},
    {25, 75, 76, "PMI", "PMI2", "Polarimetric Meterological Index"},
    {26, 77, 78, "LOG", "LOG2", "Log receiver signal-to-noise ratio"},
    {27, 79, 80, "CSR", "CSR2", "Doppler channel clutter signal power (-CSR)"},
    {28, 81, 82, "XCOR", "XCOR2", "Polar cross-correlation, uncorrected rhohv"},
    {29, 83, 84, "AH", "AH2", "Attenuation of Zh"},
    {30, 85, 86, "AV", "AV2", "Attenuation of Zv"},
    {31, 87, 88, "AZDR", "AZDR2", "Attenuation of ZDR "},
};

// Row type + 1 holds raw type type.
static_assert([] {
    for (int i = 0; i < kTypeRows; ++i)
        if (kTypeTable[i].type != i - 1) return false;
    return true;
}());

const int kTypePhiDp = 16;

// Sweeps read from ingest data ---------------------------------------------------

rmoment_scale* scale_fill_thresholds(int, const unsigned char*, rmoment_scale*) noexcept {
    return nullptr;
}

const bool kPointingSweeps = false;
const bool kSweepsCarryHybridCount = true;
const bool kMissingRaysKeepSlots = true;

// The RAW product writer -------------------------------------------------------

// A PPI or RHI sector (scan modes 1 and 2) gives its first angle.
void put_sector_angles(unsigned char* h, int, int mode, double start, double, double) noexcept {
    if (mode == 1 || mode == 2)
        put(h, kIngestTask.task_scan_info.scan.ppi.angle_start, iBin2FromRadian(start));
}

const bool kTaskNameInCapitals = false;
const bool kBlocksNumberedBySchedule = true;
const bool kHybridCountInStartOrder = false;

// The records after the product header.
std::int32_t product_byte_count(int records) noexcept {
    return (records - 1) * kRecordBytes;
}

void finish_group_product(unsigned char*, const data_scan&) noexcept {}

void number_sweep_blocks(std::vector<dblock*>&, int) noexcept {}

const bool kSweepHeadersInCodeOrder = false;

void finish_sweep_product(unsigned char*, const std::vector<dblock*>&, int) noexcept {}

// Two digits: a number from 100 on is cut to its first two.
void sweep_number_text(char (&digits)[16], int number) noexcept {
    std::snprintf(digits, sizeof digits, "%.2d", number);
    digits[2] = '\0';
}

// The Archive II writer ---------------------------------------------------------

// A working record of the ray's own.
radar_ray_data* take_ray_record(radar_ray_data*) noexcept {
    return radar_ray_data_new();
}

void release_ray_record(radar_ray_data* record, const radar_ray_data*) noexcept {
    radar_ray_data_delete(record);
}

} // namespace zarn::rawscan::detail

namespace detail = zarn::rawscan::detail;

extern "C" {

radar_ray_data* radar_ray_data_new(void) noexcept {
    return static_cast<radar_ray_data*>(std::calloc(1, sizeof(radar_ray_data)));
}

void radar_ray_data_delete(radar_ray_data* data) noexcept {
    if (data == nullptr) return;
    std::free(data->data);
    std::free(data);
}

int rawscan_save_raw(const rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
                     raw_output_fn output) noexcept {
    RAWSCAN_ASSERT(scan != nullptr);
    RAWSCAN_ASSERT(bin_format == BITS_8 || bin_format == BITS_16);
    // This build saves no schedule.
    return detail::save_raw(scan, context, site_text, mode, bin_format, nullptr, output);
}

} // extern "C"
