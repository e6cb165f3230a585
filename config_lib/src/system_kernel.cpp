// The kernel of the system setups and its limits function setup_limits.
// The setups' record descriptions are listed in kSystemRecords.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <span>

#include "config_lib.h"
#include "setup_kernel.hpp"

namespace {

// The record types of the system setups, each with its member types.
constexpr std::array<const zarn::config::Record*, 0> kSystemRecords{};

message_code setup_limits_kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
    return zarn::config::run_kernel(kSystemRecords, structName, record, op, prefix, io);
}

} // namespace

extern "C" message_code setup_limits(const char* structName, void* record, std::uint32_t op,
                                     void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, setup_limits_kernel);
}
