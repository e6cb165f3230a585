// The suite's binary structures as the raw-scan library reads and writes
// them: the fields by their catalogue names (zarn/layout.hpp, made by the
// build from the structure catalogue; the library links nothing for it),
// copied in and out with memcpy, never through a cast pointer.
//   ingest_header      4884 bytes: structure_header, ingest_configuration,
//                      task_configuration, the processor's gparm block
//   product_hdr        640 bytes: structure_header, product_configuration,
//                      product_end
//   ingest_data_header 76 bytes, then ray_slots int32 ray offsets and the rays
//   raw_prod_bhdr      12 bytes at the start of every data record
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "zarn/layout.hpp"

namespace zarn::rawscan::detail {

namespace L = zarn::layout;
using L::get;
using L::put;

// The records and their members, with offsets from the record's start.
namespace records {
inline constexpr auto& kIngestHdr = L::ingest_header;
inline constexpr auto& kIngestCfg = L::ingest_header.ingest_configuration;
inline constexpr auto& kIngestTask = L::ingest_header.task_configuration;
inline constexpr auto& kProductCfg = L::product_hdr.product_configuration;
inline constexpr auto& kProductEnd = L::product_hdr.product_end;
} // namespace records
using namespace records;

// An integral physical value into an integer field of N bits: the low N
// bits of the integer (as a C conversion to a wider integer followed by a
// cut would give), and 0 for a value that is not finite.
template <class T>
T wrap_to(double v) noexcept {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    if (!std::isfinite(v)) return 0;
    constexpr double kTurn = 4294967296.0; // 2^32, exact with every remainder
    double m = std::fmod(std::trunc(v), kTurn);
    if (m < 0) m += kTurn;
    return static_cast<T>(static_cast<std::uint32_t>(m));
}
// floor(v + 0.5) into an integer field.
template <class T>
T round_half_up(double v) noexcept {
    return wrap_to<T>(std::floor(v + 0.5));
}
// The nearest integer, halves away from zero, into an integer field.
template <class T>
T round_nearest(double v) noexcept {
    return wrap_to<T>(std::round(v));
}

} // namespace zarn::rawscan::detail
