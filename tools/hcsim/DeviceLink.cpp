#include "DeviceLink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
speed_t speedFor(int baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}
} // namespace

bool DeviceLink::open(const std::string& path, std::string& error)
{
    close();
    // No controlling terminal: the simulator must not get the device's hang-up signal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    termios line{};
    if (!isatty(fd) || tcgetattr(fd, &line) != 0) {
        error = path + " is not a serial device";
        ::close(fd);
        return false;
    }
    // The HC's UART: raw 8-N-1 at its one rate, no flow control, and no modem line
    // that could hang it up.
    cfmakeraw(&line);
    line.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL));
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    line.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, speedFor(m_baud));
    cfsetospeed(&line, speedFor(m_baud));
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // What waited in the device before the HC was there is no command to it.
    tcflush(fd, TCIOFLUSH);
    m_device = fd;
    return true;
}

void DeviceLink::close()
{
    if (m_device >= 0)
        ::close(m_device);
    m_device = -1;
}

bool DeviceLink::read(Packet& packet)
{
    packet = Packet{};
    if (m_device < 0)
        return false;
    uint8_t buffer[4096];
    const ssize_t got = ::read(m_device, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    packet.data.assign(buffer, buffer + got);
    return true;
}

size_t DeviceLink::write(const uint8_t* bytes, size_t count)
{
    if (m_device < 0)
        return 0;
    const ssize_t written = ::write(m_device, bytes, count);
    return written > 0 ? static_cast<size_t>(written) : 0;
}
