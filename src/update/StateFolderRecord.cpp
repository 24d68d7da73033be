#include "update/StateFolderRecord.h"
#include "link/PortNames.h"
#include "protocol/HCProtocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "text/Utf16.h"
#include <io.h> // _commit
#else
#include <unistd.h> // fsync
#endif

namespace quorvel {

namespace fs = std::filesystem;

namespace {
constexpr const char* FolderName = "quorvel";
constexpr const char* Prefix = "hc-";

fs::path pathOf(const std::string& utf8)
{
#ifdef _WIN32
    return fs::path(Utf16::wide(utf8));
#else
    return fs::path(utf8);
#endif
}

std::string utf8Of(const fs::path& path)
{
#ifdef _WIN32
    return Utf16::narrow(path.native());
#else
    return path.native();
#endif
}

// "3.02", as the version report shows it.
std::string hardwareText(uint32_t hardware)
{
    return versionNumber(static_cast<int>(hardware >> 8 & 0xFF), static_cast<int>(hardware & 0xFF));
}

// The device the port names, so that "COM1", "ttyUSB0" and "/dev/ttyUSB0" are one
// port; the name itself when it names no device.
std::string portOf(const std::string& portName)
{
    const std::string device = PortNames::devicePath(portName);
    return device.empty() ? portName : device;
}

// A port as part of a file name: letters, digits, '.' and '-' as they are, every
// other byte as %XX, so that no two ports share a name and any system takes it.
std::string escaped(const std::string& port)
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

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Escaped's inverse; a '%' not followed by two digits (a name made by hand) stays.
std::string unescaped(const std::string& name)
{
    std::string port;
    for (size_t i = 0; i < name.size(); ++i) {
        const int high = i + 2 < name.size() ? hexDigit(name[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(name[i + 2]) : -1;
        if (name[i] == '%' && low >= 0) {
            port += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            port += name[i];
        }
    }
    return port;
}

std::string recordName(const UpdateKey& key)
{
    return Prefix + hardwareText(key.hardware) + "-" + escaped(portOf(key.portName));
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// Writes `text` to a new file at `path` and makes it durable; the error, or none.
std::error_code writeDurably(const fs::path& path, const std::string& text)
{
    errno = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    if (!file)
        return lastError();
    std::error_code error;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
        error = lastError();
#ifdef _WIN32
    else if (_commit(_fileno(file)) != 0)
        error = lastError();
#else
    else if (fsync(fileno(file)) != 0)
        error = lastError();
#endif
    if (std::fclose(file) != 0 && !error)
        error = lastError();
    return error;
}
} // namespace

std::string StateFolderRecord::folderFromEnvironment()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return utf8Of(fs::path(local) / FolderName);
#else
    // Only an absolute path counts, as the XDG rules say; HOME is then the fallback.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/" + FolderName;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state/" + FolderName;
    return {};
#endif
}

StateFolderRecord::StateFolderRecord() : StateFolderRecord(folderFromEnvironment()) {}

StateFolderRecord::StateFolderRecord(std::string folder) : m_folder(std::move(folder)) {}

std::string StateFolderRecord::pathFor(const UpdateKey& key) const
{
    return m_folder.empty() ? std::string() : utf8Of(pathOf(m_folder) / recordName(key));
}

bool StateFolderRecord::failed(RecordStep step, const std::string& path, std::error_code error)
{
    m_problem = {step, path, error};
    return false;
}

EarlierUpdate StateFolderRecord::find(const UpdateKey& key)
{
    m_foundPort.clear();
    m_foundHardware.clear();
    if (m_folder.empty()) {
        failed(RecordStep::NoFolder, {}, {});
        return EarlierUpdate::Unknown;
    }
    const std::string own = recordName(key);
    const std::string hardwarePrefix = Prefix + hardwareText(key.hardware) + "-";
    std::error_code error;
    fs::directory_iterator entries(pathOf(m_folder), error);
    if (error == std::errc::no_such_file_or_directory)
        return EarlierUpdate::None; // nothing was ever recorded here
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = utf8Of(entries->path().filename());
        std::error_code kindError;
        // A record is a file; anything else of that name is no record (and Begin
        // will find out whether it can be replaced).
        if (name.rfind(hardwarePrefix, 0) != 0 || !entries->is_regular_file(kindError))
            continue;
        if (m_foundPort.empty() || name == own) {
            m_foundPort = unescaped(name.substr(hardwarePrefix.size()));
            m_foundHardware = hardwareText(key.hardware);
        }
    }
    if (error) {
        failed(RecordStep::Read, m_folder, error);
        return EarlierUpdate::Unknown;
    }
    return m_foundPort.empty() ? EarlierUpdate::None : EarlierUpdate::Unfinished;
}

bool StateFolderRecord::begin(const UpdateKey& key)
{
    if (m_folder.empty())
        return failed(RecordStep::NoFolder, {}, {});
    const fs::path path = pathOf(pathFor(key));
    std::error_code error;
    m_existedBeforeBegin = fs::is_regular_file(path, error);
    fs::create_directories(pathOf(m_folder), error);
    if (error)
        return failed(RecordStep::Write, m_folder, error);
    // For a person who finds the file; the file's being there is the record.
    const std::string text = "An update of a Quorvel hand control of hardware " + hardwareText(key.hardware) + " on " +
                             portOf(key.portName) +
                             " began writing and has not finished.\nThe next update rewrites its database.\n";
    if (error = writeDurably(path, text); error)
        return failed(RecordStep::Write, utf8Of(path), error);
    return true;
}

bool StateFolderRecord::end(const UpdateKey& key)
{
    if (m_folder.empty())
        return failed(RecordStep::NoFolder, {}, {});
    const std::string path = pathFor(key);
    std::error_code error;
    fs::remove(pathOf(path), error);
    // Nothing there (no folder either, or a file where the folder would be): nothing
    // to remove.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return failed(RecordStep::Remove, path, error);
    return true;
}

bool StateFolderRecord::withdraw(const UpdateKey& key) { return m_existedBeforeBegin || end(key); }

} // namespace quorvel
