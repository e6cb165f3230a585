// The audio client: finds (or starts) the audio server of the installation,
// registers with it and sends it speech, sound and bell requests over the
// queue ZARN_AUDIO. Results are message codes (message_codes.h).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "audio_params.hpp"
#include "message_codes.h"

class AUDIO_API Audio : public AudioParams {
public:
    // Loads the settings.
    Audio() noexcept;

    // Finds the queue, or starts the server (ZARN_AUDIO_LAUNCHER, by default
    // ZARN_BIN "audio", with the argument "zarn_audio") and looks for its
    // queue 10 times 200 ms apart; then registers. "forked failed" or "Can't
    // find audio server" on standard output when that fails.
    message_code open() noexcept;
    // The same for the settings program: its requests use the record in
    // memory and never reload the file.
    message_code openForAudiox() noexcept;
    // Unregisters; the server ends with its last client.
    message_code close() noexcept;

    // Speaks the text (506 characters sent) locally or through the remote
    // speech service; 1 without a request for blank texts or speech off.
    message_code sayText(const char* text) noexcept;
    // The alarm or message sound once, or its bell.
    message_code playAlarm() noexcept;
    message_code playMsg() noexcept;
    // Starts (or restarts the count of) the alarm repeated every second;
    // always 1.
    message_code playAlarmCont() noexcept;
    // Stops it; always 1.
    message_code stopAlarmCont() noexcept;

protected:
    std::uint16_t settings_program_ = 0; // 1 after openForAudiox
    std::int32_t server_pid_ = 0;        // set when this object starts the server
    std::int32_t queue_id_ = -1;         // set by open
};
