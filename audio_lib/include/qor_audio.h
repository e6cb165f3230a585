/* The audio client's plain functions over the library's one Audio object,
   and the audio server's message callback. Results are message codes
   (message_codes.h). The library also exports main, the server's entry,
   which the server program "audio" runs.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef AUDIO_QOR_AUDIO_H
#define AUDIO_QOR_AUDIO_H

#include <stdarg.h>
#include <stdint.h>

#include "audio_export.h"
#include "message_codes.h"

AUDIO_BEGIN_DECLS

AUDIO_API message_code audio_open(void) AUDIO_NOEXCEPT;
AUDIO_API message_code audio_close(void) AUDIO_NOEXCEPT;
AUDIO_API message_code audio_sayText(const char* text) AUDIO_NOEXCEPT;
AUDIO_API message_code audio_playAlarm(void) AUDIO_NOEXCEPT;
AUDIO_API message_code audio_playAlarmCont(void) AUDIO_NOEXCEPT;
AUDIO_API message_code audio_stopAlarmCont(void) AUDIO_NOEXCEPT;
AUDIO_API message_code audio_playMsg(void) AUDIO_NOEXCEPT;

/* The server's message callback: drops every message and returns 1. */
AUDIO_API int audio_signal_handler(uint32_t code, uint32_t count, va_list* args) AUDIO_NOEXCEPT;

AUDIO_END_DECLS

#endif /* AUDIO_QOR_AUDIO_H */
