// SerialPort on Linux and macOS: termios, with the same behaviour the Windows driver
// gives the loader (raw 8-N-1, no flow control, RTS/DTR low, exclusive use, an empty
// receive queue after open, and the same read and write time-outs). The settings the
// device had go back when the port lets go of it.
#include "link/SerialPort.h"
#include "link/PortNames.h"
#include "link/SerialTimeouts.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/prctl.h>
#endif

namespace {
using namespace SerialTimeouts;

speed_t speedFor(int32_t baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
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
#ifdef __linux__
constexpr unsigned long FineTimerSlackNs = 1000;
int OpenPorts = 0;
int SavedTimerSlackNs = -1;

void requestFineTimer()
{
    if (OpenPorts++ == 0) {
        SavedTimerSlackNs = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        (void)prctl(PR_SET_TIMERSLACK, FineTimerSlackNs, 0, 0, 0);
    }
}

void releaseFineTimer()
{
    if (--OpenPorts == 0 && SavedTimerSlackNs > 0)
        (void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(SavedTimerSlackNs), 0, 0, 0);
}
#else
void requestFineTimer() {}
void releaseFineTimer() {}
#endif
} // namespace

struct SerialPort::FoundSettings {
    termios line{};
    bool lowLatencySet = false; // this port asked for it; the driver had it off
};

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { releaseDevice(); }

void SerialPort::holdDevice() { m_holdDevice = true; }

void SerialPort::releaseDevice()
{
    m_holdDevice = false;
    close();
}

bool SerialPort::openDevice()
{
    std::string path = PortNames::devicePath(deviceName);
    if (path.empty()) {
        m_lastOpenError = OpenError::NotFound;
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        m_lastOpenError = err == ENOENT || err == ENXIO || err == ENODEV ? OpenError::NotFound
                         : err == EACCES || err == EPERM               ? OpenError::AccessDenied
                         : err == EBUSY                                ? OpenError::InUse
                                                                       : OpenError::Other;
        return false;
    }
    auto fail = [&](OpenError why) {
        ::close(fd);
        m_lastOpenError = why;
        return false;
    };
    // A regular file, /dev/null or a folder is no serial port.
    auto found = std::make_unique<FoundSettings>();
    if (!isatty(fd) || tcgetattr(fd, &found->line) != 0)
        return fail(OpenError::NotSerial);

    // No one else may talk to the HC while we do: TIOCEXCL refuses later opens by
    // other users, the lock also those of root. A second loader gets "in use". The
    // lock comes first: a port that another program has locked is left without a
    // mark of ours, which would outlive this attempt.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? OpenError::InUse : OpenError::Other);
    if (ioctl(fd, TIOCEXCL) != 0 && !refusedByDriver(errno))
        return fail(OpenError::Other);
    found->lowLatencySet = requestLowLatency(fd);
    m_found = std::move(found);
    m_handle = fd;
    m_openDeviceName = deviceName;
    return true;
}

void SerialPort::closeDevice()
{
    if (m_handle < 0)
        return;
    // The line goes back as it was found: a console, a GPS or a mount's driver that
    // shares the machine finds its port at its own settings.
    if (m_found) {
        if (m_found->lowLatencySet)
            dropLowLatency(m_handle);
        (void)tcsetattr(m_handle, TCSANOW, &m_found->line);
    }
    m_found.reset();
    // The exclusive flag belongs to the tty, not to this descriptor: clear it, or a
    // device that stays open elsewhere (a pseudo-terminal's peer) refuses our next open.
    (void)ioctl(m_handle, TIOCNXCL);
    ::close(m_handle); // also releases the lock
    m_handle = -1;
    m_openDeviceName.clear();
}

bool SerialPort::open()
{
    if (m_enabled)
        close();
    m_lastOpenError = OpenError::None;
    m_heldCount = 0;
    m_lost = false;

    // A device still held from the last pass is this pass's device only under the
    // same name.
    if (m_handle >= 0 && m_openDeviceName != deviceName)
        closeDevice();
    if (m_handle < 0 && !openDevice())
        return false;
    auto fail = [&](OpenError why) {
        closeDevice();
        m_lastOpenError = why;
        return false;
    };
    speed_t speed = speedFor(baudRate);
    if (speed == B0)
        return fail(OpenError::Other);

    termios tio = m_found->line;
    cfmakeraw(&tio);
    tio.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL));
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(m_handle, TCSANOW, &tio) != 0)
        return fail(OpenError::Other);

    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(m_handle, TIOCMBIC, &lines) != 0 && !refusedByDriver(errno))
        return fail(OpenError::Other);
    // A Windows port starts with an empty receive queue; a tty keeps what arrived
    // while nobody had it open (and a pseudo-terminal what its peer wrote).
    tcflush(m_handle, TCIFLUSH);

    requestFineTimer();
    m_enabled = true;
    return true;
}

