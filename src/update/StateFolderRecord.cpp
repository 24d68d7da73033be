#include "update/StateFolderRecord.h"
#include "link/PortNames.h"
#include "protocol/HCProtocol.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#ifdef _WIN32
#include "text/Utf16.h"
#include <process.h> // _getpid
#else
#include <unistd.h> // getpid
#endif

namespace quorvel {

namespace fs = std::filesystem;

namespace {
constexpr const char* FolderName = "quorvel";
constexpr const char* Prefix = "hc-";

#ifdef _WIN32
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

// "3.02", as the version report shows it.
std::string hardwareText(uint32_t hardware)
{
    return versionNumber(static_cast<int>(hardware >> 8 & 0xFF), static_cast<int>(hardware & 0xFF));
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

int hexDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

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
    return Prefix + hardwareText(key.hardware) + "-" + escaped(StateFolderRecord::deviceOf(key.portName));
}

std::string now()
{
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

long processId()
{
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

// The value of the first line "key: value" of a record's text.
std::string field(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ": ", 0) == 0)
            return line.substr(key.size() + 2);
    return {};
}

// The file is the record; its text is for the person who finds it, and says when.
std::string freshText(const std::string& hardware, const std::string& device)
{
    return "An update of a Quorvel hand control of hardware " + hardware + " on " + device +
           " began writing and was not seen to finish.\n"
           "While this file is here, every update of a hand control of hardware " +
           hardware +
           " rewrites the database.\n"
           "Once that hand control has been updated to the end, remove it: quorvel-cli records --forget\n"
           "hardware: " +
           hardware + "\ndevice: " + device + "\nbegan: " + now() + "\nprocess: " + std::to_string(processId()) + "\n";
}
} // namespace

std::string StateFolderRecord::folderFromEnvironment()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return Utf16::narrow((fs::path(local) / FolderName).native());
#else
    // Only an absolute path counts, as the XDG rules say; HOME is then the fallback.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/" + FolderName;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state/" + FolderName;
    return {};
#endif
}

std::string StateFolderRecord::deviceOf(const std::string& portName)
{
#ifdef _WIN32
    // "COM12", "com12" and "\\.\COM12" are one port: the system knows it by its number.
    const std::string name = portName.rfind("\\\\.\\", 0) == 0 ? portName.substr(4) : portName;
    const std::string com = PortNames::portNameFromText(name);
    return com.rfind("COM", 0) == 0 ? com : portName;
#else
    // The device itself: a by-id or by-path link, a kernel name and a COM name of the
    // table all end at one node of /dev.
    const std::string device = PortNames::devicePath(portName);
    if (device.empty())
        return portName;
    std::error_code error;
    const fs::path real = fs::canonical(device, error);
    return error ? device : real.string();
#endif
}

StateFolderRecord::StateFolderRecord() : StateFolderRecord(folderFromEnvironment()) {}

StateFolderRecord::StateFolderRecord(std::string folder) : m_folder(std::move(folder)) {}

StateFolderRecord::~StateFolderRecord() = default;

std::string StateFolderRecord::pathFor(const UpdateKey& key) const
{
    return m_folder.empty() ? std::string() : m_folder + Separator + recordName(key);
}

bool StateFolderRecord::failed(RecordStep step, const std::string& path, std::error_code error)
{
    m_problems.push_back({step, path, error});
    return false;
}

bool StateFolderRecord::openFolder(RecordFolder& folder, bool create)
{
    if (m_folder.empty())
        return failed(RecordStep::NoFolder, {}, {});
    if (create) {
        // The folders above ours (~/.local/state) are made as usual; ours is private.
        std::error_code error;
        const fs::path parent =
#ifdef _WIN32
            fs::path(Utf16::wide(m_folder)).parent_path();
#else
            fs::path(m_folder).parent_path();
#endif
        if (!parent.empty())
            fs::create_directories(parent, error);
    }
    if (const std::error_code error = folder.open(m_folder, create); error) {
        if (!create && error == std::errc::no_such_file_or_directory)
            return false; // nothing was ever recorded here
        return failed(create ? RecordStep::Write : RecordStep::Read, m_folder, error);
    }
    return true;
}

std::vector<FoundRecord> StateFolderRecord::scan(RecordFolder& folder, const std::string& prefix, bool& complete)
{
    std::vector<FoundRecord> found;
    std::vector<std::string> names;
    if (const std::error_code error = folder.names(names); error) {
        complete = false;
        failed(RecordStep::Read, m_folder, error);
        return found;
    }
    for (const std::string& name : names) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        const size_t dash = name.find('-', std::char_traits<char>::length(Prefix));
        if (dash == std::string::npos)
            continue;
        FoundRecord record;
        record.path = m_folder + Separator + name;
        record.hardware = name.substr(3, dash - 3);
        record.device = unescaped(name.substr(dash + 1));
        RecordFile file;
        std::error_code error;
        RecordFile::Opened opened = file.open(folder, name, false, false, RecordFile::Lock::Shared, error);
        if (opened == RecordFile::Opened::Locked) {
            // Running now: its text is read without the lock. An update that found an
            // earlier record says so with a "retried" line.
            record.running = true;
            opened = file.open(folder, name, false, false, RecordFile::Lock::None, error);
        }
        if (opened == RecordFile::Opened::Missing)
            continue; // removed meanwhile: that update finished
        std::string text;
        if (opened == RecordFile::Opened::Yes)
            error = file.read(text);
        if (opened != RecordFile::Opened::Yes || error) {
            complete = false;
            const bool notAFile = opened == RecordFile::Opened::NotRegular;
            failed(notAFile ? RecordStep::Ignored : RecordStep::Read, record.path,
                   notAFile ? std::error_code() : error);
            continue;
        }
        record.began = field(text, "began");
        record.process = field(text, "process");
        record.finishedSince = field(text, "finished since");
        record.unfinished = !record.running || !field(text, "retried").empty();
        found.push_back(record);
    }
    return found;
}

