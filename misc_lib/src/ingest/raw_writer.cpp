// The RAW product writer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>

#include "data_types.h"
#include "detail/messages.hpp"
#include "dsp_lib.h"
#include "header_builders.h"
#include "ingest_files.h"
#include "mapped_files.h"
#include "product_files.h"
#include "product_geometry.h"
#include "qor_files.h"
#include "ray_compression.h"
#include "raw_writer.h"
#include "zarn/common/file_replacement.hpp"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::get;
using L::put;
using byte = unsigned char;

namespace msg = zarn::misc::msg;

constexpr std::size_t kRecord = L::kRawRecordBytes;
constexpr auto& kBlock = L::raw_prod_bhdr;
constexpr auto& kConfig = L::ingest_header.ingest_configuration;
constexpr auto& kTask = L::ingest_header.task_configuration;
constexpr auto& kData = L::ingest_data_header;
constexpr int kBlockHeader = static_cast<int>(kBlock.kSize); // where a record's data begin
// The block header's words by their offsets: the writer's loop keeps the
// same code as with plain numbers (the checked field form made GCC 12 lay
// out its registers differently, a measured percent slower).
constexpr std::size_t kRecordNumber = kBlock.record_number.offset, kSweepNumber = kBlock.sweep_number.offset,
                      kFirstRayOffset = kBlock.first_ray_offset.offset,
                      kFirstRayIndex = kBlock.first_ray_index.offset;
static_assert(kBlock.record_number.bytes() == sizeof(std::int16_t) &&
              kBlock.sweep_number.bytes() == sizeof(std::int16_t) &&
              kBlock.first_ray_offset.bytes() == sizeof(std::int16_t) &&
              kBlock.first_ray_index.bytes() == sizeof(std::int16_t));
constexpr int kDataArea = static_cast<int>(kRecord) - kBlockHeader;
constexpr std::int64_t kMaxRay = 16348;

dsp_data_mask* task_mask(ingest_header* ingest) noexcept {
    return reinterpret_cast<dsp_data_mask*>(L::bytes_of(ingest, kTask.task_dsp_info.data_mask));
}

// The output: records gathered in batches and written at their place in a
// temporary file. A batch of an even number of records is whole pages, so
// the kernel takes each page once rather than in pieces, and 384 KiB stay
// in the cache while the kernel copies them (larger batches measured no
// faster). Every few MiB what was written is started on its way to disk,
// so that the disk works while the next rays are coded and the flush before
// the rename waits for little (a start for every batch cost more in
// submissions than it saved).
struct Writer {
    static constexpr int kBatch = 64;
    static constexpr off_t kStartEvery = off_t{3} << 20;
    int fd = -1;
    alignas(4096) byte records[kBatch * kRecord];
    int held = 0;           // complete records waiting in records[0, held)
    std::int16_t first = 0; // number of records[0]
    int fill = 0;
    std::int16_t rays = 0;
    message_code result = 1;
    off_t unstarted = 0; // where the written bytes not yet started begin

    // Data records start at number 2, after the two header records.
    void reset(int file) noexcept {
        fd = file;
        std::memset(records, 0, kBlock.kSize);
        held = 0;
        first = 2;
        fill = 0;
        rays = 0;
        result = 1;
        unstarted = static_cast<off_t>(first) * static_cast<off_t>(kRecord);
    }

    byte* record() noexcept { return records + static_cast<std::size_t>(held) * kRecord; }
    std::int16_t number() const noexcept { return static_cast<std::int16_t>(first + held); }

    void write_out() noexcept {
        if (held == 0) return;
        const std::size_t n = static_cast<std::size_t>(held) * kRecord;
        const off_t at = static_cast<off_t>(first) * static_cast<off_t>(kRecord);
        if (pwrite(fd, records, n, at) != static_cast<ssize_t>(n)) {
            qor_signal(msg::kRawWriteError);
            if (result == 1) result = msg::kRawWriteError;
        }
        // Only a hint: the flush before the rename reports what fails.
        const off_t end = at + static_cast<off_t>(n);
        if (end - unstarted >= kStartEvery) {
            sync_file_range(fd, unstarted, end - unstarted, SYNC_FILE_RANGE_WRITE);
            unstarted = end;
        }
        first = number();
        held = 0;
    }

