// Views of ingest and product files, ray lookup, ingest summaries and the
// 8/16-bit conversion of ingest data files.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_types.h"
#include "detail/messages.hpp"
#include "ingest_files.h"
#include "mapped_files.h"
#include "qor_files.h"
#include "user_lib_codes.h"
#include "zarn/layout_fields.hpp"

namespace {

constexpr std::uint32_t kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
// Kept signed, so the size comparisons below are signed too. A data file is this header, then one
// 4-byte entry a slot, then the rays.
constexpr std::int32_t kDataHeader = sizeof(ingest_data_header);
constexpr std::int32_t kRayHeader = sizeof(ray_header);

// Shared by the four open functions. The size is not compared with the viewed type, so a caller
// must do that before reading fields. Data, size and handle are what imapclose later needs.
template <typename View>
message_code open_view(const char* name, const View** view, std::int32_t* size, int* handle) noexcept {
    void* data = nullptr;
    const message_code code = imapopen(name, 0, &data, size, handle);
    *view = static_cast<const View*>(data);
    return code;
}

// Entry slot of the ray offset table behind the data header.
std::int32_t entry(const ingest_data_file* file, int slot) noexcept {
    return zarn::layout::get<std::int32_t>(file, static_cast<std::size_t>(kDataHeader + 4 * slot));
}

} // namespace

extern "C" message_code ingest_open(const char* name, const ingest_data_file** view, std::int32_t* size,
                                    int* handle) noexcept {
    return open_view(name, view, size, handle);
}

extern "C" message_code ingest_header_open(const char* name, const ingest_header** view, std::int32_t* size,
                                           int* handle) noexcept {
    return open_view(name, view, size, handle);
}

extern "C" message_code iprod_open(const char* name, const product_hdr** view, std::int32_t* size,
                                   int* handle) noexcept {
    return open_view(name, view, size, handle);
}

// The text ends at size; no terminating zero is added.
extern "C" message_code file_map_open(const char* name, const char** text, std::int32_t* size,
                                      int* handle) noexcept {
    return open_view(name, text, size, handle);
}

// Returns a pointer into the file's own memory, valid only as long as that is, or null for a slot
// without a ray. The index must lie within 0 to ray_slots - 1. The pointer may be odd.
extern "C" const void* GetRayFromFile(int index, const ingest_data_file* file, std::int16_t* last) noexcept {
    const int slots = file->hdr.ray_slots;
    *last = index >= slots - 1 ? 1 : 0;
    const std::int32_t e = entry(file, index);
    if (e == 0) return nullptr;
    // Entries count bytes from 1, which leaves 0 free to mean no ray: entry 1 is the first byte
    // after the table, 1440 bytes past the header for 360 slots.
    return reinterpret_cast<const unsigned char*>(file) + kDataHeader + 4 * slots + (e - 1);
}

extern "C" message_code iread_summary(const char* name, ingest_header* header, std::int32_t* size) noexcept {
    const char* dir = std::getenv("ZARN_INGEST");
    // A missing or overlong directory ends the process; the caller gets no code back for it.
    if (dir == nullptr || std::strlen(dir) > INGEST_NAME_MAX) {
        qor_signal_va(kVariableNotDefined, 1, "ZARN_INGEST");
        std::exit(1);
    }
    *size = 0;
    // A summary is a plain name inside the ingest directory.
    if (name == nullptr || std::strchr(name, '/') != nullptr || std::strstr(name, "..") != nullptr)
        return errno_to_message(EINVAL);
    std::string path;
    try {
        // No separator is added, so the variable's value must end with its own slash.
        path = std::string(dir) + name;
    } catch (...) {
        return errno_to_message(ENOMEM);
    }
    void* data = nullptr;
    int handle = -1;
    const message_code opened = imapopen(path.c_str(), 0, &data, size, &handle);
    if (opened != 1) return opened;
    // A file shorter than the header fills only the front of it and the rest keeps the caller's
    // content; size, the file's full length, tells the two cases apart.
    const std::size_t n =
        *size < static_cast<std::int32_t>(sizeof *header) ? static_cast<std::size_t>(*size) : sizeof *header;
    std::memcpy(header, data, n);
    // The header is already copied, so it is filled even when closing fails and that code is
    // returned.
    return imapclose(data, *size, handle);
}

