// Registry of private memory blocks: a block is in a slot exactly while it
// is allocated, so qor_free refuses anything it did not hand out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "detail/messages.hpp"
#include "message_codes.h"
#include "qor_files.h"

namespace {

// Hands out malloc blocks and records each in a fixed table, where a null block marks a free slot.
// qor_malloc claims the first free slot before allocating, and qor_free searches for the exact
// address and empties its slot.
constexpr int kSlots = 230;
constexpr std::uint32_t kRegistryFull = zarn::user::msg::kPrivateMallocFailed;
constexpr std::uint32_t kNotRegistered = zarn::user::msg::kPrivateFreeFailed;

struct Slot {
    void* block = nullptr;
    std::uint64_t size = 0;
};

Slot g_slots[kSlots];

} // namespace

extern "C" message_code qor_malloc(std::uint32_t size, void** out) noexcept {
    if (out == nullptr) return errno_to_message_va(EINVAL, 1, "qor_malloc(%u)", size);
    Slot* free_slot = nullptr;
    for (Slot& s : g_slots) {
        if (s.block == nullptr) {
            free_slot = &s;
            break;
        }
    }
    if (free_slot == nullptr) return kRegistryFull;
    // Cleared so that a stale errno is not reported; a null result that leaves it 0 counts as
    // ENOMEM.
    errno = 0;
    void* block = std::malloc(size);
    if (block == nullptr) {
        const int err = errno != 0 ? errno : ENOMEM;
        *out = nullptr;
        return errno_to_message_va(err, 1, "qor_malloc(%u)", size);
    }
    free_slot->block = block;
    free_slot->size = size;
    *out = block;
    return MESSAGE_SUCCESS;
}

extern "C" message_code qor_free(void* block) noexcept {
    // Free slots hold null, so a null argument would otherwise match one and count as success.
    if (block == nullptr) return kNotRegistered;
    for (Slot& s : g_slots) {
        if (s.block == block) {
            std::free(block);
            s = Slot{};
            return MESSAGE_SUCCESS;
        }
    }
    return kNotRegistered;
}
