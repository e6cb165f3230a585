// The pieces of the first power-up that the simulator's start and the
// tests share.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "ant_global.h"

namespace zarn::antenna::detail {

struct Masks {
    std::uint32_t command = 0;
    std::uint32_t status = 0;
    std::uint32_t critical = 0;
};

Masks build_masks(const ant_manual_setup& setup);
std::uint32_t start_command_word(const ant_manual_setup& setup);

// Looks at *status at once and after each 50 ms pause, 101 looks in all:
// its value once nonzero, else 0x6b0054 with the program's name.
message_code wait_status(const volatile std::int32_t* status, const char* program);
// Clears *status, starts dir + program as a daemon with one argument and
// waits for it to report.
message_code start_daemon(const char* dir, const char* program, const char* argument,
                          volatile std::int32_t* status);

// Fetches the setup from the remote antenna driver into *setup, keeping its
// five local items.
message_code fetch_remote_setup(ant_manual_setup* setup);

} // namespace zarn::antenna::detail
