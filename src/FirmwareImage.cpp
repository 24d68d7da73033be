#include "FirmwareImage.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include "Win32Types.h"
#include <io.h>
#include <share.h>
#endif

namespace {
#ifdef _WIN32
std::wstring Widen(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    if (!wide.empty())
        wide.pop_back();
    return wide;
}
#endif
} // namespace

bool TFirmwareImage::Open(const std::string& fileName)
{
    Close();
    if (fileName.empty())
        return false;
#ifdef _WIN32
    // Read only; others may keep reading and writing the file meanwhile.
    std::FILE* file = _wfsopen(Widen(fileName).c_str(), L"rb", _SH_DENYNO);
    if (!file)
        return false;
    struct _stat64 st {};
    const bool regular = _fstat64(_fileno(file), &st) == 0 && (st.st_mode & _S_IFREG);
#else
    // Without O_NONBLOCK the open of a named pipe would wait for a writer, and the
    // window with it; for a regular file the flag changes nothing.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // A folder, a pipe or a device is no image: its size means nothing, and a pipe
    // would block the window on a read.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::FILE* file = regular ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        ::close(fd);
        return false;
    }
#endif
    if (!regular) {
        std::fclose(file);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    FBytes.resize(static_cast<size_t>(std::min<uint64_t>(size, MaxLoadedSize)));
    const size_t got = FBytes.empty() ? 0 : std::fread(FBytes.data(), 1, FBytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // Cut short (or failed) while it was read: what was read is all there is, and the
    // size says the image is incomplete.
    FSize = got < FBytes.size() || failed ? got : size;
    FBytes.resize(got);
    FPosition = 0;
    FOpen = true;
    return true;
}

void TFirmwareImage::Close()
{
    FOpen = false;
    FBytes.clear();
    FBytes.shrink_to_fit();
    FSize = 0;
    FPosition = 0;
}

void TFirmwareImage::Seek(uint64_t offset)
{
    if (!FOpen)
        throw TImageReadError("the firmware file is not open");
    FPosition = offset;
}

void TFirmwareImage::ReadExact(uint8_t* buffer, uint32_t count)
{
    if (!FOpen)
        throw TImageReadError("the firmware file is not open");
    const uint64_t available = FPosition < FBytes.size() ? FBytes.size() - FPosition : 0;
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (got > 0)
        std::memcpy(buffer, FBytes.data() + FPosition, got);
    FPosition += got;
    if (got != count)
        throw TImageReadError("the firmware file ends too early");
}
