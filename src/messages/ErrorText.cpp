/*
 * Turns an ErrorReport into the words a user sees: one function gives the message, another the
 * advice that goes under it. The error's kind picks the message, and a refused image is passed on
 * to the switch over refusal kinds. The advice follows recoveryAfter instead, so either text can
 * be asked for without the other.
 */
#include "messages/ErrorText.h"
#include "messages/Messages.h"
#include "update/FailureCause.h"

namespace quorvel {

std::string refusalText(const PlanRefusal& refusal)
{
    switch (refusal.kind) {
    case RefusalKind::None:
        return {};
    case RefusalKind::WrongHardware:
        return Msg::wrongHardware(refusal.imageHardware, refusal.hcHardware);
    case RefusalKind::NotValidFile:
        return Msg::NotValidFile;
    }
    return {};
}

std::string errorText(const ErrorReport& error)
{
    switch (error.kind) {
    case ErrorKind::NoHC:
        return Msg::NoHC;
    case ErrorKind::ImageNotOpened:
        return Msg::FileOpenError;
    case ErrorKind::ImageUnreadable:
        return Msg::CannotRead;
    case ErrorKind::ImageRefused:
        return refusalText(error.refusal);
    case ErrorKind::UpdateFailed:
        return Msg::UpdateFailed;
    case ErrorKind::ProgramError:
        return error.programError;
    }
    return {};
}

std::string failureCause(const ErrorReport& error)
{
    const Recovery recovery = recoveryAfter(error);
    if (recovery == Recovery::None)
        return {};
    // An empty name still gives a whole sentence: "The port went away".
    const std::string port = error.portName.empty() ? std::string("The port") : error.portName;
    const std::string what = port + " went away (the cable was pulled or the adapter was reset). ";
    switch (recovery) {
    case Recovery::TryAgain:
        return what + "Plug it back in, then try again.";
    case Recovery::PowerCycleAndRunAgain:
        return what + "Plug it back in, cycle the hand control's power (it was left in the middle of a chunk), "
                      "then run the same update again.";
    // None has already returned above; its label only completes the switch. RunAgain takes the
    // closing sentence below.
    case Recovery::RunAgain:
    case Recovery::None:
        break;
    }
    return what + "Plug it back in, then run the same update again.";
}

} // namespace quorvel
