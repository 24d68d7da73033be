// The "HC. Version" button: link, then show the HC's three versions.
#include "ComPort.h"
#include "Messages.h"
#include "f_Update.h"

namespace {
// "3.02": the major number as it is, the minor number with at least two digits.
std::string VersionPair(const char* label, uint8_t major, uint8_t minor)
{
    std::string text = label + std::to_string(major) + ".";
    if (minor <= 9)
        text += "0";
    return text + std::to_string(minor);
}
} // namespace

std::string TfUpdate::VersionReport(const uint8_t* response)
{
    return VersionPair("Hardware:", response[2], response[1]) + "   " +
           VersionPair("Firmware:", response[4], response[3]) + "   " +
           VersionPair("Database:", response[6], response[5]);
}

void TfUpdate::btVersionClick()
{
    if (FBusy) // one operation at a time: a second click must not share the port
        return;
    FBusy = true;
    FOutcome = TOutcome::None;
    DisableAllComponent();
    Window.SetPromptColour(TPromptColour::ButtonFace);
    Window.SetPrompt("");
    if (LinkToHC()) {
        Port.ReleaseDevice();
        Window.SetPrompt(VersionReport(Response.data()));
        FOutcome = TOutcome::Done;
    } else {
        FOutcome = TOutcome::LinkFailed;
    }
    EnableAllComponent();
    FBusy = false;
}
