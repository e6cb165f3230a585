// Catchment files: numbered outlines with a label point, a label height
// and a warning value, read into a file header and a heap of records, and
// the inventory of all catchment files that display processes read.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capi_guard.hpp"
#include "data_convert.h"
#include "detail/inventory_check.hpp"
#include "detail/joined_files.hpp"
#include "detail/messages.hpp"
#include "detail/overlay_text.hpp"
#include "mapped_files.h"
#include "qor_files.h"
#include "string_bytes.h"
#include "zaredir.h"

namespace {

namespace msg = zarn::maps::msg;
using namespace zarn::maps::detail;

constexpr int kCatchLineRead = 79;
// Each enumerator below is the one-based place of its word here: LABEL is the fourth word and
// kLabel is 4. A new keyword must go into both lists at the same place, and the count 8 in the
// lookup must follow.
constexpr const char* kKeywords[] = {";", "DRAW_CENTER", "END", "LABEL", "POINT", "SIZE", "START", "WARNING"};
enum { kComment = 1, kDrawCenter, kEnd, kLabel, kPoint, kSize, kStart, kWarning };

// The catchment being collected between two START lines. After reset() it is number 0, named
// "Default", with no points, so points that come before the first START line form catchment 0.
struct Catchment {
    char name[16];
    std::int32_t number;
    std::vector<overlay_point8> points;
    overlay_point8 label;

    void reset() {
        std::memset(name, 0, sizeof name);
        std::memcpy(name, "Default", 7);
        number = 0;
        points.clear();
        label = overlay_point8{};
    }
};

// Turns the lines of one file into heap records. line() gathers points and label in current_, and
// store() appends them as one record when the next START comes; the caller must call store() once
// more after the last line, or the final catchment is lost. The header must arrive zeroed, because
// a nonzero catch_offset entry marks a number as already stored.
class CatchReader {
public:
    CatchReader(catch_file_header8& header, std::int64_t point_limit) : header_(header), limit_(point_limit) {
        current_.reset();
        FillDataConvert(&convert_, 1000, 0, 500, 0, 0);
    }

    // MESSAGE_SUCCESS to go on, kStop at END, or the failure.
    message_code line(char* text);
    void store();
    std::vector<unsigned char> heap;
    static constexpr message_code kStop = 0;

private:
    // Reads longitude first, then latitude, in degrees, and gives radians: "POINT -97.5 35.2"
    // becomes about -1.7017 and 0.6144. Neither output is touched unless both words are numbers.
    bool position(int first, double& lon, double& lat) const {
        const auto x = leading_double(tok(first));
        const auto y = leading_double(tok(first + 1));
        if (!x || !y) return false;
        lon = *x * kRadiansPerDegree;
        lat = *y * kRadiansPerDegree;
        return true;
    }
    const char* tok(int i) const { return i < count_ ? tokens_[i] : nullptr; }

