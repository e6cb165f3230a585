// Where setupChangeLog writes its record: the system log, or a writer a
// test puts in its place. Internal: neither installed nor exported.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::config {

// Receives the identity and the text of one record.
using ChangeLogWriter = void (*)(const char* ident, const char* text);

// Sets the writer (nullptr: the system log again) and returns the one before.
ChangeLogWriter set_change_log_writer(ChangeLogWriter writer) noexcept;

} // namespace zarn::config
