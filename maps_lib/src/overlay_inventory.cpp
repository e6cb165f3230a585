// The overlay inventory: every overlay and icon of the overlay directory
// joined into one image, written whole as the inventory file of ZARN_TEMP,
// and the once-only checked view that the display processes read.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "capi_guard.hpp"
#include "detail/inventory_check.hpp"
#include "detail/joined_files.hpp"
#include "detail/messages.hpp"
#include "mapped_files.h"
#include "qor_files.h"
#include "zarn/common/file_replacement.hpp"
#include "zaredir.h"

namespace {

namespace msg = zarn::maps::msg;

// Builds the inventory image in memory, stores it as a file and gives readers a checked view of
// such a file. LoadOverlayInventory fills the fixed part and a separate heap through build();
// LoadOverlayIntoFile writes both to the path from GetOverlayInvPath and maps the result.
// GetOverlayInvPtr opens a file already written and remembers the outcome for the whole process.
// The image's total_bytes links the steps: it stays 0 until a build has succeeded, and later the
// size check compares it with the file.
constexpr std::size_t kTempDirMax = 330;
constexpr char kInventoryPrefix[] = "OverlayInventory.";

// The overlay files of the inventory, one header each.
class OverlayFiles final : public zarn::maps::detail::JoinedFiles {
public:
    explicit OverlayFiles(overlay_inventory& image) : image_(image) {}
    bool load(int slot, const char* path, void** part, std::int32_t* part_bytes) override {
        std::int32_t line = 0;
        const message_code code =
            LoadOverlayFile(path, &image_.layers, &image_.headers[slot], part, part_bytes, &line);
        if (code == MESSAGE_SUCCESS) return true;
        qor_signal(iMessageMod_va(code, 1, "%s", path));
        return false;
    }
    // A loaded file's offsets start at its own part; adding the part's position makes them count
    // from the start of the joined heap, as the layout check expects.
    void rebase(int slot, std::int32_t by) override {
        overlay_file_header8& h = image_.headers[slot];
        h.text_offset += by;
        h.fill_offset += by;
        h.point_offset += by;
        h.underlay_offset += by;
        for (overlay_comment& c : h.comments) c.offset += by;
    }
    void clear(int slot) override { std::memset(&image_.headers[slot], 0, sizeof image_.headers[slot]); }

private:
    overlay_inventory& image_;
};

std::int32_t build(overlay_inventory* image, void** heap_out, int verbose) {
    // Cleared before anything can fail, so that total_bytes reads 0 after a failed build.
    std::memset(image, 0, OVERLAY_IMAGE_BYTES);
    *heap_out = nullptr;
    const char* dir = std::getenv("ZARN_OVERLAY");
    if (dir == nullptr) return qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_OVERLAY");
    if (reinterpret_cast<std::uintptr_t>(image) % 8 != 0) return qor_signal(msg::kHeapAlignment);

    // The icon entries are compacted while masks are paired, so their indexes are final only once
    // this call has returned.
    IconFiles(&image->layers);
    OverlayFiles files(*image);
    unsigned char* heap = nullptr;
    std::int64_t heap_bytes = 0;
    // The byte limit keeps fixed part and heap together within the 32-bit total_bytes.
    const zarn::maps::detail::JoinLimits limits{OVERLAY_FILES, "Exceeded overlay file count",
                                                INT32_MAX - OVERLAY_IMAGE_BYTES};
    if (const message_code code = zarn::maps::detail::join_files(dir, "?*.ovr", limits, verbose, files,
                                                                 image->file_count, heap, heap_bytes);
        code != MESSAGE_SUCCESS) {
        qor_signal(code);
        return image->total_bytes;
    }
    *heap_out = heap;
    image->heap_bytes = static_cast<std::int32_t>(heap_bytes);
    // Without a heap the image ends with the fixed part; with one, the heap begins at
    // OVERLAY_HEAP_START. inventory_fault accepts exactly these two lengths.
    image->total_bytes =
        heap_bytes == 0 ? OVERLAY_IMAGE_BYTES : static_cast<std::int32_t>(OVERLAY_HEAP_START + heap_bytes);
    return image->total_bytes;
}

// Raw storage with the 8-byte alignment that build() insists on, and of exactly the size written
// to the file.
struct AlignedImage {
    alignas(8) unsigned char bytes[OVERLAY_IMAGE_BYTES];
    overlay_inventory* inventory() { return reinterpret_cast<overlay_inventory*>(bytes); }
};

message_code into_file(void** address, std::int32_t* size, std::int32_t* descriptor, const char* name,
                       int verbose) {
    char path[OVERLAY_INV_PATH_BYTES];
    // The path is settled first, so a refused name costs no build.
    if (const message_code code = GetOverlayInvPath(path, name); code != MESSAGE_SUCCESS) return code;
    auto image = std::make_unique<AlignedImage>();
    void* heap = nullptr;
    // The return value is not needed: total_bytes tells the outcome, and make_unique has zeroed it
    // even for a build that never starts.
    LoadOverlayInventory(image->inventory(), &heap, verbose);
    // Owns the joined heap from here on, so that every way out, a thrown exception included, frees
    // it.
    std::unique_ptr<void, decltype(&std::free)> heap_owner(heap, &std::free);
    const overlay_inventory& inv = *image->inventory();
    // A build that could not start has raised its failure; no file is made.
    if (inv.total_bytes < OVERLAY_IMAGE_BYTES) return msg::kDetailsSignalled;

    // Written whole under a temporary name and renamed into place, so that a
    // display process never maps a half-written inventory.
    try {
        zarn::common::FileReplacement out(path);
        out.set_mode(0644);
        if (inv.heap_bytes == 0) {
            out.write(std::string_view(reinterpret_cast<const char*>(image->bytes), OVERLAY_IMAGE_BYTES));
        } else {
            out.write(std::string_view(reinterpret_cast<const char*>(image->bytes), OVERLAY_HEAP_START));
            out.write(
                std::string_view(static_cast<const char*>(heap), static_cast<std::size_t>(inv.heap_bytes)));
        }
        out.commit();
    } catch (const std::system_error& e) {
        // Only system errors are turned into a message with the path; other exceptions pass on to
        // the guard in LoadOverlayIntoFile.
        return errno_to_message_va(e.code().value(), 1, "%s", path);
    }
    // The data is in the file now, so the memory is released before the same bytes are mapped.
    heap_owner.reset();
    int fd = -1;
    const message_code code = imapopen(path, 1, address, size, &fd);
    *descriptor = fd;
    return code;
}

// The name is any text that cannot lead the path out of ZARN_TEMP.
bool name_allowed(const char* name) {
    return std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

// Pending means that no open has been tried yet; a null g_view alone could not tell this from a
// failed attempt.
bool g_view_pending = true;
const overlay_inventory* g_view = nullptr;

const overlay_inventory* open_view(const char* name) {
    char path[OVERLAY_INV_PATH_BYTES];
    const message_code code = GetOverlayInvPath(path, name);
    return static_cast<const overlay_inventory*>(
        zarn::maps::detail::open_checked_view(code, path, zarn::maps::detail::inventory_fault));
}

} // namespace

// Returns the image size on success and otherwise what qor_signal gives. The caller owns *heap and
// releases it with free, as into_file does.
extern "C" int32_t LoadOverlayInventory(overlay_inventory* image, void** heap, int verbose) noexcept {
    if (image == nullptr || heap == nullptr) {
        return qor_signal(errno_to_message_va(EINVAL, 1, "%s", "LoadOverlayInventory()"));
    }
    return zarn::capi::guarded(
        msg::kInternalError, "LoadOverlayInventory()",
        [&]() -> std::int32_t { return build(image, heap, verbose); },
        [](message_code code) -> std::int32_t { return qor_signal(code); });
}

// The outputs get their empty values before the work starts, so a call that fails early leaves
// null, 0 and -1.
extern "C" message_code LoadOverlayIntoFile(void** address, int32_t* size, int32_t* descriptor,
                                            const char* name, int verbose) noexcept {
    if (address == nullptr || size == nullptr || descriptor == nullptr || name == nullptr) {
        return errno_to_message_va(EINVAL, 1, "%s", "LoadOverlayIntoFile()");
    }
    *address = nullptr;
    *size = 0;
    *descriptor = -1;
    return zarn::capi::guarded(msg::kInternalError, "LoadOverlayIntoFile()",
                               [&] { return into_file(address, size, descriptor, name, verbose); });
}

extern "C" message_code GetOverlayInvPath(char* path, const char* name) noexcept {
    if (path == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "GetOverlayInvPath()");
    // From here on a failure leaves an empty path, not old content.
    path[0] = '\0';
    if (name == nullptr || !name_allowed(name))
        return errno_to_message_va(EINVAL, 1, "%s", name ? name : "(null)");
    // No fallback to the world-writable /tmp/: anyone could plant an
    // inventory there.
    const char* dir = std::getenv("ZARN_TEMP");
    // Returned without being signalled; open_checked_view adds the variable's name when it reports
    // this code.
    if (dir == nullptr) return msg::kVariableNotDefined;
    const std::size_t dir_len = std::strlen(dir);
    const std::size_t name_len = std::strlen(name);
    // The prefix has 17 characters and sizeof counts its NUL, hence the - 1. With >= one byte
    // stays free for the final NUL: a directory of 10 and a name of 5 give 32 characters in 33
    // bytes.
    if (dir_len > kTempDirMax || dir_len + sizeof kInventoryPrefix - 1 + name_len >= OVERLAY_INV_PATH_BYTES) {
        return errno_to_message_va(ENAMETOOLONG, 1, "%s", name);
    }
    // No separator is put between the parts, so the variable's value has to end with its own
    // slash. The last copy takes the name's NUL along.
    std::memcpy(path, dir, dir_len);
    std::memcpy(path + dir_len, kInventoryPrefix, sizeof kInventoryPrefix - 1);
    std::memcpy(path + dir_len + sizeof kInventoryPrefix - 1, name, name_len + 1);
    return MESSAGE_SUCCESS;
}

extern "C" const overlay_inventory* GetOverlayInvPtr(const char* name) noexcept {
    if (!g_view_pending) return g_view;
    // Cleared before the attempt, so a failure is remembered as well: later calls return the same
    // null or view, whatever name they pass.
    g_view_pending = false;
    g_view = zarn::capi::guarded(
        msg::kInternalError, "GetOverlayInvPtr()", [&] { return open_view(name != nullptr ? name : ""); },
        [](message_code code) -> const overlay_inventory* {
            qor_signal(code);
            return nullptr;
        });
    return g_view;
}
