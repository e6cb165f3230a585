// Rays into sweep buffers laid out as ingest data blocks: each ray goes to
// the slot its azimuth falls into; a filled slot takes a later ray only
// when that one lies nearer the slot's centre. Unplaced rays are counted
// and timed so that the sweep loops can stop a sweep that yields nothing.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdlib>
#include <cstring>

#include "binary_angles.h"
#include "detail/messages.hpp"
#include "detail/records.hpp"
#include "detail/sweep.hpp"
#include "qor_files.h"
#include "qor_ipc.h"
#include "string_bytes.h"
#include "user_lib_codes.h"
#include "ymds_time.h"

namespace {

using namespace zarnscan::detail;

// Poll interval while begin_sweep waits for the second to change, about ten tries a second.
constexpr int kSameSecondSleepUs = 100000;
constexpr message_code kWholeText = USER_LIB_MSG_WHOLE_TEXT;

// One engine a process: the previous sweep's start and the start of the
// current run of unplaced rays.
ymds_time g_previous_start{};
// False until the first begin_sweep, because g_previous_start holds no real time before that.
bool g_have_previous = false;
// Set by data_loop at the first ray of a run, while iBadRays is still 0, on the time scale of
// History.GetLastBtime.
uint32_t g_unplaced_since = 0;

// The table follows the block header, four bytes a slot. An entry is the ray's byte offset in the
// ray area plus one, so the first ray stored has entry 1 and 0 means an empty slot.
int32_t& table_entry(uint8_t* sweep, const ingest_moment_info& type, int slot) noexcept {
    return *reinterpret_cast<int32_t*>(sweep + type.iBlockOffset + static_cast<int>(kBlock.kSize) + 4 * slot);
}

int rays_per_sweep(const ingest_header* header) noexcept {
    return get<int16_t>(config_of(header), kConfig.rays_per_sweep);
}

} // namespace

namespace zarnscan::detail {

// Builds one header image and copies it into the block of each type in use, changing just the bit
// width and data type between copies. It must run before data_loop, which relies on the cleared
// tables and on the sweep time and slot count kept in the block.
void begin_sweep(const ingest_header* header, uint8_t* sweep, zarn_scan_state* state, int number,
                 uint16_t elevation) noexcept {
    unsigned char image[kBlock.kSize] = {};
    ymds_time now{};
    GetTimeYmds(&now, 1);
    // Consecutive sweeps start in different seconds.
    if (number > 1 && g_have_previous) {
        // Any nonzero difference ends the wait, so a clock that was set back does not hold the
        // sweep up.
        while (iymds_subtract(&now, &g_previous_start) == 0) {
            qor_microSleep(kSameSecondSleepUs);
            GetTimeYmds(&now, 1);
        }
    }
    g_previous_start = now;
    g_have_previous = true;

    const unsigned char* config = config_of(header);
    const int n = rays_per_sweep(header);
    put<int16_t>(image, kBlock.structure_header.structure_id, 24);
    put<int16_t>(image, kBlock.structure_header.format_version, 3);
    put(image, kBlock.sweep_time, now);
    put<int16_t>(image, kBlock.sweep_number, static_cast<int16_t>(number));
    put(image, kBlock.rays_per_turn, get<int16_t>(config, kConfig.rays_per_turn));
    put(image, kBlock.sector_start_index, get<int16_t>(config, kConfig.sector_start_index));
    // data_loop_param reads this count back to find where the table ends, so it must equal the n
    // that data_loop uses for its offsets.
    put(image, kBlock.ray_slots, get<int16_t>(config, kConfig.rays_per_sweep));
    put<uint16_t>(image, kBlock.fixed_angle, elevation);
    state->iRaysWritten = 0;
    for (int i = 0; i < state->iTypeCount && i < 6; ++i) {
        ingest_moment_info& type = state->Types[i];
        if (type.iCapacity == 0) continue;
        type.iUsed = 0;
        put<int16_t>(image, kBlock.bits_per_bin, static_cast<int16_t>(type.iBits));
        put<uint16_t>(image, kBlock.data_type, type.iType);
        uint8_t* b = sweep + type.iBlockOffset;
        std::memcpy(b, image, sizeof image);
        // Clearing the table is what empties the block; old ray bytes may stay behind it. The test
        // on n keeps a negative count from becoming a huge size.
        if (n > 0) std::memset(b + static_cast<int>(kBlock.kSize), 0, 4 * static_cast<std::size_t>(n));
    }
    state->fElErrorSum = 0;
    state->iElErrorCount = 0;
}

} // namespace zarnscan::detail

