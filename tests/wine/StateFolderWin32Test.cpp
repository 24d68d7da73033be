// The record of unfinished updates on Windows: %LOCALAPPDATA%\quorvel, reached by its
// UTF-16 name, here a folder whose name is not ASCII, and a port name that holds
// characters a Windows file name must not.
#include "update/StateFolderRecord.h"
#include "text/Utf16.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quorvel;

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

    StateFolderRecord record;
    EXPECT_EQ(record.folder(), Utf16::narrow((local / L"quorvel").native()));
    const UpdateKey key{"\\\\.\\COM12", 0x0302};
    EXPECT_EQ(record.find(key), EarlierUpdate::None);
    ASSERT_TRUE(record.begin(key)) << record.problem().error.message();
    EXPECT_TRUE(fs::is_regular_file(fs::path(Utf16::wide(record.pathFor(key)))));
    StateFolderRecord later;
    EXPECT_EQ(later.find({"COM3", 0x0302}), EarlierUpdate::Unfinished);
    EXPECT_EQ(later.foundPort(), "\\\\.\\COM12");
    ASSERT_TRUE(later.end(key));
    EXPECT_EQ(later.find(key), EarlierUpdate::None);

    _wputenv_s(L"LOCALAPPDATA", restore.c_str());
    fs::remove_all(local, ignored);
}
