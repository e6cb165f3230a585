// The RAW product writer: a scan's sweeps in start-time order, cut into
// groups of consecutive sweeps on one sweep configuration, written one
// file per group or one per sweep through the caller's output callback.
// Every write, seek and close is checked; a failure gives the result 1.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/time.h>

#include "binary_angles.h"
#include "detail/checks.hpp"
#include "rawprod/raw_product.hpp"
#include "rawprod/record_stream.hpp"
#include "ymds_time.h"

namespace detail = zarn::rawscan::detail;
namespace L = zarn::layout;
using namespace detail::records;
using detail::get;
using detail::put;

namespace {

constexpr std::size_t kRecord = L::kRawRecordBytes;
constexpr int kRecordWords = static_cast<int>(kRecord / 2);
constexpr int kMaxGroups = 25; // letters A to Y
constexpr auto& kTaskEnd = kIngestTask.task_end_info;
constexpr auto& kAngleList = kIngestTask.task_scan_info.scan.ppi.sweep_angles;

// The sweeps in start-time order, or in the scan's order.
std::vector<const rsweep*> sorted_sweeps(const rawscan* scan, bool sort) {
    std::vector<detail::SweepTime> list;
    for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s != nullptr;
         s = rawscan_get_next_sweep(scan, s)) {
        timeval t{};
        rsweep_get_starttime(s, &t);
        list.push_back({s, t.tv_sec, t.tv_usec});
    }
    if (sort) std::qsort(list.data(), list.size(), sizeof list[0], detail::sweep_time_compare);
    std::vector<const rsweep*> out;
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(e.sweep);
    return out;
}

struct Groups {
    std::vector<detail::data_scan*> list;
    Groups() = default;
    Groups(const Groups&) = delete;
    Groups& operator=(const Groups&) = delete;
    ~Groups() { detail::data_scan_group_free(list); }
};

// Forms and finalizes the groups, their sweeps' rays kept in the scan
// where they can be unless plain; false when memory runs out (*lost: a
// sweep could not join its group).
bool form_groups(const rawscan* scan, int bin_format, Groups& g, bool* lost, bool plain) {
    auto add = [&](detail::data_scan* group, const rsweep* s, int position) {
        const auto before = group->sweep_count;
        detail::data_scan_add_sweep(group, s, position, !plain);
        if (group->sweep_count == before) *lost = true;
    };
    int last = -1;
    int position = 0;
    for (const rsweep* s : sorted_sweeps(scan, true)) {
        sweepconf* sc = rsweep_get_config(s);
        if (sweepconf_get_rayconf_count(sc) > 1) continue;
        if (!g.list.empty() && g.list.back()->sweep_conf == sc) {
            add(g.list.back(), s, ++position);
            continue;
        }
        if (!g.list.empty())
            detail::data_scan_finalize(g.list.back(), scan, ++last < kMaxGroups ? last : kMaxGroups - 1);
        detail::data_scan* group = detail::data_scan_new(s, bin_format);
        if (group == nullptr) return false;
        g.list.push_back(group);
        position = 0;
        add(group, s, 0);
    }
    if (!g.list.empty())
        detail::data_scan_finalize(g.list.back(), scan,
                                   g.list.size() > 1 ? std::min(last + 1, kMaxGroups - 1) : -1);
    return true;
}

bool seek(std::FILE* f, long at) {
    return std::fseek(f, at, SEEK_SET) == 0;
}

