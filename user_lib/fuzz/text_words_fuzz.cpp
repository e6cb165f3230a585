// Fuzz target of the base library's word and escape readers: command
// words, quoted tokens, name patterns, printable escapes and the names of
// data types, projections and ellipsoids, as setup files and operators
// give them.
//
// Input: text; a NUL splits a pattern from the name it is matched against.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data_types.h"
#include "qor_files.h"
#include "radar_geometry.h"
#include "string_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = text.substr(0, text.find('\0'));
    const std::string second = first.size() < text.size() ? text.substr(first.size() + 1) : "";

    // Tokens, each looked up as a command word and a name.
    static const char* const keywords[] = {"start", "stop", "status", "set", "show", "s"};
    std::vector<char> line(first.begin(), first.end());
    line.push_back('\0');
    unsigned pos = 0;
    while (char* token = qortok(line.data(), &pos)) {
        std::int16_t ambiguous = 0;
        c_cmd_lookup(token, keywords, 6, &ambiguous);
        iDataFromName6(token);
        iProjectionFromName16(token);
        iProjectionFromProj4(token);
        iGetEllipseByName(token);
        if (pos > line.size()) __builtin_trap();
    }

    qor_fnmatch(first.c_str(), second.c_str());

    // Escapes: decoded text printed again decodes to the same bytes.
    std::vector<char> bytes(first.size() + 1, '\0');
    StringFromPrint(bytes.data(), first.c_str(), static_cast<int>(bytes.size()));
    std::vector<char> printed(4 * bytes.size() + 1);
    PrintFromString(printed.data(), bytes.data(), static_cast<int>(printed.size()));
    std::vector<char> again(bytes.size(), '\0');
    StringFromPrint(again.data(), printed.data(), static_cast<int>(again.size()));
    if (std::strcmp(again.data(), bytes.data()) != 0) __builtin_trap();

    std::string padded = second;
    padded.resize(padded.size() + 64, '\0');
    strnpad(padded.data(), "ab", strlen_utf8(second.c_str()) + 8);
    return 0;
}
