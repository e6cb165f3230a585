// The operator's audio settings: one 260-byte record per process, stored
// byte for byte as "ZARNSPEECHSETUP.DAT" in ZARN_CONFIG.
//
//   offset size  field                          offset size  field
//   0      100   format text and its NUL        152    2     sound card in use
//   100    4     speech enabled                 154    1     alarm bell enabled
//   104    32    remote speech host (31 + NUL)  155    1     message bell enabled
//   136    4     remote speech port             156    1     volume 0-255
//   140    4     speech is local                157    50    alarm sound (49 + NUL)
//   144    4     alarm continuous               207    50    message sound (49 + NUL)
//   148    4     alarm ticks (seconds)          257    3     padding
//
// Integers in host byte order. Every AudioParams object reads and writes
// the same record.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "audio_export.h"

class AUDIO_API AudioParams {
public:
    AudioParams() noexcept {}

    // Fills the record from the file; without a readable settings file takes
    // the defaults (alarm continuous, 0 ticks, volume 50, both sounds
    // "default.wav") and leaves the other fields as they are.
    void load() noexcept;
    // Writes the record whole (temporary file, then renamed, mode 0644);
    // prints "Can't Save Printer Params" when that fails. Nothing without
    // ZARN_CONFIG.
    void save() noexcept;

    unsigned int getEnableSay() const noexcept;
    void setEnableSay(unsigned int v) noexcept;
    // The field inside the record; it changes with the next load or set.
    char* getSayRemoteHostname() const noexcept;
    void setSayRemoteHostname(char* name) noexcept; // first 31 characters kept
    unsigned int getSayRemotePortNum() const noexcept;
    void setSayRemotePortNum(unsigned int v) noexcept;
    unsigned int getSayIsLocal() const noexcept;
    void setSayIsLocal(unsigned int v) noexcept;
    unsigned int getAlarmCont() const noexcept;
    void setAlarmCont(unsigned int v) noexcept;
    unsigned int getAlarmTime() const noexcept;
    void setAlarmTime(unsigned int v) noexcept;
    unsigned short getEnableSndCard() const noexcept;
    void setEnableSndCard(unsigned short v) noexcept;
    unsigned char getEnableAlarmBell() const noexcept;
    void setEnableAlarmBell(unsigned char v) noexcept;
    unsigned char getEnableMsgBell() const noexcept;
    void setEnableMsgBell(unsigned char v) noexcept;
    unsigned char getSndCardVol() const noexcept;
    // Stores the volume, then sets the mixer's master and PCM levels to it
    // (at most 100); "Can't open /dev/mixer: " or "Can't set current volume
    // settings" on standard output when the mixer refuses.
    void setSndCardVol(unsigned char v) noexcept;
    char* getPlayAlarmName() const noexcept;
    void setPlayAlarmName(char* name) noexcept; // first 49 characters kept
    char* getPlayMsgName() const noexcept;
    void setPlayMsgName(char* name) noexcept; // first 49 characters kept
};
