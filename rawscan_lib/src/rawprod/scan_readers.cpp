// The readers: a task's ingest files, or RAW product files, into one scan;
// the tasks of one hybrid task join into one scan, later tasks' sweeps
// numbered after the earlier ones'. Files come from the caller's callbacks
// and every stream received is closed here. Everything in a file is outside
// input: it is checked before a block or sweep is built from it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "detail/checks.hpp"
#include "rawprod/raw_product.hpp"
#include "rawprod/record_stream.hpp"
#include "rawprod/run_length.hpp"
#include "dsp_lib.h"

namespace detail = zarn::rawscan::detail;
namespace L = zarn::layout;
using namespace detail::records;
using detail::get;
using detail::guarded;

namespace {

constexpr int kProductHeaderId = 27;
constexpr int kIngestHeaderId = 23;
constexpr int kDataHeaderId = 24;
constexpr int kRawProduct = 15;
constexpr std::size_t kRecordBytes = L::kRawRecordBytes;
// The low byte of the RAW flags: bit 0, one sweep.
constexpr std::size_t kRawFlagsByte = kProductCfg.product_specific.raw.raw_flags.offset;
constexpr int kRayWords = 8174; // 6 header words and up to 8168 bins
constexpr int kHeaderWords = static_cast<int>(L::ingest_data_header.kSize / 2);
constexpr std::size_t kInitialBuffer = 84;
constexpr std::size_t kUnknownSizeStep = 65536;

constexpr const char* kJoinMessage =
    "Files of another task, or of a falling minor id, end the hybrid task; later files are not read.\n";

void report(message_fn fn, const char* text) noexcept {
    if (fn != nullptr) fn(text);
}

// One moment type of a task and its width in bytes.
struct TaskType {
    int type;
    int bytes;
};

// The task's moment types, in table order. Type 0 ("Not Applicable")
// takes no moment and has no data file, so it is never listed.
std::vector<TaskType> task_types(const unsigned char* ihdr) {
    dsp_data_mask mask;
    std::memcpy(&mask, ihdr + kIngestTask.task_dsp_info.data_mask.offset, sizeof mask);
    std::vector<TaskType> types;
    for (int t = 1; t <= 31; ++t) {
        const detail::TypeRow& row = detail::type_row(t);
        const bool eight = lDspMaskTest(&mask, row.code8) != 0;
        if (eight || lDspMaskTest(&mask, row.code16) != 0) types.push_back({t, eight ? 1 : 2});
    }
    return types;
}

struct Blocks {
    std::vector<detail::dblock*> list;
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() { clear(); }
    void clear() noexcept {
        for (detail::dblock* b : list) detail::dblock_delete(b);
        list.clear();
    }
};

// The memory the sweeps' blocks are carved from, one piece for many
// sweeps: a small page costs a fault of its own, a huge one little more
// than clearing it, so pieces are made for the sweeps still to come (up to
// kPieceCap) in whole huge pages. A piece is released with the last block
// or ray that holds it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPieceCap = std::size_t{32} << 20;

std::size_t aligned16(std::size_t n) noexcept {
    return (n + 15) & ~std::size_t{15};
}

struct SweepMemory {
    detail::SharedMemory* memory = nullptr; // one hold, or nullptr
    std::size_t left = 0;                   // room not yet taken, in 16-byte steps
    SweepMemory() = default;
    SweepMemory(const SweepMemory&) = delete;
    SweepMemory& operator=(const SweepMemory&) = delete;
    ~SweepMemory() { drop(); }
    void drop() noexcept {
        if (memory != nullptr) detail::SharedMemory::unref(memory);
        memory = nullptr, left = 0;
    }
    // Memory with room for bytes (taken in pieces whose sizes, 16-byte
    // aligned, add up to no more), made anew for `sweeps` sweeps of that
    // size (or this one alone when that is too much) when the current one
    // has not the room; nullptr when memory runs out.
    detail::SharedMemory* room_for(std::size_t bytes, std::size_t sweeps) noexcept {
        if (memory != nullptr && left >= bytes) return memory;
        drop();
        std::size_t want = bytes;
        if (sweeps > 1 && bytes < kPieceCap) want = std::max(bytes, std::min(kPieceCap, sweeps * bytes));
        if (want >= kHugePage) want = (want + kHugePage - 1) / kHugePage * kHugePage;
        memory = detail::SharedMemory::make(want);
        if (memory == nullptr && want > bytes) memory = detail::SharedMemory::make(want = bytes);
        if (memory != nullptr) left = want;
        return memory;
    }
    // Accounts for a piece taken from memory.
    void took(std::size_t bytes) noexcept { left -= std::min(left, aligned16(bytes)); }
};

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct StreamDeleter {
    void operator()(i16stream* s) const noexcept { i16stream_delete(s); }
};

// The state of one walk over a hybrid task's files or tasks.
struct Walk {
    message_fn messages = nullptr;
    std::vector<unsigned char> headers; // kSize bytes per file or task read
    int schedule_offset = 0;
    sweepconf* sweep_slot = nullptr;
    rayconf* ray_slot = nullptr;
    rawscan* scan = nullptr;
    int files = 0;
    std::size_t joined = 0;                 // headers up to the last one that joined the scan
    std::deque<detail::Widening> widenings; // found for earlier sweeps
    SweepMemory memory;

    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        release_scan();
        memory.drop();
    }
    void release_scan() noexcept {
        if (scan != nullptr) rawscan_delete(scan);
        scan = nullptr;
    }
    std::size_t header_count() const noexcept { return headers.size() / L::ingest_header.kSize; }
    unsigned char* header(std::size_t i) noexcept { return headers.data() + i * L::ingest_header.kSize; }

