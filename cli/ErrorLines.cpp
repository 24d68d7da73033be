/*
 * Prints errors, usage errors and hints on standard error, and works out the extra line that says
 * why an image was turned down. imageDetail chooses the explanation by the message's text, then
 * looks at the file again through whyNotOpened or readSizeAndHardware. The details therefore
 * describe the file as it is at that moment, and an empty string means there is nothing to add.
 */
#include "ErrorLines.h"
#include "image/FirmwareImage.h"
#include "plan/FlashLayout.h"
#include "update/Messages.h"
#include "ProgressLine.h"
#include "ShownText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ErrorLines {
namespace {
namespace fs = std::filesystem;

// rfind with position 0 can match only at the very start, so the rest of the text is not searched.
bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The image's size and its hardware byte, or false when it cannot be read that far.
bool readSizeAndHardware(const std::string& path, uint64_t& size, int& hardware)
{
    FirmwareImage image;
    if (!image.open(path))
        return false;
    // The size is set before the read that may fail, so a caller has it even for a file too short
    // to hold the hardware byte.
    size = image.size();
    uint8_t byte = 0;
    try {
        image.seek(FirmwareImage::HardwareByteOffset);
        image.readExact(&byte, 1);
    } catch (const ImageReadError&) {
        // A short file still counts as a success here, marked by hardware -1; false is kept for a
        // file that did not open.
        hardware = -1;
        return true;
    }
    hardware = byte;
    return true;
}

std::string sizeDetail(const std::string& path)
{
    uint64_t size = 0;
    int hardware = -1;
    if (!readSizeAndHardware(path, size, hardware))
        return {};
    const std::string bytes = ProgressLine::grouped(static_cast<int64_t>(size)) + " bytes";
    if (hardware < 0)
        return path + ": " + bytes + ", too short to hold the hardware byte at 0x8001";
    // A null layout means the hardware number is unknown, so it must be tested before flashSize is
    // read below.
    const FlashGeometry* layout = FlashLayout::forHardware(hardware);
    if (!layout)
        return path + ": " + bytes + "; hardware byte " + std::to_string(hardware) + " is no hardware this loader knows";
    return path + ": " + bytes + "; hardware " + std::to_string(hardware) + " needs " +
           ProgressLine::grouped(layout->flashSize);
}

std::string readDetail(const std::string& path)
{
    uint64_t size = 0;
    int hardware = -1;
    if (!readSizeAndHardware(path, size, hardware))
        return path + ": " + whyNotOpened(path);
    // The version takes two bytes, so both must lie inside the file: with the offset 0x7FFF0, a
    // size of 524,273 bytes is one too few and 524,274 is enough.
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
    std::fprintf(stderr, "Error: %s\n", shownText(message).c_str());
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", shownText(detail).c_str());
}

void printUsageError(const std::string& what)
{
    std::fprintf(stderr, "Error: %s\nTry 'quorvel-cli --help'.\n", shownText(what).c_str());
}

void printHint(const std::string& hint) { std::fprintf(stderr, "Hint: %s\n", shownText(hint).c_str()); }

// Gives the reason as a phrase to follow the path, or an empty string when the file opens after
// all.
std::string whyNotOpened(const std::string& path)
{
    if (path.empty())
        return "no file name given";
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(path), error);
    if (error)
        return error.message();
    // The kind of file is tested before the open, because on POSIX a folder can be opened for
    // reading and would look like a success.
    if (fs::is_directory(status))
        return "is a folder, not a file";
    if (!fs::is_regular_file(status))
        return "is not a regular file";
#ifdef _WIN32
    std::FILE* file = _wfopen(fs::u8path(path).c_str(), L"rb");
    if (file) {
        std::fclose(file);
        return {};
    }
    return std::strerror(errno);
#else
    // O_NONBLOCK keeps the open from waiting for a writer should the path have become a FIFO since
    // the status call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return std::strerror(errno);
#endif
}

std::string imageDetail(const std::string& message, const std::string& path)
{
    if (message == Msg::FileOpenError) {
        const std::string why = whyNotOpened(path);
        // If the file opens now, no reason is given. An empty path gets the bare reason, with no
        // "path: " in front.
        return why.empty() ? std::string() : (path.empty() ? why : path + ": " + why);
    }
    if (message == Msg::CannotRead)
        return readDetail(path);
    if (message == Msg::NotValidFile)
        return sizeDetail(path);
    // This message carries a version number, so it is recognised by its start and a fixed phrase
    // instead of by equality.
    if (startsWith(message, "Version ") && message.find(".xx firmware does not work") != std::string::npos) {
        uint64_t size = 0;
        int hardware = -1;
        if (readSizeAndHardware(path, size, hardware) && hardware >= 0)
            return path + ": hardware byte " + std::to_string(hardware) + " at 0x8001";
    }
    return {};
}

} // namespace ErrorLines
