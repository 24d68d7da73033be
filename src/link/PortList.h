// The serial ports this machine has, as "quorvel-cli ports" lists them. Listing opens
// no port: an open pulses DTR, which resets some boards and can disturb a mount.
//
// Linux: the tty devices in sysfs that have hardware behind them (and the simulated
// hand control's link), described from sysfs (USB vendor:product, manufacturer,
// product, serial) and /dev/serial/by-id. Windows: the ports the system lists, with
// the device manager's friendly name.
#pragma once
#include "link/PortHolders.h"

#include <string>
#include <vector>

namespace quorvel {

struct ListedPort {
    std::string comName;           // "COM4", as the loader's port box and --port take it; empty when none
    std::string device;            // "/dev/ttyUSB0", "\\.\COM4"
    std::string description;       // "USB 0403:6001 FTDI FT232R USB UART, serial A10K1Z2B", "on-board UART"
    std::string byId;              // a stable name for it in /dev/serial/by-id, when there is one
    PortHolders::Findings holders; // the other processes that have it open
};

// Sorted by COM number; ports without one come last, by device.
std::vector<ListedPort> listSerialPorts();

} // namespace quorvel