    // Starts the scan on the first header, or joins a later one. False when
    // the walk ends here (the scan of earlier files stays; on the first
    // file there is none).
    bool begin_task(const unsigned char* h) noexcept {
        sweep_slot = nullptr;
        ray_slot = nullptr;
        if (scan == nullptr) {
            if (get<std::int16_t>(h, L::structure_header.structure_id) != kIngestHeaderId) {
                report(messages, "Ingest header has an invalid header ID.\n");
                return false;
            }
            scan = rawscan_new_from_ingest_header(h);
            joined = header_count();
            return scan != nullptr;
        }
        const unsigned char* previous = header(header_count() - 2);
        const int minor = get<std::int16_t>(h, kIngestTask.task_end_info.task_minor_id);
        const int previous_minor = get<std::int16_t>(previous, kIngestTask.task_end_info.task_minor_id);
        if (get<std::int16_t>(h, L::structure_header.structure_id) != kIngestHeaderId ||
            get<std::int16_t>(h, kIngestTask.task_end_info.task_major_id) !=
                get<std::int16_t>(previous, kIngestTask.task_end_info.task_major_id) ||
            minor < previous_minor) {
            report(messages, kJoinMessage);
            return false;
        }
        if (minor > previous_minor)
            schedule_offset += get<std::int16_t>(previous, kIngestTask.task_scan_info.sweep_count.offset);
        joined = header_count();
        return true;
    }

    // Adds a built sweep. False when memory runs out.
    bool add(rsweep* sweep) noexcept {
        if (schedule_offset != 0)
            rsweep_set_schedule_index(sweep, rsweep_get_schedule_index(sweep) + schedule_offset);
        if (rawscan_add_sweep(scan, sweep) == nullptr) {
            rsweep_delete(sweep);
            sweep_slot = nullptr, ray_slot = nullptr;
            return false;
        }
        // The scan may have moved the sweep onto equal configurations.
        sweep_slot = rsweep_get_config(sweep);
        ray_slot = sweepconf_get_next_rayconf(sweep_slot, nullptr);
        return true;
    }

    // Builds a sweep from the blocks and adds it. False when the file
    // fails (the problem reported).
    bool build(const unsigned char* h, Blocks& blocks) noexcept {
        const char* problem = nullptr;
        rsweep* sweep = detail::rsweep_new_from_blocks(
            h, &sweep_slot, &ray_slot, static_cast<int>(blocks.list.size()), blocks.list.data(), &problem);
        blocks.clear();
        if (problem != nullptr) {
            report(messages, problem);
            return false;
        }
        return sweep == nullptr || add(sweep);
    }

    void finish(std::size_t last_full) noexcept {
        if (scan == nullptr || last_full == 0) return;
        rawscan_set_scheduled_sweeps(
            scan, schedule_offset + get<std::int16_t>(header(last_full - 1),
                                                      kIngestTask.task_scan_info.sweep_count.offset));
    }
};

bool read_exact(std::FILE* f, void* to, std::size_t n) noexcept {
    return std::fread(to, 1, n, f) == n;
}

