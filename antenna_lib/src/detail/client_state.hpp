// What one process knows of its antenna power-up besides the exported
// block: the powered-up and simulator flags and its mapping.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "ant_global.h"

namespace zarn::antenna::detail {

struct ClientState {
    bool powered = false;
    bool simulator = false;
    std::uint32_t size = 0;
    std::int32_t id = -1;
};

ClientState& client_state() noexcept;

// Forgets what the process cached of the segment's addresses (the source
// of the extended ray headers), which a later mapping may move.
void forget_segment_addresses() noexcept;

// True while pid names a live process (one of another user counts).
bool process_alive(std::int32_t pid) noexcept;

// The absolute directory that the variable names, with the name appended
// directly; false and the code (0x6b004a with the variable's name) when it
// is unset, relative or too long for a path.
bool program_path(const char* variable, const char* program, char* path, std::size_t size,
                  message_code* code) noexcept;

} // namespace zarn::antenna::detail