    // The next record keeps the header but for its number and first chunk.
    void flush() noexcept {
        byte head[kBlock.kSize];
        std::memcpy(head, record(), sizeof head);
        put<std::int16_t>(record(), kRecordNumber, number());
        if (++held == kBatch) write_out();
        std::memcpy(record(), head, sizeof head);
        put<std::int16_t>(record(), kFirstRayOffset, 0);
        fill = 0;
    }

    void start_chunk() noexcept {
        if (get<std::int16_t>(record(), kFirstRayOffset) == 0) {
            put<std::int16_t>(record(), kFirstRayOffset, static_cast<std::int16_t>(fill + kBlockHeader));
            put<std::int16_t>(record(), kFirstRayIndex, rays);
        }
    }

    // Where a ray of at most n bytes can be coded in place (everything
    // appended is whole words, so the place is aligned); null when it might
    // not fit the record: it is then coded aside and appended in pieces.
    std::uint16_t* room_for(std::size_t n) noexcept {
        if (fill + n > static_cast<std::size_t>(kDataArea)) return nullptr;
        return reinterpret_cast<std::uint16_t*>(record() + kBlockHeader + fill);
    }

    void commit(std::size_t n) noexcept {
        start_chunk();
        fill += static_cast<int>(n);
        if (fill == kDataArea) flush();
    }

    void append(const void* data, std::size_t n) noexcept {
        if (n == 0) return;
        start_chunk();
        const auto* p = static_cast<const byte*>(data);
        while (n > 0) {
            const std::size_t room = static_cast<std::size_t>(kDataArea - fill);
            const std::size_t k = n < room ? n : room;
            std::memcpy(record() + kBlockHeader + fill, p, k);
            fill += static_cast<int>(k);
            p += k;
            n -= k;
            if (fill == kDataArea) flush();
        }
    }
};

// One data type of the sweep.
struct TypeData {
    const byte* data = nullptr;
    std::int32_t size = 0;
    int handle = -1;
    bool owned = false;  // converted copy: qor_free
    bool mapped = false; // mapped here: imapclose
};

void release(TypeData& d) noexcept {
    if (d.data == nullptr) return;
    if (d.owned) {
        qor_free(const_cast<byte*>(d.data));
    } else if (d.mapped) {
        // A failing release is told, not made the result: the file is whole.
        const message_code code = imapclose(const_cast<byte*>(d.data), d.size, d.handle);
        if (code != 1) qor_signal(code);
    }
    d = TypeData{};
}

// One type's data of the sweep as the ray loop reads it, its counts
// checked once: rays stand at their entries' places in the file.
struct RaySource {
    const byte* data = nullptr; // null: no rays
    bool whole = true;          // false: the counts do not fit the file, every ray fails
    int type = 0;
    std::int64_t bytes = 0;
    std::int64_t slots = 0;
    std::int64_t bits = 0;
};

RaySource ray_source(const TypeData& d, int type) noexcept {
    RaySource s;
    s.type = type;
    if (d.size < static_cast<std::int32_t>(kData.kSize) || d.data == nullptr) return s;
    s.data = d.data;
    s.bytes = get<std::uint32_t>(d.data, kData.structure_header.byte_count);
    s.slots = get<std::uint16_t>(d.data, kData.ray_slots);
    s.bits = get<std::uint16_t>(d.data, kData.bits_per_bin);
    s.whole = s.bytes <= d.size && s.bytes >= static_cast<std::int64_t>(kData.kSize) + 4 * s.slots;
    return s;
}

