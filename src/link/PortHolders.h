// Which other processes have a serial device open, and whether one of them holds a
// lock on it: the loader names them when it cannot have a port, or when a port
// that exists gave no answer ("/dev/ttyUSB0 is also open in ModemManager (pid 812)").
//
// On Linux the answer comes from /proc: every process's open descriptors, and the
// kernel's table of file locks. A user sees the descriptors of their own processes
// only (root sees all); what could not be looked at is said, not guessed. Elsewhere
// nothing can be looked at.
#pragma once
#include <string>
#include <vector>

namespace quorvel {

namespace PortHolders {

struct HolderProcess {
    long pid = 0;
    std::string name;   // the process's command name, "ModemManager"
    bool locks = false; // it holds a lock on the device (flock, or a lock of a range)
};

struct Findings {
    bool looked = false;                // the device was found and /proc could be read
    bool complete = false;              // every process's descriptors were looked at
    bool lockedByAnyone = false;        // some process holds a lock on the device, seen or not
    std::vector<HolderProcess> holders; // other processes with the device open, by pid
};

// The processes other than this one that have `devicePath` (or the device it leads
// to through links) open.
Findings find(const std::string& devicePath);

// One sentence for the user, without a final full stop:
//   "/dev/ttyUSB0 is also open in ModemManager (pid 812)"
//   "/dev/ttyUSB0 is open in no other process"
//   "/dev/ttyUSB0 is open in no other process that this user may look at"
// and "" when nothing could be looked at.
std::string describe(const std::string& devicePath, const Findings& findings);

} // namespace PortHolders

} // namespace quorvel
