// The messages of facility 0x67, one row each: number, name, text. The
// catalogue (config_catalogue.cpp, nls/*.po) and the codes below are made
// from this one table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"
#include "setup_engine.h"

#define CONFIG_LIB_MESSAGES(X)                                                                               \
    X(0x001, UnknownElement, "lim_kernel(): Unknown structure element")                                      \
    X(0x002, BadOperation, "lim_kernel(): Bad operation code")                                               \
    X(0x003, UnknownStructure, "lim_kernel(): Unknown structure name")                                       \
    X(0x004, CannotModify, "lim_kernel(): Can not modify element")                                           \
    X(0x005, BadInputText, "lim_kernel(): Bad input text")                                                   \
    X(0x006, NullInputFile, "lim_kernel(): NULL input file")                                                 \
    X(0x007, OutOfRange, "lim_kernel(): Element out-of-range")                                               \
    X(0x008, StubCalled, "Stub function called unexpectedly")                                                \
    X(0x009, ChangeBadFile, "Setup_change passed bad file of '%s'")                                          \
    X(0x00A, ChangeBadName, "Setup_change passed bad name of '%s'")                                          \
    X(0x00B, ChangeBadValue, "Setup_change passed bad value of '%s'")

namespace zarn::config::msg {

#define CONFIG_LIB_MESSAGE_CODE(number, name, text)                                                          \
    inline constexpr message_code name = CONFIG_LIB_FACILITY | (number);
CONFIG_LIB_MESSAGES(CONFIG_LIB_MESSAGE_CODE)
#undef CONFIG_LIB_MESSAGE_CODE

// Codes of the base library that this library returns.
inline constexpr message_code EnvNotDefined = USER_LIB_FACILITY | 0x4b; // "Environment variable not defined"
inline constexpr message_code InternalError = USER_LIB_FACILITY | 0x35; // "Internal Error"

// code with text (never a format) as its modifier, in place of any it had.
inline message_code with_text(message_code code, const char* text) noexcept {
    return iMessageMod_va(code & ~MESSAGE_SLOT_MASK, 1, "%s", text);
}

} // namespace zarn::config::msg