// The data headers of one sweep of a RAW file, a block for each moment:
// order per data header its block, or -1 for extended headers; irtotl the
// rays of each. False when the file fails.
bool read_data_headers(Walk& w, i16stream* s, std::size_t type_count, Blocks& blocks, std::vector<int>& order,
                       int& irtotl) noexcept {
    if (!guarded(false, [&] {
            order.reserve(type_count + 1);
            blocks.list.reserve(type_count);
            return true;
        }))
        return false;
    while (blocks.list.size() < type_count) {
        if (order.size() > type_count) {
            report(w.messages, "RAW file has more data headers in a sweep than its task has data types.\n");
            return false;
        }
        std::int16_t words[kHeaderWords];
        if (i16stream_read(s, words, kHeaderWords) != kHeaderWords) {
            report(w.messages,
                   "RAW file ends, or its records are out of order, before a sweep's data headers.\n");
            return false;
        }
        unsigned char dh[L::ingest_data_header.kSize];
        std::memcpy(dh, words, sizeof dh);
        const int total = get<std::int16_t>(dh, L::ingest_data_header.ray_slots);
        if (get<std::int16_t>(dh, L::structure_header.structure_id) != kDataHeaderId ||
            get<std::int32_t>(dh, L::structure_header.byte_count) <=
                static_cast<std::int32_t>(L::ingest_data_header.kSize) ||
            get<std::int16_t>(dh, L::ingest_data_header.sweep_number) <= 0 || total <= 0 ||
            (irtotl >= 0 && total != irtotl)) {
            report(w.messages, "RAW file has a bad data header.\n");
            return false;
        }
        irtotl = total;
        if (get<std::uint16_t>(dh, L::ingest_data_header.data_type) == 0) {
            order.push_back(-1);
            continue;
        }
        const int bits = get<std::int16_t>(dh, L::ingest_data_header.bits_per_bin);
        if (bits != 8 && bits != 16) {
            char text[40];
            std::snprintf(text, sizeof text, "bit count = %d\n", bits);
            report(w.messages, text);
            report(w.messages, "Ingest file has bad bit count\n");
            return false;
        }
        detail::dblock* b = detail::dblock_new_from_ihdr(dh, nullptr, 0);
        if (b == nullptr) {
            report(w.messages, "RAW file has a data header of an unknown data type.\n");
            return false;
        }
        blocks.list.push_back(b); // capacity reserved
        order.push_back(static_cast<int>(blocks.list.size()) - 1);
    }
    return true;
}

// 8-bit moments to widen are widened as their rays are read: their
// blocks hold 16-bit data from the start. widening per block: its
// widening, or nullptr. False when memory runs out.
bool plan_widenings(Walk& w, const Blocks& blocks, bool to_16bit, const unsigned char* h,
                    std::vector<const detail::Widening*>& widening) noexcept {
    return guarded(false, [&] {
        widening.assign(blocks.list.size(), nullptr);
        if (to_16bit)
            for (std::size_t k = 0; k < blocks.list.size(); ++k) {
                detail::dblock* b = blocks.list[k];
                b->to_16bit = 1;
                const int code16 = detail::widened_code16(b->data);
                if (code16 <= 0) continue;
                widening[k] = detail::widening_for(
                    w.widenings, get<std::uint16_t>(b->data, L::ingest_data_header.data_type), code16, h);
                if (widening[k] == nullptr) return false;
                put<std::int16_t>(b->data, L::ingest_data_header.bits_per_bin, 16);
                put<std::uint16_t>(b->data, L::ingest_data_header.data_type,
                                   static_cast<std::uint16_t>(code16));
            }
        return true;
    });
}

// Room for a ray unpacked straight into its block.
constexpr std::size_t kUnpackRoom = 2 * (kRayWords + detail::kUnpackSlack);

