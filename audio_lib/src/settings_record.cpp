// The settings record: loading it from the settings file (or taking the
// defaults), saving it whole, and its accessors.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include "audio_params.hpp"
#include "detail/record.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/layout_fields.hpp"

namespace zarn::audio::detail {

namespace {

// Keeps the audio settings as one block of bytes that is also the image of the settings file. The
// accessors copy single fields in or out at fixed offsets, load replaces the block from the file
// or falls back to defaults, and save writes it whole. AudioParams objects in a process share this
// block, so a value set through one shows in the others. Writers hold a RecordChange, which blocks
// SIGALRM in the writing thread and rebuilds the tick message before the old signal mask returns.
alignas(8) unsigned char g_record[kRecordSize];

template <class T>
void put(std::size_t offset, T value) noexcept {
    // Declared first so that it is destroyed after the copy: the tick message is then rebuilt from
    // the new value.
    RecordChange change;
    std::memcpy(g_record + offset, &value, sizeof value);
}

void put_text(std::size_t offset, std::size_t size, const char* text) noexcept {
    RecordChange change;
    // At most size - 1 characters are taken, so the cleared last byte ends the text. A null text
    // leaves the field empty.
    const std::size_t n = text == nullptr ? 0 : ::strnlen(text, size - 1);
    std::memset(g_record + offset, 0, size);
    if (n > 0) std::memcpy(g_record + offset, text, n);
}

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7f;
}

// A sound name that does not begin with a printable character becomes
// "default.wav"; every text field ends inside its own bytes.
void mend_texts() noexcept {
    g_record[kOffHost + kHostSize - 1] = 0;
    for (std::size_t off : {kOffAlarmName, kOffMsgName}) {
        g_record[off + kNameSize - 1] = 0;
        // An empty name fails this test too, as its first byte is NUL, so it also becomes the
        // default.
        if (!printable(g_record[off])) {
            std::memset(g_record + off, 0, kNameSize);
            std::memcpy(g_record + off, kDefaultSound, sizeof kDefaultSound - 1);
        }
    }
}

// Sets only these fields and leaves the others as the caller has them. It takes no RecordChange of
// its own; load holds one around it.
void take_defaults() noexcept {
    const std::uint32_t cont = 1, ticks = 0;
    std::memcpy(g_record + kOffAlarmCont, &cont, 4);
    std::memcpy(g_record + kOffAlarmTime, &ticks, 4);
    g_record[kOffVolume] = 50;
    for (std::size_t off : {kOffAlarmName, kOffMsgName}) {
        std::memset(g_record + off, 0, kNameSize);
        std::memcpy(g_record + off, kDefaultSound, sizeof kDefaultSound - 1);
    }
}

// The format text anywhere in the leading text of the bytes read.
bool has_format(const unsigned char* bytes, std::size_t n) {
    const std::string_view all(reinterpret_cast<const char*>(bytes), n);
    // find gives npos when there is no NUL, and min turns that into n, so the whole input is
    // searched.
    const std::string_view lead = all.substr(0, std::min(all.find('\0'), n));
    return lead.find(kFormatText) != std::string_view::npos;
}

// Repeats short reads until size bytes are in or the file ends. A read error also ends the loop,
// so the caller gets the count read before it, which may be 0.
std::size_t read_up_to(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

// Whoever writes through this pointer must hold a RecordChange; otherwise SIGALRM can arrive in
// the middle of the write, and the tick message is not rebuilt.
unsigned char* record() noexcept {
    return g_record;
}

template <class T>
T field(std::size_t offset) noexcept {
    return zarn::layout::get<T>(g_record, offset);
}
// The template is defined in this source file, so others can link only the widths instantiated
// here; a field of a new width needs its own line.
template std::uint32_t field<std::uint32_t>(std::size_t) noexcept;
template std::uint16_t field<std::uint16_t>(std::size_t) noexcept;
template std::uint8_t field<std::uint8_t>(std::size_t) noexcept;

// Saves the previous mask so that changes may nest: the end of an inner one puts back a mask in
// which SIGALRM is still blocked. Only the calling thread is affected.
RecordChange::RecordChange() noexcept {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &old_);
}

RecordChange::~RecordChange() {
    // The rebuild has to come before the mask is restored; in the other order a pending SIGALRM
    // would be delivered while the message is still the old one.
    prepare_tick_message();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

// Joins directory and name without a separator, so ZARN_CONFIG has to end in a slash to name a
// file inside it. An unset or overlong directory, or a result that snprintf had to cut, gives
// false.
bool config_path(const char* name, char* out, std::size_t size) noexcept {
    const char* dir = std::getenv("ZARN_CONFIG");
    if (dir == nullptr || std::strlen(dir) > kMaxConfigDir) return false;
    const int n = std::snprintf(out, size, "%s%s", dir, name);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

} // namespace zarn::audio::detail

namespace d = zarn::audio::detail;

void AudioParams::load() noexcept {
    d::RecordChange change;
    char path[d::kMaxConfigDir + sizeof d::kSettingsFile];
    const int fd =
        d::config_path(d::kSettingsFile, path, sizeof path) ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        d::take_defaults();
        return;
    }
    // Zeroed so that a file shorter than the record leaves the remaining fields 0.
    unsigned char bytes[d::kRecordSize] = {};
    std::memset(d::g_record, 0, d::kRecordSize);
    const std::size_t n = d::read_up_to(fd, bytes, sizeof bytes);
    ::close(fd);
    // A file without the format text is treated like an empty one: its bytes do not reach the
    // record, which was cleared above.
    if (n == 0 || !d::has_format(bytes, n)) {
        d::take_defaults();
        return;
    }
    std::memcpy(d::g_record, bytes, d::kRecordSize);
    // Texts in the file may lack their NUL, so they are closed here before an accessor hands them
    // out as C strings.
    d::mend_texts();
}

void AudioParams::save() noexcept {
    // Without ZARN_CONFIG saving is skipped silently, while a directory name that is too long goes
    // through the throw to the printed line.
    if (std::getenv("ZARN_CONFIG") == nullptr) return;
    char path[d::kMaxConfigDir + sizeof d::kSettingsFile];
    try {
        if (!d::config_path(d::kSettingsFile, path, sizeof path)) throw std::runtime_error("path");
        {
            // has_format looks for this stamp at the next load. The block ends the change before
            // the file is written, so SIGALRM is not held back during the disk work.
            d::RecordChange change;
            std::memcpy(d::g_record + d::kOffFormat, d::kFormatText, sizeof d::kFormatText);
        }
        zarn::common::FileReplacement out(path);
        out.set_mode(0644);
        out.write(std::string_view(reinterpret_cast<const char*>(d::g_record), d::kRecordSize));
        out.commit();
    } catch (...) {
        // The function is noexcept, so an exception leaving it would end the process. A failure
        // shows only in this line; the caller gets no result to test.
        std::printf("Can't Save Printer Params\n");
    }
}

unsigned int AudioParams::getEnableSay() const noexcept {
    return d::field<std::uint32_t>(d::kOffEnableSay);
}
void AudioParams::setEnableSay(unsigned int v) noexcept {
    d::put<std::uint32_t>(d::kOffEnableSay, v);
}
// The pointer leads into the shared record itself, so the text changes with the next set or load;
// copy it to keep it.
char* AudioParams::getSayRemoteHostname() const noexcept {
    return reinterpret_cast<char*>(d::g_record + d::kOffHost);
}
void AudioParams::setSayRemoteHostname(char* name) noexcept {
    d::put_text(d::kOffHost, d::kHostSize, name);
}
unsigned int AudioParams::getSayRemotePortNum() const noexcept {
    return d::field<std::uint32_t>(d::kOffPort);
}
void AudioParams::setSayRemotePortNum(unsigned int v) noexcept {
    d::put<std::uint32_t>(d::kOffPort, v);
}
unsigned int AudioParams::getSayIsLocal() const noexcept {
    return d::field<std::uint32_t>(d::kOffSayLocal);
}
void AudioParams::setSayIsLocal(unsigned int v) noexcept {
    d::put<std::uint32_t>(d::kOffSayLocal, v);
}
unsigned int AudioParams::getAlarmCont() const noexcept {
    return d::field<std::uint32_t>(d::kOffAlarmCont);
}
void AudioParams::setAlarmCont(unsigned int v) noexcept {
    d::put<std::uint32_t>(d::kOffAlarmCont, v);
}
unsigned int AudioParams::getAlarmTime() const noexcept {
    return d::field<std::uint32_t>(d::kOffAlarmTime);
}
void AudioParams::setAlarmTime(unsigned int v) noexcept {
    d::put<std::uint32_t>(d::kOffAlarmTime, v);
}
unsigned short AudioParams::getEnableSndCard() const noexcept {
    return d::field<std::uint16_t>(d::kOffSndCard);
}
void AudioParams::setEnableSndCard(unsigned short v) noexcept {
    d::put<std::uint16_t>(d::kOffSndCard, v);
}
unsigned char AudioParams::getEnableAlarmBell() const noexcept {
    return d::field<std::uint8_t>(d::kOffAlarmBell);
}
void AudioParams::setEnableAlarmBell(unsigned char v) noexcept {
    d::put<std::uint8_t>(d::kOffAlarmBell, v);
}
unsigned char AudioParams::getEnableMsgBell() const noexcept {
    return d::field<std::uint8_t>(d::kOffMsgBell);
}
void AudioParams::setEnableMsgBell(unsigned char v) noexcept {
    d::put<std::uint8_t>(d::kOffMsgBell, v);
}
unsigned char AudioParams::getSndCardVol() const noexcept {
    return d::field<std::uint8_t>(d::kOffVolume);
}
char* AudioParams::getPlayAlarmName() const noexcept {
    return reinterpret_cast<char*>(d::g_record + d::kOffAlarmName);
}
// The name is stored as given, without the mending that load does: an empty one stays empty in
// memory and becomes the default sound only when the saved file is loaded again.
void AudioParams::setPlayAlarmName(char* name) noexcept {
    d::put_text(d::kOffAlarmName, d::kNameSize, name);
}
char* AudioParams::getPlayMsgName() const noexcept {
    return reinterpret_cast<char*>(d::g_record + d::kOffMsgName);
}
void AudioParams::setPlayMsgName(char* name) noexcept {
    d::put_text(d::kOffMsgName, d::kNameSize, name);
}
