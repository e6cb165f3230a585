// Reporting a message code: to the callback the program established, or to
// the standard error stream.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "detail/message_state.hpp"
#include "detail/signal_table.hpp"
#include "message_codes.h"

namespace {

// Sends a message code and its arguments to one process-wide callback, or prints the formatted
// text when none is set. The qor_signal functions first deliver pending signal reports and then go
// through report_code, which picks the destination. qor_establish_opt sets the callback and the
// program name together.
message_callback g_callback = nullptr;
char g_name[32] = {};
// Asked for the "say" flag of the reports of termination requests.
unsigned char g_say_on_error = 0;

} // namespace

namespace zarn::user::detail {

bool say_on_error() noexcept {
    return g_say_on_error != 0;
}

// The callback receives count and args unchanged, and its result is returned. The printing path
// uses the low 16 bits and at most 4 arguments, so a count of 0x10006 becomes 6 and then 4.
int report_code(std::uint32_t code, std::uint32_t count, va_list* args) noexcept {
    if (g_callback != nullptr) return g_callback(code, count, args);
    unsigned n = count & 0xFFFF;
    if (n > 4) n = 4;
    const char* text = message_to_text(code, n, args);
    return std::fprintf(stderr, "%s\n", text);
}

int report_code_args(std::uint32_t code, std::uint32_t count, ...) noexcept {
    va_list ap;
    va_start(ap, count);
    int result = report_code(code, count, &ap);
    va_end(ap);
    return result;
}

} // namespace zarn::user::detail

extern "C" int qor_signal_va(std::uint32_t code, std::uint32_t count, ...) noexcept {
    // Delivered first so that earlier signals are reported ahead of this code.
    zarn::user::detail::deliver_pending_signal_reports();
    va_list ap;
    va_start(ap, count);
    int result = zarn::user::detail::report_code(code, count, &ap);
    va_end(ap);
    return result;
}

extern "C" int qor_signal(std::uint32_t code) noexcept {
    return qor_signal_va(code, 0);
}

// A null callback brings back printing to standard error. Names are cut to 31 characters and null
// is stored as an empty name. With install 0 the signal handlers are left as they are.
extern "C" void qor_establish_opt(message_callback cb, const char* name, unsigned char install) noexcept {
    g_callback = cb;
    zarn::user::detail::clear_auto_restart();
    std::snprintf(g_name, sizeof g_name, "%s", name != nullptr ? name : "");
    if (install != 0) zarn::user::detail::install_signal_handlers();
}

extern "C" void qor_establish(message_callback cb, const char* name) noexcept {
    qor_establish_opt(cb, name, 1);
}

// Points at the shared buffer, so the next establish call changes what the caller sees.
extern "C" const char* get_established_name(void) noexcept {
    return g_name;
}

extern "C" void set_say_on_error(int on) noexcept {
    // Only the low byte counts: 256 switches the flag off.
    g_say_on_error = static_cast<unsigned char>(on & 0xFF);
}
