// Fuzz target of the message formatter: a template as a translation gives
// it, arguments and a modifier as outside texts give them.
//
// Input: one byte of argument count (0 to 4, the low bits), then the
// template up to the first NUL, then the modifier text up to the next NUL,
// then the argument texts, each up to a NUL.
//
// Every argument is passed as a pointer to a string, and eight doubles
// follow, so that whatever conversion the template names reads a value
// that is there: a pointer for the integer and string conversions (a
// string with room for a wide terminator), a double for the floating ones.
// Positional conversions ("%2$s") and "*" widths are left out: a checked
// translation keeps the program's argument types, which the pointers here
// are not, and a width argument is the program's own number.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "message_codes.h"

namespace {

constexpr std::uint32_t kFacility = 0xC80000;
std::string g_template;

const char* fuzz_translate(std::uint32_t) {
    return g_template.c_str();
}

void format(std::uint32_t code, unsigned count, ...) {
    char text[160];
    va_list ap;
    va_start(ap, count);
    message_to_text_r(code, text, sizeof text, count, &ap);
    va_end(ap);
    // The static buffer and the short buffer of a caller.
    va_start(ap, count);
    message_to_text(code, count, &ap);
    va_end(ap);
    char small[7];
    va_start(ap, count);
    message_to_text_r(code, small, sizeof small, count, &ap);
    va_end(ap);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = register_message_translator(kFacility, fuzz_translate) == 0;
    if (!registered || size == 0) return 0;
    const unsigned count = data[0] % 5;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            parts.push_back(part);
            part.clear();
        } else {
            part += static_cast<char>(data[i]);
        }
    }
    parts.push_back(part);
    g_template = parts[0];
    if (g_template.find_first_of("$*") != std::string::npos) return 0;
    const std::string modifier = parts.size() > 1 ? parts[1] : "";
    std::vector<std::string> args;
    for (std::size_t i = 2; i < parts.size() && args.size() < 4; ++i) args.push_back(parts[i]);
    while (args.size() < 4) args.push_back("");
    // A wide terminator for %ls at any length: some four aligned bytes are 0.
    for (std::string& a : args) a.append(8, '\0');
    // More pointers than registers, so that arguments read from the stack
    // are pointers too.
    const char* p[4] = {args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str()};
    std::uint32_t code = kFacility | 5;
    if (!modifier.empty()) code = iMessageMod_va(code, 1, "%s", modifier.c_str());
    format(code, count, p[0], p[1], p[2], p[3], p[0], p[1], p[2], p[3], p[0], p[1], p[2], p[3], p[0], p[1],
           p[2], p[3], 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5);
    // A code of a facility without translator, with the same arguments.
    format(0xC90007, count, p[0], p[1], p[2], p[3]);
    return 0;
}
