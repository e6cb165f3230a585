// The audio client: the library's global objects, opening (and starting
// the server), the requests, and the repeating alarm, whose tick runs as
// the SIGALRM handler of the base library's timer and only sends a message
// prepared while SIGALRM was held back.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/msg.h>

#include "audio.hpp"
#include "detail/programs.hpp"
#include "detail/record.hpp"
#include "detail/requests.hpp"
#include "qor_audio.h"
#include "qor_ipc.h"
#include "qor_process.h"
#include "user_lib_codes.h"

namespace zarn::audio::detail {

namespace {

// Turns the client's calls into requests on the audio server's message queue, each a code byte
// followed by an argument. Audio::open finds or starts the server and registers; it must come
// first, because it fills queue_id_ and g_tick_queue. Single sounds go through play, which sends
// what family_request builds. The repeating alarm has the same request built in advance, so that
// repeat_tick has only to send it. The g_tick variables and g_repeating are shared between
// ordinary calls and that signal handler.
constexpr message_code kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
constexpr message_code kDetailsSignalled = USER_LIB_MSG_DETAILS_SIGNALLED;
constexpr int kLookups = 10;
constexpr int kLookupPauseUs = 200000;
constexpr int kTickMs = 1000;

// Laid out as msgsnd requires, a long type and then the bytes. Type 1 is the one the server
// receives.
struct TickMessage {
    long type;
    char text[kMaxMessage];
};

// What the repeat tick sends (empty: nothing), made by prepare_tick_message.
TickMessage g_tick_message{1, {}};
// Counts the code, the argument and the NUL, but not the type field.
std::size_t g_tick_length = 0;
// A copy of Audio's queue_id_, since the handler has no Audio to ask. Audio::open refreshes it on
// every return path.
volatile std::int32_t g_tick_queue = -1;
volatile std::uint32_t g_tick_count = 0;
// 1 from playAlarmCont until stopAlarmCont or the tick that reaches the time limit; while it is
// set, playAlarmCont does not schedule the timer again.
volatile std::uint16_t g_repeating = 0;

enum class Family { alarm, message };

// The request of playAlarm, playMsg and the tick: the sound's path, or the
// bell, or nothing.
std::string family_request(Family family) {
    AudioParams p;
    const char* sounds = std::getenv("ZARN_SOUNDS");
    if (sounds != nullptr && p.getEnableSndCard() != 0) {
        const char* name = family == Family::alarm ? p.getPlayAlarmName() : p.getPlayMsgName();
        // A name containing this marker means silence: the bell does not step in for it.
        if (std::strstr(name, "<none>") != nullptr) return "";
        std::string r(1, static_cast<char>(family == Family::alarm ? kAlarmSound : kMessageSound));
        // Joined without a separator, so ZARN_SOUNDS has to end in a slash: "/s/" and
        // "default.wav" give code 6 or 7, then "/s/default.wav".
        return r + sounds + name;
    }
    const unsigned char bell = family == Family::alarm ? p.getEnableAlarmBell() : p.getEnableMsgBell();
    if (bell == 0) return "";
    return std::string(1, static_cast<char>(kBell)) + std::to_string(p.getSndCardVol());
}

// The request with its argument cut to 506 characters.
message_code send(std::int32_t queue, const std::string& request) {
    return msgQueSend(queue, request.substr(0, kMaxArgument + 1).c_str());
}

// Lets the tick read the settings without constructing an AudioParams inside the handler.
AudioParams g_params;

// Runs between any two instructions of the main program, so errno is put back at the end for code
// that was about to read it.
void repeat_tick(int) {
    const int saved = errno;
    const AudioParams& p = g_params;
    g_tick_count = g_tick_count + 1;
    // The tick that reaches the limit cancels the timer but still sends: with getAlarmTime() 3,
    // ticks 1, 2 and 3 each send and no fourth comes. A nonzero getAlarmCont() leaves the stop to
    // stopAlarmCont.
    if (p.getAlarmCont() == 0 && g_tick_count >= p.getAlarmTime()) {
        g_repeating = 0;
        cancel_schedule_ef();
    }
    if (g_tick_length > 0) {
        while (::msgsnd(g_tick_queue, &g_tick_message, g_tick_length, 0) != 0 && errno == EINTR) {}
    }
    errno = saved;
}

Audio g_audio;

} // namespace

// Needs SIGALRM held back by the caller, as RecordChange does, because text and length are written
// in separate steps and a tick between them would send a mixture.
void prepare_tick_message() noexcept {
    try {
        const std::string r = family_request(Family::alarm);
        // A path too long for one message is not sent cut.
        const std::size_t n = r.size() <= kMaxArgument + 1 ? r.size() : 0;
        std::memcpy(g_tick_message.text, r.data(), n);
        g_tick_message.text[n] = '\0';
        // The NUL is counted because the server drops a message without one: code 6 with
        // "/s/a.wav" is 9 characters and gives length 10.
        g_tick_length = n > 0 ? n + 1 : 0;
    } catch (...) {
        g_tick_length = 0;
    }
}

} // namespace zarn::audio::detail

namespace d = zarn::audio::detail;

// Runs for g_audio during static initialization, so settings are loaded before the first call from
// main.
Audio::Audio() noexcept {
    load();
}

