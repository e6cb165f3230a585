// The process-wide settings record and what the client builds on it: the
// field offsets, and the change guard under which every write happens, so
// that the repeat tick (a SIGALRM handler) never reads a half-written
// record and always finds its message prepared.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace zarn::audio::detail {

constexpr std::size_t kRecordSize = 260;
constexpr std::size_t kOffFormat = 0;
constexpr std::size_t kFormatField = 30; // the format text and its NUL
constexpr std::size_t kOffEnableSay = 100;
constexpr std::size_t kOffHost = 104;
constexpr std::size_t kHostSize = 32;
constexpr std::size_t kOffPort = 136;
constexpr std::size_t kOffSayLocal = 140;
constexpr std::size_t kOffAlarmCont = 144;
constexpr std::size_t kOffAlarmTime = 148;
constexpr std::size_t kOffSndCard = 152;
constexpr std::size_t kOffAlarmBell = 154;
constexpr std::size_t kOffMsgBell = 155;
constexpr std::size_t kOffVolume = 156;
constexpr std::size_t kOffAlarmName = 157;
constexpr std::size_t kOffMsgName = 207;
constexpr std::size_t kNameSize = 50;

inline constexpr char kFormatText[] = "say_server_file_format_9_2_98";
inline constexpr char kSettingsFile[] = "ZARNSPEECHSETUP.DAT";
inline constexpr char kDefaultSound[] = "default.wav";
// The longest ZARN_CONFIG value joined with a file name.
constexpr std::size_t kMaxConfigDir = 140;

unsigned char* record() noexcept;

template <class T>
T field(std::size_t offset) noexcept;

// SIGALRM held back for its life; at its end the repeat tick's message is
// made again from the record.
class RecordChange {
public:
    RecordChange() noexcept;
    ~RecordChange();
    RecordChange(const RecordChange&) = delete;
    RecordChange& operator=(const RecordChange&) = delete;

private:
    sigset_t old_{};
};

// Makes the repeat tick's message from the record (audio_client.cpp).
void prepare_tick_message() noexcept;

// The path of a file in ZARN_CONFIG; false when the variable is unset or
// too long to join.
bool config_path(const char* name, char* out, std::size_t size) noexcept;

} // namespace zarn::audio::detail