// On entry new_size holds the mapped size of file, on success the size of the result. The caller
// then owns new_file and frees it with qor_free. On failure new_file is null and new_size is
// unchanged.
extern "C" message_code iconvert_ingest_param(const ingest_data_file* file, int* new_type,
                                              ingest_data_file** new_file, std::int32_t* new_size,
                                              const data_convert* convert) noexcept {
    const std::int32_t mapped = *new_size;
    *new_file = nullptr;
    if (mapped < kDataHeader) return zarn::misc::msg::kIngestBadPointers;
    const int old_type = file->hdr.data_type;
    *new_type = idata_alt_type(old_type);
    if (*new_type <= 0) {
        *new_type = -1;
        return zarn::misc::msg::kIngestNoConversion;
    }
    // Bytes a bin after and before the conversion, which goes between 1 and 2; any other
    // resolution is refused below.
    const std::int64_t b = idata_resolution(*new_type) / 8;
    const std::int64_t old_b = b == 2 ? 1 : 2;
    const std::int64_t slots = file->hdr.ray_slots;
    const std::int64_t present = file->hdr.rays_present;
    const std::int64_t bytes = file->hdr.structure_header.byte_count;
    const std::int64_t overhead = kDataHeader + 4 * slots + kRayHeader * present;
    // Must pass before any entry is read: the stated size has to lie within the mapping and cover
    // the whole entry table.
    if (bytes > mapped || bytes < kDataHeader + 4 * slots || (b != 1 && b != 2)) {
        return zarn::misc::msg::kIngestBadPointers;
    }
    // Only the bins change size. With an overhead of 5000 and 25000 bytes in all, 16-bit output
    // takes 5000 + 40000; 8-bit output takes 5000 + 10000, plus a byte a ray for padding.
    std::int64_t size =
        b == 2 ? overhead + 2 * (bytes - overhead) : overhead + (bytes - overhead) / 2 + present;
    if (size < kDataHeader + 4 * slots) size = kDataHeader + 4 * slots;
    void* memory = nullptr;
    const message_code got = qor_malloc(static_cast<std::uint32_t>(size), &memory);
    if (got != 1) return got;
    auto* out = static_cast<unsigned char*>(memory);
    const auto* in = reinterpret_cast<const unsigned char*>(file);
    const std::int64_t in_area = kDataHeader + 4 * slots;
    std::int64_t t = 0;
    bool ok = slots < 1 || (bytes > 91 && size > 91);
    for (std::int64_t s = 0; ok && s < slots; ++s) {
        std::int32_t e = entry(file, static_cast<int>(s));
        if (e == 0) {
            std::memset(out + kDataHeader + 4 * s, 0, 4);
            continue;
        }
        const std::int64_t at = in_area + e - 1;
        ray_header ray;
        // The ray's header must lie wholly inside the file before its bin count can be read.
        if (e < 1 || at + kRayHeader > bytes) {
            ok = false;
            break;
        }
        std::memcpy(&ray, in + at, kRayHeader);
        const std::int64_t bins = ray.bin_count;
        // Rays are kept an even number of bytes apart: 1003 bytes of header and bins advance by
        // 1004, 1002 by 1002.
        const std::int64_t step = (kRayHeader + bins * b + 1) / 2 * 2;
        // The bin count comes from the file, so it is checked against both the input's end and the
        // allocated output, which was sized from the header's totals.
        if (at + kRayHeader + bins * old_b > bytes || in_area + t + kRayHeader + bins * b > size) {
            ok = false;
            break;
        }
        // Output rays are packed in slot order, so entries are computed anew, counting from 1 as
        // in the input.
        const std::int32_t new_entry = static_cast<std::int32_t>(1 + t);
        std::memcpy(out + kDataHeader + 4 * s, &new_entry, 4);
        std::memcpy(out + in_area + t, &ray, kRayHeader);
        // A ray pointer may be odd: 16-bit bins are read from an aligned copy.
        const unsigned char* bins_in = in + at + kRayHeader;
        std::vector<std::uint16_t> aligned;
        if (old_b == 2 && bins > 0 &&
            reinterpret_cast<std::uintptr_t>(bins_in) % alignof(std::uint16_t) != 0) {
            aligned.resize(static_cast<std::size_t>(bins));
            std::memcpy(aligned.data(), bins_in, static_cast<std::size_t>(bins) * 2);
            bins_in = reinterpret_cast<const unsigned char*>(aligned.data());
        }
        convert_alt_data(old_type, static_cast<int>(bins), bins_in, out + in_area + t + kRayHeader, convert);
        // Clears the padding byte of an odd-sized ray, provided it lies within the allocation.
        if (step > kRayHeader + bins * b && in_area + t + step <= size)
            out[in_area + t + kRayHeader + bins * b] = 0;
        t += step;
    }
    // One bad ray discards the whole result; no partly converted file is returned.
    if (!ok) {
        qor_free(memory);
        qor_signal(zarn::misc::msg::kIngestBadPointers);
        return zarn::misc::msg::kIngestBadPointers;
    }
    const std::int64_t used = in_area + t;
    // Written last, since the byte count is what the rays really took, which may be less than was
    // allocated. Other header fields carry over unchanged.
    ingest_data_header hdr = file->hdr;
    hdr.structure_header.byte_count = static_cast<std::int32_t>(used);
    hdr.data_type = static_cast<std::uint16_t>(*new_type);
    hdr.bits_per_bin = static_cast<std::uint16_t>(8 * b);
    std::memcpy(out, &hdr, kDataHeader);
    *new_size = static_cast<std::int32_t>(used);
    *new_file = reinterpret_cast<ingest_data_file*>(out);
    return 1;
}

// The text lives in a static buffer: the next call overwrites it, and threads must not call this
// at the same time.
extern "C" const char* stask_data_list(const dsp_data_mask* mask) noexcept {
    static char buffer[168];
    buffer[0] = '\0';
    dsp_data_mask wide;
    Dsp2ByteMask(&wide);
    DspMaskAnd(&wide, mask);
    // A leading 2 tells that the mask has a type from the Dsp2ByteMask set; the first name follows
    // it without a blank.
    if (!lDspMaskEmpty(&wide)) std::strcat(buffer, "2");
    bool first = true;
    for (int index = 0; index < 33; ++index) {
        const int code = iDataFromTaskIndex(index);
        if (code < 0) continue;
        const int partner = idata_alt_type(code);
        // A type and its partner of the other resolution share one name, listed once if either is
        // in the mask.
        if (!lDspMaskTest(mask, code) && !(partner > 0 && lDspMaskTest(mask, partner))) continue;
        if (!first) std::strcat(buffer, " ");
        // The bound leaves room for the terminating zero, so a long list is cut rather than run
        // past the buffer.
        std::strncat(buffer, sDataName4(code), sizeof buffer - std::strlen(buffer) - 1);
        first = false;
    }
    return buffer;
}
