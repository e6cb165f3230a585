// What librawscan and librawscan_vesk do differently, declared once: each
// build defines these in its own rules file (builds/<build>/build_rules.cpp,
// with the entries only that build exports); every other source is the
// same in both builds.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <vector>

#include "rawscan.h"

namespace zarn::rawscan::detail {

struct data_scan;
struct dblock;

// The library ------------------------------------------------------------------

// The name that opens the library's assertion messages.
extern const char* const kLibraryName;

// The scan model -----------------------------------------------------------------

// cfgset_compare refuses sets of different item counts.
extern const bool kSetCompareCountsItems;
// The scale fields after the codes (librawscan: the filter text and the
// thresholds; librawscan_vesk has none): set to "none in use", and whether
// they make two scales differ in rayconf_compare.
void clear_scale_thresholds(rmoment_scale& scale) noexcept;
bool same_scale_thresholds(const rmoment_scale& a, const rmoment_scale& b) noexcept;

// The moment type table ------------------------------------------------------------

// One row of the moment type table: raw type, data-type codes and names.
struct TypeRow {
    std::int32_t type;
    std::int32_t code8;
    std::int32_t code16;
    const char* name;
    const char* name16;
    const char* description;
};
constexpr int kTypeRows = 33; // raw types -1 to 31
// Row type + 1 holds raw type -1 to 31; the builds number some types apart.
extern const TypeRow kTypeTable[kTypeRows];
// The raw type of differential phase, whose values wrap around.
extern const int kTypePhiDp;

// Sweeps read from ingest data -----------------------------------------------------

// The threshold text and thresholds of a raw type's group under a task
// configuration; nullptr, scale untouched, for a type without a group (and
// for every type in librawscan_vesk, whose scales carry none).
rmoment_scale* scale_fill_thresholds(int type, const unsigned char* task, rmoment_scale* scale) noexcept;
// Scan mode 8 gives pointing sweeps (sweep type 4, which keep their fixed
// angle); otherwise it gives manual ones.
extern const bool kPointingSweeps;
// A read sweep's configuration carries the task's hybrid task count as the
// attribute "ZARN Hybrid Task Cardinality".
extern const bool kSweepsCarryHybridCount;
// A ray position that no block has keeps an empty slot in the sweep;
// otherwise the rays that exist take the indices one after another.
extern const bool kMissingRaysKeepSlots;

// The RAW product writer -----------------------------------------------------------

// The group ingest header's sector angles of a sweep configuration of the
// given type, whose sector made scan mode mode.
void put_sector_angles(unsigned char* ingest_hdr, int type, int mode, double start, double step,
                       double count) noexcept;
// The task name of a group's files is written in capitals.
extern const bool kTaskNameInCapitals;
// A group's data blocks carry the sweeps' schedule indices as their sweep
// numbers; otherwise their places in the group.
extern const bool kBlocksNumberedBySchedule;
// rawscan_get_zarn_hybrid_count counts the groups in start-time order, as
// the writer forms them; otherwise in the order the scan lists its sweeps.
extern const bool kHybridCountInStartOrder;
// The product header's byte count of a file of records records.
std::int32_t product_byte_count(int records) noexcept;
// The product header of a group's file (mode 0) once its sweeps are written.
void finish_group_product(unsigned char* product, const data_scan& group) noexcept;
// A sweep of its own file (mode 1), numbered number: its data blocks before
// they are written, whether their data headers go in data-type order, and
// the file's product header after.
void number_sweep_blocks(std::vector<dblock*>& blocks, int number) noexcept;
extern const bool kSweepHeadersInCodeOrder;
void finish_sweep_product(unsigned char* product, const std::vector<dblock*>& blocks, int number) noexcept;
// The sweep number in a per-sweep file name ("_NN"): at least two digits.
void sweep_number_text(char (&digits)[16], int number) noexcept;

// The Archive II writer ------------------------------------------------------------

// The value record a ray's moments are read into: the writer's own record,
// reused from ray to ray, or one made for the ray (librawscan_vesk);
// nullptr when memory runs out. A record made for the ray is released by
// release_ray_record.
radar_ray_data* take_ray_record(radar_ray_data* reused) noexcept;
void release_ray_record(radar_ray_data* record, const radar_ray_data* reused) noexcept;

} // namespace zarn::rawscan::detail
