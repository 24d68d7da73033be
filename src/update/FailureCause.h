// What the loader knows of why an operation failed, beyond its message, and what the
// user can do about it: the window's error box shows it below the message, the
// command-line tool on the line under "Error:" (messages/ErrorText.h words it).
#pragma once
#include "update/UpdateObserver.h"

namespace quorvel {

// After a port went away, by where the HC was left.
enum class Recovery {
    None,                  // the port did not go away: nothing to add
    TryAgain,              // it went under the link: plug it back in and try again
    RunAgain,              // between commands: plug it back in, run the same update again
    PowerCycleAndRunAgain, // inside a chunk: also cycle the HC's power first
};

Recovery recoveryAfter(const ErrorReport& error);

} // namespace quorvel
