// The record's files on POSIX: a descriptor of the folder, and each file opened
// through it with O_NOFOLLOW and O_NONBLOCK, so that no name in the folder can lead
// the loader elsewhere or keep it waiting.
#include "update/RecordFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }

int closeOnExec(int fd)
{
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}
} // namespace

struct RecordFolder::Handle {
    int fd = -1;
};

struct RecordFile::Handle {
    int fd = -1;
};

RecordFolder::RecordFolder() : m_handle(std::make_unique<Handle>()) {}

RecordFolder::~RecordFolder()
{
    if (m_handle->fd >= 0)
        ::close(m_handle->fd);
}

std::error_code RecordFolder::open(const std::string& path, bool create)
{
    m_path = path;
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return lastError();
    // O_NOFOLLOW: the folder's own name must not be a link; the folders above it are
    // the user's home and may well be links.
    const int fd = closeOnExec(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
    if (fd < 0)
        return errno == ELOOP ? std::make_error_code(std::errc::not_a_directory) : lastError();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    // A folder an earlier version made 0755: nobody else need read what is in it.
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, 0700);
    m_handle->fd = fd;
    return {};
}

std::error_code RecordFolder::names(std::vector<std::string>& names) const
{
    names.clear();
    // A second descriptor of the same folder, so that reading it moves no shared
    // position.
    const int fd = closeOnExec(::openat(m_handle->fd, ".", O_RDONLY | O_DIRECTORY));
    if (fd < 0)
        return lastError();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const std::error_code error = errno ? lastError() : std::error_code();
    ::closedir(dir);
    return error;
}

RecordFile::RecordFile() : m_handle(std::make_unique<Handle>()) {}

RecordFile::~RecordFile() { close(); }

RecordFile::Opened RecordFile::open(const RecordFolder& folder, const std::string& name, bool create, bool forWriting,
                                    Lock lock, std::error_code& error)
{
    close();
    error.clear();
    const int flags = (forWriting ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = closeOnExec(::openat(folder.handle().fd, name.c_str(), flags, 0600));
    if (fd < 0) {
        error = lastError();
        // ELOOP: a link in the record's place (EMLINK and EFTYPE on some systems).
        if (errno == ELOOP || errno == EMLINK || errno == ENXIO || errno == EISDIR)
            return Opened::NotRegular;
        return errno == ENOENT ? Opened::Missing : Opened::Failed;
    }
    m_handle->fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = lastError();
        close();
        return Opened::Failed;
    }
    // A second name (a hard link made by whoever could write the folder before it was
    // private) would have the record's text land in another file.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        close();
        return Opened::NotRegular;
    }
    if (forWriting && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    if (lock != Lock::None && ::flock(fd, (lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        error = lastError();
        close();
        return held ? Opened::Locked : Opened::Failed;
    }
    m_folder = &folder;
    m_name = name;
    return Opened::Yes;
}

std::error_code RecordFile::read(std::string& text)
{
    text.clear();
    if (::lseek(m_handle->fd, 0, SEEK_SET) < 0)
        return lastError();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_handle->fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return lastError();
        if (got == 0)
            return {};
        text.append(buffer, static_cast<size_t>(got));
        // A record is a few lines; a big file in its place is read no further.
        if (text.size() > 65536)
            return {};
    }
}

std::error_code RecordFile::replace(const std::string& text)
{
    if (::ftruncate(m_handle->fd, 0) != 0 || ::lseek(m_handle->fd, 0, SEEK_SET) < 0)
        return lastError();
    for (size_t written = 0; written < text.size();) {
        const ssize_t put = ::write(m_handle->fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return lastError();
        written += static_cast<size_t>(put);
    }
    if (::fsync(m_handle->fd) != 0)
        return lastError();
    // The file's name in the folder is made durable too: a power cut right after the
    // first write must not lose the record.
    if (m_folder)
        ::fsync(m_folder->handle().fd);
    return {};
}

std::error_code RecordFile::remove()
{
    if (!m_folder)
        return std::make_error_code(std::errc::bad_file_descriptor);
    if (::unlinkat(m_folder->handle().fd, m_name.c_str(), 0) != 0)
        return lastError();
    ::fsync(m_folder->handle().fd);
    return {};
}

void RecordFile::close()
{
    if (m_handle->fd >= 0)
        ::close(m_handle->fd);
    m_handle->fd = -1;
    m_folder = nullptr;
}

} // namespace quorvel
