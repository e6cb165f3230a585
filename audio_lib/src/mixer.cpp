// The volume: stored in the record, then set on the sound card's OSS mixer
// (master, then PCM) through the mixer device, which tests replace.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "audio_mixer_seam.hpp"
#include "audio_params.hpp"
#include "detail/record.hpp"

namespace zarn::audio {

namespace {

constexpr char kMixerPath[] = "/dev/mixer";
constexpr unsigned kMaxLevel = 100;

int system_open(const char* path, int flags) {
    return ::open(path, flags);
}
int system_ioctl(int fd, unsigned long request, int* arg) {
    return ::ioctl(fd, request, arg);
}
int system_close(int fd) {
    return ::close(fd);
}

constexpr MixerDevice kSystemMixer{system_open, system_ioctl, system_close};
const MixerDevice* g_mixer = &kSystemMixer;

} // namespace

const MixerDevice* set_mixer_device(const MixerDevice* device) noexcept {
    const MixerDevice* before = g_mixer;
    g_mixer = device != nullptr ? device : &kSystemMixer;
    return before;
}

} // namespace zarn::audio

void AudioParams::setSndCardVol(unsigned char v) noexcept {
    namespace d = zarn::audio::detail;
    {
        d::RecordChange change;
        d::record()[d::kOffVolume] = v;
    }
    const zarn::audio::MixerDevice& mixer = *zarn::audio::g_mixer;
    const int fd = mixer.open(zarn::audio::kMixerPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::printf("Can't open %s: \n", zarn::audio::kMixerPath);
        return;
    }
    const unsigned level = v > zarn::audio::kMaxLevel ? zarn::audio::kMaxLevel : v;
    // Left channel in bits 0-7, right in 8-15; the driver writes back what it
    // set, which the PCM request takes as it is.
    int word = static_cast<int>(level | (level << 8));
    if (mixer.ioctl(fd, SOUND_MIXER_WRITE_VOLUME, &word) < 0 ||
        mixer.ioctl(fd, SOUND_MIXER_WRITE_PCM, &word) < 0)
        std::printf("Can't set current volume settings\n");
    mixer.close(fd);
}
