// What the tests of the kernels' descriptions reach: the records of the
// system setups' kernel and the check of a description. Internal: neither
// installed nor exported.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <span>
#include <string>

#include "setup_kernel.hpp"

namespace zarn::config {

// The record types of the system setups' kernel (setup_limits), for the
// tests of their descriptions.
std::span<const Record* const> system_records() noexcept;

// What is wrong with a description, one line a fault (empty when nothing
// is): fields outside the record, conditions without selector, names too
// long, hidden numbers. For the tests of generated kernels.
std::string check_record(const Record& r);

} // namespace zarn::config
