// The standard handles of a Windows program started with one that is no handle of
// its own (a parent's value passed on but not handed down, or one closed since):
// Windows hands such values out again, so a port opened later could get it, and
// whatever then writes to the standard handle would reach the port. Before a port is
// opened, the handle and the C library's descriptor lead to NUL instead.
#include "link/StandardDescriptors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

using namespace quorvel;

namespace {
TEST(StandardHandles, AHandleThatIsNoneLeadsToNulBeforeAnythingOpens)
{
    const HANDLE savedHandle = GetStdHandle(STD_ERROR_HANDLE);
    const int savedFd = _dup(2);
    ASSERT_GE(savedFd, 0);
    std::fflush(stderr);

    HANDLE stale = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(stale, nullptr);
    ASSERT_TRUE(CloseHandle(stale));
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, stale));
    const bool ensured = StandardDescriptors::ensureOpen();
    const HANDLE now = GetStdHandle(STD_ERROR_HANDLE);
    const DWORD type = GetFileType(now);
    DWORD written = 0;
    const bool wrote = WriteFile(now, "x", 1, &written, nullptr) != FALSE;
    const intptr_t crtHandle = _get_osfhandle(2);
    const bool crtWrote = std::fputs("to NUL\n", stderr) >= 0 && std::fflush(stderr) == 0;
    // Standard output and input were good handles: left as they were.
    const bool othersKept = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;

    _dup2(savedFd, 2);
    _close(savedFd);
    SetStdHandle(STD_ERROR_HANDLE, savedHandle);

    EXPECT_TRUE(ensured);
    EXPECT_EQ(type, static_cast<DWORD>(FILE_TYPE_CHAR)); // NUL is a character device
    EXPECT_TRUE(wrote);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(crtHandle, reinterpret_cast<intptr_t>(now)); // the C library writes there too
    EXPECT_TRUE(crtWrote);
    EXPECT_TRUE(othersKept);
}
} // namespace
