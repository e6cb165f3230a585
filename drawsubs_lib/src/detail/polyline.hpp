// A polyline clipped to a drawing area and drawn with the pen, as the
// rings, spokes and height lines are.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "drawsubs.h"

namespace zarn::drawsubs::detail {

// Points added one by one; a null point (one whose projection failed)
// breaks the line: nothing is drawn to or from it.
class Polyline {
public:
    Polyline(const double* origin, const double* size, std::uint32_t colour, unsigned unit)
        : origin_(origin), size_(size), colour_(colour), unit_(unit) {}

    void add(const XYPoint8* p) {
        if (p == nullptr) {
            have_previous_ = false;
            return;
        }
        const std::uint16_t code = inside_test(p, origin_, size_);
        if (!have_previous_) {
            if (code == 0) moveto_vscreen(p, DRAWSUBS_MOVE_ONLY, unit_);
        } else if (code_ == 0 && code == 0) {
            moveto_vscreen(p, colour_, unit_);
        } else if (code_ != 0 && code == 0) {
            XYPoint8 x;
            one_out_point(p, &previous_, &x, origin_, size_);
            moveto_vscreen(&x, DRAWSUBS_MOVE_ONLY, unit_);
            moveto_vscreen(p, colour_, unit_);
        } else if (code_ == 0) {
            XYPoint8 x;
            one_out_point(&previous_, p, &x, origin_, size_);
            moveto_vscreen(&x, colour_, unit_);
        } else if ((code_ & code) == 0) {
            XYPoint8 a, b;
            std::uint16_t rejected = 1;
            bothout_points(&previous_, p, &a, &b, origin_, size_, &rejected);
            if (rejected == 0) {
                moveto_vscreen(&a, DRAWSUBS_MOVE_ONLY, unit_);
                moveto_vscreen(&b, colour_, unit_);
            }
        }
        previous_ = *p;
        code_ = code;
        have_previous_ = true;
    }

private:
    const double* origin_;
    const double* size_;
    std::uint32_t colour_;
    unsigned unit_;
    bool have_previous_ = false;
    XYPoint8 previous_{};
    std::uint16_t code_ = 0;
};

} // namespace zarn::drawsubs::detail