// The blocks take their rays without moving when they have the task's
// bins: room for them in one piece of the sweep's memory (room only:
// appending grows a block anyway when this fails). False when memory runs
// out.
bool make_room(Walk& w, const Blocks& blocks, const unsigned char* h, int irtotl,
               std::size_t sweeps_left) noexcept {
    const int task_bins = std::max<int>(0, get<std::int16_t>(h, kIngestTask.task_range_info.output_bins));
    std::vector<std::size_t> room;
    if (!guarded(false, [&] {
            room.reserve(blocks.list.size());
            return true;
        }))
        return false;
    std::size_t total = 0;
    for (detail::dblock* b : blocks.list) {
        const std::size_t bytes = get<std::int16_t>(b->data, L::ingest_data_header.bits_per_bin) / 8;
        const std::size_t record =
            L::ray_header.kSize + ((static_cast<std::size_t>(task_bins) + 1) & ~std::size_t{1}) * bytes;
        room.push_back(L::ingest_data_header.kSize + 4 * static_cast<std::size_t>(irtotl) +
                       static_cast<std::size_t>(irtotl - 1) * record + std::max(record, kUnpackRoom));
        total += aligned16(room.back());
    }
    detail::SharedMemory* memory = total != 0 ? w.memory.room_for(total, sweeps_left) : nullptr;
    for (std::size_t k = 0; k < blocks.list.size(); ++k)
        if (memory != nullptr && detail::dblock_move_to(blocks.list[k], memory, room[k]))
            w.memory.took(room[k]);
        else
            detail::dblock_reserve(blocks.list[k], room[k]);
    return true;
}

// The ray of data header k (its block, or -1 for an extended header, which
// is dropped): unpacked straight into its block, or when it is to be
// widened into the scratch ray and widened into its block. False when
// memory runs out.
bool read_ray(i16stream* s, const Blocks& blocks, int k, const std::vector<const detail::Widening*>& widening,
              std::int16_t* ray) noexcept {
    if (k < 0) {
        detail::unpack_into(s, ray, kRayWords);
        return true;
    }
    detail::dblock* b = blocks.list[static_cast<std::size_t>(k)];
    const detail::Widening* wk = widening[static_cast<std::size_t>(k)];
    std::int16_t* words = ray;
    if (wk == nullptr) {
        auto* room = detail::dblock_ray_room(b, kUnpackRoom);
        if (room == nullptr) return false;
        words = reinterpret_cast<std::int16_t*>(room);
    }
    const int n = detail::unpack_into(s, words, kRayWords);
    const int bins = n > 4 ? words[4] : 0;
    const int bytes = wk == nullptr ? get<std::int16_t>(b->data, L::ingest_data_header.bits_per_bin) / 8 : 1;
    const long need = 6 + (bins > 0 ? ((bins + 1L) & ~1L) * bytes / 2 : 0);
    const bool whole = n >= 6 && n >= need;
    const unsigned char* record = whole ? reinterpret_cast<const unsigned char*>(words) : nullptr;
    if (wk != nullptr && whole && bins > 0) {
        auto* room = detail::dblock_ray_room(b, L::ray_header.kSize + 2 * (bins + 1));
        if (room == nullptr) return false;
        std::memcpy(room, words, L::ray_header.kSize);
        detail::widen_bins(*wk, record + L::ray_header.kSize, room + L::ray_header.kSize, bins);
        record = room;
    }
    return detail::dblock_append_ray(b, record) != 2;
}

// One sweep of a RAW file. False when the file fails.
// sweeps_left counts this sweep and those the file still has.
bool read_raw_sweep(Walk& w, i16stream* s, unsigned char* h, std::size_t type_count, bool to_16bit,
                    std::size_t sweeps_left, std::int16_t* ray) noexcept {
    Blocks blocks;
    std::vector<int> order;
    int irtotl = -1;
    if (!read_data_headers(w, s, type_count, blocks, order, irtotl)) return false;
    std::vector<const detail::Widening*> widening;
    if (!plan_widenings(w, blocks, to_16bit, h, widening)) return false;
    if (!make_room(w, blocks, h, irtotl, sweeps_left)) return false;
    // The irtotl rays of each data header in order.
    for (int j = 0; j < irtotl; ++j)
        for (const int k : order)
            if (!read_ray(s, blocks, k, widening, ray)) return false;
    for (std::size_t k = 0; k < blocks.list.size(); ++k)
        if (widening[k] != nullptr)
            detail::dblock_prepare_widened(blocks.list[k], *widening[k], h);
        else
            detail::dblock_prepare(blocks.list[k], h);
    if (blocks.list.empty()) return true;
    return w.build(h, blocks);
}

enum class FileEnd { next, end_walk, failed };

