// `update IMAGE --all --watch`: the bench as a station. Every hand control found is
// updated, as with --all, and then the ports are watched: each hand control that
// answers later is updated once, on its own worker, while the others go on.
//
// Which hand control is new: a port whose hand control has been dealt with (updated,
// or failed) is left alone until a scan finds no hand control there, its device gone
// or silent; the next one to answer there is a new one. So one unplugged and another
// plugged into the same port is new, and so is the same one plugged in again; one left
// connected is updated once. The identity does not tell: an update changes it.
//
// Each one ended gets its line (its closing line or its failure) and the running
// count, and with --json its result object, one line each, as it ends. The cancel
// flag (Ctrl-C) stops every update at its next command boundary; the summary follows.
#pragma once
#include "several/SeveralOptions.h"
#include "link/SerialPort.h"

namespace quorvel {
class FirmwareImage;
}

// The exit status: 0 when every hand control dealt with finished; otherwise the worst of
// theirs, a signal's 128 + its number above all; with none dealt with, that of a link
// that found none.
int watchBench(const SeveralCommand& command, const quorvel::FirmwareImage& image,
               const quorvel::SerialPort::TraceSink& trace);
