// Serial lines and pipe pairs behind one device record with buffered
// streams. A serial line is set raw for the time it is open and put back
// as it was at closing.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "tty_devices.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "detail/messages.hpp"
#include "qor_files.h"

namespace {

namespace msg = zarn::user::msg;

// Opens a path as a pipe pair or a serial line, depending on its ending, and moves data through
// stdio streams in the device record. openTTYDev clears the record, copies the settings and hands
// over to open_pipe_pair or open_serial, which set open last. The other calls test that flag first
// and do nothing on a closed device. The terminal flag tells closeTTYDev and drainTxTTYDev whether
// terminal calls apply. The poll helpers work on a plain descriptor and also limit the loop in
// flushRxTTYDev.
constexpr std::size_t kFlushBlock = 500;

message_code path_code(int err, const char* path) {
    return errno_to_message_va(err, 1, "%s", path);
}

// Rounds down to the nearest step: 14400 gives B9600. Rates above 115200 give B115200 and those
// below 600 give B300. The table must stay in descending order, as the first match wins.
speed_t line_speed(int baud) {
    struct Step {
        int from;
        speed_t speed;
    };
    static constexpr Step kSteps[] = {{115200, B115200}, {57600, B57600}, {38400, B38400},
                                      {19200, B19200},   {9600, B9600},   {4800, B4800},
                                      {2400, B2400},     {1200, B1200},   {600, B600}};
    for (const Step& s : kSteps)
        if (baud >= s.from) return s.speed;
    return B300;
}

struct Streams {
    bool write;
    bool read;
};

// Write only comes first, then read only; neither: both.
Streams streams_of(const tty_settings& s) {
    if (s.write_only) return {true, false};
    if (s.read_only) return {false, true};
    return {true, true};
}

// Matches names such as "link-x" or "link-y". At least one character has to precede the dash.
bool is_pipe_pair(const std::string& p) {
    return p.size() > 2 && p[p.size() - 2] == '-' && (p.back() == 'x' || p.back() == 'y');
}

// One end of a pipe pair as a stream. Opened read-write so that opening
// does not wait for the other process.
message_code open_fifo(const std::string& path, const char* mode, FILE** out) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return path_code(errno, path.c_str());
    // The type is checked on the open descriptor, so the object tested is the one the stream will
    // use.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The code is made before close(), which could overwrite errno.
        const message_code rc = path_code(errno, path.c_str());
        ::close(fd);
        return rc;
    }
    if (!S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return iMessageMod_va(msg::kNotAFifo, 1, "%s", path.c_str());
    }
    *out = ::fdopen(fd, mode);
    // Once fdopen succeeds, the stream owns the descriptor and fclose closes it; until then it has
    // to be closed here.
    if (*out == nullptr) {
        const message_code rc = path_code(errno, path.c_str());
        ::close(fd);
        return rc;
    }
    return MESSAGE_SUCCESS;
}

