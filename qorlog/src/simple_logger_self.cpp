// Storage of the converter's logger singleton pointer; the library itself
// never reads or writes it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "simple_logger.hpp"

namespace ostrane::rs::wr::log {

SimpleLogger* SimpleLogger::self = nullptr;

} // namespace ostrane::rs::wr::log
