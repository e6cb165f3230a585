// The process-wide UNIX signal handler and its response table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::user::detail {

// Installs the handler for the signals of the table in its order, filling
// each row once its installation succeeded, then for SIGCHLD. The first
// failure is reported and the remaining signals are left alone.
void install_signal_handlers() noexcept;

void clear_auto_restart() noexcept;

} // namespace zarn::user::detail