    catch_file_header8& header_;
    std::int64_t limit_;
    // Counts over the whole file, not per catchment, as limit_ does.
    std::int64_t points_read_ = 0;
    Catchment current_;
    // Size and warning are not part of current_, so store() leaves them alone: a value holds for
    // later catchments until another SIZE or WARNING line changes it.
    std::int16_t size_ = 10;
    std::uint16_t warning_ = 0;
    data_convert convert_{};
    char* tokens_[kMaxWords] = {};
    int count_ = 0;
};

// Appends the collected catchment to the heap as a header followed directly by its points, then
// resets it. A catchment without points is dropped silently.
void CatchReader::store() {
    Catchment& c = current_;
    if (!c.points.empty()) {
        // For a repeated number the first catchment stays; the later one is reported and its
        // points are discarded by the reset below.
        if (header_.catch_offset[c.number] != 0) {
            qor_signal_va(msg::kDuplicateCatchment, 1, c.number);
        } else {
            one_catch_header8 h{};
            std::memcpy(h.name, c.name, sizeof h.name);
            h.number = static_cast<std::uint32_t>(c.number);
            h.point_count = static_cast<std::int32_t>(c.points.size());
            h.label = c.label;
            h.warning = warning_;
            h.size = size_;
            const std::size_t at = heap.size();
            // Offsets are one-based so that 0 can mean "no catchment": the first record, at heap
            // position 0, gets offset 1.
            header_.catch_offset[c.number] = static_cast<std::int32_t>(at + 1);
            const auto* hb = reinterpret_cast<const unsigned char*>(&h);
            heap.insert(heap.end(), hb, hb + sizeof h);
            const auto* pb = reinterpret_cast<const unsigned char*>(c.points.data());
            heap.insert(heap.end(), pb, pb + c.points.size() * sizeof(overlay_point8));
            // A label of exactly 0, 0 counts as not given. This is only reported; the record is
            // already stored.
            if (h.label.lat == 0 && h.label.lon == 0) qor_signal_va(msg::kNoLabelPoint, 1, c.number);
        }
    }
    c.reset();
}

// Handles one line by its first word; blank lines and comments change nothing. A bad position or
// START number ends the load, while a SIZE or WARNING without a number is ignored and the former
// value kept.
message_code CatchReader::line(char* text) {
    count_ = split_words(text, tokens_);
    if (count_ == 0) return MESSAGE_SUCCESS;
    char upper[kLineBytes];
    // Only this copy is put in upper case, so a catchment name in the tokens keeps its own case.
    upper_copy(upper, tokens_[0], sizeof upper);
    std::int16_t ambiguous = 0;
    const int kw = c_cmd_lookup(upper, kKeywords, 8, &ambiguous);
    double a = 0, b = 0;
    switch (kw) {
    case kComment:
        return MESSAGE_SUCCESS;
    case kDrawCenter:
        if (!position(1, a, b)) return msg::kReadProblem;
        header_.draw_center.lon = a;
        header_.draw_center.lat = b;
        return MESSAGE_SUCCESS;
    case kEnd:
        return kStop;
    case kLabel:
        if (!position(1, a, b)) return msg::kReadProblem;
        current_.label.lon = a;
        current_.label.lat = b;
        return MESSAGE_SUCCESS;
    case kSize:
        if (const auto v = leading_integer(tok(1))) {
            // Keeps the low 16 bits of the number: 65546 is stored as 10.
            size_ =
                static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(*v)));
        }
        return MESSAGE_SUCCESS;
    case kStart: {
        const auto n = leading_integer(tok(1));
        // The number indexes catch_offset: only 0 to 1023 have an entry.
        if (!n || *n < 0 || *n >= CATCH_MAX) return msg::kReadProblem;
        // The previous catchment must be stored before its number is overwritten; store() also
        // resets the name, so a START line without a name gives "Default".
        store();
        current_.number = static_cast<std::int32_t>(*n);
        if (const char* name = tok(2)) {
            std::memset(current_.name, 0, sizeof current_.name);
            // At most 15 characters are copied, so the last byte stays 0 and ends the name.
            std::strncpy(current_.name, name, sizeof current_.name - 1);
        }
        return MESSAGE_SUCCESS;
    }
    case kWarning:
        if (const auto v = leading_double(tok(1))) warning_ = iuser_to_data(37, &convert_, *v);
        return MESSAGE_SUCCESS;
    // An unknown word also lands here and is tried as the longitude of a bare point, so a misspelt
    // keyword ends the load with kReadProblem.
    default: { // POINT, or a bare point
        if (points_read_ >= limit_) return msg::kTooManyPoints;
        ++points_read_;
        overlay_point8 p{};
        if (!position(kw == kPoint ? 1 : 0, p.lon, p.lat)) return msg::kReadProblem;
        current_.points.push_back(p);
        return MESSAGE_SUCCESS;
    }
    }
}

