/*
 * Creates a pseudo-terminal and publishes its slave under a link path, so that a test can act as
 * the device at the far end. Sending and receiving work on the master, while setSlaveSettings goes
 * through a slave descriptor held open for the object's lifetime. After hangUp the master is gone:
 * send throws and receive returns nothing.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair(const std::string& linkPath) : m_link(linkPath)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const char* slave = ptsname(m_master);
    m_hold = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::unlink(m_link.c_str());
    if (m_hold < 0 || ::symlink(slave, m_link.c_str()) != 0)
        throw std::runtime_error("cannot publish the pseudo-terminal");
}

PtyPair::~PtyPair()
{
    ::unlink(m_link.c_str());
    if (m_hold >= 0)
        ::close(m_hold);
    if (m_master >= 0)
        ::close(m_master);
}

termios PtyPair::slaveSettings() const
{
    termios t{};
    tcgetattr(m_master, &t);
    return t;
}

void PtyPair::setSlaveSettings(const termios& settings)
{
    if (tcsetattr(m_hold, TCSANOW, &settings) != 0)
        throw std::runtime_error(std::string("cannot set the pseudo-terminal's settings: ") + std::strerror(errno));
}

void PtyPair::send(const std::string& bytes)
{
    if (::write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write to the pseudo-terminal failed");
}

void PtyPair::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    // Marks the master as closed, so the destructor does not close a number that may since belong
    // to another file.
    m_master = -1;
}

std::string PtyPair::receive(int milliseconds)
{
    std::string got;
    pollfd p{m_master, POLLIN, 0};
    while (poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        // Only the first bytes get the full wait; after that, 20 ms of silence ends the reply.
        milliseconds = 20;
    }
    return got;
}
