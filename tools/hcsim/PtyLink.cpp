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

bool PublishLink(const std::string& target, const std::string& linkPath, std::string& error)
{
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        error = linkPath + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    // Made beside it and renamed over it, so the path never names nothing or a stale pty.
    const std::string temporary = linkPath + ".new" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), linkPath.c_str()) != 0) {
        error = "cannot publish " + linkPath + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool TPtyLink::Open(const std::string& linkPath, std::string& error)
{
    Close();
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX] = {};
    int packetMode = 1;
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0 ||
        ptsname_r(FMaster, name, sizeof name) != 0 || ioctl(FMaster, TIOCPKT, &packetMode) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    FSlaveName = name;
    FSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (FSlave < 0) {
        error = "cannot open " + FSlaveName + ": " + std::strerror(errno);
        Close();
        return false;
    }
    if (!PublishLink(FSlaveName, linkPath, error)) {
        Close();
        return false;
    }
    FLinkPath = linkPath;
    return true;
}

void TPtyLink::Close()
{
    if (!FLinkPath.empty()) {
        char target[PATH_MAX] = {};
        const ssize_t length = readlink(FLinkPath.c_str(), target, sizeof target - 1);
        if (length > 0 && FSlaveName == std::string(target, static_cast<size_t>(length)))
            unlink(FLinkPath.c_str());
        FLinkPath.clear();
    }
    if (FMaster >= 0)
        close(FMaster);
    if (FSlave >= 0)
        close(FSlave);
    FMaster = FSlave = -1;
    FSlaveName.clear();
}

TLineEnd::TLineState TPtyLink::Line() const
{
    // On Linux the master reports the slave's settings: the ones the loader made.
    return LineStateOf(FMaster);
}

bool TPtyLink::Read(TPacket& packet)
{
    packet = TPacket{};
    if (FMaster < 0)
        return false;
    uint8_t buffer[4097];
    const ssize_t got = read(FMaster, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    if (buffer[0] == TIOCPKT_DATA)
        packet.data.assign(buffer + 1, buffer + got);
    else
        packet.flushRead = (buffer[0] & TIOCPKT_FLUSHREAD) != 0;
    return true;
}

size_t TPtyLink::Write(const uint8_t* bytes, size_t count)
{
    if (FMaster < 0)
        return 0;
    const ssize_t written = write(FMaster, bytes, count);
    return written > 0 ? static_cast<size_t>(written) : 0;
}
