// The record's files on Windows: opened by their UTF-16 names with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a symbolic link or junction in a record's
// place is opened itself (and refused), never followed; a named pipe cannot be made
// in a folder, and anything but a plain disk file is refused. The lock is a byte range
// far past the text, so that reading the text is never stopped by it.
#include "update/RecordFile.h"
#include "link/Win32Types.h"
#include "text/Utf16.h"

namespace quorvel {

namespace {
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

constexpr DWORD LockOffsetHigh = 0x40000000; // 4 EB: no record reaches it

std::wstring wide(const std::string& utf8) { return Utf16::wide(utf8); }
} // namespace

struct RecordFolder::Handle {
    bool open = false;
};

struct RecordFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

RecordFolder::RecordFolder() : m_handle(std::make_unique<Handle>()) {}

RecordFolder::~RecordFolder() = default;

std::error_code RecordFolder::open(const std::string& path, bool create)
{
    m_path = path;
    const std::wstring name = wide(path);
    if (create && !CreateDirectoryW(name.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return lastError();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND)
            return std::make_error_code(std::errc::no_such_file_or_directory);
        return {static_cast<int>(why), std::system_category()};
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::not_a_directory);
    m_handle->open = true;
    return {};
}

std::error_code RecordFolder::names(std::vector<std::string>& names) const
{
    names.clear();
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(m_path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? std::error_code() : lastError();
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf16::narrow(name));
    } while (FindNextFileW(search, &found));
    const DWORD why = GetLastError();
    FindClose(search);
    return why == ERROR_NO_MORE_FILES ? std::error_code()
                                      : std::error_code(static_cast<int>(why), std::system_category());
}

RecordFile::RecordFile() : m_handle(std::make_unique<Handle>()) {}

RecordFile::~RecordFile() { close(); }

RecordFile::Opened RecordFile::open(const RecordFolder& folder, const std::string& name, bool create, bool forWriting,
                                    Lock lock, std::error_code& error)
{
    close();
    error.clear();
    const std::string path = folder.path() + "\\" + name;
    // Shared for reading, writing and deleting: the lock, not the sharing mode, tells
    // a running update, and a finished one must be able to remove its record while
    // another process is reading it.
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | (forWriting ? GENERIC_WRITE : 0),
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    create ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        error = {static_cast<int>(why), std::system_category()};
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND)
            return Opened::Missing;
        // A folder in the record's place is refused by the open itself.
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        if (why == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Opened::NotRegular;
        return Opened::Failed;
    }
    m_handle->file = file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1) {
        close();
        return Opened::NotRegular;
    }
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == Lock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (lock != Lock::None && !LockFileEx(file, flags, 0, 1, 0, &at)) {
        const DWORD why = GetLastError();
        error = {static_cast<int>(why), std::system_category()};
        close();
        return why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING ? Opened::Locked : Opened::Failed;
    }
    m_folder = &folder;
    m_name = name;
    return Opened::Yes;
}

std::error_code RecordFile::read(std::string& text)
{
    text.clear();
    if (SetFilePointer(m_handle->file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return lastError();
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(m_handle->file, buffer, sizeof buffer, &got, nullptr))
            return lastError();
        if (got == 0)
            return {};
        text.append(buffer, got);
        if (text.size() > 65536)
            return {};
    }
}

std::error_code RecordFile::replace(const std::string& text)
{
    if (SetFilePointer(m_handle->file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(m_handle->file))
        return lastError();
    DWORD written = 0;
    if (!WriteFile(m_handle->file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return lastError();
    if (written != text.size())
        return std::make_error_code(std::errc::no_space_on_device);
    if (!FlushFileBuffers(m_handle->file))
        return lastError();
    return {};
}

std::error_code RecordFile::remove()
{
    if (!m_folder)
        return std::make_error_code(std::errc::bad_file_descriptor);
    // The name goes now; the file itself when the last handle to it closes.
    if (!DeleteFileW(wide(m_folder->path() + "\\" + m_name).c_str()))
        return lastError();
    return {};
}

void RecordFile::close()
{
    if (m_handle->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle->file);
    m_handle->file = INVALID_HANDLE_VALUE;
    m_folder = nullptr;
}

} // namespace quorvel