// Reads one file into header and a heap from malloc, which passes to the caller on success only.
// After a failure the header may already hold offsets and a count, so it must not be used.
message_code load_catch(const char* path, catch_file_header8* header, void** heap_out,
                        std::int32_t* heap_size_out, std::int32_t* line_count_out) {
    char full[OVERLAY_PATH_BYTES];
    if (ProcessOverlayFilename(path, full, header->name, ".cat") == nullptr) {
        return errno_to_message_va(ENAMETOOLONG, 1, "%s", path);
    }
    std::FILE* in = std::fopen(full, "r");
    if (in == nullptr) return iMessageMod_va(msg::kFileNotFound, 1, "%s", full);
    struct stat st {};
    if (fstat(fileno(in), &st) != 0) {
        // Saved first because fclose may change errno.
        const int err = errno;
        std::fclose(in);
        return errno_to_message_va(err, 1, "%s", " fstat()");
    }
    // Allows one point for every 10 bytes of the file: a 1000-byte file may hold 100 points, and
    // the next one gives kTooManyPoints.
    CatchReader reader(*header, static_cast<std::int64_t>(st.st_size) / 10);
    message_code result = MESSAGE_SUCCESS;
    char buf[kLineBytes];
    LineReader lines(in);
    while (lines.next(buf, kCatchLineRead) >= 0) {
        ++*line_count_out;
        result = reader.line(buf);
        if (result != MESSAGE_SUCCESS) break;
    }
    // END is a normal finish. kStop has to differ from MESSAGE_SUCCESS for the loop above to stop
    // there.
    if (result == CatchReader::kStop) result = MESSAGE_SUCCESS;
    reader.store();
    int count = 0;
    // Packs the offsets, until now indexed by catchment number, to the front in ascending number
    // order. With only catchments 3 and 7 stored, their offsets move to entries 0 and 1. The work
    // is done in place: count never passes i, and each entry is read and cleared before a write
    // can reach it. The number itself survives in the record.
    for (int i = 0; i < CATCH_MAX; ++i) {
        const std::int32_t offset = header->catch_offset[i];
        header->catch_offset[i] = 0;
        if (offset != 0) header->catch_offset[count++] = offset;
    }
    header->catch_count = count;
    // The stream's error flag must be read before fclose ends the stream. The first failure wins:
    // the later checks replace only a success.
    const bool read_failed = std::ferror(in) != 0;
    if (std::fclose(in) != 0 && result == MESSAGE_SUCCESS)
        result = errno_to_message_va(errno, 1, "%s", " fclose");
    if (read_failed && result == MESSAGE_SUCCESS) result = errno_to_message_va(EIO, 1, "%s", full);
    if (result != MESSAGE_SUCCESS) return result;
    if (reader.heap.empty()) return msg::kCatchmentEmpty;
    // Record offsets were narrowed to 32 bits as they were stored, so a larger heap is refused
    // before they are used.
    if (reader.heap.size() > static_cast<std::size_t>(INT32_MAX - CATCH_IMAGE_BYTES)) {
        return errno_to_message_va(EFBIG, 1, "%s", full);
    }
    // The heap is copied out of the vector because join_files extends it with realloc and releases
    // it with free.
    void* heap = std::malloc(reader.heap.size());
    if (heap == nullptr) return errno_to_message_va(ENOMEM, 1, "%s", " realloc()");
    std::memcpy(heap, reader.heap.data(), reader.heap.size());
    *heap_out = heap;
    *heap_size_out = static_cast<std::int32_t>(reader.heap.size());
    return MESSAGE_SUCCESS;
}

// The catchment files of the inventory, one header each.
class CatchFiles final : public JoinedFiles {
public:
    explicit CatchFiles(catch_inventory& inv) : inv_(inv) {}
    bool load(int slot, const char* path, void** part, std::int32_t* part_bytes) override {
        std::int32_t lines = 0;
        const message_code code = LoadCatchFile(path, &inv_.files[slot], part, part_bytes, &lines);
        if (code == MESSAGE_SUCCESS) return true;
        qor_signal(code);
        std::printf("Catch file error: %s\n", path);
        return false;
    }
    // Only the first catch_count entries hold offsets after the packing. With 400 bytes joined
    // before it, offset 1 becomes 401, so offsets stay one-based in the joined heap.
    void rebase(int slot, std::int32_t by) override {
        catch_file_header8& h = inv_.files[slot];
        for (int i = 0; i < h.catch_count; ++i) h.catch_offset[i] += by;
    }
    void clear(int slot) override { std::memset(&inv_.files[slot], 0, sizeof inv_.files[slot]); }

private:
    catch_inventory& inv_;
};

