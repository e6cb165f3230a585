// The directory walk that both inventories make: every file of a directory
// matching a pattern loaded into the next slot and its heap appended to one
// joined heap.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "message_codes.h"

namespace zarn::maps::detail {

// What an inventory does with its slots.
class JoinedFiles {
public:
    // Loads path into slot; its heap goes to part and part_bytes. False when
    // the load failed, after reporting it.
    virtual bool load(int slot, const char* path, void** part, std::int32_t* part_bytes) = 0;
    // Moves the offsets of the slot's header past the bytes joined before it.
    virtual void rebase(int slot, std::int32_t by) = 0;
    // Forgets the slot's header.
    virtual void clear(int slot) = 0;

protected:
    ~JoinedFiles() = default;
};

struct JoinLimits {
    std::int32_t files;      // the slots
    const char* full;        // printed when more files are found
    std::int64_t heap_bytes; // the joined heap at most
};

// Walks dir; count is the inventory's file count, heap and heap_bytes
// receive the joined heap (null and 0 when nothing was joined). Entries too
// long for a path, failed loads and a failed closing are reported and
// skipped; a heap that cannot grow ends the walk. Returns the failure of
// opening the directory, unreported, or MESSAGE_SUCCESS.
message_code join_files(const char* dir, const char* pattern, const JoinLimits& limits, int verbose,
                        JoinedFiles& files, std::int32_t& count, unsigned char*& heap,
                        std::int64_t& heap_bytes) noexcept;

} // namespace zarn::maps::detail
