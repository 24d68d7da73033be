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

int BaudOf(speed_t speed)
{
    switch (speed) {
    case B0: return 0;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return -1;
    }
}

// The settings that would make the loader's bytes or ours arrive changed: a line
// discipline that edits, echoes, translates or strips, or a frame other than 8-N-1.
std::string NotRaw(const termios& line)
{
    struct TFlag {
        tcflag_t termios::*field;
        tcflag_t mask;
        tcflag_t bad; // the value under `mask` that is wrong
        const char* name;
    };
    static const TFlag flags[] = {
        {&termios::c_lflag, ICANON, ICANON, "ICANON"}, {&termios::c_lflag, ECHO, ECHO, "ECHO"},
        {&termios::c_lflag, ISIG, ISIG, "ISIG"},       {&termios::c_iflag, ICRNL, ICRNL, "ICRNL"},
        {&termios::c_iflag, INLCR, INLCR, "INLCR"},    {&termios::c_iflag, IGNCR, IGNCR, "IGNCR"},
        {&termios::c_iflag, IXON, IXON, "IXON"},       {&termios::c_iflag, IXOFF, IXOFF, "IXOFF"},
        {&termios::c_iflag, ISTRIP, ISTRIP, "ISTRIP"}, {&termios::c_oflag, OPOST, OPOST, "OPOST"},
        {&termios::c_cflag, PARENB, PARENB, "PARENB"},
    };
    std::string wrong;
    auto add = [&wrong](const char* name) {
        if (!wrong.empty())
            wrong += ',';
        wrong += name;
    };
    for (const auto& flag : flags)
        if ((line.*flag.field & flag.mask) == flag.bad)
            add(flag.name);
    if ((line.c_cflag & CSIZE) != CS8)
        add("CSIZE");
    return wrong;
}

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

TPtyLink::TLineState TPtyLink::Line() const
{
    TLineState state;
    termios line {};
    // On Linux the master reports the slave's settings: the ones the loader made.
    if (FMaster < 0 || tcgetattr(FMaster, &line) != 0) {
        state.notRaw = "closed";
        return state;
    }
    const speed_t in = cfgetispeed(&line);
    const speed_t out = cfgetospeed(&line);
    state.baud = (in == out || in == B0) ? BaudOf(out) : -1;
    state.notRaw = NotRaw(line);
    return state;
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