void SerialPort::close()
{
    if (m_enabled) {
        m_heldCount = 0;
        m_enabled = false;
        releaseFineTimer();
    }
    if (!m_holdDevice)
        closeDevice();
}

uint32_t SerialPort::rawWrite(const uint8_t* buffer, int32_t count)
{
    if (!m_enabled)
        return 0;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(WriteTotalConstantMs + WriteTotalPerByteMs * count);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(m_handle, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (deviceGone(errno))
                markLost();
            break;
        }
        int left = millisecondsLeft(deadline);
        if (left == 0)
            break;
        pollfd p{m_handle, POLLOUT, 0};
        if (poll(&p, 1, left) < 0 && errno != EINTR)
            break;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            markLost(); // nobody at the far end takes the bytes any more
            break;
        }
    }
    return static_cast<uint32_t>(done);
}

uint32_t SerialPort::rawRead(uint8_t* buffer, int32_t count)
{
    if (!m_enabled)
        return 0;
    auto total = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(ReadTotalConstantMs + ReadTotalPerByteMs * count);
    // Held bytes came in first: they go out first.
    int32_t done = std::min(count, m_heldCount);
    if (done > 0) {
        std::memcpy(buffer, m_held, static_cast<size_t>(done));
        m_heldCount -= done;
        std::memmove(m_held, m_held + done, static_cast<size_t>(m_heldCount));
    }
    while (done < count) {
        ssize_t n = ::read(m_handle, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            continue;
        }
        // With VMIN and VTIME 0 an empty queue reads as 0 bytes; a hang-up shows in poll.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (deviceGone(errno))
                markLost();
            break;
        }
        int left = millisecondsLeft(total);
        if (done > 0 && left > ReadIntervalMs)
            left = ReadIntervalMs;
        if (left == 0)
            break;
        pollfd p{m_handle, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r == 0 || (r < 0 && errno != EINTR))
            break; // a time-out: between bytes or in all
        if (pollSaysGone(p.revents)) {
            markLost();
            break;
        }
    }
    return static_cast<uint32_t>(done);
}

int32_t SerialPort::bytesWaiting()
{
    const int32_t inDriver = bytesNotHeld();
    return inDriver < 0 ? -1 : inDriver + m_heldCount;
}

int32_t SerialPort::bytesNotHeld()
{
    int n = 0;
    if (!m_enabled || m_lost)
        return -1;
    // A hung-up tty refuses the query (EIO): the device is gone.
    if (ioctl(m_handle, FIONREAD, &n) != 0) {
        markLost();
        return -1;
    }
    return n;
}

// A tty with bytes queued stays readable, so a wait on its descriptor for the rest of
// a reply would return at once, over and over. Held here, they no longer count for
// poll, and the descriptor wakes the wait with the next byte off the line.
bool SerialPort::holdQueued()
{
    if (!m_enabled)
        return false;
    while (m_heldCount < HoldCapacity) {
        const ssize_t n = ::read(m_handle, m_held + m_heldCount, static_cast<size_t>(HoldCapacity - m_heldCount));
        if (n > 0)
            m_heldCount += static_cast<int32_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && deviceGone(errno))
            markLost();
        if (n <= 0)
            break; // the driver's queue is empty (or the device is gone)
    }
    return bytesNotHeld() == 0;
}

int32_t SerialPort::bytesToWrite()
{
    int n = 0;
    if (!m_enabled || m_lost)
        return -1;
    if (ioctl(m_handle, TIOCOUTQ, &n) != 0) {
        markLost();
        return -1;
    }
    return n;
}

void SerialPort::clearInput()
{
    m_heldCount = 0;
    if (m_enabled)
        tcflush(m_handle, TCIFLUSH);
}

void SerialPort::waitForInput(int milliseconds)
{
    if (!m_enabled || m_lost || milliseconds <= 0)
        return;
    pollfd p{m_handle, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0)
        return;
    // A hung-up device is "readable" for ever: the wait ends at once, and the port
    // says from now on that it is lost, so that the caller stops instead of spinning.
    if (pollSaysGone(p.revents))
        markLost();
    else if (p.revents & POLLHUP)
        (void)bytesNotHeld(); // a hang-up with bytes still queued: lost if the query fails
}

int SerialPort::pollDescriptor() const { return m_enabled ? m_handle : -1; }