// The data words of one sweep: its data headers in code order, then the
// rays, record after record, from its blocks or, where rays holds them,
// from the scan through record (room for a ray's record). False when the
// stream took fewer words.
bool write_sweep(i16stream* s, std::vector<detail::dblock*>& blocks, detail::SweepBlocks* rays, bool by_code,
                 int sweep_number, std::int16_t* record) {
    std::vector<detail::BlockCode> order;
    for (std::size_t k = 0; k < blocks.size(); ++k)
        order.push_back({static_cast<std::int32_t>(k),
                         get<std::uint16_t>(blocks[k]->data, L::ingest_data_header.data_type)});
    if (by_code) std::qsort(order.data(), order.size(), sizeof order[0], detail::block_code_compare);
    raw_prod_bhdr bh{0, static_cast<std::int16_t>(sweep_number), 0, 0, {0, 0}};
    i16stream_set_bhdr(s, &bh);
    int irtotl = 0;
    for (const auto& o : order) {
        const unsigned char* h = blocks[static_cast<std::size_t>(o.position)]->data;
        irtotl = get<std::int16_t>(h, L::ingest_data_header.ray_slots);
        std::int16_t head[38];
        std::memcpy(head, h, sizeof head);
        if (i16stream_write(s, head, 38) != 38) return false;
    }
    if (rays != nullptr) {
        // Each record's codes are asked for while the one before is packed.
        const std::size_t moments = order.size();
        if (moments != 0) detail::sweep_ray_prefetch(rays, 0, order[0].position);
        for (int i = 0; i < irtotl; ++i)
            for (std::size_t m = 0; m < moments; ++m) {
                const auto& o = order[m];
                if (m + 1 < moments)
                    detail::sweep_ray_prefetch(rays, i, order[m + 1].position);
                else
                    detail::sweep_ray_prefetch(rays, i + 1, order[0].position);
                const int n = detail::sweep_ray_record(rays, i, o.position, record);
                if (n < 0 || i16stream_pack(s, record, n) < 0) return false;
            }
        return i16stream_finish_record(s) >= 0;
    }
    for (int i = 0; i < irtotl; ++i)
        for (const auto& o : order) {
            const detail::dblock* b = blocks[static_cast<std::size_t>(o.position)];
            const int total = get<std::int16_t>(b->data, L::ingest_data_header.ray_slots);
            const std::int32_t p =
                i < b->ray_count && i < total
                    ? get<std::int32_t>(b->data, L::ingest_data_header.kSize + 4 * std::size_t(i))
                    : 0;
            if (p <= 0) {
                if (i16stream_pack(s, nullptr, 0) < 0) return false;
                continue;
            }
            const unsigned char* r = b->data + L::ingest_data_header.kSize + 4 * std::size_t(total) + (p - 1);
            const int bins = std::max<int>(get<std::int16_t>(r, L::ray_header.bin_count.offset), 0);
            const std::size_t bytes =
                get<std::int16_t>(b->data, L::ingest_data_header.bits_per_bin) == 16 ? 2 : 1;
            const std::size_t n = (L::ray_header.kSize + ((bins + 1) & ~1) * bytes) / 2;
            // Rays start on even offsets of the malloc'd data: packed in place.
            if (i16stream_pack(s, reinterpret_cast<const std::int16_t*>(r), static_cast<int>(n)) < 0)
                return false;
        }
    return i16stream_finish_record(s) >= 0;
}

// Writes the two header records and closes the stream: false on any failure.
bool finish_file(std::FILE* f, const unsigned char* product, const unsigned char* ingest, bool ok) {
    ok = ok && seek(f, 0) && std::fwrite(product, 1, L::product_hdr.kSize, f) == L::product_hdr.kSize;
    ok = ok && seek(f, static_cast<long>(kRecord)) &&
         std::fwrite(ingest, 1, L::ingest_header.kSize, f) == L::ingest_header.kSize;
    return std::fclose(f) == 0 && ok;
}

// The task numbers of group j of n in its ingest header: the group's
// place among the tasks of a hybrid task, or -1 for a task alone.
int number_group(detail::data_scan* g, int n, int j) noexcept {
    unsigned char* h = g->ingest_hdr;
    put<std::int32_t>(h, kTaskEnd.hybrid_tasks, n);
    if (n > 1) {
        if (get<std::int16_t>(h, kTaskEnd.task_major_id) == 0)
            put<std::int16_t>(h, kTaskEnd.task_major_id, static_cast<std::int16_t>(n));
        put<std::int16_t>(h, kTaskEnd.task_minor_id, static_cast<std::int16_t>(j + 1));
        return j;
    }
    if (get<std::int16_t>(h, kTaskEnd.task_major_id) == 0) put<std::int16_t>(h, kTaskEnd.task_major_id, 1);
    return -1;
}

// The volume of a scan of one scheduled sweep, in the ingest header h of
// its group g: the volume's time, the sweep's number and the count of its
// sweeps, their angles, and whether it is the last.
void schedule_sweep(unsigned char* h, const detail::data_scan* g,
                    const detail::SweepSchedule& schedule) noexcept {
    ymds_time y{};
    timeval_to_ymds(&y, schedule.volume_time.tv_sec, static_cast<long>(schedule.volume_time.tv_usec));
    put(h, kIngestCfg.volume_time, y);
    put<std::int16_t>(h, kIngestCfg.sweeps_done, static_cast<std::int16_t>(schedule.sweep_number));
    put<std::int16_t>(h, kIngestTask.task_scan_info.sweep_count.offset,
                      static_cast<std::int16_t>(schedule.sweep_total));
    const int kind = sweepconf_get_type(g->sweep_conf);
    if ((kind == 1 || kind == 2 || kind == 4) && schedule.angles != nullptr)
        for (int i = 0; i < std::min(schedule.sweep_total, 40); ++i)
            put<std::uint16_t>(h, kAngleList[std::size_t(i)].offset, iBin2FromFDeg(schedule.angles[i]));
    put<std::int16_t>(h, kIngestHdr.structure_header.flags,
                      schedule.sweep_number == schedule.sweep_total ? 1 : 0);
}

// The files of the groups through the caller's output callback: streams
// gathering many records a write (unless plain), rays packed from one
// record at a time.
class GroupFiles {
public:
    GroupFiles(raw_output_fn output, void* context, bool plain)
        : output_(output), context_(context), plain_(plain), record_(detail::kRayRecordWords),
          gathered_(plain ? nullptr : new (std::nothrow) std::int16_t[kGathered * kRecordWords]) {}