// Rounds the azimuth to the nearest of n_full slots. With 360 slots, 16384 gives slot 90, and
// 65500 rounds up to 360, which the modulo turns into 0. The result counts from the sector's first
// slot and may lie beyond rays_per_sweep, so callers must check both ends.
int ZarnScan::iIngestPointerFromAngle(unsigned short azimuth, const zarn_scan_state*,
                                      const ingest_configuration* config) const noexcept {
    uint16_t az = azimuth;
    if (override_azimuth_ != nullptr) override_azimuth_(&az);
    const int n_full = get<int16_t>(config, kConfig.rays_per_turn);
    const int first = get<int16_t>(config, kConfig.sector_start_index);
    if (n_full <= 0) return -1;
    const uint32_t i =
        ((uint32_t{az} * static_cast<uint32_t>(n_full) + 32768u) >> 16) % static_cast<uint32_t>(n_full);
    // With first 350 of 360 slots, index 5 gives -345 and then 15, for a sector that runs through
    // zero.
    int s = static_cast<int>(i) - first;
    if (s < 0) s += n_full;
    return s;
}

// Uses the low 16 bits of the product whose high bits give the slot: the signed distance from the
// slot's centre in 1/65536 of a slot, from -32767 to 32768. It has no check on n_full; data_loop
// calls it only once iIngestPointerFromAngle has returned a slot.
int ZarnScan::iIngestErrorFromAngle(unsigned short azimuth, const zarn_scan_state*,
                                    const ingest_configuration* config) const noexcept {
    uint16_t az = azimuth;
    if (override_azimuth_ != nullptr) override_azimuth_(&az);
    const int n_full = get<int16_t>(config, kConfig.rays_per_turn);
    const uint32_t x = uint32_t{az} * static_cast<uint32_t>(n_full) + 32768u;
    return static_cast<int>(x & 0xFFFFu) - 32767;
}

void ZarnScan::data_loop(uint8_t* sweep, const ingest_header* header, zarn_scan_state* state, dsp_info* dsp,
                         unsigned int* status) noexcept {
    // Counted before the read, so the sweep tests see 0 only before a sweep's first ray.
    state->iRaysRead += 1;
    idle_loop(status, header, state, dsp);
    const auto* config = reinterpret_cast<const ingest_configuration*>(config_of(header));
    const auto* task = reinterpret_cast<const task_configuration*>(task_of(header));
    const int n = rays_per_sweep(header);
    // Distance from a block's start to its ray area: header plus slot table.
    const int k = static_cast<int>(kBlock.kSize) + 4 * n;
    const LastRayHeader& ray = *state->RayHeader.GetPointer();
    bool placed = false;
    if (ray.lValid != 0 && state->iTypeCount > 0) {
        const int s = iIngestPointerFromAngle(ray.iAz, state, config);
        const ingest_moment_info& first = state->Types[0];
        const auto* sweep_header = reinterpret_cast<const ingest_data_header*>(sweep + first.iBlockOffset);
        if (s >= 0 && s < n && table_entry(sweep, first, s) == 0) {
            if (state->iRaysWritten >= static_cast<uint32_t>(n)) {
                qor_signal_va(kWholeText, 1, "Number of rays overflow");
            } else {
                // A newly filled slot ends the run of unplaced rays.
                state->iBadRays = 0;
                state->iRaysWritten += 1;
                for (int i = 0; i < state->iTypeCount && i < 6; ++i) {
                    ingest_moment_info& type = state->Types[i];
                    if (type.iCapacity == 0) continue;
                    // Offsets are one-based, hence the -1 wherever a pointer is made. With block
                    // offset 1000, k 500 and nothing used, this is 1501 and the ray starts at byte
                    // 1500.
                    type.iRayOffset = type.iBlockOffset + k + type.iUsed + 1;
                    int length = 0;
                    data_loop_param(reinterpret_cast<data_ray*>(sweep + type.iRayOffset - 1), task,
                                    sweep_header, state, &type, &length);
                    // A ray that did not fit gets no table entry.
                    if (length > 0) table_entry(sweep, type, s) = type.iUsed + 1;
                    type.iUsed += length;
                }
                placed = true;
            }
        } else if (s >= 0 && s < n) {
            const int e1 = iIngestErrorFromAngle(ray.iAz, state, config);
            for (int i = 0; i < state->iTypeCount && i < 6; ++i) {
                ingest_moment_info& type = state->Types[i];
                const int32_t entry = type.iCapacity == 0 ? 0 : table_entry(sweep, type, s);
                if (entry == 0) continue;
                type.iRayOffset = type.iBlockOffset + k + entry;
                uint8_t* stored = sweep + type.iRayOffset - 1;
                // The stored header keeps only start and end, so the midpoint is formed again just
                // as idle_loop formed iAz.
                const uint16_t mid = iBin2NarrowMidPt(get<uint16_t>(stored, L::ray_header.azimuth_start),
                                                      get<uint16_t>(stored, L::ray_header.azimuth_end));
                const int e2 = iIngestErrorFromAngle(mid, state, config);
                // A tie keeps the stored ray. The new one overwrites it in place: its size depends
                // only on bins and bit width, so iUsed and the table entry stay valid.
                if (std::abs(e1) < std::abs(e2)) {
                    int length = 0;
                    data_loop_param(reinterpret_cast<data_ray*>(stored), task, sweep_header, state, &type,
                                    &length);
                }
            }
        }
    }
    // Rays for a filled slot land here too, even one that replaced the stored ray: only a newly
    // filled slot counts as progress.
    if (!placed) {
        const uint32_t newest = state->History.GetLastBtime();
        if (state->iBadRays == 0) g_unplaced_since = newest;
        // The unsigned difference stays right when the counter wraps.
        state->iBadMs = btimeGrace(newest - g_unplaced_since);
        state->iBadRays += 1;
    }
}

