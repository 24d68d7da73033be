#include "report/ErrorLines.h"
#include "plan/FlashLayout.h"
#include "report/ProgressLine.h"
#include "report/ShownText.h"

#include <cstdio>
#include <cstring>

using namespace quorvel;

namespace ErrorLines {
namespace {
// What is wrong with an image the plan calls no valid file: its size, against the
// size its hardware needs.
std::string sizeDetail(const std::string& path, uint64_t size, int hardware)
{
    const std::string bytes = ProgressLine::grouped(static_cast<int64_t>(size)) + " bytes";
    const FlashGeometry* layout = FlashLayout::forHardware(hardware);
    if (!layout)
        return path + ": " + bytes + "; hardware byte " + std::to_string(hardware) +
               " is no hardware this loader knows";
    return path + ": " + bytes + "; hardware " + std::to_string(hardware) + " needs " +
           ProgressLine::grouped(layout->flashSize);
}

// An image that opened and then could not be read as far as needed.
std::string readDetail(const std::string& path, uint64_t size)
{
    if (size < FirmwareImage::DatabaseVersionOffset + 2)
        return path + ": the file ends after " + ProgressLine::grouped(static_cast<int64_t>(size)) +
               " bytes, before the database version at 0x7FFF0";
    return path + ": a read failed before the end of the file";
}
} // namespace

// The messages carry file names and port texts as typed: shown escaped, so that none
// can steer the terminal or start a line of its own.
void printError(const std::string& message, const std::string& detail)
{
    printErrorWithLead(stderr, "Error: ", message, detail);
}

void printErrorWithLead(std::FILE* to, const std::string& lead, const std::string& message, const std::string& detail)
{
    std::fprintf(to, "%s%s\n", lead.c_str(), shownText(message).c_str());
    if (!detail.empty())
        std::fprintf(to, "  %s\n", shownText(detail).c_str());
}

void printUsageError(const std::string& what)
{
    std::fprintf(stderr, "Error: %s\nTry 'quorvel-cli --help'.\n", shownText(what).c_str());
}

void printHint(const std::string& hint) { std::fprintf(stderr, "Hint: %s\n", shownText(hint).c_str()); }

std::string whyNotOpened(const ImageOpenResult& opened)
{
    using Failure = ImageOpenResult::Failure;
    switch (opened.failure) {
    case Failure::None:
        return {};
    case Failure::NoFileName:
        return "no file name given";
    case Failure::Folder:
        return "is a folder, not a file";
    case Failure::NotRegularFile:
        return "is not a regular file";
    case Failure::SystemError:
        return std::strerror(opened.systemError);
    }
    return {};
}

std::string imageDetail(const ErrorReport& error, const std::string& path)
{
    switch (error.kind) {
    case ErrorKind::ImageNotOpened: {
        const std::string why = whyNotOpened(error.imageOpen);
        return why.empty() || path.empty() ? why : path + ": " + why;
    }
    case ErrorKind::ImageUnreadable:
        return readDetail(path, error.imageSize);
    case ErrorKind::ImageRefused:
        if (error.refusal.kind == RefusalKind::NotValidFile)
            return sizeDetail(path, error.refusal.imageSize, error.refusal.imageHardware);
        if (error.refusal.kind == RefusalKind::WrongHardware)
            return path + ": hardware byte " + std::to_string(error.refusal.imageHardware) + " at 0x8001";
        return {};
    case ErrorKind::UpdateFailed:
    case ErrorKind::NoHC:
    case ErrorKind::ProgramError:
        return {};
    }
    return {};
}

} // namespace ErrorLines
