#include "ErrorLines.h"
#include "FirmwareImage.h"
#include "FlashLayout.h"
#include "Messages.h"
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

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The image's size and its hardware byte, or false when it cannot be read that far.
bool ReadSizeAndHardware(const std::string& path, uint64_t& size, int& hardware)
{
    TFirmwareImage image;
    if (!image.Open(path))
        return false;
    size = image.Size();
    uint8_t byte = 0;
    try {
        image.Seek(TFirmwareImage::HardwareByteOffset);
        image.ReadExact(&byte, 1);
    } catch (const TImageReadError&) {
        hardware = -1;
        return true;
    }
    hardware = byte;
    return true;
}

std::string SizeDetail(const std::string& path)
{
    uint64_t size = 0;
    int hardware = -1;
    if (!ReadSizeAndHardware(path, size, hardware))
        return {};
    const std::string bytes = ProgressLine::Grouped(static_cast<int64_t>(size)) + " bytes";
    if (hardware < 0)
        return path + ": " + bytes + ", too short to hold the hardware byte at 0x8001";
    const TFlashLayout* layout = FlashLayout::ForHardware(hardware);
    if (!layout)
        return path + ": " + bytes + "; hardware byte " + std::to_string(hardware) + " is no hardware this loader knows";
    return path + ": " + bytes + "; hardware " + std::to_string(hardware) + " needs " +
           ProgressLine::Grouped(layout->flashSize);
}

std::string ReadDetail(const std::string& path)
{
    uint64_t size = 0;
    int hardware = -1;
    if (!ReadSizeAndHardware(path, size, hardware))
        return path + ": " + WhyNotOpened(path);
    if (size < TFirmwareImage::DatabaseVersionOffset + 2)
        return path + ": the file ends after " + ProgressLine::Grouped(static_cast<int64_t>(size)) +
               " bytes, before the database version at 0x7FFF0";
    return path + ": a read failed before the end of the file";
}
} // namespace

// The messages carry file names and port texts as typed: shown escaped, so that none
// can steer the terminal or start a line of its own.
void PrintError(const std::string& message, const std::string& detail)
{
    std::fprintf(stderr, "Error: %s\n", ShownText(message).c_str());
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", ShownText(detail).c_str());
}

void PrintUsageError(const std::string& what)
{
    std::fprintf(stderr, "Error: %s\nTry 'quorvel-cli --help'.\n", ShownText(what).c_str());
}

void PrintHint(const std::string& hint) { std::fprintf(stderr, "Hint: %s\n", ShownText(hint).c_str()); }

std::string WhyNotOpened(const std::string& path)
{
    if (path.empty())
        return "no file name given";
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(path), error);
    if (error)
        return error.message();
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return std::strerror(errno);
#endif
}

std::string ImageDetail(const std::string& message, const std::string& path)
{
    if (message == Msg::FileOpenError) {
        const std::string why = WhyNotOpened(path);
        return why.empty() ? std::string() : (path.empty() ? why : path + ": " + why);
    }
    if (message == Msg::CannotRead)
        return ReadDetail(path);
    if (message == Msg::NotValidFile)
        return SizeDetail(path);
    if (StartsWith(message, "Version ") && message.find(".xx firmware does not work") != std::string::npos) {
        uint64_t size = 0;
        int hardware = -1;
        if (ReadSizeAndHardware(path, size, hardware) && hardware >= 0)
            return path + ": hardware byte " + std::to_string(hardware) + " at 0x8001";
    }
    return {};
}

} // namespace ErrorLines
