// "quorvel-cli ports": one line per serial port, or one JSON object.
#pragma once
#include "link/PortList.h"

#include <string>
#include <vector>

// Whether another program has the port open, in words: "not open elsewhere",
// "open in ModemManager (pid 812)", "open in minicom (pid 90, locks it)", and what
// could not be seen.
std::string holdersText(const quorvel::PortHolders::Findings& findings);

// The lines of the listing, columns aligned:
// "COM1    /dev/ttyUSB0  USB 0403:6001 FTDI FT232R USB UART, serial A10K1Z2B  not open elsewhere"
std::string portsText(const std::vector<quorvel::ListedPort>& ports);
std::string portsJson(const std::vector<quorvel::ListedPort>& ports);

// Prints the listing on standard output; returns the exit status (0).
int runPorts(bool json);
