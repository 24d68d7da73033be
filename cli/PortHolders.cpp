#include "PortHolders.h"

#ifndef _WIN32
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
bool AllDigits(const char* name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

std::string Program(const std::string& procDir)
{
    std::ifstream comm(procDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("?") : name;
}

// True when one of the process's open files is `target`; false with `denied` set when
// its descriptors cannot be listed.
bool HoldsDevice(const std::string& procDir, const std::string& target, bool& denied)
{
    const std::string fdDir = procDir + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (!fds) {
        denied = errno == EACCES || errno == EPERM;
        return false;
    }
    bool holds = false;
    while (const dirent* fd = readdir(fds)) {
        if (!AllDigits(fd->d_name))
            continue;
        char link[PATH_MAX];
        const ssize_t n = readlink((fdDir + "/" + fd->d_name).c_str(), link, sizeof link - 1);
        if (n > 0 && target.compare(0, std::string::npos, link, static_cast<size_t>(n)) == 0) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}
} // namespace

THolderScan FindPortHolders(const std::string& device)
{
    THolderScan scan;
    char resolved[PATH_MAX];
    // The links in /proc name the device node itself, not the link the user gave.
    const std::string target = realpath(device.c_str(), resolved) ? resolved : device;
    DIR* proc = opendir("/proc");
    if (!proc)
        return scan;
    scan.looked = true;
    scan.complete = true;
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(proc)) {
        if (!AllDigits(entry->d_name) || self == entry->d_name)
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        bool denied = false;
        if (HoldsDevice(dir, target, denied))
            scan.holders.push_back({std::atoi(entry->d_name), Program(dir)});
        else if (denied)
            scan.complete = false;
    }
    closedir(proc);
    return scan;
}
#else
THolderScan FindPortHolders(const std::string&)
{
    return {}; // Windows keeps no list of the handles open on a port that a user may read
}
#endif
