// What the user can do when the one port asked for gave no hand control: a line or
// two on standard error, after the core's own message.
#pragma once
#include <string>

// The link failed on `port` (a port name the tool accepted).
void PrintLinkHint(const std::string& port);
// A pass of the update could not open the port again.
void PrintReopenHint(const std::string& port);
