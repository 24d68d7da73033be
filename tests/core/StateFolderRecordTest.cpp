// The record of unfinished updates in a state folder of the test's own: which
// records count for a hand control, which a finished or an unwritten update removes,
// and where the folder is when the environment names it.
#include "update/StateFolderRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

// A folder of the test's own, removed with what it holds.
struct Folder {
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "quorvel-record-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

constexpr uint32_t Hw302 = 0x0302, Hw303 = 0x0303;

TEST(StateFolderRecord, ARecordOfTheSameHardwareOnAnyPortCountsAndOnlyItsOwnIsRemoved)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string state = folder / "quorvel";
    // Names a file system might not take as they are: folders, a drive-like colon, a
    // '%' (the escape's own mark) and a non-ASCII letter.
    const std::string odd = "/dev/serial/by-id/usb-Prolific_50%:µ";
    {
        StateFolderRecord record(state);
        EXPECT_EQ(record.find({"/dev/ttyUSB0", Hw302}), EarlierUpdate::None) << "no folder yet";
        ASSERT_TRUE(record.begin({odd, Hw302}));
    }
    StateFolderRecord record(state);
    EXPECT_EQ(record.find({odd, Hw302}), EarlierUpdate::Unfinished);
    EXPECT_EQ(record.foundPort(), odd);
    EXPECT_EQ(record.find({"/dev/ttyUSB1", Hw302}), EarlierUpdate::Unfinished) << "the adapter came back elsewhere";
    EXPECT_EQ(record.foundPort(), odd);
    EXPECT_EQ(record.find({odd, Hw303}), EarlierUpdate::None) << "another hardware is another hand control";

    // Finished on another port: the record on the first stays.
    ASSERT_TRUE(record.begin({"/dev/ttyUSB1", Hw302}));
    ASSERT_TRUE(record.end({"/dev/ttyUSB1", Hw302}));
    EXPECT_EQ(record.find({"/dev/ttyUSB1", Hw302}), EarlierUpdate::Unfinished);
    EXPECT_EQ(record.foundPort(), odd);
    ASSERT_TRUE(record.end({odd, Hw302}));
    EXPECT_EQ(record.find({odd, Hw302}), EarlierUpdate::None);
    EXPECT_EQ(record.problem().step, RecordStep::None);

    // Only a file is a record: a folder of a record's name is none.
    fs::create_directory(record.pathFor({odd, Hw302}));
    EXPECT_EQ(record.find({odd, Hw302}), EarlierUpdate::None);
}

TEST(StateFolderRecord, AnUpdateThatWroteNothingLeavesTheRecordAsItWas)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const UpdateKey key{"/dev/ttyUSB0", Hw302};
    StateFolderRecord record(folder.path);
    ASSERT_TRUE(record.begin(key));
    ASSERT_TRUE(record.withdraw(key));
    EXPECT_EQ(record.find(key), EarlierUpdate::None);

    // An earlier update did not finish; this one wrote nothing: the record stays.
    ASSERT_TRUE(record.begin(key));
    ASSERT_TRUE(record.begin(key));
    ASSERT_TRUE(record.withdraw(key));
    EXPECT_EQ(record.find(key), EarlierUpdate::Unfinished);
}

TEST(StateFolderRecord, TheFolderComesFromXdgStateHomeThenHome)
{
    const struct {
        const char* name;
        const char* stateHome; // null: unset
        const char* home;
        std::string folder;
    } cases[] = {
        {"XDG_STATE_HOME", "/srv/state", "/home/ann", "/srv/state/quorvel"},
        {"a relative XDG_STATE_HOME is ignored", "state", "/home/ann", "/home/ann/.local/state/quorvel"},
        {"an empty one too", "", "/home/ann", "/home/ann/.local/state/quorvel"},
        {"HOME", nullptr, "/home/ann", "/home/ann/.local/state/quorvel"},
        {"neither", nullptr, nullptr, ""},
        {"a relative HOME is none", nullptr, "ann", ""},
    };
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    const auto stateHome = saved("XDG_STATE_HOME"), home = saved("HOME");
    for (const auto& c : cases) {
        set("XDG_STATE_HOME", c.stateHome);
        set("HOME", c.home);
        EXPECT_EQ(StateFolderRecord::folderFromEnvironment(), c.folder) << c.name;
    }
    set("XDG_STATE_HOME", stateHome ? stateHome->c_str() : nullptr);
    set("HOME", home ? home->c_str() : nullptr);

    StateFolderRecord none{std::string()};
    EXPECT_EQ(none.find({"COM1", Hw302}), EarlierUpdate::Unknown);
    EXPECT_EQ(none.problem().step, RecordStep::NoFolder);
    EXPECT_FALSE(none.begin({"COM1", Hw302}));
}
} // namespace
