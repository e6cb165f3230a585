// The entries of the map projections: the type check and the dispatch of
// the forward and inverse transforms by projection type.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>

#include "detail/messages.hpp"
#include "projections/projection_kinds.hpp"

namespace {

namespace d = zarn::radmath::detail;

// A projection's type indexes a table of forward and inverse functions, so the order of the table
// is what ties a type number to its formulas. Both transforms check their pointers and the type
// before the lookup and pass the record through unchanged. Types 3 and 7 share one pair of
// functions.
struct Kind {
    d::Forward forward;
    d::Inverse inverse;
};

// By type, 0 to 8.
constexpr Kind kKinds[] = {
    {d::aed_forward, d::aed_inverse},
    {d::mercator_forward, d::mercator_inverse},
    {d::polstereo_forward, d::polstereo_inverse},
    {d::tmerc_forward, d::tmerc_inverse},
    {d::perspective_forward, d::perspective_inverse},
    {d::edc_forward, d::edc_inverse},
    {d::gnomonic_forward, d::gnomonic_inverse},
    {d::tmerc_forward, d::tmerc_inverse},
    {d::lambert_forward, d::lambert_inverse},
};
// This catches a missing or extra entry, but not two entries in the wrong order.
static_assert(sizeof kKinds / sizeof kKinds[0] == MPJ_LAMBERT + 1);

} // namespace

// Only the type is checked, not the other fields of the record.
extern "C" message_code mpj_validate_projection(const mpj_projection8* p) noexcept {
    return p != nullptr && p->type <= MPJ_LAMBERT ? MESSAGE_SUCCESS : zarn::radmath::msg::kBadProjection;
}

extern "C" message_code mpj_earth_to_map(const mpj_projection8* p, const latlon8* earth, double* xy,
                                         unsigned char* visible) noexcept {
    if (p == nullptr || earth == nullptr || xy == nullptr) return errno_to_message(EINVAL);
    if (p->type > MPJ_LAMBERT) return zarn::radmath::msg::kBadProjection;
    // Visibility starts as true, so a forward function needs to write it only for a hidden point.
    bool seen = true;
    kKinds[p->type].forward(*p, *earth, xy, seen);
    if (visible != nullptr) *visible = seen ? 1 : 0;
    return MESSAGE_SUCCESS;
}

extern "C" message_code mpj_map_to_earth(const mpj_projection8* p, const double* xy,
                                         latlon8* earth) noexcept {
    if (earth == nullptr) return errno_to_message(EINVAL);
    *earth = latlon8{0.0, 0.0, 0u};
    // The position was zeroed first, so a rejected call still leaves 0, 0 in earth.
    if (p == nullptr || xy == nullptr) return errno_to_message(EINVAL);
    if (p->type > MPJ_LAMBERT) return zarn::radmath::msg::kBadProjection;
    kKinds[p->type].inverse(*p, xy, *earth);
    return MESSAGE_SUCCESS;
}
