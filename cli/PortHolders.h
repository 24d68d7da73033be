// Which processes have a device open: the kernel shows every process's open files
// as links under /proc/<pid>/fd. Only the processes the user may look into can be
// seen (their own, or all for root); the scan says when it could not see them all.
#pragma once
#include <string>
#include <vector>

struct TPortHolder {
    int pid = 0;
    std::string program; // /proc/<pid>/comm: "ModemManager"
};

struct THolderScan {
    std::vector<TPortHolder> holders; // this process itself is never among them
    bool looked = false;   // false where the system offers no such list (Windows, no /proc)
    bool complete = false; // every process could be looked into
};

THolderScan FindPortHolders(const std::string& device);
