// The tool's exit statuses, and the one an operation's outcome gives.
#pragma once
#include "update/Updater.h"

// 4: the tool could not do its own part (no memory, or its result did not arrive).
enum Exit { ExitOk = 0, ExitHCFailed = 1, ExitUsage = 2, ExitRefused = 3, ExitToolFailed = 4 };

inline int exitFor(quorvel::Outcome outcome)
{
    switch (outcome) {
    case quorvel::Outcome::Done:
        return ExitOk;
    case quorvel::Outcome::ImageRefused:
        return ExitRefused;
    default:
        return ExitHCFailed;
    }
}

// Stopped by a signal: the shell's code for it (130 for SIGINT, 143 SIGTERM, 129
// SIGHUP), unless the operation finished all the same.
inline int exitAfterSignal(int status, int signalNumber)
{
    return signalNumber && status != ExitOk ? 128 + signalNumber : status;
}
