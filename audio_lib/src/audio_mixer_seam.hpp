// Where setSndCardVol reaches the sound card's mixer: the OSS device
// "/dev/mixer", or a device a test puts in its place. Internal: neither
// installed nor exported.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::audio {

struct MixerDevice {
    // As open(2), ioctl(2) with an int argument, and close(2): -1 and errno
    // on failure.
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, int* arg);
    int (*close)(int fd);
};

// Sets the device (nullptr: the system's again) and returns the one before.
const MixerDevice* set_mixer_device(const MixerDevice* device) noexcept;

} // namespace zarn::audio
