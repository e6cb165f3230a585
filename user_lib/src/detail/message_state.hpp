// Process-wide state of the message scheme shared between its source files.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "fixed_text.hpp"
#include "messages.hpp"

namespace zarn::user::detail {

constexpr std::uint32_t kSignalMessage = msg::kUnixSignal;
constexpr std::uint32_t kDetailsSignalled = msg::kDetailsSignalled;
constexpr std::size_t kTextSize = 160;     // formatted message, terminator included
constexpr std::size_t kModifierSize = 240; // modifier text, terminator included

// The modifier text of the code's slot: its own text, "Text-Lost" when the
// slot was reused, or nullptr when the code carries no slot.
const char* modifier_text(std::uint32_t code) noexcept;

// Formats tmpl into out. At most count arguments are taken from args (none
// when args is null); a conversion without an argument is shown as written,
// "%%" as "%", "%n" never writes.
void format_template(const char* tmpl, unsigned count, va_list* args, FixedText& out) noexcept;

// Reports the signal reports recorded by the handler since the last call.
void deliver_pending_signal_reports() noexcept;

// The say-on-error switch of set_say_on_error.
bool say_on_error() noexcept;

// qor_signal_va without the pending-report delivery.
int report_code(std::uint32_t code, std::uint32_t count, va_list* args) noexcept;

// The same with the arguments given here.
int report_code_args(std::uint32_t code, std::uint32_t count, ...) noexcept;

} // namespace zarn::user::detail