    // Group g in one file with its product header: false when it fails.
    bool whole_group(detail::data_scan* g, int hybrid, unsigned char* product) {
        std::FILE* f = output_(context_, hybrid, 0, -1);
        if (f == nullptr) return false;
        bool ok = seek(f, 2 * static_cast<long>(kRecord));
        i16stream* s = ok ? new_stream(f) : nullptr;
        ok = s != nullptr;
        for (std::size_t q = 0; ok && q < g->blocks.size(); ++q)
            ok = write_sweep(s, g->blocks[q], rays_of(g, q), true, static_cast<int>(q + 1), record_.data());
        const int records = s != nullptr ? i16stream_getpos(s) : 0;
        i16stream_delete(s);
        detail::finish_group_product(product, *g);
        put<std::int32_t>(product, L::structure_header.byte_count, detail::product_byte_count(records));
        return finish_file(f, product, g->ingest_hdr, ok);
    }

    // Sweep s_index of group g in a file of its own numbered q, from the
    // group's product header: false when it fails.
    bool one_sweep(detail::data_scan* g, int hybrid, const unsigned char* product, std::size_t s_index,
                   int q) {
        // The sweep's number names the file, so per-sweep files do not overwrite each other.
        std::FILE* f = output_(context_, hybrid, 1, q);
        if (f == nullptr) return false;
        auto& blocks = g->blocks[s_index];
        detail::number_sweep_blocks(blocks, q);
        bool ok = seek(f, 2 * static_cast<long>(kRecord));
        i16stream* s = ok ? new_stream(f) : nullptr;
        ok = s != nullptr;
        ok = ok &&
             write_sweep(s, blocks, rays_of(g, s_index), detail::kSweepHeadersInCodeOrder, q, record_.data());
        const int records = s != nullptr ? i16stream_getpos(s) : 0;
        i16stream_delete(s);
        unsigned char own[L::product_hdr.kSize];
        std::memcpy(own, product, sizeof own);
        detail::finish_sweep_product(own, blocks, q);
        put<std::int32_t>(own, L::structure_header.byte_count, detail::product_byte_count(records));
        return finish_file(f, own, g->ingest_hdr, ok);
    }

private:
    // The records of every file gathered in one buffer (not cleared: its
    // pages are taken as they are first written), about 1 MiB.
    static constexpr int kGathered = 170;

    static detail::SweepBlocks* rays_of(const detail::data_scan* g, std::size_t q) {
        return q < g->rays.size() ? g->rays[q] : nullptr;
    }
    i16stream* new_stream(std::FILE* f) {
        if (plain_) return i16stream_new_frecord(f, 2);
        return gathered_ != nullptr ? detail::new_record_writer(f, 2, gathered_.get(), kGathered) : nullptr;
    }

    raw_output_fn output_;
    void* context_;
    bool plain_;
    // One ray's record at a time, made from the scan where it is packed.
    std::vector<std::int16_t> record_;
    std::unique_ptr<std::int16_t[]> gathered_;
};

} // namespace

extern "C" int rawscan_get_zarn_hybrid_count(const rawscan* scan) noexcept {
    if (scan == nullptr) return 0;
    return detail::guarded(0, [&] {
        const auto sweeps = sorted_sweeps(scan, detail::kHybridCountInStartOrder);
        int count = 0;
        const sweepconf* previous = nullptr;
        for (const rsweep* s : sweeps) {
            const sweepconf* sc = rsweep_get_config(s);
            if (sweepconf_get_rayconf_count(sc) > 1) continue;
            if (count == 0 || sc != previous) ++count;
            previous = sc;
        }
        return count;
    });
}

int detail::save_raw(const ::rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
                     const SweepSchedule* schedule, raw_output_fn output, bool plain) noexcept {
    return detail::guarded(1, [&]() -> int {
        Groups groups;
        bool lost = false;
        if (!form_groups(scan, bin_format, groups, &lost, plain)) return 1;
        if (mode != 0 && mode != 1) return 0;
        if (output == nullptr) return 1;
        int status = lost ? 1 : 0;
        const int n = static_cast<int>(groups.list.size());
        if (n > kMaxGroups) status = 1; // groups after Y are not written
        const bool one_sweep = rawscan_get_sweeps_count(scan) == 1 && schedule != nullptr && mode == 1;
        timeval now{};
        gettimeofday(&now, nullptr);
        GroupFiles files(output, context, plain);
        for (int j = 0; j < std::min(n, kMaxGroups); ++j) {
            detail::data_scan* g = groups.list[static_cast<std::size_t>(j)];
            unsigned char* h = g->ingest_hdr;
            const int hybrid = number_group(g, n, j);
            if (one_sweep) schedule_sweep(h, g, *schedule);
            unsigned char product[L::product_hdr.kSize];
            detail::group_product_header(g, site_text != nullptr ? site_text : "", now, product);
            if (mode == 0) {
                if (!files.whole_group(g, hybrid, product)) status = 1;
                continue;
            }
            for (std::size_t s_index = 0; s_index < g->blocks.size(); ++s_index) {
                const int q = one_sweep ? schedule->sweep_number : static_cast<int>(s_index + 1);
                if (!files.one_sweep(g, hybrid, product, s_index, q)) status = 1;
            }
        }
        return status;
    });
}