EarlierUpdate StateFolderRecord::find(const UpdateKey& key)
{
    abandon(key); // an update of this object's that ended is not one running now
    m_unfinished.clear();
    m_running.clear();
    m_problems.clear();
    RecordFolder folder;
    if (!openFolder(folder, false))
        return m_problems.empty() ? EarlierUpdate::None : EarlierUpdate::Unknown;
    bool complete = true;
    const std::string own = pathFor(key);
    for (FoundRecord& record : scan(folder, Prefix + hardwareText(key.hardware) + "-", complete)) {
        if (!record.unfinished) {
            m_running.push_back(record);
            continue;
        }
        // This device's own record first: it is the one the messages name.
        if (record.path == own)
            m_unfinished.insert(m_unfinished.begin(), record);
        else
            m_unfinished.push_back(record);
    }
    if (!m_unfinished.empty())
        return EarlierUpdate::Unfinished;
    return complete ? EarlierUpdate::None : EarlierUpdate::Unknown;
}

bool StateFolderRecord::begin(const UpdateKey& key)
{
    m_file.reset();
    m_textBefore.clear();
    auto folder = std::make_unique<RecordFolder>();
    if (!openFolder(*folder, true))
        return false;
    const std::string name = recordName(key);
    const std::string path = pathFor(key);
    auto file = std::make_unique<RecordFile>();
    std::error_code error;
    switch (file->open(*folder, name, true, true, RecordFile::Lock::Exclusive, error)) {
    case RecordFile::Opened::Yes:
        break;
    case RecordFile::Opened::NotRegular:
        return failed(RecordStep::NotAFile, path, {});
    case RecordFile::Opened::Locked:
        // Another update holds this device's record: it cannot be this one's too.
        return failed(RecordStep::Write, path, std::make_error_code(std::errc::device_or_resource_busy));
    default:
        return failed(RecordStep::Write, path, error);
    }
    std::string before;
    if (error = file->read(before); error)
        return failed(RecordStep::Write, path, error);
    // An earlier update on this device did not finish: its record stays what it was,
    // and says that this one is running.
    const std::string text = before.empty()
                                 ? freshText(hardwareText(key.hardware), deviceOf(key.portName))
                                 : before + "retried: " + now() + ", process " + std::to_string(processId()) + "\n";
    if (error = file->replace(text); error) {
        // A record half made is removed, unless it was an earlier one.
        if (before.empty())
            file->remove();
        else
            file->replace(before);
        return failed(RecordStep::Write, path, error);
    }
    m_textBefore = before;
    m_openFolder = std::move(folder);
    m_file = std::move(file);
    return true;
}

bool StateFolderRecord::end(const UpdateKey& key)
{
    if (!m_file)
        return true; // nothing was recorded, so nothing stays
    std::error_code error;
    if (m_textBefore.empty()) {
        error = m_file->remove();
    } else {
        // The earlier update's record stays: this HC may not be the one it was of.
        std::string text = m_textBefore;
        const std::string since = "finished since: ";
        if (const size_t at = text.find(since); at != std::string::npos)
            text.erase(at, text.find('\n', at) + 1 - at);
        error = m_file->replace(text + since + now() + "\n");
    }
    m_file.reset();
    m_openFolder.reset();
    if (error && m_textBefore.empty())
        return failed(RecordStep::Remove, pathFor(key), error);
    return true;
}

bool StateFolderRecord::withdraw(const UpdateKey& key)
{
    if (!m_file)
        return true;
    const std::error_code error = m_textBefore.empty() ? m_file->remove() : m_file->replace(m_textBefore);
    m_file.reset();
    m_openFolder.reset();
    if (error && m_textBefore.empty())
        return failed(RecordStep::Remove, pathFor(key), error);
    return true;
}

void StateFolderRecord::abandon(const UpdateKey&)
{
    m_file.reset();
    m_openFolder.reset();
}

std::vector<FoundRecord> StateFolderRecord::list()
{
    m_problems.clear();
    RecordFolder folder;
    if (!openFolder(folder, false))
        return {};
    bool complete = true;
    return scan(folder, Prefix, complete);
}

std::vector<FoundRecord> StateFolderRecord::forget(const std::string& portName)
{
    m_problems.clear();
    std::vector<FoundRecord> forgotten;
    RecordFolder folder;
    if (!openFolder(folder, false))
        return forgotten;
    const std::string device = portName.empty() ? std::string() : deviceOf(portName);
    bool complete = true;
    for (const FoundRecord& record : scan(folder, Prefix, complete)) {
        if (!device.empty() && record.device != device)
            continue;
        if (record.running)
            continue; // its update removes it, or leaves it, itself
        // Taken with the writer's lock, so that an update starting now cannot be
        // holding it while it goes.
        RecordFile file;
        std::error_code error;
        const std::string name = record.path.substr(m_folder.size() + 1);
        if (file.open(folder, name, false, true, RecordFile::Lock::Exclusive, error) != RecordFile::Opened::Yes)
            continue;
        if (error = file.remove(); error) {
            failed(RecordStep::Remove, record.path, error);
            continue;
        }
        forgotten.push_back(record);
    }
    return forgotten;
}

} // namespace quorvel
