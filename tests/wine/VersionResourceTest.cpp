// The version block of both Windows programs, as Explorer reads it: the fixed
// numbers and the texts carry the project version the build was made with.
#include "QuorvelVersion.h"
#include "link/Win32Types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Each char becomes one wchar_t with no code page involved, so the result is right for ASCII text
// only.
std::wstring widened(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// Looks one text up in the version block, and gives "(none)" when the key is missing, so that a
// missing text fails the comparison with a readable value.
std::wstring stringValue(std::vector<BYTE>& block, const wchar_t* name)
{
    wchar_t* value = nullptr;
    UINT length = 0;
    // The key picks a single string table by language 0409 and code page 04B0; texts stored under
    // another table are not found.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return L"(none)";
    // The pointer leads into block, and returning a std::wstring copies the text up to its
    // terminator.
    return value;
}
} // namespace

TEST(VersionResource, BothProgramsCarryTheProjectVersion)
{
    const struct {
        const char* path;
        const wchar_t* fileName;
    } programs[] = {{QUORVEL_LOADER_EXE, L"QuorvelLoader.exe"}, {QUORVEL_CLI_EXE, L"quorvel-cli.exe"}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.path);
        const std::wstring path = widened(program.path);
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        // A failed ASSERT leaves the whole test, so a first program without a resource keeps the
        // second from being checked.
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<BYTE> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

        // This will point into block, so it is valid only while block lives and is not resized.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_TRUE(fixed);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // MAKELONG takes the low word first: version 2.5.1 gives 0x00020005 here and 0x00010000
        // for the low half.
        const DWORD high = MAKELONG(QUORVEL_VERSION_MINOR, QUORVEL_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, QUORVEL_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);

        EXPECT_EQ(stringValue(block, L"FileVersion"), widened(QUORVEL_VERSION));
        EXPECT_EQ(stringValue(block, L"ProductVersion"), widened(QUORVEL_VERSION));
        EXPECT_EQ(stringValue(block, L"OriginalFilename"), program.fileName);
    }
}