message_code open_pipe_pair(tty_device* dev) {
    dev->terminal = 0;
    // There is no terminal to lock or restore, and clearing both flags makes closeTTYDev skip
    // those steps.
    dev->settings.lock = 0;
    const std::string own(dev->settings.path);
    std::string partner = own;
    // Each side writes to the FIFO it names and reads from the other. A process opening "link-x"
    // writes link-x and reads link-y, while its partner opening "link-y" does the opposite.
    partner.back() = own.back() == 'x' ? 'y' : 'x';
    const Streams want = streams_of(dev->settings);
    if (want.write) {
        const message_code rc = open_fifo(own, "w", &dev->write_stream);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    if (want.read) {
        const message_code rc = open_fifo(partner, "r", &dev->read_stream);
        if (rc != MESSAGE_SUCCESS) {
            // Undoes the write side, so a failure leaves no stream open.
            if (dev->write_stream != nullptr) std::fclose(dev->write_stream);
            dev->write_stream = nullptr;
            return rc;
        }
    }
    dev->open = 1;
    return MESSAGE_SUCCESS;
}

// `stty -F <path> clocal`, without a shell: true when it ran and said 0.
bool set_local_mode(const char* path) {
    const char* stty = std::getenv("ZARN_STTY");
    if (stty == nullptr || *stty == '\0') stty = "/bin/stty";
    const char* argv[] = {stty, "-F", path, "clocal", nullptr};
    const int status = qor_spawn_argv(argv, nullptr);
    // The -1 of a failed start is tested first, because it is not a wait status the macros could
    // take apart.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void make_raw(struct termios* t, const tty_settings& s) {
    // Starting from zero leaves c_lflag and c_oflag empty: no line editing, echo, signals or
    // output processing.
    std::memset(t, 0, sizeof *t);
    t->c_cflag = CLOCAL | CREAD | CS8;
    // Parity 1 is odd and 2 is even; other values leave parity off.
    if (s.parity == 1)
        t->c_cflag |= PARENB | PARODD;
    else if (s.parity == 2)
        t->c_cflag |= PARENB;
    t->c_iflag = IGNPAR;
    // A read waits for at least one byte and has no timer.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    // ISIG is set only for a configured interrupt character. The other signal characters stay 0,
    // which on Linux means disabled.
    if (s.interrupt_char != 0) {
        t->c_cc[VINTR] = static_cast<cc_t>(s.interrupt_char);
        t->c_lflag |= ISIG;
    }
    // Zero is singled out because line_speed would turn it into B300.
    const speed_t speed = s.baud != 0 ? line_speed(s.baud) : B0;
    cfsetospeed(t, speed);
    cfsetispeed(t, speed);
}

message_code open_serial(tty_device* dev) {
    dev->terminal = 1;
    const char* path = dev->settings.path;
    // Done before open(), which on a line without CLOCAL can wait for a carrier.
    if (!set_local_mode(path)) return iMessageMod_va(msg::kNotATty, 1, "%s", path);
    // O_NOCTTY keeps the line from becoming the process's controlling terminal.
    const int fd = ::open(path, O_RDWR | O_NOCTTY);
    if (fd < 0) return path_code(errno, path);
    // The message code is built as the argument, before the lambda runs, so errno is read before
    // close() can change it.
    auto give_up = [&](message_code rc) {
        ::close(fd);
        return rc;
    };
    if (!::isatty(fd)) return give_up(iMessageMod_va(msg::kNotATty, 1, "%s", path));
    if (dev->settings.lock && ::lockf(fd, F_TLOCK, 0) != 0) {
        // These two errors mean another process holds the lock; others are reported as they are.
        if (errno == EACCES || errno == EAGAIN)
            return give_up(iMessageMod_va(msg::kDeviceTaken, 1, "%s", path));
        return give_up(path_code(errno, path));
    }
    if (!dev->settings.keep_settings) {
        struct termios t {};
        if (::tcgetattr(fd, &dev->saved) != 0) return give_up(path_code(errno, path));
        make_raw(&t, dev->settings);
        if (::tcflush(fd, TCIOFLUSH) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0) {
            // Taken before the old settings are put back, as that call may change errno.
            const message_code rc = path_code(errno, path);
            ::tcsetattr(fd, TCSANOW, &dev->saved);
            return give_up(rc);
        }
    }
    const Streams want = streams_of(dev->settings);
    if (want.write) {
        dev->write_stream = ::fdopen(fd, "w");
        if (dev->write_stream == nullptr) return give_up(path_code(errno, path));
    }
    if (want.read) {
        // With both directions wanted, each stream needs a descriptor of its own, since each
        // fclose closes one.
        const int rfd = want.write ? ::dup(fd) : fd;
        dev->read_stream = rfd >= 0 ? ::fdopen(rfd, "r") : nullptr;
        if (dev->read_stream == nullptr) {
            const message_code rc = path_code(errno, path);
            if (rfd >= 0 && rfd != fd) ::close(rfd);
            // If a write stream exists it owns fd, so fclose releases both; a separate close would
            // hit the same descriptor twice.
            if (dev->write_stream != nullptr)
                std::fclose(dev->write_stream);
            else
                ::close(fd);
            dev->write_stream = nullptr;
            return rc;
        }
    }
    // Kept for the terminal and lock calls only. A stream owns this descriptor, so it is not
    // closed through dev->fd.
    dev->fd = fd;
    dev->open = 1;
    return MESSAGE_SUCCESS;
}

int poll_one(int fd, short event, int timeout_ms) {
    struct pollfd p {};
    p.fd = fd;
    p.events = event;
    // Any negative timeout becomes -1, which waits without limit.
    const int rc = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (rc < 0) {
        // An interrupted wait is no error and returns 0 without a report.
        if (errno != EINTR) qor_signal(errno_to_message_va(errno, 1, "%s", "lReadAvailFD()"));
        return 0;
    }
    // A hang-up or error without the requested event counts as not ready.
    return rc > 0 && (p.revents & event) != 0 ? 1 : 0;
}

} // namespace

