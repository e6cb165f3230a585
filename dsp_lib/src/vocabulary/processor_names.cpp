// Display names of processor types, major modes, polarizations and
// transmit-phase modes, written into the caller's buffer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "dsp_tcf.h"

namespace {

// Copies without a length check, so the caller's buffer must hold the longest name of its function
// plus the terminator.
char* put(char* out, const char* text) {
    return std::strcpy(out, text);
}

} // namespace

extern "C" char* DspStringFromPMode(char* out, int mode, const char* names) noexcept {
    static constexpr const char* kModes[] = {"PPP", "FFT", "RPHASE", "KNMI", "DPRT-1", "DPRT-2", "BATCH"};
    static constexpr const char* kUser[] = {"USER1", "USER2", "USER3", "USER4"};
    const unsigned m = static_cast<std::uint16_t>(mode);
    if (m <= 6) return put(out, kModes[m]);
    if (m < 12 || m > 15) return put(out, "???");
    const unsigned user = m - 12;
    // names is a block of 16-byte slots, one for each user mode: mode 13 reads from byte 16. A
    // null block or an empty slot falls back to USER1 to USER4.
    const char* name = names != nullptr ? names + 16 * user : nullptr;
    if (name != nullptr && name[0] != '\0') {
        // A slot may be filled without a terminator; at most 15 characters are taken, so out needs
        // 16 bytes.
        const std::size_t n = strnlen(name, 15);
        std::memcpy(out, name, n);
        out[n] = '\0';
        return out;
    }
    return put(out, kUser[user]);
}

extern "C" char* DspStringFromPol(char* out, int polarization) noexcept {
    static constexpr const char* kNames[] = {"H", "V", "Alt", "H+V"};
    // Only the low 8 bits count, so 258 reads as 2, "Alt".
    const unsigned p = static_cast<unsigned char>(polarization);
    return put(out, p < 4 ? kNames[p] : "XXX");
}

extern "C" char* DspStringFromTypeEnum(char* out, int type) noexcept {
    static constexpr const char* kNames[] = {"QSM6", "QSM6_2", "QSM7", "QSM8", "QSM9"};
    // The type is compared as a whole int, without narrowing, before it becomes an index.
    return put(out,
               type >= DSP_TYPE_QSM6 && type <= DSP_TYPE_QSM9 ? kNames[type - DSP_TYPE_QSM6] : "Unknown");
}

extern "C" char* DspStringFromPhaseMod(char* out, int mode) noexcept {
    static constexpr const char* kNames[] = {"Fixed", "Random", "Custom", "SZ8/64"};
    const unsigned m = static_cast<unsigned char>(mode);
    return put(out, m < 4 ? kNames[m] : "XXXXXX");
}
