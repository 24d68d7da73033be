// The serial device on Linux and macOS: termios, with the same behaviour the Windows
// driver gives the loader (raw 8-N-1, no flow control, RTS/DTR low, exclusive use, an
// empty receive queue at the start of a pass, and the same read and write time-outs).
// Only the device primitives live here; SerialPort.cpp decides when they are used.
#include "link/SerialDevice.h"
#include "link/PortNames.h"
#include "link/SerialTimeouts.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/prctl.h>
#endif

namespace quorvel {

namespace {
using namespace SerialTimeouts;

speed_t speedFor(int32_t baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// An ioctl that a pseudo-terminal or a simple driver refuses is not a failure.
bool refusedByDriver(int err) { return err == ENOTTY || err == EINVAL || err == ENOSYS; }

// What a read or a write says once the device is gone: a USB adapter unplugged or
// reset leaves its tty hung up (EIO), as does the far end of a pseudo-terminal
// closing; a device node whose driver went away says ENXIO or ENODEV.
bool deviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// What a poll says of a device that is gone. A hung-up tty reports POLLERR and
// POLLHUP (and POLLIN, though a read then gets nothing); a hang-up alone, with
// nothing left to read, is the same.
bool pollSaysGone(short revents)
{
    return (revents & (POLLERR | POLLNVAL)) || ((revents & POLLHUP) && !(revents & POLLIN));
}

// USB adapters hold received bytes for a latency timer (16 ms by default on common
// chips) before passing them on; with two replies per chunk that triples the time of
// an update. Ask the driver to pass bytes on at once. Drivers and pseudo-terminals
// that know no such thing are left as they are.
// True when the flag was off and is now on: then closing puts it back off.
bool requestLowLatency(int fd)
{
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) == 0 && !(info.flags & ASYNC_LOW_LATENCY)) {
        info.flags |= ASYNC_LOW_LATENCY;
        return ioctl(fd, TIOCSSERIAL, &info) == 0;
    }
#else
    (void)fd;
#endif
    return false;
}

void dropLowLatency(int fd)
{
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY)) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &info);
    }
#else
    (void)fd;
#endif
}

// The loader's short sleeps while a port is open (a nap for the line time of a reply's
// missing bytes, 87 us a byte at 115200 baud, where holding them is not possible; the
// pause that ends every pass) should end on time. Linux lets a sleep end up to the
// thread's timer slack late, 50 us by default, more than half a byte time. While a
// port is open the slack is 1 us; on close the thread gets its own back.
// The slack belongs to a thread, not to the process: the count and the value to put
// back are each thread's own, so that ports opened on several threads at once (one
// worker per hand control) each get the fine timer, and closing one never hands a
// thread the slack of another.
#ifdef __linux__
constexpr unsigned long FineTimerSlackNs = 1000;
thread_local int OpenPorts = 0;
thread_local int SavedTimerSlackNs = -1;

void requestFineTimer()
{
    if (OpenPorts++ == 0) {
        SavedTimerSlackNs = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        (void)prctl(PR_SET_TIMERSLACK, FineTimerSlackNs, 0, 0, 0);
    }
}

// A pass ended on another thread than the one that opened it leaves this thread's
// count alone.
void releaseFineTimer()
{
    if (OpenPorts == 0)
        return;
    if (--OpenPorts == 0 && SavedTimerSlackNs > 0)
        (void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(SavedTimerSlackNs), 0, 0, 0);
}
#else
void requestFineTimer() {}
void releaseFineTimer() {}
#endif

SerialPort::OpenError openErrorFor(int err)
{
    using OpenError = SerialPort::OpenError;
    return err == ENOENT || err == ENXIO || err == ENODEV ? OpenError::NotFound
           : err == EACCES || err == EPERM                ? OpenError::AccessDenied
           : err == EBUSY                                 ? OpenError::InUse
                                                          : OpenError::Other;
}

class TermiosDevice final : public SerialDevice {
public:
    ~TermiosDevice() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    SerialPort::OpenError open(const std::string& deviceName) override
    {
        using OpenError = SerialPort::OpenError;
        const std::string path = PortNames::devicePath(deviceName);
        if (path.empty())
            return OpenError::NotFound;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return openErrorFor(errno);
        auto fail = [fd](OpenError why) {
            ::close(fd);
            return why;
        };
        // A regular file, /dev/null or a folder is no serial port.
        termios line{};
        if (!isatty(fd) || tcgetattr(fd, &line) != 0)
            return fail(OpenError::NotSerial);

        // No one else may talk to the HC while we do: TIOCEXCL refuses later opens by
        // other users, the lock also those of root. A second loader gets "in use". The
        // lock comes first: a port that another program has locked is left without a
        // mark of ours, which would outlive this attempt.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return fail(errno == EWOULDBLOCK ? OpenError::InUse : OpenError::Other);
        if (ioctl(fd, TIOCEXCL) != 0 && !refusedByDriver(errno))
            return fail(OpenError::Other);
        m_fd = fd;
        return OpenError::None;
    }

    // The line as it was before this port set it up: its termios, and the low-latency
    // flag, which this port asks for once per device and takes back only if it was off.
    void saveSettings() override
    {
        m_found = termios{};
        (void)tcgetattr(m_fd, &m_found);
        m_lowLatencySet = requestLowLatency(m_fd);
    }

    void restoreSettings() override
    {
        if (m_lowLatencySet)
            dropLowLatency(m_fd);
        m_lowLatencySet = false;
        (void)tcsetattr(m_fd, TCSANOW, &m_found);
    }

