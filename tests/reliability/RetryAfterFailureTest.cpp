// The same update run again after one that stopped once the database's version stamp
// (0x7FFF0, in the fourth of the database region's 20 blocks) was programmed. The HC
// then reports the image's database version although most of the region is old or
// erased, so a retry with --no-enforce-db would see equal versions and skip it. The
// tool remembers the update that did not finish in its state folder and rewrites the
// database; where it cannot keep that record, it says so and rewrites the database
// every time.
//
// The update (hardware 3, the HC at database 2.06, the image at 2.07):
//   S1 opening word, S2-S4 entries, S5-S10 program erase, S11-S21 program blocks,
//   S22-S31 database erase, S32-S51 database blocks (S35 holds the stamp), S52 closing word.
#include "CliProcess.h"
#include "FlashCheck.h"
#include "messages/Messages.h"
#include "SimHC.h"
#include "update/StateFolderRecord.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

constexpr int FifthDatabaseBlock = 36; // its select: the stamp's block is written
constexpr const char* ReportAfterStamp = "Hardware:3.02   Firmware:4.12   Database:2.07\n";

// The first run's end, and where its record is kept.
struct RetryCase {
    std::string name;
    std::vector<std::string> simOptions = {}; // besides --database 2.06
    int signal = 0;                      // sent at the fifth database block's select; 0: the fault ends it
    int firstStatus = 1;
    bool powerCycled = false; // the HC restarts from its flash before the retry
    // The state folder (XDG_STATE_HOME, "" to unset it and HOME) relative to the
    // test's folder, and what is done to it before each run.
    std::string stateHome = "state";
    bool withoutFileOverride = false;
    std::function<void(const std::string& folder, const std::string& link)> beforeFirst = {}, beforeRetry = {};
    // Lines the first run and the retry show on standard error, "%F" for the test's
    // folder and "%L" for the port.
    std::vector<std::string> firstSays = {}, retrySays = {};
    bool recordStays = false; // after the retry finished
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

const std::string Rewritten =
    "The database is rewritten: an earlier update of a hardware 3.02 hand control on %L did not finish.";
const std::string NotKept = ". Should this update not finish, nothing remembers it: the database is rewritten, "
                            "now and until the record can be kept.";
const std::string Failed = std::string("Error: ") + Msg::UpdateFailed;
// A signal stops the update between two commands: said as such, with no failure.
const std::string Stopped =
    "The hand control waits in its boot loader with the update unfinished: run the same update again to finish it.";

std::vector<RetryCase> cases()
{
    const auto readOnly = [](const std::string& folder, const std::string&) {
        fs::create_directories(folder + "/readonly");
        fs::permissions(folder + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
    };
    const auto diskFull = [](const std::string& folder, const std::string& link) {
        // The record's own name leads to a device that takes no byte: the kernel's
        // "No space left on device" when the record is written.
        const StateFolderRecord record(folder + "/full/quorvel");
        fs::create_directories(record.folder());
        fs::create_symlink("/dev/full", record.pathFor({link, 0x0302}));
    };
    const auto recordFolderReadOnly = [](const std::string& folder, const std::string&) {
        fs::permissions(folder + "/state/quorvel", fs::perms::owner_read | fs::perms::owner_exec);
    };
    std::vector<RetryCase> cases = {
        {.name = "CablePulledAndPluggedBackIn",
         .simOptions = {"--fault", "vanish@S" + std::to_string(FifthDatabaseBlock), "--reappear-ms", "300"},
         .firstSays = {Failed},
         .retrySays = {Rewritten}},
        {.name = "CtrlC", .signal = SIGINT, .firstStatus = 130, .firstSays = {"Interrupted.", Stopped}, .retrySays = {Rewritten}},
        {.name = "KilledOutrightThenPowerCycled",
         .signal = SIGKILL,
         .firstStatus = 128 + SIGKILL,
         .powerCycled = true,
         .retrySays = {Rewritten}},
        // Where the record cannot be kept, every run says so and rewrites the database.
        {.name = "NoStateFolderHomeUnset",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "",
         .firstSays = {"Warning: no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)" +
                       NotKept},
         .retrySays = {"Warning: no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)" +
                       NotKept}},
        {.name = "AFileWhereTheFolderGoes",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "plain-file",
         .beforeFirst = [](const std::string& folder, const std::string&) { std::ofstream(folder + "/plain-file"); },
         .firstSays = {"Warning: %F/plain-file/quorvel: Not a directory" + NotKept},
         .retrySays = {"Warning: %F/plain-file/quorvel: Not a directory" + NotKept}},
        {.name = "ReadOnlyFolder",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "readonly",
         .withoutFileOverride = true,
         .beforeFirst = readOnly,
         .firstSays = {"Warning: %F/readonly/quorvel: Permission denied" + NotKept},
         .retrySays = {"Warning: %F/readonly/quorvel: Permission denied" + NotKept}},
        {.name = "DiskFull",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "full",
         .beforeFirst = diskFull,
         .firstSays = {"Warning: %R: No space left on device" + NotKept},
         .retrySays = {"Warning: %R: No space left on device" + NotKept}},
        // Recorded, then the folder became read-only: the retry still finds the
        // record, and says that it cannot remove it.
        {.name = "RecordThatCannotBeRemoved",
         .signal = SIGINT,
         .firstStatus = 130,
         .withoutFileOverride = true,
         .beforeRetry = recordFolderReadOnly,
         .firstSays = {"Interrupted.", Stopped},
         .retrySays = {Rewritten, "Warning: %R: Permission denied. The record of this update stays: the next "
                                  "update rewrites the database."},
         .recordStays = true},
    };
    return cases;
}

size_t selects(const SimHC& hc)
{
    size_t n = 0;
    for (const SimEvent& event : hc.record())
        n += event.kind == "cmd" && event.text.rfind("S ", 0) == 0;
    return n;
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::vector<std::string> recordFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

class RetryAfterFailure : public ::testing::TestWithParam<RetryCase> {
protected:
    CliRun update()
    {
        const RetryCase& c = GetParam();
        CliRunOptions options;
        options.withoutFileOverride = c.withoutFileOverride;
        options.environment = c.stateHome.empty()
                                  ? std::vector<std::string>{"XDG_STATE_HOME", "HOME"}
                                  : std::vector<std::string>{"XDG_STATE_HOME=" + folder / c.stateHome};
        if (c.signal && !m_signalled) {
            m_signalled = true;
            options.whileRunning = [this, &c](pid_t pid) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (selects(*m_hc) < FifthDatabaseBlock && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                kill(pid, c.signal);
            };
        }
        return runCli(QUORVEL_CLI_PATH, {"update", image, "--port", link(), "--no-enforce-db"}, folder.path(),
                      options);
    }

    // The lines the run must show, with the test's folder, port and record put in;
    // and no warning besides.
    void expectSays(const CliRun& run, const std::vector<std::string>& lines) const
    {
        const StateFolderRecord record(folder / GetParam().stateHome + "/quorvel");
        std::vector<std::string> warnings;
        for (const std::string& line : lines) {
            std::string said = replaced(line, "%R", record.pathFor({link(), 0x0302}));
            said = replaced(replaced(said, "%F", folder.path()), "%L", link());
            EXPECT_NE(run.err.find("\n" + said + "\n"), std::string::npos) << "wanted: " << said << "\n" << run.err;
            if (said.rfind("Warning: ", 0) == 0)
                warnings.push_back(said);
        }
        std::istringstream shown(run.err);
        std::vector<std::string> warned;
        for (std::string line; std::getline(shown, line);)
            if (line.rfind("Warning: ", 0) == 0)
                warned.push_back(line);
        EXPECT_EQ(warned, warnings);
    }

    std::string link() const { return folder / "hc"; }

    TempFolder folder{"quorvel-retry"};
    const ImageSpec wanted{.program = ImageFill::Half, .database = ImageFill::Half};
    std::string image = folder / "image.QVF";
    SimHC* m_hc = nullptr;
    bool m_signalled = false;
};

TEST_P(RetryAfterFailure, TheSameCommandWithNoEnforceDbRewritesTheDatabase)
{
    const RetryCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(image, wanted, &error)) << error;
    if (c.beforeFirst)
        c.beforeFirst(folder.path(), link());
    std::vector<std::string> simOptions = {"--database", "2.06"};
    simOptions.insert(simOptions.end(), c.simOptions.begin(), c.simOptions.end());
    SimHC first;
    ASSERT_TRUE(first.start(link(), simOptions));
    m_hc = &first;

    const CliRun stopped = update();
    EXPECT_EQ(stopped.status, c.firstStatus) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    expectSays(stopped, c.firstSays);

    SimHC cycled;
    SimHC* hc = &first;
    if (c.powerCycled) {
        ASSERT_TRUE(first.stop());
        ASSERT_TRUE(cycled.start(link(), {"--database", "2.06", "--flash-in", first.dumpPath()}));
        hc = &cycled;
    } else if (!c.signal) {
        ASSERT_TRUE(first.waitReappeared());
    }
    // The trap: the HC already reports the image's database version.
    const CliRun version = runCli(QUORVEL_CLI_PATH, {"version", "--port", link()}, folder.path());
    EXPECT_EQ(version.out, ReportAfterStamp);

    if (c.beforeRetry)
        c.beforeRetry(folder.path(), link());
    const CliRun retry = update();
    EXPECT_EQ(retry.status, 0) << retry.err;
    EXPECT_EQ(retry.out, std::string(Msg::Complete) + "\n");
    expectSays(retry, c.retrySays);
    ASSERT_TRUE(hc->dumpNow());
    EXPECT_TRUE(FlashCheck::holdsImage(hc->flash(), makeSyntheticImage(wanted), true));

    const std::string records = folder / "state/quorvel";
    if (c.recordStays) {
        EXPECT_EQ(recordFiles(records).size(), 1u);
        fs::permissions(records, fs::perms::owner_all);
    } else if (c.stateHome == "state") {
        // Finished: forgotten, and the next run with equal versions keeps the database.
        EXPECT_EQ(recordFiles(records), std::vector<std::string>{});
        const CliRun next = update();
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.err.find("The database is rewritten"), std::string::npos) << next.err;
        EXPECT_NE(next.err.find("of 360,448 bytes"), std::string::npos) << "the database was written\n" << next.err;
    }
    ASSERT_TRUE(hc->stop());
    if (c.stateHome == "readonly")
        fs::permissions(folder / "readonly", fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Interrupted, RetryAfterFailure, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RetryCase>& tested) { return tested.param.name; });
} // namespace
