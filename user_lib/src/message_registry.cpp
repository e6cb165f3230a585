// Registry of the per-facility message translators, in registration order,
// at most one a facility.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <algorithm>
#include <new>
#include <vector>

#include "message_codes.h"

namespace {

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
    bool taken = std::any_of(entries.begin(), entries.end(),
                             [&](const TranslatorEntry& e) { return e.facility == facility; });
    if (taken) return -1;
    try {
        entries.push_back({facility, fn});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

extern "C" void erase_message_translators(void) noexcept {
    std::vector<TranslatorEntry>().swap(registry());
}

extern "C" const char* strmessage(std::uint32_t code) noexcept {
    const std::uint32_t facility = code & MESSAGE_FACILITY_MASK;
    for (const auto& e : registry()) {
        if (e.facility == facility) return e.fn(code);
    }
    return nullptr;
}
