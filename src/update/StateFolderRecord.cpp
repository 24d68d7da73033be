#include "StateFolderRecord.h"
#include "PortNames.h"
#include "StatusText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "Utf16.h"
#include <io.h> // _commit
#else
#include <unistd.h> // fsync
#endif

namespace fs = std::filesystem;

namespace {
constexpr const char* FolderName = "quorvel";
constexpr const char* Prefix = "hc-";

fs::path PathOf(const std::string& utf8)
{
#ifdef _WIN32
    return fs::path(Utf16::Wide(utf8));
#else
    return fs::path(utf8);
#endif
}

std::string Utf8Of(const fs::path& path)
{
#ifdef _WIN32
    return Utf16::Narrow(path.native());
#else
    return path.native();
#endif
}

// "3.02", as the version report shows it.
std::string HardwareText(uint32_t hardware)
{
    return VersionNumber(static_cast<int>(hardware >> 8 & 0xFF), static_cast<int>(hardware & 0xFF));
}

// The device the port names, so that "COM1", "ttyUSB0" and "/dev/ttyUSB0" are one
// port; the name itself when it names no device.
std::string PortOf(const std::string& portName)
{
    const std::string device = PortNames::DevicePath(portName);
    return device.empty() ? portName : device;
}

// A port as part of a file name: letters, digits, '.' and '-' as they are, every
// other byte as %XX, so that no two ports share a name and any system takes it.
std::string Escaped(const std::string& port)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : port) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += Hex[c >> 4];
            name += Hex[c & 0xF];
        }
    }
    return name;
}

int HexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Escaped's inverse; a '%' not followed by two digits (a name made by hand) stays.
std::string Unescaped(const std::string& name)
{
    std::string port;
    for (size_t i = 0; i < name.size(); ++i) {
        const int high = i + 2 < name.size() ? HexDigit(name[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(name[i + 2]) : -1;
        if (name[i] == '%' && low >= 0) {
            port += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            port += name[i];
        }
    }
    return port;
}

std::string RecordName(const TUpdateKey& key)
{
    return Prefix + HardwareText(key.hardware) + "-" + Escaped(PortOf(key.portName));
}

std::error_code LastError() { return {errno, std::generic_category()}; }

// Writes `text` to a new file at `path` and makes it durable; the error, or none.
std::error_code WriteDurably(const fs::path& path, const std::string& text)
{
    errno = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    if (!file)
        return LastError();
    std::error_code error;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
        error = LastError();
#ifdef _WIN32
    else if (_commit(_fileno(file)) != 0)
        error = LastError();
#else
    else if (fsync(fileno(file)) != 0)
        error = LastError();
#endif
    if (std::fclose(file) != 0 && !error)
        error = LastError();
    return error;
}
} // namespace

std::string TStateFolderRecord::FolderFromEnvironment()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return Utf8Of(fs::path(local) / FolderName);
#else
    // Only an absolute path counts, as the XDG rules say; HOME is then the fallback.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/" + FolderName;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state/" + FolderName;
    return {};
#endif
}

TStateFolderRecord::TStateFolderRecord() : TStateFolderRecord(FolderFromEnvironment()) {}

TStateFolderRecord::TStateFolderRecord(std::string folder) : FFolder(std::move(folder)) {}

std::string TStateFolderRecord::PathFor(const TUpdateKey& key) const
{
    return FFolder.empty() ? std::string() : Utf8Of(PathOf(FFolder) / RecordName(key));
}

bool TStateFolderRecord::Failed(TRecordStep step, const std::string& path, std::error_code error)
{
    FProblem = {step, path, error};
    return false;
}

TEarlierUpdate TStateFolderRecord::Find(const TUpdateKey& key)
{
    FFoundPort.clear();
    FFoundHardware.clear();
    if (FFolder.empty()) {
        Failed(TRecordStep::NoFolder, {}, {});
        return TEarlierUpdate::Unknown;
    }
    const std::string own = RecordName(key);
    const std::string hardwarePrefix = Prefix + HardwareText(key.hardware) + "-";
    std::error_code error;
    fs::directory_iterator entries(PathOf(FFolder), error);
    if (error == std::errc::no_such_file_or_directory)
        return TEarlierUpdate::None; // nothing was ever recorded here
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = Utf8Of(entries->path().filename());
        std::error_code kindError;
        // A record is a file; anything else of that name is no record (and Begin
        // will find out whether it can be replaced).
        if (name.rfind(hardwarePrefix, 0) != 0 || !entries->is_regular_file(kindError))
            continue;
        if (FFoundPort.empty() || name == own) {
            FFoundPort = Unescaped(name.substr(hardwarePrefix.size()));
            FFoundHardware = HardwareText(key.hardware);
        }
    }
    if (error) {
        Failed(TRecordStep::Read, FFolder, error);
        return TEarlierUpdate::Unknown;
    }
    return FFoundPort.empty() ? TEarlierUpdate::None : TEarlierUpdate::Unfinished;
}

bool TStateFolderRecord::Begin(const TUpdateKey& key)
{
    if (FFolder.empty())
        return Failed(TRecordStep::NoFolder, {}, {});
    const fs::path path = PathOf(PathFor(key));
    std::error_code error;
    FExistedBeforeBegin = fs::is_regular_file(path, error);
    fs::create_directories(PathOf(FFolder), error);
    if (error)
        return Failed(TRecordStep::Write, FFolder, error);
    // For a person who finds the file; the file's being there is the record.
    const std::string text = "An update of a Quorvel hand control of hardware " + HardwareText(key.hardware) + " on " +
                             PortOf(key.portName) +
                             " began writing and has not finished.\nThe next update rewrites its database.\n";
    if (error = WriteDurably(path, text); error)
        return Failed(TRecordStep::Write, Utf8Of(path), error);
    return true;
}

bool TStateFolderRecord::End(const TUpdateKey& key)
{
    if (FFolder.empty())
        return Failed(TRecordStep::NoFolder, {}, {});
    const std::string path = PathFor(key);
    std::error_code error;
    fs::remove(PathOf(path), error);
    // Nothing there (no folder either, or a file where the folder would be): nothing
    // to remove.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return Failed(TRecordStep::Remove, path, error);
    return true;
}

bool TStateFolderRecord::Withdraw(const TUpdateKey& key) { return FExistedBeforeBegin || End(key); }
