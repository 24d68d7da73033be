/*
 * Makes a pseudo-terminal pair, publishes the slave's path through a symbolic link and moves bytes
 * over the non-blocking master. open() begins with close(), and its failures end in close() too,
 * so the object holds either a complete terminal or none.
 */
#include "PtyLink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool publishLink(const std::string& target, const std::string& linkPath, std::string& error)
{
    struct stat existing {};
    // lstat() looks at the link itself, so a link whose target is gone is still recognised and
    // replaced.
    if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        error = linkPath + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    // Made beside it and renamed over it, so the path never names nothing or a stale pty.
    const std::string temporary = linkPath + ".new" + std::to_string(getpid());
    // A leftover of the same name would make symlink() fail.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), linkPath.c_str()) != 0) {
        error = "cannot publish " + linkPath + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool PtyLink::open(const std::string& linkPath, std::string& error)
{
    close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX] = {};
    int packetMode = 1;
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0 || ioctl(m_master, TIOCPKT, &packetMode) != 0) {
        // errno is read before close(), whose own calls could change it.
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    m_slaveName = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slave < 0) {
        error = "cannot open " + m_slaveName + ": " + std::strerror(errno);
        close();
        return false;
    }
    if (!publishLink(m_slaveName, linkPath, error)) {
        close();
        return false;
    }
    // Set only once the link is published, so close() after an earlier failure leaves whatever is
    // at that path alone.
    m_linkPath = linkPath;
    return true;
}

void PtyLink::close()
{
    if (!m_linkPath.empty()) {
        char target[PATH_MAX] = {};
        // readlink() adds no terminator, hence the length. If the link has since been pointed at
        // another terminal, the names differ and it stays.
        const ssize_t length = readlink(m_linkPath.c_str(), target, sizeof target - 1);
        if (length > 0 && m_slaveName == std::string(target, static_cast<size_t>(length)))
            unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_slaveName.clear();
}

LineEnd::LineState PtyLink::line() const
{
    // On Linux the master reports the slave's settings: the ones the loader made.
    return lineStateOf(m_master);
}

bool PtyLink::read(Packet& packet)
{
    packet = Packet{};
    if (m_master < 0)
        return false;
    // One packet-mode status byte plus up to 4096 bytes of data.
    uint8_t buffer[4097];
    const ssize_t got = ::read(m_master, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    // A non-zero first byte is a status report and carries no data.
    if (buffer[0] == TIOCPKT_DATA)
        packet.data.assign(buffer + 1, buffer + got);
    else
        packet.flushRead = (buffer[0] & TIOCPKT_FLUSHREAD) != 0;
    return true;
}

size_t PtyLink::write(const uint8_t* bytes, size_t count)
{
    if (m_master < 0)
        return 0;
    const ssize_t written = ::write(m_master, bytes, count);
    // A full line and an error both come back as 0 bytes written.
    return written > 0 ? static_cast<size_t>(written) : 0;
}