// A queue that is already there means a running server, and only the registration is sent.
// Otherwise the launcher is started and the lookup repeated until the new server has created its
// queue.
message_code Audio::open() noexcept {
    message_code rc = msgQueFind(&queue_id_, d::kQueueName);
    if (rc != MESSAGE_SUCCESS) {
        const std::string path = d::program_path(d::Program::launcher);
        if (path.empty()) {
            if (std::getenv("ZARN_BIN") == nullptr) qor_signal_va(d::kVariableNotDefined, 1, "ZARN_BIN");
            d::g_tick_queue = queue_id_;
            return d::kDetailsSignalled;
        }
        pid_t pid = 0;
        const message_code started = qor_fork_process(&pid, path.c_str(), "zarn_audio");
        if (started != MESSAGE_SUCCESS) {
            std::printf("forked failed\n");
            d::g_tick_queue = queue_id_;
            return started;
        }
        server_pid_ = pid;
        // rc still holds the failed first lookup, so the loop is entered; ten pauses of 200000
        // microseconds give the server about two seconds.
        for (int i = 0; i < d::kLookups && rc != MESSAGE_SUCCESS; ++i) {
            qor_microSleep(d::kLookupPauseUs);
            rc = msgQueFind(&queue_id_, d::kQueueName);
        }
        if (rc != MESSAGE_SUCCESS) {
            std::printf("Can't find audio server\n");
            d::g_tick_queue = queue_id_;
            return rc;
        }
    }
    d::g_tick_queue = queue_id_;
    return d::send(queue_id_, std::string(1, static_cast<char>(d::kRegister)));
}

// With settings_program_ set, later requests skip load() and go by the values already in the
// record.
message_code Audio::openForAudiox() noexcept {
    settings_program_ = 1;
    return open();
}

// The server counts registrations and exits when the last one is withdrawn, so this must be paired
// with a successful open.
message_code Audio::close() noexcept {
    return d::send(queue_id_, std::string(1, static_cast<char>(d::kUnregister)));
}

message_code Audio::sayText(const char* text) noexcept {
    if (settings_program_ == 0) load();
    if (text == nullptr) return MESSAGE_SUCCESS;
    // Text of nothing but blanks counts as success and sends nothing, like a null pointer or
    // disabled speech.
    if (text[std::strspn(text, " \t\v\r\n\f")] == '\0') return MESSAGE_SUCCESS;
    if (getEnableSay() == 0) return MESSAGE_SUCCESS;
    try {
        if (getSayIsLocal() != 0)
            return d::send(queue_id_, std::string(1, static_cast<char>(d::kSayLocal)) + text);
        // The target, such as "7000 speaker", goes ahead of the text because the server speaks to
        // whichever target it received last.
        const std::string target = std::to_string(static_cast<int>(getSayRemotePortNum())) + " " +
                                   std::string(getSayRemoteHostname());
        d::send(queue_id_, std::string(1, static_cast<char>(d::kRemoteTarget)) + target);
        return d::send(queue_id_, std::string(1, static_cast<char>(d::kSayRemote)) + text);
    } catch (const std::bad_alloc&) {
        return errno_to_message_va(ENOMEM, 1, "%s", "sayText()");
    }
}

namespace zarn::audio::detail {
namespace {
message_code play(Audio& audio, std::int32_t queue, bool reload, Family family) noexcept {
    if (reload) audio.load();
    try {
        const std::string r = family_request(family);
        if (r.empty()) return MESSAGE_SUCCESS;
        // A sound path is never cut: a cut path names another file.
        if (r.size() > kMaxArgument + 1) return errno_to_message_va(ENAMETOOLONG, 1, "%s", r.c_str() + 1);
        return send(queue, r);
    } catch (const std::bad_alloc&) {
        return errno_to_message_va(ENOMEM, 1, "%s", "play()");
    }
}
} // namespace
} // namespace zarn::audio::detail

message_code Audio::playAlarm() noexcept {
    return d::play(*this, queue_id_, settings_program_ == 0, d::Family::alarm);
}

message_code Audio::playMsg() noexcept {
    return d::play(*this, queue_id_, settings_program_ == 0, d::Family::message);
}

message_code Audio::playAlarmCont() noexcept {
    if (settings_program_ == 0) load();
    {
        d::RecordChange refresh; // the tick's message made again, ZARN_SOUNDS too
    }
    // Calling again while the alarm repeats restarts the count: after 7 ticks of a limit of 10,
    // ten more follow.
    d::g_tick_count = 0;
    if (d::g_repeating == 0) schedule_cbf(d::repeat_tick, d::kTickMs);
    d::g_repeating = 1;
    return MESSAGE_SUCCESS;
}

message_code Audio::stopAlarmCont() noexcept {
    // Clearing the flag is what lets the next playAlarmCont schedule the timer again.
    d::g_repeating = 0;
    cancel_schedule_ef();
    return MESSAGE_SUCCESS;
}

// The C functions share g_audio, yet each successful audio_open adds one registration at the
// server and needs its own audio_close.
extern "C" message_code audio_open(void) noexcept {
    return d::g_audio.open();
}
extern "C" message_code audio_close(void) noexcept {
    return d::g_audio.close();
}
extern "C" message_code audio_sayText(const char* text) noexcept {
    return d::g_audio.sayText(text);
}
extern "C" message_code audio_playAlarm(void) noexcept {
    return d::g_audio.playAlarm();
}
extern "C" message_code audio_playAlarmCont(void) noexcept {
    return d::g_audio.playAlarmCont();
}
extern "C" message_code audio_stopAlarmCont(void) noexcept {
    return d::g_audio.stopAlarmCont();
}
extern "C" message_code audio_playMsg(void) noexcept {
    return d::g_audio.playMsg();
}