FileEnd read_raw_file(Walk& w, std::FILE* f, bool to_16bit, unsigned char* product, bool* got_product,
                      std::int16_t* ray) noexcept {
    if (!read_exact(f, product, L::product_hdr.kSize)) return FileEnd::end_walk;
    *got_product = true;
    if (std::fseek(f, static_cast<long>(kRecordBytes), SEEK_SET) != 0) return FileEnd::end_walk;
    if (get<std::int16_t>(product, L::structure_header.structure_id) != kProductHeaderId) {
        report(w.messages, "File has an invalid header ID, not an ZARN product.\n");
        return FileEnd::end_walk;
    }
    if (get<std::int16_t>(product, kProductCfg.product_type) != kRawProduct) {
        report(w.messages, "File is not a RAW ZARN product.\n");
        return FileEnd::end_walk;
    }
    const std::size_t at = w.headers.size();
    if (!guarded(false, [&] {
            w.headers.resize(at + L::ingest_header.kSize);
            return true;
        }))
        return FileEnd::end_walk;
    unsigned char rest[kRecordBytes - L::ingest_header.kSize];
    if (!read_exact(f, w.headers.data() + at, L::ingest_header.kSize) || !read_exact(f, rest, sizeof rest)) {
        report(w.messages, "RAW file ends before its ingest header record.\n");
        w.headers.resize(at);
        return FileEnd::end_walk;
    }
    unsigned char* h = w.headers.data() + at;
    static constexpr unsigned char kZero[detail::L::dsp_data_mask.kSize] = {};
    if (std::memcmp(h + kIngestTask.task_dsp_info.start_mask.offset, kZero, sizeof kZero) == 0)
        std::memcpy(h + kIngestTask.task_dsp_info.start_mask.offset,
                    h + kIngestTask.task_dsp_info.data_mask.offset, sizeof kZero);
    ++w.files;
    if (!w.begin_task(h)) return FileEnd::end_walk;

    std::vector<TaskType> types;
    if (!guarded(false, [&] {
            types = task_types(h);
            return true;
        }))
        return FileEnd::failed;
    std::unique_ptr<i16stream, StreamDeleter> s(detail::new_record_reader(f, 2));
    if (!s) return FileEnd::failed;
    const int task_sweeps = get<std::int16_t>(h, kIngestTask.task_scan_info.sweep_count.offset);
    const int completed = get<std::int16_t>(h, kIngestCfg.sweeps_done);
    int n = task_sweeps;
    if ((product[kRawFlagsByte] & 1) != 0)
        n = 1;
    else if (completed != 0 && completed <= task_sweeps)
        n = completed;
    if (n < 0) {
        report(w.messages, "RAW file has a negative sweep count.\n");
        return FileEnd::failed;
    }
    if (types.empty()) return FileEnd::next;
    for (int q = 0; q < n; ++q) {
        if (!read_raw_sweep(w, s.get(), h, types.size(), to_16bit, static_cast<std::size_t>(n - q), ray))
            return FileEnd::failed;
        i16stream_next_record(s.get());
    }
    return FileEnd::next;
}

} // namespace

detail::RawResult detail::raw_walk(void* context, raw_input_fn input, message_fn messages, int to_16bit,
                                   unsigned char* product) noexcept {
    RawResult result;
    if (input == nullptr) {
        report(messages, "No input files found.\n");
        return result;
    }
    Walk w;
    w.messages = messages;
    bool got_product = false;
    auto ray =
        std::unique_ptr<std::int16_t[]>(new (std::nothrow) std::int16_t[kRayWords + detail::kUnpackSlack]);
    if (!ray) return result;
    while (true) {
        File f(input(context));
        if (!f) break;
        const FileEnd end = read_raw_file(w, f.get(), to_16bit != 0, product, &got_product, ray.get());
        if (end == FileEnd::failed) {
            w.release_scan();
            result.headers = std::move(w.headers);
            return result;
        }
        if (end == FileEnd::end_walk) break;
    }
    if (w.scan != nullptr && w.files > 0) {
        w.finish(w.joined);
        if (w.files > 1 && rawscan_get_sweepconf_count(w.scan) > 1) {
            char name[128] = {};
            rawscan_get_name(w.scan, name, sizeof name);
            const std::size_t len = std::strlen(name);
            if (len > 3 && name[len - 2] == '_' && name[len - 1] >= 'A' && name[len - 1] <= 'Z') {
                name[len - 2] = '\0';
                rawscan_set_name(w.scan, name);
            }
        }
    }
    if (w.scan == nullptr && !got_product) report(messages, "No input files found.\n");
    result.scan = w.scan;
    w.scan = nullptr;
    result.headers = std::move(w.headers);
    return result;
}

