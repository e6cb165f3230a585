// Fuzz target of the METAR parser.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/metar_parser.hpp"
#include "report_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return parse_report<tzk::zarn::MetarParser>(data, size);
}