// The words of a slot's ray (count 0: no ray); false when the ray fails
// its checks. A ray of whole, aligned words is coded where it lies; any
// other is copied into words with its last byte padded by a zero.
bool ray_words(const RaySource& s, int slot, std::uint16_t* words, const std::uint16_t*& in,
               int& count) noexcept {
    count = 0;
    if (s.data == nullptr) return true;
    if (!s.whole) return false;
    constexpr std::int64_t kHead = kData.kSize, kRay = L::ray_header.kSize;
    if (slot >= s.slots) return true;
    const std::int32_t e = get<std::int32_t>(s.data, kData.kSize + 4 * static_cast<std::size_t>(slot));
    if (e == 0) return true;
    const std::int64_t at = kHead + 4 * s.slots + static_cast<std::int64_t>(e) - 1;
    if (e < 1 || at + kRay > s.bytes) return false;
    const std::int64_t bins =
        get<std::uint16_t>(s.data, static_cast<std::size_t>(at) + L::ray_header.bin_count.offset);
    const std::int64_t len = s.type == 0 ? kRay + s.bits / 8 : kRay + bins * s.bits / 8;
    if ((s.type != 0 && len > kMaxRay) || at + len > s.bytes) return false;
    const std::int64_t n = (len + 1) / 2;
    if (n > RAY_MAX_WORDS) return false;
    const byte* p = s.data + at;
    if (len % 2 == 0 && reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint16_t) == 0) {
        in = reinterpret_cast<const std::uint16_t*>(p);
    } else {
        words[n - 1] = 0;
        std::memcpy(words, p, static_cast<std::size_t>(len));
        in = words;
    }
    count = static_cast<int>(n);
    return true;
}

struct Masks {
    dsp_data_mask read{};
    dsp_data_mask convert{};
};

Masks adjust_masks(ingest_header* ingest, std::int32_t mode) noexcept {
    Masks m;
    dsp_data_mask* task = task_mask(ingest);
    m.read = *task;
    if (mode != 1 && mode != 2) return m;
    for (int i = 0; i < 33; ++i) {
        const int eight = iDataFromTaskIndex(i);
        const int sixteen = eight < 0 ? -1 : idata_alt_type(eight);
        if (eight < 0 || sixteen <= 0) continue;
        const int from = mode == 1 ? eight : sixteen;
        const int to = mode == 1 ? sixteen : eight;
        if (!lDspMaskTest(task, from)) continue;
        if (lDspMaskTest(task, to)) {
            DspMaskClear(&m.read, from);
        } else {
            DspMaskSet(task, to);
            DspMaskSet(&m.convert, from);
        }
        DspMaskClear(task, from);
    }
    return m;
}

// Loads the sweep's data of one type: by name or from the caller's record.
using Loader = bool (*)(const void* context, int sweep, int type, TypeData& out);

// The sweep's data of every type it reads into data (of type t at t), those
// the masks convert converted.
void load_sweep(const Masks& masks, int s, const void* context, Loader load, data_convert& convert,
                TypeData* data) noexcept {
    for (int t = 0; t < RAW_DATA_TYPES; ++t) {
        if (!lDspMaskTest(&masks.read, t)) continue;
        TypeData d;
        if (!load(context, s, t, d)) continue;
        if (!lDspMaskTest(&masks.convert, t)) {
            release(data[t]);
            data[t] = d;
            continue;
        }
        int new_type = -1;
        ingest_data_file* copy = nullptr;
        std::int32_t new_size = d.size;
        const message_code code = iconvert_ingest_param(reinterpret_cast<const ingest_data_file*>(d.data),
                                                        &new_type, &copy, &new_size, &convert);
        release(d);
        if (code != 1) {
            qor_signal(code);
            continue;
        }
        release(data[new_type]);
        data[new_type].data = reinterpret_cast<const byte*>(copy);
        data[new_type].size = new_size;
        data[new_type].owned = true;
    }
}

// The data headers of the task's types with data, counted with their
// bytes in the ingest header.
void write_data_headers(Writer& w, ingest_header* ingest, const TypeData* data,
                        std::span<int> types) noexcept {
    for (const int t : types) {
        if (data[t].data == nullptr) continue;
        if (data[t].size < static_cast<std::int32_t>(kData.kSize)) {
            if (w.result == 1) w.result = msg::kBadIngestFile;
            continue;
        }
        if (get<std::uint16_t>(data[t].data, kData.structure_header.structure_id) != 0) {
            put<std::uint16_t>(
                ingest, kConfig.data_file_count,
                static_cast<std::uint16_t>(get<std::uint16_t>(ingest, kConfig.data_file_count) + 1));
            // Counted modulo 2^32: a bad file's count must not overflow.
            put<std::uint32_t>(ingest, kConfig.data_files_size,
                               get<std::uint32_t>(ingest, kConfig.data_files_size) +
                                   get<std::uint32_t>(data[t].data, kData.structure_header.byte_count));
        }
        w.append(data[t].data, kData.kSize);
    }
}

