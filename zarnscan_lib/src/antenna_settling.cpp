// Has the antenna arrived? Judged from the position history after each ray
// read, against a timeout that grows with the distance commanded: 5 s for
// none, a second per 10 degrees more, at most 120 s. A timeout is a warning
// and lets the sweep begin.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ant_query.h"
#include "binary_angles.h"
#include "detail/formats.hpp"
#include "detail/messages.hpp"
#include "detail/settling.hpp"
#include "detail/records.hpp"
#include "ymds_time.h"

namespace {

using namespace zarnscan::detail;

// An error of 46 units is 46 * 360 / 65536 = 0.253 degree and still counts as in position; 47
// units do not.
constexpr int kInPosition = 46; // binary-angle units of 0.25 degree
constexpr float kStillDegPerSec = 0.5f;
constexpr float kSpeedToleranceDegPerSec = 3.0f;

// One engine a process: the wait in progress.
int g_timeout_ms = 0;
// Both values are written by the call that finds lSettleStart set, and later calls of the same
// wait compare against them.
ymds_time g_wait_start{};

int timeout_for(double x) {
    if (!(x > 0)) return 5000;
    if (x + 5 > 120) return 120000;
    return static_cast<int>(std::floor((x + 5) * 1000 + 0.5));
}

} // namespace

bool bAntennaSettling(const task_configuration* task, zarn_scan_state* state, char flags) noexcept {
    const LastRayHeader& ray = *state->RayHeader.GetPointer();
    // The difference wraps to 16 bits and is then read as signed, so a move across zero takes the
    // short way: an end of 10 against a command of 65530 gives 16, not -65520.
    const int el_error = static_cast<int16_t>(static_cast<uint16_t>(ray.iElEnd - state->iElCmd));
    const int az_error = static_cast<int16_t>(static_cast<uint16_t>(ray.iAzEnd - state->iAzCmd));
    int16_t mode = 0;
    uint16_t commanded = 0;
    float speed = 0;
    ant_get_az_cmd(&mode, &commanded, &speed);
    const bool az_pos = (flags & kSettleAzPosition) != 0;
    const bool el_pos = (flags & kSettleElPosition) != 0;
    const bool az_speed = (flags & kSettleAzSpeed) != 0;

    // A nonzero lSettleStart asks for a new wait. It is consumed here, before the return for empty
    // flags, so a request never lingers into a later sweep. The axis with farther to go sets the
    // timeout, and the clock starts at this ray's time.
    if (state->lSettleStart != 0) {
        double x = 0;
        if (az_pos) x = std::max(x, std::fabs(fDegFromBin2(static_cast<uint16_t>(az_error))) / 10);
        if (el_pos) x = std::max(x, std::fabs(fDegFromBin2(static_cast<uint16_t>(el_error))) / 10);
        g_timeout_ms = timeout_for(x);
        g_wait_start = ray.RayTime;
        state->lSettleStart = 0;
    }
    if (!az_pos && !el_pos && !az_speed) return false;

    const PositionHistory& h = state->History;
    const bool adequate = h.lAdaquateHistory() != 0;
    const float az_dev = h.ComputeDeviation(1);
    const float el_dev = h.ComputeDeviation(0);
    const bool az_still = std::abs(az_error) <= kInPosition && az_dev <= kStillDegPerSec;
    const bool el_still = std::abs(el_error) <= kInPosition && el_dev <= kStillDegPerSec;
    const bool at_speed = std::fabs(h.ComputeVelocity(1) - speed) <= kSpeedToleranceDegPerSec;
    // An axis that was not commanded counts as settled. When azimuth position and speed are both
    // flagged, position wins and the speed is not tested.
    const bool settled =
        adequate && (!az_pos || az_still) && (!az_speed || az_pos || at_speed) && (!el_pos || el_still);
    if (settled) return false;

    const int elapsed = iYmdsSubtractMs(&ray.RayTime, &g_wait_start);
    // A ray time earlier than the start of the wait keeps the sweep waiting instead of counting as
    // a timeout.
    if (elapsed < 0 || elapsed <= g_timeout_ms) return true;

    // With both axes commanded, the warning names elevation only if elevation itself is not still;
    // otherwise it names azimuth.
    const bool el_message = el_pos && (!az_pos || !el_still);
    const char* reason = "AZ velocity not settled";
    if (!adequate)
        reason = "Insufficient Rays";
    else if (el_message && std::abs(el_error) > kInPosition)
        reason = "EL Position not reached";
    else if (az_pos && std::abs(az_error) > kInPosition)
        reason = "AZ position not reached";
    else if (el_pos && el_dev > kStillDegPerSec)
        reason = "EL velocity not settled";
    else if ((az_pos && az_dev <= kStillDegPerSec) || (az_speed && !az_pos && at_speed) ||
             (!az_pos && !az_speed))
        reason = "Wait time exceeded";

    char where[32];
    const double degrees = el_message ? fElDegFromBin2(state->iElCmd) : fPDegFromBin2(state->iAzCmd);
    if (std::snprintf(where, sizeof where, "%3.1f", degrees) < 0)
        std::snprintf(where, sizeof where, "Unknown");
    // Building the string can throw, and an exception leaving this noexcept function would end the
    // process, so the warning goes out with an empty name instead.
    const std::string name = [&]() noexcept {
        try {
            return task_name(task);
        } catch (...) {
            return std::string();
        }
    }();
    qor_signal_va(el_message ? zarnscan::msg::kElStartProblem : zarnscan::msg::kAzStartProblem, 3, where,
                  translated(reason), name.c_str());
    return false;
}
