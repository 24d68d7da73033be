// What the user can do when the port gave no hand control, or lost it: a line or two
// on standard error, after the core's own message.
#pragma once
#include "link/SerialPort.h"

#include <string>
#include <vector>

// The link failed on `port` (a port name the tool accepted); `openError` is why it did
// not open, as the link's attempt says (None: it opened, or was never tried).
void printLinkHint(const std::string& port, quorvel::SerialPort::OpenError openError);
// A scan of every port found no hand control; `busy` are the ports another program
// held, where one may be.
void printScanHint(const std::vector<std::string>& busy);
// The update failed after the link on `port`: a pass could not open the port again
// (`reopenError`, from the update's result), or another program that has the device
// open may have taken the HC's answers.
void printUpdateFailureHint(const std::string& port, quorvel::SerialPort::OpenError reopenError);