// Writes one type's ray at dest and sets *length to its padded size, or to 0 with nothing written
// if a bound fails.
void ZarnScan::data_loop_param(data_ray* dest, const task_configuration* task,
                               const ingest_data_header* sweep_header, zarn_scan_state* state,
                               const ingest_moment_info* type, int* length) noexcept {
    int bins = get<int16_t>(task, kTask.task_range_info.output_bins);
    if (bins < 0) bins = 0;
    const int data_bytes = type->iBits == 16 ? 2 * bins : bins;
    const int total = static_cast<int>(L::ray_header.kSize) + data_bytes + (data_bytes & 1);
    // The ray must end within the type's capacity, wherever in the ray
    // area it goes.
    const int n = get<int16_t>(sweep_header, kBlock.ray_slots);
    // Undoes data_loop's sum to get the offset within the ray area, which is all that iCapacity
    // covers. At offset 300, a ray of 200 bytes needs a capacity of 500.
    const long at = long{type->iRayOffset} - 1 - type->iBlockOffset - static_cast<int>(kBlock.kSize) - 4L * n;
    // Each bin takes two bytes in RawRay, even for types stored with one.
    const long raw_end = long{type->iRawOffset} + 2L * bins;
    if (at < 0 || at + total > type->iCapacity || type->iRawOffset < 0 ||
        raw_end > static_cast<long>(sizeof state->RawRay)) {
        qor_signal_va(kWholeText, 1, "Data_loop_param overflow");
        *length = 0;
        return;
    }
    auto* out = reinterpret_cast<uint8_t*>(dest);
    const LastRayHeader& ray = *state->RayHeader.GetPointer();
    constexpr auto& rh = L::ray_header;
    put<uint16_t>(out, rh.azimuth_start, ray.iAzStart);
    put<uint16_t>(out, rh.elevation_start, ray.iElStart);
    put<uint16_t>(out, rh.azimuth_end, ray.iAzEnd);
    put<uint16_t>(out, rh.elevation_end, ray.iElEnd);
    // The 16-bit differences survive the wrap at zero: a command of 65530 and a start of 4 give
    // 10. Both ends count, once for each type written.
    state->fElErrorSum += static_cast<int16_t>(static_cast<uint16_t>(ray.iElStart - state->iElCmd)) +
                          static_cast<int16_t>(static_cast<uint16_t>(ray.iElEnd - state->iElCmd));
    state->iElErrorCount += 2;
    const auto start = get<ymds_time>(sweep_header, kBlock.sweep_time);
    const int ms = iYmdsSubtractMs(&ray.RayTime, &start);
    const int seconds = ms / 1000;
    // 65535 marks a time out of range. Division truncates towards zero, so -500 ms still gives 0
    // while -1500 ms gives 65535.
    put<uint16_t>(out, rh.time_offset,
                  seconds < 0 || seconds >= 65536 ? uint16_t{65535} : static_cast<uint16_t>(seconds));
    put<int16_t>(out, rh.bin_count, static_cast<int16_t>(bins));

    const uint8_t* words = reinterpret_cast<const uint8_t*>(state->RawRay) + type->iRawOffset;
    uint8_t* data = out + static_cast<int>(L::ray_header.kSize);
    if (type->iBits == 16) {
        std::memcpy(data, words, static_cast<std::size_t>(data_bytes));
    } else if (qor_os_byteswap() != 0) {
        for (int i = 0; i < bins; ++i) data[i] = words[2 * i + 1];
    } else {
        movb_2_to_1(words, data, bins);
    }
    if (override_data_ != nullptr)
        override_data_(dest, const_cast<ingest_moment_info*>(type), const_cast<task_configuration*>(task));
    // Done after the override, so the pad byte ends as zero whatever the override wrote there.
    if ((data_bytes & 1) != 0) data[data_bytes] = 0;
    *length = total;
}