namespace {

// Where a file's bytes start in the sweeps' memory: the kernel copies a
// file into memory whose address lies a few bytes past a page boundary
// (a few bytes past its source's, which starts a page) several times
// slower, stores and loads seeming to overlap; 64-byte steps never lie
// there.
constexpr std::size_t kFileAlign = 64;

// A data file's bytes in order: a regular file untouched since it was
// opened (nothing read, buffered or pushed back) straight through its
// descriptor, sparing the stream's buffer, its size query and a read into
// it; any other stream through stdio. The stream is closed right after, so
// the two never mix.
class FileBytes {
public:
    explicit FileBytes(std::FILE* f) noexcept : f_(f) {}
    // The file's size when it is a regular one, else -1.
    long regular_size() noexcept {
        struct stat st {};
        const int fd = fileno(f_);
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        if (std::ftell(f_) == 0 && lseek(fd, 0, SEEK_CUR) == 0) fd_ = fd;
        return st.st_size;
    }
    // Up to n bytes into to; fewer at the end of the file or on an error.
    std::size_t pull(unsigned char* to, std::size_t n) noexcept {
        if (fd_ < 0) {
            const std::size_t got = std::fread(to, 1, n, f_);
            if (got < n) failed_ = std::ferror(f_) || !std::feof(f_);
            return got;
        }
        std::size_t have = 0;
        while (have < n) {
            const ssize_t got = ::read(fd_, to + have, n - have);
            if (got > 0) {
                have += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            failed_ = got < 0;
            break;
        }
        return have;
    }
    bool failed() const noexcept { return failed_; }

private:
    std::FILE* f_;
    int fd_ = -1;
    bool failed_ = false;
};

// Reads a whole ingest data file; its length, or -1 on a read error. A
// regular file goes into room taken from the sweeps' memory (made, on a
// sweep's first regular file, *first then cleared, with room for `files`
// files of its size in each of `sweeps` sweeps when there is not that
// room); *bytes then points there, and *memory is the memory. Other
// streams, a file that has grown since, or one the memory has not the room
// for, go into buffer (capacity kept between files), which grows only as
// far as the bytes the file really holds; *bytes is then buffer.
long read_whole(std::FILE* f, SweepMemory& sweeps_memory, bool* first, std::size_t files, std::size_t sweeps,
                unsigned char*& buffer, std::size_t& capacity, unsigned char** bytes,
                detail::SharedMemory** memory) noexcept {
    std::size_t have = 0;
    *memory = nullptr;
    FileBytes in(f);
    const long real = in.regular_size();
    if (real >= 0) {
        const std::size_t room = static_cast<std::size_t>(real) + 1;
        const std::size_t span = room + kFileAlign - 16; // with the most padding the alignment takes
        detail::SharedMemory* m = sweeps_memory.memory;
        if (std::exchange(*first, false))
            m = sweeps_memory.room_for(files * aligned16(span), sweeps);
        else if (sweeps_memory.left < span)
            m = nullptr;
        if (unsigned char* to = m != nullptr ? m->take(room, kFileAlign) : nullptr) {
            sweeps_memory.took(span);
            have = in.pull(to, room);
            if (have < room) {
                if (in.failed()) return -1;
                *bytes = to;
                *memory = m;
                return static_cast<long>(have);
            }
            // Grown since: on in the buffer.
            if (capacity < have) {
                auto* grown = static_cast<unsigned char*>(std::realloc(buffer, have));
                if (grown == nullptr) return -1;
                buffer = grown;
                capacity = have;
            }
            std::memcpy(buffer, to, have);
        }
    }
    *bytes = buffer;
    while (true) {
        const std::size_t want = capacity - have;
        const std::size_t got = in.pull(buffer + have, want);
        have += got;
        if (got < want) break;
        std::size_t step = kUnknownSizeStep;
        if (have >= L::ingest_data_header.kSize) {
            const std::int32_t ibytes = get<std::int32_t>(buffer, L::structure_header.byte_count);
            step = ibytes > 0 ? static_cast<std::size_t>(ibytes) + 32 : 32;
        }
        if (real >= 0)
            step = std::min(step, static_cast<std::size_t>(real) -
                                      std::min(have, static_cast<std::size_t>(real)) + 1);
        else
            step = std::min(step, std::max(have, kUnknownSizeStep));
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer, have + step));
        if (grown == nullptr) return -1;
        buffer = grown;
        capacity = have + step;
        *bytes = buffer;
    }
    if (in.failed()) return -1;
    return static_cast<long>(have);
}

} // namespace

