#include "image/FirmwareImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
    return {};
}

void FirmwareImage::close()
{
    m_bytes.reset();
    m_size = 0;
}

std::span<const uint8_t> FirmwareImage::bytes() const
{
    if (!m_bytes)
        return {};
    return *m_bytes;
}

std::optional<ImageFacts> FirmwareImage::facts() const
{
    const std::span<const uint8_t> held = bytes();
    // The database version lies above the hardware byte: an image that holds it holds both.
    static_assert(DatabaseVersionOffset > HardwareByteOffset);
    if (held.size() < DatabaseVersionOffset + 2)
        return std::nullopt;
    ImageFacts facts;
    facts.size = m_size;
    facts.databaseVersion = held[DatabaseVersionOffset + 1] * 256 + held[DatabaseVersionOffset];
    facts.hardware = held[HardwareByteOffset];
    return facts;
}

} // namespace quorvel
