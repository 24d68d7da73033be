#include "PtyPair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

TPtyPair::TPtyPair(const std::string& linkPath) : FLink(linkPath)
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const char* slave = ptsname(FMaster);
    FHold = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::unlink(FLink.c_str());
    if (FHold < 0 || ::symlink(slave, FLink.c_str()) != 0)
        throw std::runtime_error("cannot publish the pseudo-terminal");
}

TPtyPair::~TPtyPair()
{
    ::unlink(FLink.c_str());
    if (FHold >= 0)
        ::close(FHold);
    if (FMaster >= 0)
        ::close(FMaster);
}

termios TPtyPair::SlaveSettings() const
{
    termios t{};
    tcgetattr(FMaster, &t);
    return t;
}

void TPtyPair::SetSlaveSettings(const termios& settings)
{
    if (tcsetattr(FHold, TCSANOW, &settings) != 0)
        throw std::runtime_error(std::string("cannot set the pseudo-terminal's settings: ") + std::strerror(errno));
}

void TPtyPair::Send(const std::string& bytes)
{
    if (::write(FMaster, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write to the pseudo-terminal failed");
}

void TPtyPair::HangUp()
{
    if (FMaster >= 0)
        ::close(FMaster);
    FMaster = -1;
}

std::string TPtyPair::Receive(int milliseconds)
{
    std::string got;
    pollfd p{FMaster, POLLIN, 0};
    while (poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        milliseconds = 20;
    }
    return got;
}
