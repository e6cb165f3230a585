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
    Polyline(const double* origin, const double* size, std::uint32_t colour, unsigned unit, bool wide = false)
        : origin_(origin), size_(size), colour_(colour), unit_(unit),
          pen_(wide ? moveto_vscreen_wide : moveto_vscreen) {}

    void add(const XYPoint8* p) {
        if (p == nullptr) {
            have_previous_ = false;
            return;
        }
        const std::uint16_t code = inside_test(p, origin_, size_);
        if (!have_previous_) {
            if (code == 0) pen_(p, DRAWSUBS_MOVE_ONLY, unit_);
        } else if (code_ == 0 && code == 0) {
            pen_(p, colour_, unit_);
        } else if (code_ != 0 && code == 0) {
            XYPoint8 x;
            one_out_point(p, &previous_, &x, origin_, size_);
            pen_(&x, DRAWSUBS_MOVE_ONLY, unit_);
            pen_(p, colour_, unit_);
        } else if (code_ == 0) {
            XYPoint8 x;
            one_out_point(&previous_, p, &x, origin_, size_);
            pen_(&x, colour_, unit_);
        } else if ((code_ & code) == 0) {
            XYPoint8 a, b;
            std::uint16_t rejected = 1;
            bothout_points(&previous_, p, &a, &b, origin_, size_, &rejected);
            if (rejected == 0) {
                pen_(&a, DRAWSUBS_MOVE_ONLY, unit_);
                pen_(&b, colour_, unit_);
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
    void (*pen_)(const XYPoint8*, std::uint32_t, unsigned);
    bool have_previous_ = false;
    XYPoint8 previous_{};
    std::uint16_t code_ = 0;
};

} // namespace zarn::drawsubs::detail
