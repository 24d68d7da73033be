// The record of unfinished updates on Windows: %LOCALAPPDATA%\quorvel, reached by its
// UTF-16 name, here a folder whose name is not ASCII; one record for the names of one
// COM port; a record held by a running update told from one left unfinished; and a
// folder in a record's place refused.
#include "update/StateFolderRecord.h"
#include "text/Utf16.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

// LOCALAPPDATA points at a folder of the test's own while this lives.
class LocalAppData {
public:
    LocalAppData() : m_path(fs::temp_directory_path() / L"quorvel-\u00e9tat-\u6e2c\u8a66")
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        fs::create_directories(m_path);
        const wchar_t* saved = _wgetenv(L"LOCALAPPDATA");
        m_restore = saved ? saved : L"";
        _wputenv_s(L"LOCALAPPDATA", m_path.c_str());
    }
    ~LocalAppData()
    {
        _wputenv_s(L"LOCALAPPDATA", m_restore.c_str());
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    std::wstring m_restore;
};
} // namespace

TEST(StateFolderWin32, OneRecordPerComPortUnderItsUnicodeFolder)
{
    const LocalAppData local;
    StateFolderRecord record;
    EXPECT_EQ(record.folder(), Utf16::narrow((local.path() / L"quorvel").native()));
    for (const char* name : {"COM12", "com12", "\\\\.\\COM12"}) {
        EXPECT_EQ(StateFolderRecord::deviceOf(name), "COM12") << name;
        EXPECT_EQ(record.pathFor({name, 0x0302}), record.pathFor({"COM12", 0x0302})) << name;
    }
    const UpdateKey failed{"\\\\.\\COM12", 0x0302};
    EXPECT_EQ(record.find(failed), EarlierUpdate::None);
    ASSERT_TRUE(record.begin(failed)) << record.problem().error.message();
    EXPECT_TRUE(fs::is_regular_file(fs::path(Utf16::wide(record.pathFor(failed)))));

    // Running: another update sees it, and does not take it for unfinished.
    StateFolderRecord other;
    EXPECT_EQ(other.find({"COM3", 0x0302}), EarlierUpdate::None);
    ASSERT_EQ(other.running().size(), 1u);
    EXPECT_EQ(other.running()[0].device, "COM12");

    // Ended unfinished: it counts, on any port, and a retry through another name of
    // the port that finishes leaves it (nothing tells it was that HC).
    record.abandon(failed);
    EXPECT_EQ(other.find({"COM3", 0x0302}), EarlierUpdate::Unfinished);
    EXPECT_EQ(other.foundPort(), "COM12");
    ASSERT_TRUE(other.begin({"com12", 0x0302}));
    ASSERT_TRUE(other.end({"com12", 0x0302}));
    EXPECT_EQ(other.find({"COM3", 0x0302}), EarlierUpdate::Unfinished);
    EXPECT_FALSE(other.unfinished()[0].finishedSince.empty());
    EXPECT_EQ(other.forget("\\\\.\\COM12").size(), 1u);
    EXPECT_EQ(other.find(failed), EarlierUpdate::None);

    // An update that made its own record and finished removes it.
    ASSERT_TRUE(other.begin({"COM3", 0x0302}));
    ASSERT_TRUE(other.end({"COM3", 0x0302}));
    EXPECT_FALSE(fs::exists(fs::path(Utf16::wide(other.pathFor({"COM3", 0x0302})))));
}

TEST(StateFolderWin32, AFolderInARecordsPlaceIsRefusedAndLeftAlone)
{
    const LocalAppData local;
    StateFolderRecord record;
    const UpdateKey key{"COM4", 0x0302};
    fs::create_directories(fs::path(Utf16::wide(record.pathFor(key))));
    EXPECT_EQ(record.find(key), EarlierUpdate::Unknown);
    EXPECT_FALSE(record.begin(key));
    EXPECT_EQ(record.problem().step, RecordStep::NotAFile);
    EXPECT_TRUE(fs::is_directory(fs::path(Utf16::wide(record.pathFor(key)))));
}
