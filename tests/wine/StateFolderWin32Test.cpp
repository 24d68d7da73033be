// The record of unfinished updates on Windows: %LOCALAPPDATA%\quorvel, reached by its
// UTF-16 name, here a folder whose name is not ASCII, and a port name that holds
// characters a Windows file name must not.
#include "StateFolderRecord.h"
#include "Utf16.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(StateFolderWin32, RecordsInLocalAppDataUnderItsUnicodeName)
{
    namespace fs = std::filesystem;
    const fs::path local = fs::temp_directory_path() / L"quorvel-\u00e9tat-\u6e2c\u8a66";
    std::error_code ignored;
    fs::remove_all(local, ignored);
    ASSERT_TRUE(fs::create_directories(local));
    const wchar_t* saved = _wgetenv(L"LOCALAPPDATA");
    const std::wstring restore = saved ? saved : L"";
    ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", local.c_str()), 0);

    TStateFolderRecord record;
    EXPECT_EQ(record.Folder(), Utf16::Narrow((local / L"quorvel").native()));
    const TUpdateKey key{"\\\\.\\COM12", 0x0302};
    EXPECT_EQ(record.Find(key), TEarlierUpdate::None);
    ASSERT_TRUE(record.Begin(key)) << record.Problem().error.message();
    EXPECT_TRUE(fs::is_regular_file(fs::path(Utf16::Wide(record.PathFor(key)))));
    TStateFolderRecord later;
    EXPECT_EQ(later.Find({"COM3", 0x0302}), TEarlierUpdate::Unfinished);
    EXPECT_EQ(later.FoundPort(), "\\\\.\\COM12");
    ASSERT_TRUE(later.End(key));
    EXPECT_EQ(later.Find(key), TEarlierUpdate::None);

    _wputenv_s(L"LOCALAPPDATA", restore.c_str());
    fs::remove_all(local, ignored);
}
