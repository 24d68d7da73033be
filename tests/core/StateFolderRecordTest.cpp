// The record of unfinished updates in a state folder of the test's own: which records
// count for a hand control, what a finished, an unwritten or an abandoned update
// leaves, one record for the names of one device, an update still running told from
// one that ended, and what the folder may hold in a record's place.
#include "update/StateFolderRecord.h"
#include "link/PortNames.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

// A folder of the test's own, removed with what it holds.
struct Folder : TempFolder {
    Folder() : TempFolder("quorvel-record"), path(TempFolder::path()) {}
    const std::string path;
};

std::string textOf(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned modeOf(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 01000;
}

constexpr uint32_t Hw302 = 0x0302, Hw303 = 0x0303;

TEST(StateFolderRecord, AFinishedUpdateForgetsOnlyTheRecordItMadeItself)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string state = folder / "quorvel";
    // Names a file system might not take as they are: folders, a drive-like colon, a
    // '%' (the escape's own mark) and a non-ASCII letter.
    const std::string odd = "/dev/serial/by-id/usb-Prolific_50%:µ";
    const UpdateKey failedHC{odd, Hw302}, nextHC{"/dev/ttyUSB1", Hw302};
    {
        StateFolderRecord failed(state);
        EXPECT_EQ(failed.find(failedHC), EarlierUpdate::None) << "no folder yet";
        ASSERT_TRUE(failed.begin(failedHC));
        failed.abandon(failedHC); // the HC stopped answering
    }
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(modeOf(StateFolderRecord(state).pathFor(failedHC)), 0600u);

    StateFolderRecord record(state);
    EXPECT_EQ(record.find(nextHC), EarlierUpdate::Unfinished) << "any HC of that hardware may be the failed one";
    EXPECT_EQ(record.foundPort(), odd);
    EXPECT_EQ(record.find({odd, Hw303}), EarlierUpdate::None) << "another hardware is another hand control";

    // Another HC finishes: its own record goes, the failed one's stays, saying so.
    ASSERT_TRUE(record.find(nextHC) == EarlierUpdate::Unfinished && record.begin(nextHC));
    ASSERT_TRUE(record.end(nextHC));
    EXPECT_FALSE(fs::exists(record.pathFor(nextHC)));
    EXPECT_EQ(record.find(failedHC), EarlierUpdate::Unfinished);
    EXPECT_EQ(record.unfinished().size(), 1u);

    // A retry on the failed HC's own port finishes: nothing tells it was that HC.
    ASSERT_TRUE(record.begin(failedHC));
    ASSERT_TRUE(record.end(failedHC));
    EXPECT_EQ(record.find(nextHC), EarlierUpdate::Unfinished);
    EXPECT_FALSE(record.unfinished().front().finishedSince.empty());
    EXPECT_EQ(record.problem().step, RecordStep::None);

    // Only the user can tell: forgotten, the HCs' versions decide again.
    ASSERT_EQ(record.forget().size(), 1u);
    EXPECT_EQ(record.find(failedHC), EarlierUpdate::None);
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
    EXPECT_FALSE(fs::exists(record.pathFor(key)));

    // An earlier update did not finish; this one wrote nothing: the text is as it was.
    ASSERT_TRUE(record.begin(key));
    record.abandon(key);
    const std::string earlier = textOf(record.pathFor(key));
    ASSERT_TRUE(record.begin(key));
    EXPECT_NE(textOf(record.pathFor(key)), earlier) << "the retry says it runs";
    ASSERT_TRUE(record.withdraw(key));
    EXPECT_EQ(textOf(record.pathFor(key)), earlier);
    EXPECT_EQ(record.find(key), EarlierUpdate::Unfinished);
}

TEST(StateFolderRecord, TheNamesOfOneDeviceGiveOneRecord)
{
    const Folder dev;
    ASSERT_FALSE(dev.path.empty());
    // COM1 is <dev>/ttyUSB0; the by-id and by-path links lead to it as udev's do.
    PortNames::setRootsForTests(dev.path, dev / "sys");
    std::ofstream(dev / "ttyUSB0").put('\n');
    fs::create_directories(dev / "serial/by-id");
    fs::create_directories(dev / "serial/by-path");
    fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_A10K1Z2B-if00-port0");
    fs::create_symlink("../../ttyUSB0", dev / "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    const std::string device = fs::canonical(dev / "ttyUSB0").string();

    const Folder folder;
    StateFolderRecord record(folder.path);
    const std::string names[] = {"COM1", "ttyUSB0", dev / "ttyUSB0",
                                 dev / "serial/by-id/usb-FTDI_FT232R_A10K1Z2B-if00-port0",
                                 dev / "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    for (const std::string& name : names) {
        EXPECT_EQ(StateFolderRecord::deviceOf(name), device) << name;
        EXPECT_EQ(record.pathFor({name, Hw302}), record.pathFor({"COM1", Hw302})) << name;
    }
    // Failed through the by-id name, finished through COM1: one record, whose text
    // says that an update finished on that device since.
    ASSERT_TRUE(record.begin({names[3], Hw302}));
    record.abandon({names[3], Hw302});
    ASSERT_TRUE(record.begin({"COM1", Hw302}));
    ASSERT_TRUE(record.end({"COM1", Hw302}));
    const std::vector<FoundRecord> listed = record.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].device, device);
    EXPECT_FALSE(listed[0].finishedSince.empty());
    ASSERT_EQ(record.forget(names[4]).size(), 1u) << "forgotten by another of its names";
    PortNames::setRootsForTests("", "");
}

