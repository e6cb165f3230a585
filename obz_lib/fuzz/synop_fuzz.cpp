// Fuzz target of the SYNOP parser.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/synop_parser.hpp"
#include "report_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return parse_report<tzk::zarn::SynopParser>(data, size);
}
