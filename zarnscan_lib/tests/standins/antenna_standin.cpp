// The antenna library's client functions on the rig's pedestal and words.
// Commands move the pedestal's axes; queries answer from them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>

#include "ant_bite.h"
#include "ant_cmd.h"
#include "ant_global.h"
#include "ant_query.h"
#include "binary_angles.h"
#include "rig.hpp"

using scantest::Axis;
using scantest::rig;

// The result comes from the rig's script for this name and call number, or is MESSAGE_SUCCESS; the
// pedestal is not touched.
extern "C" message_code AntPowerUpMain(uint32_t type) noexcept {
    return rig().enter("AntPowerUpMain", type);
}

// Only the mode and target change here. The axis turns when Rig::elapse_us runs, so a position
// query straight after the command still gives the old angle.
extern "C" void ant_set_az_pos(uint16_t az) noexcept {
    rig().enter("ant_set_az_pos", az);
    Axis& a = rig().pedestal.az;
    a.mode = Axis::kPosition;
    a.target = fPDegFromBin2(az);
}

extern "C" void ant_set_el_pos(uint16_t el) noexcept {
    rig().enter("ant_set_el_pos", el);
    Axis& a = rig().pedestal.el;
    a.mode = Axis::kPosition;
    // Elevation does not wrap, so Axis::advance travels the plain difference from deg to target;
    // both must be on the same scale. With deg at 1, a target of 359 would mean a climb of 358
    // degrees.
    a.target = fElDegFromBin2(el);
}

extern "C" void ant_set_az_vel(float v) noexcept {
    rig().enter("ant_set_az_vel", v);
    Axis& a = rig().pedestal.az;
    a.mode = Axis::kVelocity;
    // The speed is stored as commanded. The limit of max_rate is applied in Axis::advance, so
    // ant_get_az_cmd reports the unlimited value.
    a.speed = v;
}

extern "C" void ant_stop_az(void) noexcept {
    rig().enter("ant_stop_az");
    // The old target and speed stay in the axis; the mode alone keeps advance from moving it.
    rig().pedestal.az.mode = Axis::kStopped;
}

extern "C" void ant_stop_el(void) noexcept {
    rig().enter("ant_stop_el");
    rig().pedestal.el.mode = Axis::kStopped;
}

extern "C" void ant_set_servo(uint16_t n) noexcept {
    rig().enter("ant_set_servo", n);
}

extern "C" void ant_set_radiate(uint16_t n) noexcept {
    rig().enter("ant_set_radiate", n);
}

extern "C" void ant_toggle_radiate(int32_t ms) noexcept {
    rig().enter("ant_toggle_radiate", ms);
}

// Returns at once and leaves the virtual clock where it is, whatever ms says.
extern "C" void ant_wait_for_radiate(int32_t ms) noexcept {
    rig().enter("ant_wait_for_radiate", ms);
}

extern "C" void ant_get_az_cmd(int16_t* mode, uint16_t* pos, float* vel) noexcept {
    rig().enter("ant_get_az_cmd");
    // The mode goes out as the number of Axis::Mode, so renumbering that enum changes what callers
    // see. The position is the last commanded target in every mode, while the velocity is zeroed
    // outside velocity mode because speed outlives a stop.
    const Axis& a = rig().pedestal.az;
    *mode = static_cast<int16_t>(a.mode);
    *pos = iBin2FromFDeg(a.target);
    *vel = a.mode == Axis::kVelocity ? static_cast<float>(a.speed) : 0.0f;
}

extern "C" void ant_get_azel_pos(uint16_t* az, uint16_t* el) noexcept {
    rig().enter("ant_get_azel_pos");
    *az = iBin2FromFDeg(rig().pedestal.az.deg);
    *el = iBin2FromFDeg(rig().pedestal.el.deg);
}

// The time is only logged. The caller's array must hold twelve doubles.
extern "C" int ant_get_rtship(double values[12], uint32_t t) noexcept {
    rig().enter("ant_get_rtship", t);
    std::copy(std::begin(rig().antenna.platform), std::end(rig().antenna.platform), values);
    return 1;
}

extern "C" void ant_get_pedestal_off(float off[3]) noexcept {
    rig().enter("ant_get_pedestal_off");
    std::copy(std::begin(rig().antenna.pedestal_offsets), std::end(rig().antenna.pedestal_offsets), off);
}

extern "C" float fant_ground_height(void) noexcept {
    rig().enter("fant_ground_height");
    return rig().antenna.ground_height;
}

extern "C" uint32_t iant_cmd(void) noexcept {
    // The result of enter is dropped, so a script for this name has no effect; a test sets the
    // antenna word instead.
    rig().enter("iant_cmd");
    return rig().antenna.cmd;
}

extern "C" uint32_t iant_stat(void) noexcept {
    rig().enter("iant_stat");
    return rig().antenna.stat;
}

extern "C" uint32_t iant_stat_mask(void) noexcept {
    rig().enter("iant_stat_mask");
    return rig().antenna.stat_mask;
}

extern "C" uint32_t iant_stat_critical(void) noexcept {
    rig().enter("iant_stat_critical");
    return rig().antenna.stat_critical;
}

extern "C" void bite_get_flag(int32_t* level, int32_t* field) noexcept {
    rig().enter("bite_get_flag");
    *level = rig().antenna.bite_level;
    *field = rig().antenna.bite_field;
}
