#include "FirmwareImage.h"

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include "Utf16.h"
#include "Win32Types.h"
#include <io.h>
#include <share.h>
#endif


bool TFirmwareImage::Open(const std::string& fileName)
{
    Close();
    if (fileName.empty())
        return false;
#ifdef _WIN32
    // Read only; others may keep reading and writing the file meanwhile.
    FFile = _wfsopen(Utf16::Wide(fileName).c_str(), L"rb", _SH_DENYNO);
    if (!FFile)
        return false;
    struct _stat64 st {};
    bool regular = _fstat64(_fileno(FFile), &st) == 0 && (st.st_mode & _S_IFREG);
#else
    // Without O_NONBLOCK the open of a named pipe would wait for a writer, and the
    // window with it; for a regular file the flag changes nothing.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // A folder, a pipe or a device is no image: its size means nothing, and a pipe
    // would block the window on a read.
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    FFile = regular ? fdopen(fd, "rb") : nullptr;
    if (!FFile) {
        ::close(fd);
        return false;
    }
#endif
    if (!regular) {
        Close();
        return false;
    }
    FSize = static_cast<uint64_t>(st.st_size);
    FPosition = 0;
    return true;
}

void TFirmwareImage::Close()
{
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    FSize = 0;
    FPosition = 0;
}

void TFirmwareImage::Seek(uint64_t offset)
{
    if (!FFile)
        throw TImageReadError("the firmware file is not open");
#ifdef _WIN32
    int r = _fseeki64(FFile, static_cast<__int64>(offset), SEEK_SET);
#else
    int r = fseeko(FFile, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (r != 0)
        throw TImageReadError("seek failed in the firmware file");
    FPosition = offset;
}

void TFirmwareImage::ReadExact(uint8_t* buffer, uint32_t count)
{
    if (!FFile)
        throw TImageReadError("the firmware file is not open");
    size_t got = std::fread(buffer, 1, count, FFile);
    FPosition += got;
    if (got != count)
        throw TImageReadError(std::ferror(FFile) ? "read error in the firmware file"
                                                 : "the firmware file ends too early");
}
