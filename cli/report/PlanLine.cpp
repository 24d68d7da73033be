#include "report/PlanLine.h"
#include "report/VersionText.h"
#include "report/ShownText.h"
#include "link/PortNames.h"

using namespace quorvel;

namespace PlanLine {

std::string databaseWhy(DatabaseReason reason, int hardware, const char* notEnforced)
{
    switch (reason) {
    case DatabaseReason::Kept:
        return "its version is the image's";
    case DatabaseReason::EarlierUnfinished:
        return "an earlier update did not finish";
    case DatabaseReason::NotRecorded:
        return "whether an earlier update finished cannot be known here";
    case DatabaseReason::Hardware:
        return "hardware " + std::to_string(hardware) + " always has it rewritten";
    case DatabaseReason::Enforced:
        return std::string("always, unless ") + notEnforced;
    case DatabaseReason::VersionDiffers:
        return "the versions differ";
    }
    return {};
}

std::string beforeWriting(const std::string& port, int baud, const HCIdentity& hc, const std::string& image,
                          const UpdatePlan& plan, const char* notEnforced)
{
    const std::string device = PortNames::devicePath(port);
    std::string line = "HC on " + shownText(port);
    if (!device.empty() && device != port)
        line += " (" + shownText(device) + ")";
    line += " at " + std::to_string(baud) + " baud: hardware " +
            versionText(hc.hardwareMajor() << 8 | hc.hardwareMinor()) + ", firmware " +
            versionText(hc.firmwareMajor() << 8 | hc.firmwareMinor()) + ", database " +
            versionText(hc.databaseVersion()) + ". Image " + shownText(image) + ": hardware " +
            std::to_string(plan.image.hardware) + ", database " + versionText(plan.image.databaseVersion) + ": ";
    line += plan.databaseWritten ? "program and database (" : "program only, database kept (";
    return line + databaseWhy(plan.databaseReason, hc.hardwareMajor(), notEnforced) + ").";
}

std::string databaseSentence(DatabaseReason reason, int hardware, bool written)
{
    return std::string(written ? "The database was written: " : "The database was kept: ") +
           databaseWhy(reason, hardware) + ".";
}

} // namespace PlanLine
