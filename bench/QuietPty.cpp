/*
 * Makes a pseudo-terminal and holds both its ends open while the object lives, so bytes written to
 * the master wait at the slave path; a separate function adds up this process's CPU time.
 */
#include "QuietPty.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

QuietPty::~QuietPty()
{
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
    if (m_master >= 0)
        ::close(m_master);
}

bool QuietPty::open(std::string& error)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX] = {};
    // The order matters: the slave has to be granted and unlocked before it is opened, and
    // stopping at the first failure keeps that step's errno.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    m_slave = name;
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slaveHold < 0) {
        error = "cannot open " + m_slave + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool QuietPty::send(const uint8_t* bytes, size_t count)
{
    // A short write counts as a failure.
    return m_master >= 0 && ::write(m_master, bytes, count) == static_cast<ssize_t>(count);
}

double processCpuSecs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
