// The device operations of the SCSI generic and driver devices, and the
// cached knowledge of the processor.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "detail/io_state.hpp"
#include "dsp_io.h"

namespace zarn::dsp {

namespace {

// Sends device calls and waits through two replaceable values, current and current_wait, which
// start out as the system's own functions. Each setter returns the value it replaced, so that a
// caller can put it back. The cached knowledge of the processor is defined here as well, and
// reset_cached_state returns it to its starting values.
int system_open(const char* path, int flags) {
    return ::open(path, flags | O_CLOEXEC);
}
int system_control(int fd, unsigned long request, std::uintptr_t argument) {
    return ::ioctl(fd, request, argument);
}
int system_lock(int fd) {
    // Does not wait for the lock: if another open of the device holds it, the call fails at once.
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

DeviceOps current = system_device_ops();

} // namespace

DeviceOps system_device_ops() noexcept {
    return DeviceOps{system_open, ::read, ::write, system_control, system_lock};
}

namespace {

void system_wait(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // The remaining time is written back to left, so a signal only interrupts the sleep and does
    // not lengthen it by a fresh start.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

WaitFunction current_wait = system_wait;

} // namespace

WaitFunction set_wait(WaitFunction wait) noexcept {
    const WaitFunction before = current_wait;
    // Null selects the system's wait, so wait_ms can call through the pointer without a test.
    current_wait = wait != nullptr ? wait : system_wait;
    return before;
}

DeviceOps set_device_ops(const DeviceOps& ops) noexcept {
    const DeviceOps before = current;
    // The table is copied as it stands, with no defaults for null entries. References from
    // device_ops see the new entries at once.
    current = ops;
    return before;
}

namespace detail {

void wait_ms(int ms) noexcept {
    current_wait(ms);
}

const DeviceOps& device_ops() noexcept {
    return current;
}

const char* driver_path() noexcept {
    const char* path = std::getenv("ZARN_DSP_DRIVER");
    // An empty variable counts as unset.
    return path != nullptr && *path != '\0' ? path : DSP_DRIVER_PATH;
}

void reset_cached_state() noexcept {
    // The command buffer icmd_c is not among the values cleared; DspResetFifo fills in the words
    // it sends.
    for (auto& w : soprm_c) w = 0;
    iunfold_c = 0;
    lAngleSynced_c = 0;
    lgparm_valid_c = 0;
    lSoprmValid_c = 0;
    iTTYCount_c = 0;
    lpw_setting_valid_c = 0;
    lpol_setting_valid_c = 0;
}

} // namespace detail
} // namespace zarn::dsp

extern "C" {
DSP_API uint16_t soprm_c[30] = {};
DSP_API int16_t lgparm_valid_c = 0;
DSP_API int16_t iunfold_c = 0;
DSP_API uint8_t lAngleSynced_c = 0;
DSP_API int16_t lpw_setting_valid_c = 0;
DSP_API int16_t lpol_setting_valid_c = 0;
DSP_API int16_t lSoprmValid_c = 0;
DSP_API int32_t iTTYCount_c = 0;
DSP_API uint16_t icmd_c[40] = {};
}
