// The directory walk of the inventories.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/joined_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qor_files.h"

namespace zarn::maps::detail {

// Claims a slot by raising count, lets load fill it, then adopts its heap part as the joined heap
// or copies it behind the parts already there. A slot whose load or join fails is cleared and
// given back, so the used slots stay contiguous. The count goes on from the caller's value; it is
// not reset here.
message_code join_files(const char* dir, const char* pattern, const JoinLimits& limits, int verbose,
                        JoinedFiles& files, std::int32_t& count, unsigned char*& heap,
                        std::int64_t& heap_bytes) noexcept {
    heap = nullptr;
    heap_bytes = 0;
    if (const message_code code = qor_opendir(dir, pattern); code != MESSAGE_SUCCESS) return code;
    char path[360];
    int name_at = 0;
    std::uint16_t found = 0;
    for (;;) {
        const message_code listed = qor_readdir(path, sizeof path, &name_at, &found);
        if (found == 0) break;
        if (listed != MESSAGE_SUCCESS) {
            qor_signal(listed); // an entry too long for the buffer
            continue;
        }
        if (count == limits.files) {
            std::puts(limits.full);
            break;
        }
        const int slot = count++;
        if ((verbose & 0xFF) != 0) std::printf("    Processing: %s\n", path + name_at);
        void* part = nullptr;
        std::int32_t part_bytes = 0;
        if (!files.load(slot, path, &part, &part_bytes)) {
            files.clear(slot);
            --count;
            std::free(part);
            continue;
        }
        // The first part becomes the joined heap itself; its offsets already count from its start,
        // so it needs no rebase.
        if (heap == nullptr) {
            heap = static_cast<unsigned char*>(part);
            heap_bytes = part_bytes;
            continue;
        }
        // Kept in its own variable because a failing realloc leaves the old block valid, and the
        // files joined so far are kept.
        void* grown = heap_bytes + part_bytes <= limits.heap_bytes
                          ? std::realloc(heap, static_cast<std::size_t>(heap_bytes + part_bytes))
                          : nullptr;
        if (grown == nullptr) {
            qor_signal(errno_to_message_va(ENOMEM, 1, "%s", " realloc()"));
            files.clear(slot);
            --count;
            std::free(part);
            break;
        }
        heap = static_cast<unsigned char*>(grown);
        if (part_bytes > 0) std::memcpy(heap + heap_bytes, part, static_cast<std::size_t>(part_bytes));
        // heap_bytes must still be the length before this part, which is the shift its offsets
        // need.
        files.rebase(slot, static_cast<std::int32_t>(heap_bytes));
        heap_bytes += part_bytes;
        std::free(part);
    }
    if (const message_code code = qor_closedir(); code != MESSAGE_SUCCESS) qor_signal(code);
    return MESSAGE_SUCCESS;
}

} // namespace zarn::maps::detail