extern "C" message_code openTTYDev(tty_device* dev, const tty_settings* settings) noexcept {
    if (dev == nullptr || settings == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "openTTYDev()");
    // The record is overwritten without closing anything, so a device that is still open must be
    // closed first.
    std::memset(dev, 0, sizeof *dev);
    dev->settings = *settings;
    dev->settings.path[sizeof dev->settings.path - 1] = '\0';
    dev->fd = -1;
    if (dev->settings.lock && std::strcmp(dev->settings.path, "/dev/tty") == 0) dev->settings.lock = 0;
    const auto first = static_cast<unsigned char>(dev->settings.path[0]);
    // A path starting with a blank, control or non-ASCII byte means no device. The call succeeds
    // but open stays 0, so success alone does not prove there are streams.
    if (!(first > 0x20 && first < 0x7f)) return MESSAGE_SUCCESS;
    try {
        message_code rc = is_pipe_pair(dev->settings.path) ? open_pipe_pair(dev) : open_serial(dev);
        if (rc != MESSAGE_SUCCESS) {
            dev->open = 0;
            dev->fd = -1;
        }
        return rc;
    } catch (...) {
        return errno_to_message_va(ENOMEM, 1, "%s", dev->settings.path);
    }
}

extern "C" message_code closeTTYDev(tty_device* dev) noexcept {
    if (dev == nullptr || !dev->open) return MESSAGE_SUCCESS;
    // A failing step does not stop the later ones, and the last failure is the one returned.
    message_code result = MESSAGE_SUCCESS;
    // Buffered output is handed over while the device settings still apply.
    if (dev->write_stream != nullptr && std::fflush(dev->write_stream) != 0) result = errno_to_message(errno);
    // Restoring and unlocking come before the fclose calls, which close dev->fd.
    if (dev->terminal && !dev->settings.keep_settings && ::tcsetattr(dev->fd, TCSANOW, &dev->saved) != 0)
        result = errno_to_message(errno);
    if (dev->terminal && dev->settings.lock && ::lockf(dev->fd, F_ULOCK, 0) != 0)
        result = errno_to_message(errno);
    if (dev->read_stream != nullptr && std::fclose(dev->read_stream) != 0) result = errno_to_message(errno);
    if (dev->write_stream != nullptr && std::fclose(dev->write_stream) != 0) result = errno_to_message(errno);
    std::memset(dev, 0, sizeof *dev);
    dev->fd = -1;
    return result;
}

extern "C" void drainTxTTYDev(tty_device* dev) noexcept {
    // fflush only passes the bytes to the kernel; tcdrain then waits until the line has sent them.
    if (dev == nullptr || !dev->open || !dev->terminal || dev->write_stream == nullptr) return;
    std::fflush(dev->write_stream);
    ::tcdrain(dev->fd);
}

extern "C" void flushRxTTYDev(tty_device* dev) noexcept {
    if (dev == nullptr || !dev->open || dev->read_stream == nullptr) return;
    const int fd = ::fileno(dev->read_stream);
    char block[kFlushBlock];
    // The zero timeout keeps read() from waiting when nothing is left.
    while (lReadAvailFD(fd, 0)) {
        // Stops at end of file or on an error, where poll could go on reporting the descriptor as
        // readable.
        if (::read(fd, block, sizeof block) <= 0) break;
    }
}

extern "C" int lReadAvailFD(int fd, int timeout_ms) noexcept {
    return poll_one(fd, POLLIN, timeout_ms);
}

extern "C" int lWriteFreeFD(int fd, int timeout_ms) noexcept {
    return poll_one(fd, POLLOUT, timeout_ms);
}