extern "C" {

rawscan* rawscan_new_from_ingest(void* context, ingest_input_fn input, message_fn messages) noexcept {
    std::size_t capacity = kInitialBuffer;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (buffer == nullptr) {
        report(messages, "realloc() failed\n");
        return nullptr;
    }
    struct BufferFree {
        unsigned char*& b;
        ~BufferFree() { std::free(b); }
    } buffer_free{buffer};
    Walk w;
    w.messages = messages;
    if (input == nullptr) {
        report(messages, "No input files found.\n");
        return nullptr;
    }
    for (int t = 0;; ++t) {
        File hf(input(context, 0, 0, 0, t));
        if (!hf) break;
        ++w.files;
        const std::size_t at = w.headers.size();
        if (!guarded(false, [&] {
                w.headers.resize(at + L::ingest_header.kSize);
                return true;
            }))
            break;
        const bool whole = read_exact(hf.get(), w.headers.data() + at, L::ingest_header.kSize);
        hf.reset();
        if (!whole) {
            report(messages, "Ingest header file is too short.\n");
            w.headers.resize(at);
            break;
        }
        unsigned char* h = w.headers.data() + at;
        if (!w.begin_task(h)) {
            if (t == 0) return nullptr;
            break;
        }
        std::vector<TaskType> types;
        if (!guarded(false, [&] {
                types = task_types(h);
                return true;
            }))
            return nullptr;
        const int completed = get<std::int16_t>(h, kIngestCfg.sweeps_done);
        for (int s = 0; s < completed && !types.empty(); ++s) {
            Blocks blocks;
            bool first = true;
            for (const TaskType& tt : types) {
                File df(input(context, tt.type, tt.bytes, s, t));
                if (!df) {
                    char text[96];
                    std::snprintf(text, sizeof text, "Missing ingest file, sweep=%d, dtype=%s.\n", s + 1,
                                  raw_data_suffix(tt.type, tt.bytes));
                    report(messages, text);
                    return nullptr;
                }
                // A file is read into the sweep's memory, or into the buffer,
                // which its block (and then the rays) take.
                unsigned char* bytes = nullptr;
                detail::SharedMemory* memory = nullptr;
                const long length =
                    read_whole(df.get(), w.memory, &first, types.size(),
                               static_cast<std::size_t>(completed - s), buffer, capacity, &bytes, &memory);
                df.reset();
                if (length < 0) {
                    report(messages, "Ingest data file cannot be read.\n");
                    return nullptr;
                }
                if (const char* problem =
                        detail::ingest_data_problem(bytes, static_cast<std::size_t>(length))) {
                    report(messages, problem);
                    return nullptr;
                }
                if (!guarded(false, [&] {
                        blocks.list.reserve(types.size());
                        return true;
                    }))
                    return nullptr;
                const bool own = bytes == buffer;
                detail::dblock* b = detail::dblock_new_from_file(
                    bytes, own ? capacity : static_cast<std::size_t>(length) + 1, own ? nullptr : memory);
                if (b == nullptr) return nullptr;
                if (own) buffer = nullptr, capacity = 0;
                blocks.list.push_back(b); // room reserved
            }
            if (!w.build(h, blocks)) return nullptr;
        }
    }
    if (w.files == 0) report(messages, "No input files found.\n");
    w.finish(w.joined);
    rawscan* scan = w.scan;
    w.scan = nullptr;
    return scan;
}

int rawscan_save_ingest(void) noexcept {
    return -1;
}

rawscan* rawscan_new_from_raw2(void* context, raw_input_fn input, message_fn messages,
                               int to_16bit) noexcept {
    unsigned char product[L::product_hdr.kSize];
    return detail::raw_walk(context, input, messages, to_16bit, product).scan;
}

rawscan* rawscan_new_from_raw(void* context, raw_input_fn input, message_fn messages) noexcept {
    return rawscan_new_from_raw2(context, input, messages, 0);
}

} // extern "C"
