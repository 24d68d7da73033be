#include "update/FailureCause.h"

namespace quorvel {

namespace {
// Inside a chunk (its header sent, its status not yet in) the HC waits for the rest
// of the chunk and takes whatever comes next for it: only a power cycle brings it
// back to its boot loader's first command. Between commands it just waits.
bool leftInsideAChunk(HCStep step)
{
    return step == HCStep::ProgramHeader || step == HCStep::ProgramData || step == HCStep::Checksum;
}
} // namespace

Recovery recoveryAfter(const ErrorReport& error)
{
    if (error.cause.reason != HCFailure::PortLost)
        return Recovery::None;
    if (error.cause.step == HCStep::Identify)
        return Recovery::TryAgain;
    if (leftInsideAChunk(error.cause.step))
        return Recovery::PowerCycleAndRunAgain;
    return Recovery::RunAgain;
}

} // namespace quorvel
