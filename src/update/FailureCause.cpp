#include "update/FailureCause.h"

namespace {
// Inside a chunk (its header sent, its status not yet in) the HC waits for the rest
// of the chunk and takes whatever comes next for it: only a power cycle brings it
// back to its boot loader's first command. Between commands it just waits.
bool leftInsideAChunk(HCStep step)
{
    return step == HCStep::ProgramHeader || step == HCStep::ProgramData || step == HCStep::Checksum;
}
} // namespace

std::string failureCause(const ErrorReport& error)
{
    if (error.cause.reason != HCFailure::PortLost)
        return {};
    const std::string port = error.portName.empty() ? std::string("The port") : error.portName;
    const std::string what = port + " went away (the cable was pulled or the adapter was reset). ";
    if (error.cause.step == HCStep::Identify)
        return what + "Plug it back in, then try again.";
    if (leftInsideAChunk(error.cause.step))
        return what + "Plug it back in, cycle the hand control's power (it was left in the middle of a chunk), "
                      "then run the same update again.";
    return what + "Plug it back in, then run the same update again.";
}
