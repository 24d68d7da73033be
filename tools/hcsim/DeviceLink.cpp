#include "DeviceLink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
speed_t SpeedFor(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}
} // namespace

bool TDeviceLink::Open(const std::string& path, std::string& error)
{
    Close();
    // No controlling terminal: the simulator must not get the device's hang-up signal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    termios line {};
    if (!isatty(fd) || tcgetattr(fd, &line) != 0) {
        error = path + " is not a serial device";
        close(fd);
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
    cfsetispeed(&line, SpeedFor(FBaud));
    cfsetospeed(&line, SpeedFor(FBaud));
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // What waited in the device before the HC was there is no command to it.
    tcflush(fd, TCIOFLUSH);
    FDevice = fd;
    return true;
}

void TDeviceLink::Close()
{
    if (FDevice >= 0)
        close(FDevice);
    FDevice = -1;
}

bool TDeviceLink::Read(TPacket& packet)
{
    packet = TPacket{};
    if (FDevice < 0)
        return false;
    uint8_t buffer[4096];
    const ssize_t got = read(FDevice, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    packet.data.assign(buffer, buffer + got);
    return true;
}

size_t TDeviceLink::Write(const uint8_t* bytes, size_t count)
{
    if (FDevice < 0)
        return 0;
    const ssize_t written = write(FDevice, bytes, count);
    return written > 0 ? static_cast<size_t>(written) : 0;
}
