// What the open, the handshake and the transports share inside the
// library: the setup and calibration copies, the keepalive socket, the
// reply timeout and the record of a keepalive failure.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <csignal>

#include "dsp_calib.h"
#include "dsp_lib.h"
#include "dsp_setup.h"
#include "message_codes.h"

namespace zarn::dsp::detail {

extern dsp_manual_setup dspdrv_setup_c;
extern dsp_refl_cal dspdrv_zcal_c;
// The socket the keepalive handler answers on; -1 when none.
extern volatile sig_atomic_t iOobSocket_c;
// A device descriptor was stored by an authorisation that then failed:
// DspClose still closes it.
extern bool device_held_c;

int reply_timeout_ms() noexcept;

// Reports, once, the failure the keepalive handler recorded since the
// last call (the handler itself may not report).
void report_keepalive_failure() noexcept;

// Forgets the keepalive socket (before it is closed).
void stop_keepalive() noexcept;
// Answers the host's probes on the socket from now on.
void start_keepalive(int socket) noexcept;

// The AvailMask of a processor of the type with the setup's moments.
void build_avail_mask(const dsp_manual_setup& setup, int type, dsp_data_mask* mask) noexcept;

// The greeting's facts: compression offered, and the version text when
// one was given (empty otherwise).
struct Greeting {
    bool can_compress = false;
    bool has_version = false;
    char version[160] = {};
};
Greeting parse_greeting(const char* text) noexcept;
// True when the host's version (major, minor) is acceptable.
bool version_acceptable(const char* version) noexcept;

} // namespace zarn::dsp::detail
