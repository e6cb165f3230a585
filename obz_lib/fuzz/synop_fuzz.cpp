// Fuzz target of the SYNOP parser: any text is parsed or refused with one of
// the documented exceptions, never a crash.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <exception>
#include <stdexcept>

#include "obz/synop_parser.hpp"
#include "report_tokens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tokens = report_tokens(data, size);
    if (tokens.empty()) return 0; // refused before parsing (std::length_error)
    try {
        tzk::zarn::SynopParser parser(tokens);
    } catch (const std::exception&) {
        // A refusal.
    }
    return 0;
}
