// The ingest header and data blocks as the engine reads and writes them:
// fields by their catalogue names (zarn/layout.hpp, made by the build from
// the structure catalogue), copied in and out by memcpy, since the records
// are packed and may sit anywhere.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstring>
#include <string>

#include "zarn/layout.hpp"
#include "zarnscan.hpp"

namespace zarnscan::detail {

namespace L = zarn::layout;
using L::get;
using L::put;

// A task configuration, an ingest configuration and an ingest data block
// (header, ray table, rays), each from its own start.
inline constexpr auto& kTask = L::task_configuration;
inline constexpr auto& kConfig = L::ingest_configuration;
inline constexpr auto& kBlock = L::ingest_data_header;

inline const unsigned char* config_of(const ingest_header* header) noexcept {
    return reinterpret_cast<const unsigned char*>(header) + L::ingest_header.ingest_configuration.offset;
}

inline const unsigned char* task_of(const ingest_header* header) noexcept {
    return reinterpret_cast<const unsigned char*>(header) + L::ingest_header.task_configuration.offset;
}

// The task's name: its 12 characters up to a NUL, trailing blanks removed.
inline std::string task_name(const void* task) {
    const char* p = static_cast<const char*>(task) + kTask.task_end_info.task_name.offset;
    std::string name(p, strnlen(p, kTask.task_end_info.task_name.bytes()));
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace zarnscan::detail
