// The line that goes under an error's own text when the loader knows why it failed
// and what the user can do about it: the window's error box shows it below the
// message, the command-line tool on the line under "Error:" (and as "detail").
#pragma once
#include "update/UpdateObserver.h"

#include <string>

// Empty when there is nothing to add to `error.message`.
std::string failureCause(const ErrorReport& error);
