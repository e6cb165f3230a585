// Whole records to and from files and memory text: the work behind the
// entries of setup_files.h (setup_files_capi.cpp), which throws only
// std::bad_alloc.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdio>
#include <string>

#include "setup_engine.h"

namespace zarn::config::detail {

inline constexpr const char* kConfigVariable = "ZARN_CONFIG";

// The path of file in the ZARN_CONFIG directory as the loads and saves
// join it; 0x6b004b when the variable is unset, EINVAL or ENAMETOOLONG.
message_code config_path(const char* file, std::string* path);
message_code load_path(const char* path, const char* structName, void* record, lim_limits_fn limits);
message_code load_file_dir(const char* dir, const char* file, const char* structName, void* record,
                           lim_limits_fn limits);
message_code load_memory(lim_text_buffer* buffer, const char* structName, void* record, lim_limits_fn limits);
message_code save_path(const char* path, const char* structName, void* record, lim_limits_fn limits);
message_code save_file_dir(const char* dir, const char* file, const char* structName, void* record,
                           lim_limits_fn limits);
message_code diff_structs(const void* a, const void* b, const char* structName, lim_limits_fn limits,
                          const char* format, std::FILE* out);
int config_file_mtime(const char* file) noexcept;

} // namespace zarn::config::detail