// The rays of every slot of the sweep, one a type, coded in place where the
// record has room for the longest code, else aside.
void write_rays(Writer& w, std::span<RaySource> sources, int slots) noexcept {
    static std::uint16_t words[RAY_MAX_WORDS + 1];
    static std::uint16_t coded[RAY_MAX_WORDS + 3];
    for (int r = 0; r < slots; ++r) {
        for (const RaySource& source : sources) {
            const std::uint16_t* in = nullptr;
            int count = 0;
            bool good = ray_words(source, r, words, in, count);
            if (count == 0) {
                static const std::uint16_t no_ray = 1;
                w.append(&no_ray, sizeof no_ray);
            } else if (std::uint16_t* out = w.room_for(2 * (static_cast<std::size_t>(count) + 2))) {
                int length = 1;
                if (compress_words(in, count, out, &length) != 1) {
                    out[0] = 1;
                    length = 1;
                    good = false;
                }
                w.commit(2 * static_cast<std::size_t>(length));
            } else {
                int length = 1;
                if (compress_words(in, count, coded, &length) != 1) {
                    coded[0] = 1;
                    length = 1;
                    good = false;
                }
                w.append(coded, 2 * static_cast<std::size_t>(length));
            }
            if (!good && w.result == 1) w.result = msg::kBadIngestFile;
            ++w.rays;
        }
    }
}

message_code write_sweeps(Writer& w, ingest_header* ingest, const Masks& masks, const std::uint8_t* sweeps,
                          const void* context, Loader load) noexcept {
    // Reset first, so an empty task still counts its two header records.
    w.reset(w.fd);
    const dsp_data_mask* task = task_mask(ingest);
    if (lDspMaskEmpty(task)) return 1;
    // The task's types in order, each written for every ray.
    int types[RAW_DATA_TYPES];
    int type_count = 0;
    for (int t = 0; t < RAW_DATA_TYPES; ++t)
        if (lDspMaskTest(task, t)) types[type_count++] = t;
    put<std::int16_t>(ingest, kConfig.data_file_count, 0);
    put<std::int32_t>(ingest, kConfig.data_files_size, 0);
    data_convert convert;
    FillDataConvertTask(&convert, reinterpret_cast<const task_configuration*>(L::bytes_of(ingest, kTask)));
    const int sweep_count = get<std::int16_t>(ingest, kTask.task_scan_info.sweep_count);
    const int slots = get<std::int16_t>(ingest, kConfig.rays_per_sweep);
    for (int s = 1; s <= sweep_count; ++s) {
        if (sweeps[s - 1] == 0) continue;
        put<std::int16_t>(w.record(), kSweepNumber, static_cast<std::int16_t>(s));
        w.rays = 0;
        TypeData data[RAW_DATA_TYPES];
        load_sweep(masks, s, context, load, convert, data);
        write_data_headers(w, ingest, data, std::span(types, static_cast<std::size_t>(type_count)));
        RaySource sources[RAW_DATA_TYPES];
        for (int j = 0; j < type_count; ++j) sources[j] = ray_source(data[types[j]], types[j]);
        write_rays(w, std::span(sources, static_cast<std::size_t>(type_count)), slots);
        if (w.fill != 0) {
            static const byte zeros[kDataArea] = {};
            w.append(zeros, static_cast<std::size_t>(kDataArea - w.fill));
        }
        for (auto& d : data) release(d);
    }
    w.write_out();
    return w.result;
}

