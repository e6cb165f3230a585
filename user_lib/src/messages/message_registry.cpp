// Registry of the per-facility message translators, in registration order,
// at most one a facility.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <algorithm>
#include <vector>

#include "detail/guard.hpp"
#include "message_codes.h"

namespace {

// Maps a facility to the function that supplies its message texts. Registration appends to one
// process-wide vector, strmessage searches it linearly, and erasing empties it so that facilities
// can be registered afresh.
struct TranslatorEntry {
    std::uint32_t facility; // code & 0xFF0000
    message_translator fn;
};

// Never destroyed: exit handlers may still format messages.
std::vector<TranslatorEntry>& registry() {
    static auto* entries = new std::vector<TranslatorEntry>();
    return *entries;
}

} // namespace

extern "C" int register_message_translator(std::uint32_t code, message_translator fn) noexcept {
    if (fn == nullptr) return -1;
    const std::uint32_t facility = code & MESSAGE_FACILITY_MASK;
    auto& entries = registry();
    // The first registration wins; a second one for the same facility gets -1 and changes nothing.
    bool taken = std::any_of(entries.begin(), entries.end(),
                             [&](const TranslatorEntry& e) { return e.facility == facility; });
    if (taken) return -1;
    // push_back can throw when memory runs out, and an exception leaving this noexcept function
    // would end the program.
    return zarn::user::detail::guarded(
        "register_message_translator()",
        [&] {
            entries.push_back({facility, fn});
            return 0;
        },
        [](message_code) { return -1; });
}

extern "C" void erase_message_translators(void) noexcept {
    // Swapping with an empty vector also frees the storage, which clear() would keep.
    std::vector<TranslatorEntry>().swap(registry());
}

// Null means that no translator is registered for the facility, or that the translator itself
// returned null; message_to_text_r then writes its "Signal string missing" line.
extern "C" const char* strmessage(std::uint32_t code) noexcept {
    const std::uint32_t facility = code & MESSAGE_FACILITY_MASK;
    for (const auto& e : registry()) {
        if (e.facility == facility) return e.fn(code);
    }
    return nullptr;
}