    void close() override
    {
        // The exclusive flag belongs to the tty, not to this descriptor: clear it, or a
        // device that stays open elsewhere (a pseudo-terminal's peer) refuses our next open.
        (void)ioctl(m_fd, TIOCNXCL);
        ::close(m_fd); // also releases the lock
        m_fd = -1;
    }

    SerialPort::OpenError startPass(int32_t baudRate) override
    {
        using OpenError = SerialPort::OpenError;
        const speed_t speed = speedFor(baudRate);
        if (speed == B0)
            return OpenError::Other;

        termios tio = m_found;
        cfmakeraw(&tio);
        tio.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL));
        tio.c_cflag |= CS8 | CREAD | CLOCAL;
        tio.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        if (tcsetattr(m_fd, TCSANOW, &tio) != 0)
            return OpenError::Other;

        int lines = TIOCM_DTR | TIOCM_RTS;
        if (ioctl(m_fd, TIOCMBIC, &lines) != 0 && !refusedByDriver(errno))
            return OpenError::Other;
        // A Windows port starts with an empty receive queue; a tty keeps what arrived
        // while nobody had it open (and a pseudo-terminal what its peer wrote).
        tcflush(m_fd, TCIFLUSH);

        requestFineTimer();
        return OpenError::None;
    }

    void endPass() override { releaseFineTimer(); }

    DeviceTransfer write(const uint8_t* buffer, int32_t count) override
    {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(WriteTotalConstantMs + WriteTotalPerByteMs * count);
        DeviceTransfer done;
        while (done.bytes < static_cast<uint32_t>(count)) {
            ssize_t n = ::write(m_fd, buffer + done.bytes, static_cast<size_t>(count) - done.bytes);
            if (n > 0) {
                done.bytes += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                done.gone = deviceGone(errno);
                break;
            }
            int left = millisecondsLeft(deadline);
            if (left == 0)
                break;
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, left) < 0 && errno != EINTR)
                break;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                done.gone = true; // nobody at the far end takes the bytes any more
                break;
            }
        }
        return done;
    }

    DeviceTransfer read(uint8_t* buffer, int32_t count, int32_t had) override
    {
        auto total = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(ReadTotalConstantMs + ReadTotalPerByteMs * count);
        int32_t done = had;
        DeviceTransfer got;
        while (done < count) {
            ssize_t n = ::read(m_fd, buffer + done, static_cast<size_t>(count - done));
            if (n > 0) {
                done += static_cast<int32_t>(n);
                continue;
            }
            // With VMIN and VTIME 0 an empty queue reads as 0 bytes; a hang-up shows in poll.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                got.gone = deviceGone(errno);
                break;
            }
            int left = millisecondsLeft(total);
            if (done > 0 && left > ReadIntervalMs)
                left = ReadIntervalMs;
            if (left == 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            int r = poll(&p, 1, left);
            if (r == 0 || (r < 0 && errno != EINTR))
                break; // a time-out: between bytes or in all
            if (pollSaysGone(p.revents)) {
                got.gone = true;
                break;
            }
        }
        got.bytes = static_cast<uint32_t>(done - had);
        return got;
    }

    // A tty with bytes queued stays readable, so a wait on its descriptor for the rest
    // of a reply would return at once, over and over: the port takes them out.
    DeviceTransfer readQueued(uint8_t* buffer, int32_t room) override
    {
        DeviceTransfer got;
        while (got.bytes < static_cast<uint32_t>(room)) {
            const ssize_t n = ::read(m_fd, buffer + got.bytes, static_cast<size_t>(room) - got.bytes);
            if (n > 0)
                got.bytes += static_cast<uint32_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && deviceGone(errno))
                got.gone = true;
            if (n <= 0)
                break; // the driver's queue is empty (or the device is gone)
        }
        return got;
    }

    DeviceTransfer waitForInput(int milliseconds, uint8_t*, int32_t) override
    {
        DeviceTransfer woke;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0)
            return woke;
        // A hung-up device is "readable" for ever: the wait ends at once, and the port
        // says from now on that it is lost, so that the caller stops instead of spinning.
        if (pollSaysGone(p.revents))
            woke.gone = true;
        else if (p.revents & POLLHUP)
            woke.gone = bytesQueued() < 0; // a hang-up with bytes still queued: lost if the query fails
        return woke;
    }

    // A hung-up tty refuses the queries (EIO): the device is gone.
    int32_t bytesQueued() override { return queueCount(FIONREAD); }
    int32_t bytesToWrite() override { return queueCount(TIOCOUTQ); }

    void clearInput() override { tcflush(m_fd, TCIFLUSH); }

private:
    int32_t queueCount(unsigned long request)
    {
        int n = 0;
        return ioctl(m_fd, request, &n) == 0 ? n : -1;
    }

    int m_fd = -1;
    termios m_found{};
    bool m_lowLatencySet = false; // this port asked for it; the driver had it off
};
} // namespace

std::unique_ptr<SerialDevice> makeSerialDevice() { return std::make_unique<TermiosDevice>(); }

bool SerialPort::devicePresent(const std::string& deviceName)
{
    // A device node, or a link that leads to one (a dangling link is no device).
    const std::string path = PortNames::devicePath(deviceName);
    struct stat node {};
    return !path.empty() && ::stat(path.c_str(), &node) == 0;
}

} // namespace quorvel
