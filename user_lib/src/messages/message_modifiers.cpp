// The ring of 31 modifiers (a formatted detail text attached to one code)
// and the errno facility's codes. A code names its ring entry by the slot
// number in bits 11-15; a reused entry no longer matches the code.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>

#include "messages/c_numeric.hpp"
#include "detail/message_state.hpp"
#include "message_codes.h"

namespace {

// Stores detail texts in a fixed ring and hands back codes that carry the ring position, so a
// plain 32-bit value can lead to its text later. The iMessageMod and errno functions attach
// through attach_modifier, and modifier_text looks the text up when the code is formatted. The
// slot field has five bits and 0 means no modifier, which leaves 31 usable entries.
constexpr int kSlots = 31;

// Facility and number are kept beside the text so that a lookup can notice that the entry now
// belongs to another code.
struct ModifierSlot {
    std::uint16_t facility = 0; // bits 16-31 of the code
    std::uint16_t number = 0;   // bits 0-10 of the code
    char text[zarn::user::detail::kModifierSize] = {};
};

ModifierSlot g_ring[kSlots];
int g_next_slot = 0;

// Takes the next entry in turn, overwriting the oldest. A slot number already in the code is
// replaced, so only the newest modifier remains reachable.
std::uint32_t attach_modifier(std::uint32_t code, const char* format, va_list* args) noexcept {
    const int i = g_next_slot;
    g_next_slot = (i == kSlots - 1) ? 0 : i + 1;
    ModifierSlot& slot = g_ring[i];
    slot.facility = static_cast<std::uint16_t>(code >> 16);
    slot.number = static_cast<std::uint16_t>(code & MESSAGE_NUMBER_MASK);
    // Without a format the entry is still used up, with an empty text.
    if (format == nullptr || args == nullptr) {
        slot.text[0] = '\0';
    } else {
        const zarn::user::detail::CNumericScope c_numbers;
        std::vsnprintf(slot.text, sizeof slot.text, format, *args);
    }
    // Slot numbers start at 1: entry 0 sets 0x0800 and entry 30 sets 0xF800.
    return (code & ~MESSAGE_SLOT_MASK) | (static_cast<std::uint32_t>(i + 1) << MESSAGE_SLOT_SHIFT);
}

constexpr std::uint32_t errno_code(int err) noexcept {
    return ERRNO_FACILITY | (static_cast<std::uint32_t>(err) & MESSAGE_NUMBER_MASK);
}

} // namespace

namespace zarn::user::detail {

// Null means the code never had a modifier, while "Text-Lost" means its entry was reused. Changing
// bits 16-31 or the number after attaching also loses the text. The pointer leads into the ring,
// so later attachments can overwrite what it shows.
const char* modifier_text(std::uint32_t code) noexcept {
    const unsigned k = (code & MESSAGE_SLOT_MASK) >> MESSAGE_SLOT_SHIFT;
    if (k == 0) return nullptr;
    const ModifierSlot& slot = g_ring[k - 1];
    if (slot.facility == static_cast<std::uint16_t>(code >> 16) &&
        slot.number == (code & MESSAGE_NUMBER_MASK)) {
        return slot.text;
    }
    return "Text-Lost";
}

} // namespace zarn::user::detail

// The first variable argument is the format and the rest are its values. A count whose low 16 bits
// are 0 returns the code untouched, without using an entry.
extern "C" std::uint32_t iMessageMod_va(std::uint32_t code, int n, ...) noexcept {
    if ((n & 0xFFFF) == 0) return code;
    va_list ap;
    va_start(ap, n);
    const char* format = va_arg(ap, const char*);
    std::uint32_t result = attach_modifier(code, format, &ap);
    va_end(ap);
    return result;
}

extern "C" std::uint32_t iMessageMod_vararg(std::uint32_t code, int n, va_list* args) noexcept {
    if ((n & 0xFFFF) == 0) return code;
    if (args == nullptr) return attach_modifier(code, nullptr, nullptr);
    va_list ap;
    // Reading from a copy leaves the caller's list where it was.
    va_copy(ap, *args);
    const char* format = va_arg(ap, const char*);
    std::uint32_t result = attach_modifier(code, format, &ap);
    va_end(ap);
    return result;
}

// The number field keeps only the low 11 bits of err, so values from 0 to 2047 survive unchanged.
extern "C" std::uint32_t errno_to_message_va(int err, int n, ...) noexcept {
    const std::uint32_t code = errno_code(err);
    if ((n & 0xFFFF) == 0) return code;
    va_list ap;
    va_start(ap, n);
    const char* format = va_arg(ap, const char*);
    std::uint32_t result = attach_modifier(code, format, &ap);
    va_end(ap);
    return result;
}

extern "C" std::uint32_t errno_to_message(int err) noexcept {
    return errno_code(err);
}

// Ignores the slot bits, so a code from errno_to_message_va still matches its errno value after a
// modifier was attached.
extern "C" std::int16_t is_message_errno(std::uint32_t code, int err) noexcept {
    return (code & MESSAGE_FACILITY_MASK) == ERRNO_FACILITY &&
           (code & MESSAGE_NUMBER_MASK) == (static_cast<std::uint32_t>(err) & MESSAGE_NUMBER_MASK);
}
