// The conversion of a RAW product's records, and the Z-size test of
// product headers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "detail/struct_convert.hpp"
#include "misc_structs.h"
#include "raw_writer.h"
#include "user_lib_codes.h"

namespace zarn::misc::vcv {

inline constexpr message_code kRayOverread = USER_LIB_MSG_RAY_OVERREAD;
inline constexpr message_code kRayOverwrite = USER_LIB_MSG_RAY_OVERWRITE;

// Rebuilds the data records of a RAW product of bytes bytes from buffer
// into destination (bytes long, cleared here); h is the host-order header,
// whose time stamps the walk may set.
message_code raw_walk(const byte* buffer, byte* destination, const Forms& forms, product_hdr& h,
                      std::int64_t bytes) noexcept;

// True when a host-order header announces more planes than its file holds.
bool z_size_check(const product_hdr& h) noexcept;

// The RAW cursors of the walk in progress (process-wide, one thread).
struct RawCursors {
    std::int32_t in_record = 0;
    std::int32_t in_offset = 0;
    std::int32_t out_record = 0;
    std::int32_t out_offset = 0;
    std::int32_t records = 0;
};
extern RawCursors g_raw;

// Whether a ray whose code is already what the coder would give for its
// converted words is carried over without being decoded and coded again
// (true); the tests turn it off to compare with the plain walk.
extern bool g_raw_carry;

} // namespace zarn::misc::vcv