// Returns the total size, or what qor_signal gives on failure. The heap comes from join_files and
// belongs to the caller; it is null when no file was loaded.
std::int32_t build_inventory(catch_inventory* inv, void** heap_out, int verbose) {
    std::memset(inv, 0, CATCH_IMAGE_BYTES);
    *heap_out = nullptr;
    const char* dir = std::getenv("ZARN_OVERLAY");
    if (dir == nullptr) return qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_OVERLAY");
    CatchFiles files(*inv);
    unsigned char* heap = nullptr;
    std::int64_t heap_size = 0;
    // Keeps the joined heap small enough that adding CATCH_IMAGE_BYTES still fits in 32 bits.
    const JoinLimits limits{CATCH_FILES, "Exceeded catch file count", INT32_MAX - CATCH_IMAGE_BYTES};
    if (const message_code code =
            join_files(dir, "?*.cat", limits, verbose, files, inv->file_count, heap, heap_size);
        code != MESSAGE_SUCCESS)
        return qor_signal(code);
    *heap_out = heap;
    inv->heap_size = static_cast<std::int32_t>(heap_size);
    inv->total_size = heap_size > 0 ? static_cast<std::int32_t>(CATCH_FIXED + heap_size) : CATCH_IMAGE_BYTES;
    return inv->total_size;
}

} // namespace

extern "C" message_code LoadCatchFile(const char* path, catch_file_header8* header, void** heap_out,
                                      int32_t* heap_size_out, int32_t* line_count_out) noexcept {
    if (path == nullptr || header == nullptr || heap_out == nullptr || heap_size_out == nullptr ||
        line_count_out == nullptr) {
        return errno_to_message_va(EINVAL, 1, "%s", "LoadCatchFile()");
    }
    // Clearing comes before the load because the duplicate test needs zero offsets and the line
    // count is raised from 0; it also leaves a null heap and size 0 after a failure.
    std::memset(header, 0, sizeof *header);
    *heap_out = nullptr;
    *heap_size_out = 0;
    *line_count_out = 0;
    return zarn::capi::guarded(msg::kInternalError, "LoadCatchFile()", [&] {
        try {
            return load_catch(path, header, heap_out, heap_size_out, line_count_out);
        } catch (const std::bad_alloc&) {
            return msg::kCatchmentEmpty; // the buffers cannot be obtained
        }
    });
}

extern "C" int32_t LoadCatchInventory(catch_inventory* inventory, void** heap_out, int verbose) noexcept {
    if (inventory == nullptr || heap_out == nullptr) {
        return qor_signal(errno_to_message_va(EINVAL, 1, "%s", "LoadCatchInventory()"));
    }
    return zarn::capi::guarded(
        msg::kInternalError, "LoadCatchInventory()",
        [&]() -> std::int32_t { return build_inventory(inventory, heap_out, verbose); },
        [](message_code code) -> std::int32_t { return qor_signal(code); });
}

// On failure path_out is left as an empty string, and an unset variable is returned without being
// raised. The buffer needs 349 bytes: up to 330 of directory, 18 of file name and the NUL.
extern "C" message_code GetCatchInvPath(char* path_out) noexcept {
    if (path_out == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "GetCatchInvPath()");
    path_out[0] = '\0';
    // No fallback to the world-writable /tmp/.
    const char* dir = std::getenv("ZARN_TEMP");
    if (dir == nullptr) return msg::kVariableNotDefined;
    const std::size_t n = std::strlen(dir);
    if (n > 330) return errno_to_message_va(ENAMETOOLONG, 1, "%s", "ZARN_TEMP");
    // No separator is added, so ZARN_TEMP must end with its own slash: "/data/" gives
    // "/data/CatchInventory.dat".
    std::memcpy(path_out, dir, n);
    std::memcpy(path_out + n, "CatchInventory.dat", sizeof "CatchInventory.dat");
    return MESSAGE_SUCCESS;
}

namespace {

bool g_catch_pending = true;
const catch_inventory* g_catch_view = nullptr;

// A failing path code is passed on unexamined, since open_checked_view raises it and returns null.
const catch_inventory* open_catch_view() {
    char path[349];
    const message_code code = GetCatchInvPath(path);
    return static_cast<const catch_inventory*>(
        zarn::maps::detail::open_checked_view(code, path, zarn::maps::detail::catch_inventory_fault));
}

} // namespace

extern "C" const catch_inventory* GetCatchInvPtr(void) noexcept {
    if (!g_catch_pending) return g_catch_view;
    // Cleared before the attempt, so a failure is remembered as null: later calls in this process
    // neither retry nor report it again.
    g_catch_pending = false;
    g_catch_view = zarn::capi::guarded(msg::kInternalError, "GetCatchInvPtr()", open_catch_view,
                                       [](message_code code) -> const catch_inventory* {
                                           qor_signal(code);
                                           return nullptr;
                                       });
    return g_catch_view;
}
