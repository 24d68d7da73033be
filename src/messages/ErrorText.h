// The words of the updater's errors, as the window's error box and the command-line
// tool show them.
#pragma once
#include "plan/UpdatePlan.h"
#include "update/UpdateObserver.h"

#include <string>

namespace quorvel {

// The error's own message (Messages.h), exactly as the HC's documentation has it.
std::string errorText(const ErrorReport& error);
// The message of a plan's refusal; empty when the plan runs.
std::string refusalText(const PlanRefusal& refusal);

// The line that goes under the message when the loader knows why the operation
// failed and what the user can do about it (update/FailureCause.h); empty when there
// is nothing to add.
std::string failureCause(const ErrorReport& error);

} // namespace quorvel
