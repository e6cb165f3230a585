// The state of the RAW walk (raw_convert.cpp) that it shares with the
// conversions of its records (raw_rays.cpp): the records' layout, the walk
// itself, the output's records and the rays' conversions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>

#include "detail/raw_walk.hpp"
#include "detail/struct_convert.hpp"
#include "detail/structure_table.hpp"
#include "misc_structs.h"
#include "zarn/layout.hpp"

namespace zarn::misc::vcv::raw {

constexpr int kRecord = static_cast<int>(zarn::layout::kRawRecordBytes);
// Where a data record's words begin, after its block header.
constexpr int kBlockHeader = sizeof(raw_prod_bhdr);
constexpr int kDataHeader = sizeof(ingest_data_header);
constexpr int kRayHeader = sizeof(ray_header);
constexpr int kWorkWords = 16348 / 2;

enum class RayKind : std::uint8_t { Eight, Sixteen, Extended0, Extended1 };

// A structure of plain fields only (the ray and block headers), converted
// through moves made once a walk from its table entries instead of through
// the table for every ray: the same bytes as convert_structure gives.
class FlatConversion {
public:
    // Not flat (members, selector rules, header rules, a bad width): the
    // table does the work.
    void make(const table::Structure* s, const Forms& f) noexcept;

    // One structure from source into destination (apart).
    message_code convert(const byte* source, byte* destination) const noexcept;

private:
    struct Move {
        int from;
        int to;
        int bytes;
        int width; // 1: copied; 2 or 4: each value reversed
    };
    static constexpr int kMoves = 32;
    const table::Structure* s_ = nullptr;
    Forms f_{};
    bool flat_ = false;
    int n_ = 0;
    std::size_t out_size_ = 0;
    Move moves_[kMoves];
};

struct Walk {
    const byte* in;
    byte* out;
    Forms f;
    std::int32_t records;
    FlatConversion ray_header;
    FlatConversion extended[2];
    int extended_size[2];
    const table::Structure* data_header;
    FlatConversion block_write; // host copy into the destination
    FlatConversion block_read;  // source into a host copy
    RayKind kinds[RAW_DATA_TYPES];
    int types[RAW_DATA_TYPES];
    int k = 0;
    int rays_per_sweep = 0;
    int sweep = 0;
    std::int32_t rays = 0;
    std::int32_t touched = 0; // highest output record written
    raw_prod_bhdr current{};  // host copy of the output record's block header
    bool first_set = false;
    std::uint16_t work[kWorkWords + 64];
    std::uint16_t coded[kWorkWords + 8];
    // Where the control words of a carried ray lie in it.
    int controls[kWorkWords / 2 + 2];
    bool carry = false; // rays carried over where their code stands
    int length = 0;
    // The ray's 16-bit bins, read in the host's order, left in it to be
    // reversed with its whole code once coded: the zeros, the groups and the
    // bins come out as when reversed one by one as they are decoded.
    bool late = false;
};

inline byte* out_record(Walk& w, std::int32_t r) noexcept {
    return w.out + static_cast<std::int64_t>(r) * kRecord;
}
inline const byte* in_record(const Walk& w, std::int32_t r) noexcept {
    return w.in + static_cast<std::int64_t>(r) * kRecord;
}

// Moves the output to the next record and gives it its block header;
// false when there is no such record.
bool next_output_record(Walk& w) noexcept;
// The first thing that begins in an output record names it.
void mark_start(Walk& w) noexcept;
// Puts n bytes into the output, across records; false when no record is
// left.
bool put(Walk& w, const void* data, std::size_t n) noexcept;

// Reverses the bytes of n 16-bit words in place.
void swap_words(std::uint16_t* words, int n) noexcept;

inline bool reversed(const Walk& w, RayKind kind) noexcept {
    return kind == RayKind::Sixteen && byte_action(w.f.form) == 2;
}

// A ray decoded as attempt() decodes it (its words in w.work): its header
// converted, and its extended header; its 16-bit bins reversed as they
// were decoded, or late.
message_code convert_ray(Walk& w, RayKind kind) noexcept;

enum class Carry { No, Done, NoRoom };

// The ray at the input carried over as its code stands where that changes
// nothing but its words (Done), else No, or NoRoom when the output has no
// record left (raw_rays.cpp says when).
Carry carry_ray(Walk& w, RayKind kind) noexcept;

} // namespace zarn::misc::vcv::raw
