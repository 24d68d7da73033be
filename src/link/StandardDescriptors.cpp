#include "link/StandardDescriptors.h"

#ifdef _WIN32
#include "link/Win32Types.h"

#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace StandardDescriptors {

#ifdef _WIN32
namespace {
// What the C library takes for a standard handle it can use: a handle whose type
// can be asked (a console, a pipe, a file, NUL).
bool usable(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}
} // namespace

bool ensureOpen()
{
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        if (usable(GetStdHandle(ids[fd])))
            continue;
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (nul == INVALID_HANDLE_VALUE)
            return false;
        // The C library's descriptor, left unbound at start-up, now writes to NUL as
        // well; _dup2 gives it a handle of its own.
        const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(nul), fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened < 0) {
            CloseHandle(nul);
            return false;
        }
        if (opened != fd && _dup2(opened, fd) == 0) {
            _close(opened);
            nul = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        }
        // Where _dup2 failed the descriptor stays unbound, which is safe: its writes fail.
        // The standard handle leads to NUL either way (a GUI program's C library does
        // not set it itself).
        SetStdHandle(ids[fd], nul);
    }
    return true;
}
#else
bool ensureOpen()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: `fd` itself, as those below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0)
            return false;
        if (opened != fd) {
            const bool moved = dup2(opened, fd) == fd;
            ::close(opened);
            if (!moved)
                return false;
        }
    }
    return true;
}
#endif

} // namespace StandardDescriptors

} // namespace quorvel
