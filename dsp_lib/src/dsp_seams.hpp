// Where the signal-processor library meets the platform, for its own tests
// and stand-ins: the reply timeout of the processor host, and (libdsp-zarn
// only) the device operations of the SCSI generic and driver devices.
// Internal: neither installed nor exported; the tests reach these through
// the library's internal twin.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace zarn::dsp {

// Milliseconds every reply of the processor host is awaited (6000);
// returns the one before. 0 or less restores the default.
int set_reply_timeout_ms(int ms) noexcept;

// The library's waits (FIFO reset, pulse-width, PRF and polarization
// changes, ROM start): ms milliseconds. Sets the function and returns the
// one before; nullptr restores sleeping.
using WaitFunction = void (*)(int ms);
WaitFunction set_wait(WaitFunction wait) noexcept;

// The operations on a device descriptor. lock takes the exclusive lock of
// the whole file without waiting (-1 with EWOULDBLOCK when another holds
// it); control is ioctl with an integer or pointer argument.
struct DeviceOps {
    int (*open)(const char* path, int flags);
    ssize_t (*read)(int fd, void* buffer, std::size_t n);
    ssize_t (*write)(int fd, const void* buffer, std::size_t n);
    int (*control)(int fd, unsigned long request, std::uintptr_t argument);
    int (*lock)(int fd);
};

// The system's operations (open, read, write, ioctl, flock).
DeviceOps system_device_ops() noexcept;
// Sets the operations and returns the ones before.
DeviceOps set_device_ops(const DeviceOps& ops) noexcept;

} // namespace zarn::dsp
