#include "image/FirmwareImage.h"

#include <memory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The C runtime's calls that take UTF-16 names: no <windows.h> is needed here.
#include "text/Utf16.h"
#include <io.h>
#include <share.h>
#endif

namespace quorvel {

ImageOpenResult FirmwareImage::open(const std::string& fileName)
{
    using Failure = ImageOpenResult::Failure;
    close();
    if (fileName.empty())
        return {Failure::NoFileName};
#ifdef _WIN32
    // Read only; others may keep reading and writing the file meanwhile.
    const std::wstring wideName = Utf16::wide(fileName);
    std::FILE* file = _wfsopen(wideName.c_str(), L"rb", _SH_DENYNO);
    if (!file) {
        const int why = errno;
        // Windows refuses to open a folder as a file: say what it is instead.
        struct _stat64 named {};
        if (_wstat64(wideName.c_str(), &named) == 0 && (named.st_mode & _S_IFDIR))
            return {Failure::Folder};
        return {Failure::SystemError, why};
    }
    struct _stat64 st {};
    const bool known = _fstat64(_fileno(file), &st) == 0;
    const bool folder = known && (st.st_mode & _S_IFDIR);
    const bool regular = known && (st.st_mode & _S_IFREG);
#else
    // Without O_NONBLOCK the open of a named pipe would wait for a writer, and the
    // window with it; for a regular file the flag changes nothing.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {Failure::SystemError, errno};
    struct stat st {};
    // A folder, a pipe or a device is no image: its size means nothing, and a pipe
    // would block the window on a read.
    const bool known = fstat(fd, &st) == 0;
    const bool folder = known && S_ISDIR(st.st_mode);
    const bool regular = known && S_ISREG(st.st_mode);
    std::FILE* file = regular ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        const int why = errno;
        ::close(fd);
        if (regular)
            return {Failure::SystemError, why};
    }
#endif
    if (!regular) {
        if (file)
            std::fclose(file);
        return {folder ? Failure::Folder : Failure::NotRegularFile};
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(std::min<uint64_t>(size, MaxLoadedSize)));
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // Cut short (or failed) while it was read: what was read is all there is, and the
    // size says the image is incomplete.
    m_size = got < bytes->size() || failed ? got : size;
    bytes->resize(got);
    m_bytes = std::move(bytes);
    m_position = 0;
    m_open = true;
    return {};
}

void FirmwareImage::share(const FirmwareImage& read)
{
    m_open = read.m_open;
    m_bytes = read.m_bytes;
    m_size = read.m_size;
    m_position = 0;
}

void FirmwareImage::close()
{
    m_open = false;
    m_bytes.reset();
    m_size = 0;
    m_position = 0;
}

void FirmwareImage::seek(uint64_t offset)
{
    if (!m_open)
        throw ImageReadError("the firmware file is not open");
    m_position = offset;
}

void FirmwareImage::readExact(uint8_t* buffer, uint32_t count)
{
    if (!m_open)
        throw ImageReadError("the firmware file is not open");
    const uint64_t available = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (got > 0)
        std::memcpy(buffer, m_bytes->data() + m_position, got);
    m_position += got;
    if (got != count)
        throw ImageReadError("the firmware file ends too early");
}

} // namespace quorvel