// A file replaced by the rename is freed when its last reference goes:
// its pages dropped and, where the file system discards freed blocks, the
// device waited for (tens of milliseconds for a product of 50 MB). It is
// held across the rename and let go on a thread of its own, so the caller
// does not wait for it; while one is still being let go the next is let
// go here, so that a fast caller cannot pile them up.
int hold_replaced(const char* path) noexcept {
    return open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void let_go(int fd) noexcept {
    static std::atomic<bool> busy{false};
    if (!busy.exchange(true)) {
        try {
            std::thread([fd] {
                close(fd);
                busy.store(false);
            }).detach();
            return;
        } catch (...) {
            busy.store(false);
        }
    }
    close(fd);
}

message_code write_raw(const char* path, product_hdr* product, ingest_header* ingest,
                       const std::uint8_t* sweeps, const char* site, std::int16_t height, const void* context,
                       Loader load) noexcept {
    const Masks masks = adjust_masks(
        ingest, get<std::int32_t>(
                    product, L::product_hdr.product_configuration.product_specific.raw.raw_convert_mode));
    // Written under a temporary name beside the product, which it takes
    // only once whole and flushed; what the path named (a link) is replaced.
    std::optional<zarn::common::FileReplacement> out;
    try {
        out.emplace(path, 0, zarn::common::Entry::replace);
    } catch (...) {
        return msg::kRawCreateError;
    }
    static Writer w;
    w.fd = out->descriptor();
    const message_code written = write_sweeps(w, ingest, masks, sweeps, context, load);
    if (written != 1) return written;
    HeaderFromIngestNoShare(product, ingest, site, height);
    radpos_from_ingest(product, ingest);
    put<std::int32_t>(product, L::product_hdr.structure_header.byte_count,
                      static_cast<std::int32_t>(w.number()) * static_cast<std::int32_t>(kRecord));
    // Both header records in one write, each zero-filled past its header.
    byte* head = w.records;
    std::memset(head, 0, 2 * kRecord);
    std::memcpy(head, product, sizeof *product);
    std::memcpy(head + kRecord, ingest, sizeof *ingest);
    if (pwrite(w.fd, head, 2 * kRecord, 0) != static_cast<ssize_t>(2 * kRecord)) return msg::kRawWriteError;
    // A temporary file is private: the product gets the mode of a new file.
    out->set_mode(zarn::common::default_file_mode());
    const int replaced = hold_replaced(path);
    try {
        out->commit();
    } catch (...) {
        if (replaced >= 0) close(replaced);
        return msg::kRawWriteError;
    }
    if (replaced >= 0) let_go(replaced);
    return 1;
}

struct ByName {
    const char* base;
};

bool load_by_name(const void* context, int sweep, int type, TypeData& out) {
    const auto* c = static_cast<const ByName*>(context);
    std::string name;
    try {
        name = std::string(c->base) + sIngestEnd(type, sweep);
    } catch (...) {
        return false;
    }
    void* data = nullptr;
    std::int32_t size = 0;
    int handle = -1;
    if (imapopen(name.c_str(), 0, &data, &size, &handle) != 1) return false;
    out.data = static_cast<const byte*>(data);
    out.size = size;
    out.handle = handle;
    out.mapped = true;
    return true;
}

bool load_from_record(const void* context, int sweep, int type, TypeData& out) {
    const auto* files = static_cast<const ingest_sweep_files*>(context);
    if (files == nullptr) return false;
    const ingest_sweep_files& f = files[sweep - 1];
    if (f.data[type] == nullptr) return false;
    out.data = static_cast<const byte*>(f.data[type]);
    out.size = f.size[type];
    out.handle = f.handle[type];
    return true;
}

} // namespace

extern "C" void FillDataConvertTask(data_convert* convert, const task_configuration* task) noexcept {
    constexpr auto& t = L::task_configuration;
    enum_convert classes[6];
    static_assert(sizeof classes == t.task_dsp_info.classes.bytes());
    std::memcpy(classes, L::bytes_of(task, t.task_dsp_info.classes), sizeof classes);
    FillDataConvertClasses(convert, get<std::int32_t>(task, t.task_dsp_info.prf),
                           get<std::uint16_t>(task, t.task_dsp_info.dual_prf),
                           get<std::int32_t>(task, t.task_misc_info.wavelength),
                           get<std::uint16_t>(task, t.task_misc_info.mode_word), 0, 0, classes);
}

extern "C" message_code RawFromIngest(const char* path, const char* base, product_hdr* product,
                                      ingest_header* ingest, const std::uint8_t* sweeps, const char* site,
                                      std::int16_t height) noexcept {
    const ByName context{base};
    return write_raw(path, product, ingest, sweeps, site, height, &context, load_by_name);
}

extern "C" message_code RawFromIngestPtrs(const char* path, const ingest_sweep_files* files,
                                          const std::uint8_t* sweeps, const char* site, std::int16_t height,
                                          product_hdr* product, ingest_header* ingest) noexcept {
    return write_raw(path, product, ingest, sweeps, site, height, files, load_from_record);
}
