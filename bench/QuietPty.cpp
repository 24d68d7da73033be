#include "QuietPty.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

TQuietPty::~TQuietPty()
{
    if (FSlaveHold >= 0)
        close(FSlaveHold);
    if (FMaster >= 0)
        close(FMaster);
}

bool TQuietPty::Open(std::string& error)
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX] = {};
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0 || ptsname_r(FMaster, name, sizeof name) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    FSlave = name;
    FSlaveHold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (FSlaveHold < 0) {
        error = "cannot open " + FSlave + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TQuietPty::Send(const uint8_t* bytes, size_t count)
{
    return FMaster >= 0 && write(FMaster, bytes, count) == static_cast<ssize_t>(count);
}

double ProcessCpuSecs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
