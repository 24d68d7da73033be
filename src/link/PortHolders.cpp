/*
 * Answers who else has a character device open by walking /proc on Linux, then words the answer as
 * a sentence. find reads the lock table once, before the walk, and matches each holder it meets
 * against that set by pid. The flags it fills decide what describe may claim: without looked it
 * says nothing, and without complete an empty list is worded as a limited view. No state is kept
 * between calls, so a result describes the moment of the walk only.
 */
#include "link/PortHolders.h"

#include <algorithm>

#ifdef __linux__
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace PortHolders {

#ifdef __linux__
namespace {

bool allDigits(const char* text)
{
    // An empty text has no digit to fail on in the loop, so it is refused first.
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

std::string commandName(const std::string& pid)
{
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "an unnamed process" : name;
}

// The pids holding a lock on the file (device number and inode), from /proc/locks:
//   "1: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF"; waiters' lines carry a "->".
std::set<long> lockHolders(const struct stat& file)
{
    std::set<long> pids;
    std::ifstream locks("/proc/locks");
    char wanted[64];
    // Must match the kernel's own spelling as text: device numbers in hex with at least two
    // digits, the inode in decimal. Device 0:26 with inode 5 gives "00:1a:5".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos)
            continue;
        std::istringstream words(line);
        std::string previous, word;
        while (words >> word) {
            if (word == wanted) {
                // The pid is the word just before the file's, so the scan keeps one word back:
                // 4242 in the line above. This holds however many words come before it.
                pids.insert(std::strtol(previous.c_str(), nullptr, 10));
                break;
            }
            previous = word;
        }
    }
    return pids;
}

} // namespace

Findings find(const std::string& devicePath)
{
    Findings findings;
    struct stat device {};
    // stat follows links, so a link to the device gives the node's own numbers. Anything but a
    // character device returns with looked still false.
    if (stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return findings;
    DIR* proc = opendir("/proc");
    if (!proc)
        return findings;
    findings.looked = true;
    findings.complete = true;
    const std::set<long> lockers = lockHolders(device);
    // Taken from the whole set, before the walk skips this process: a lock whose owner never
    // reaches holders still counts.
    findings.lockedByAnyone = !lockers.empty();
    const long self = static_cast<long>(getpid());
    while (const dirent* entry = readdir(proc)) {
        if (!allDigits(entry->d_name))
            continue;
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid == self)
            continue;
        const std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = opendir(fdFolder.c_str());
        if (!fds) {
            // Gone meanwhile, or another user's process.
            if (errno != ENOENT)
                findings.complete = false;
            continue;
        }
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            if (!allDigits(fd->d_name))
                continue;
            struct stat open {};
            // The same device number on the same file system: pseudo-terminals of
            // another devpts instance (a container's) reuse the numbers.
            if (stat((fdFolder + "/" + fd->d_name).c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
                open.st_rdev == device.st_rdev && open.st_dev == device.st_dev) {
                holds = true;
                break;
            }
        }
        closedir(fds);
        // Added once per process, however many descriptors it has on the device.
        if (holds)
            findings.holders.push_back({pid, commandName(entry->d_name), lockers.count(pid) != 0});
    }
    closedir(proc);
    std::sort(findings.holders.begin(), findings.holders.end(),
              [](const HolderProcess& a, const HolderProcess& b) { return a.pid < b.pid; });
    return findings;
}
#else
// The default Findings has looked false, for which describe returns "".
Findings find(const std::string&) { return {}; }
#endif

std::string describe(const std::string& devicePath, const Findings& findings)
{
    if (!findings.looked)
        return {};
    if (findings.holders.empty())
        return devicePath + (findings.complete ? " is open in no other process"
                                               : " is open in no other process that this user may look at");
    std::string text = devicePath + " is also open in ";
    for (size_t i = 0; i < findings.holders.size(); ++i) {
        // The last name is joined by "and", those between by commas: "a (pid 1), b (pid 2) and c
        // (pid 3)".
        if (i > 0)
            text += i + 1 == findings.holders.size() ? " and " : ", ";
        text += findings.holders[i].name + " (pid " + std::to_string(findings.holders[i].pid) + ")";
    }
    return text;
}

} // namespace PortHolders

} // namespace quorvel
