/* Every public C header of the audio library, compiled as strict C11.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "qor_audio.h"

int main(void) {
    return audio_signal_handler(1, 0, 0) == 1 ? 0 : 1;
}