TEST(StateFolderRecord, AnUpdateRunningElsewhereIsNotOneThatDidNotFinish)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const UpdateKey first{"/dev/ttyUSB0", Hw302}, second{"/dev/ttyUSB1", Hw302};
    StateFolderRecord running(folder.path), other(folder.path);
    ASSERT_TRUE(running.begin(first));

    EXPECT_EQ(other.find(second), EarlierUpdate::None);
    ASSERT_EQ(other.running().size(), 1u);
    EXPECT_EQ(other.running()[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(other.running()[0].process, std::to_string(getpid()));
    EXPECT_EQ(other.forget().size(), 0u) << "a running update's record is its own";

    // It ended unfinished (or its process died): now it counts.
    running.abandon(first);
    EXPECT_EQ(other.find(second), EarlierUpdate::Unfinished);
    EXPECT_TRUE(other.running().empty());

    // A retry runs on it: it still counts, since the earlier update did not finish.
    ASSERT_TRUE(running.begin(first));
    EXPECT_EQ(other.find(second), EarlierUpdate::Unfinished);
    EXPECT_TRUE(other.unfinished()[0].running);
    ASSERT_TRUE(running.end(first));
    EXPECT_EQ(other.find(second), EarlierUpdate::Unfinished);
}

// What may be in a record's place: a file of the record's name that the loader must not
// write through, nor wait on. Each is refused, left as it is, and makes the database
// rewritten (the update is not remembered, and what is there may hide one that was).
TEST(StateFolderRecord, WhatIsNotAPlainFileOfTheUsersIsRefusedAndLeftAlone)
{
    const struct {
        const char* name;
        void (*make)(const std::string& place, const std::string& aside);
    } cases[] = {
        {"a link to a file",
         [](const std::string& place, const std::string& aside) {
             std::ofstream(aside) << "secret\n";
             fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(aside, place);
         }},
        {"a dangling link",
         [](const std::string& place, const std::string& aside) { fs::create_symlink(aside, place); }},
        {"a FIFO, which would block an open",
         [](const std::string& place, const std::string&) { ASSERT_EQ(mkfifo(place.c_str(), 0600), 0); }},
        {"a second name of another file",
         [](const std::string& place, const std::string& aside) {
             std::ofstream(aside) << "secret\n";
             fs::create_hard_link(aside, place);
         }},
        {"a folder", [](const std::string& place, const std::string&) { fs::create_directory(place); }},
    };
    for (const auto& c : cases) {
        const Folder folder;
        ASSERT_FALSE(folder.path.empty());
        const UpdateKey key{"/dev/ttyUSB0", Hw302};
        StateFolderRecord record(folder / "quorvel");
        fs::create_directory(record.folder());
        const std::string place = record.pathFor(key), aside = folder / "aside";
        c.make(place, aside);
        const std::string asideBefore = fs::exists(aside) ? textOf(aside) : "(none)";

        EXPECT_EQ(record.find(key), EarlierUpdate::Unknown) << c.name;
        EXPECT_EQ(record.problem().step, RecordStep::Ignored) << c.name;
        EXPECT_FALSE(record.begin(key)) << c.name;
        EXPECT_EQ(record.problem().step, RecordStep::NotAFile) << c.name;
        EXPECT_EQ(record.problem().path, place) << c.name;
        EXPECT_TRUE(record.end(key)) << c.name << ": nothing was recorded, so nothing stays";
        EXPECT_EQ(fs::exists(aside) ? textOf(aside) : "(none)", asideBefore) << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(place))) << c.name << ": left where it was";
    }
}

TEST(StateFolderRecord, AFolderAndRecordsAnEarlierVersionLeftReadableBecomePrivate)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const UpdateKey key{"/dev/ttyUSB0", Hw302};
    StateFolderRecord record(folder / "quorvel");
    fs::create_directory(record.folder());
    fs::permissions(record.folder(), static_cast<fs::perms>(0755));
    std::ofstream(record.pathFor(key)) << "An update ... has not finished.\n";
    fs::permissions(record.pathFor(key), static_cast<fs::perms>(0644));

    EXPECT_EQ(record.find(key), EarlierUpdate::Unfinished) << "an earlier version's record counts";
    ASSERT_TRUE(record.begin(key));
    EXPECT_EQ(modeOf(record.folder()), 0700u);
    EXPECT_EQ(modeOf(record.pathFor(key)), 0600u);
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
