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
#include "ReliabilityFixture.h"
#include "FlashCheck.h"
#include "messages/Messages.h"
#include "SimHC.h"
#include "update/StateFolderRecord.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

constexpr int FifthDatabaseBlock = 36; // its select: the stamp's block is written
constexpr const char* ReportAfterStamp = "Hardware:3.02   Firmware:4.12   Database:2.07\n";

// How a run names the HC's port: the simulator's link as a device path, a udev by-id
// link to it, or COM1 of the port table (the last two in a /dev of the tool's own).
enum class Name { Link, ById, Com1 };

// The first run's end, and where its record is kept.
struct RetryCase {
    std::string name;
    std::vector<std::string> simOptions = {}; // besides --database 2.06
    int signal = 0;                           // sent at the fifth database block's select; 0: the fault ends it
    int firstStatus = 1;
    bool powerCycled = false; // the HC restarts from its flash before the retry
    // Another HC of the same hardware is updated on the same port between the two runs
    // and finishes: the failed HC comes back afterwards with its flash as it was.
    bool anotherHCBetween = false;
    Name firstPort = Name::Link, retryPort = Name::Link;
    // The state folder (XDG_STATE_HOME, "" to unset it and HOME) relative to the
    // test's folder, and what is done to it before each run (given the test's folder
    // and the record's path).
    std::string stateHome = "state";
    bool withoutFileOverride = false;
    std::function<void(const std::string&folder, const std::string&record)> beforeFirst = {}, beforeRetry = {};
    // Lines the first run and the retry show on standard error, "%F" for the test's
    // folder, "%D" for the failed HC's device and "%R" for its record.
    std::vector<std::string> firstSays = {}, retrySays = {};
    // After the retry: the record stays (the retry cannot tell it was that HC), and
    // `records --forget` removes it; or nothing is on record (it could not be kept).
    bool recordStays = true;
    std::function<void(const std::string& folder)> afterRetry = {};
    // A check run just before the retry gives the database the reason the retry then
    // gives. Not where only making the record shows that it cannot be made: a check
    // writes nothing, the state folder included.
    bool checkForeseesRetry = true;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

const std::string Rewritten =
    "The database is rewritten: an earlier update of a hardware 3.02 hand control on %D did not finish.";
const std::string Stays = "The record of the update that did not finish stays (%R): nothing tells whether this hand "
                          "control is the one it was of. Once that one has been updated to the end, \"quorvel-cli "
                          "records --forget\" removes it.";
const std::string NotKept = ". Should this update not finish, nothing remembers it: the database is rewritten, "
                            "now and until the record can be kept.";
const std::string NotAFile = "Warning: %R: not a plain file of this user's (a link, a FIFO, a device or a folder); "
                             "left alone" +
                             NotKept;
const std::string Failed = std::string("Error: ") + Msg::UpdateFailed;
// A signal stops the update between two commands: said as such, with no failure.
const std::string Stopped =
    "The hand control waits in its boot loader with the update unfinished: run the same update again to finish it.";

std::string textOf(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<RetryCase> cases()
{
    const auto readOnly = [](const std::string& folder, const std::string&) {
        fs::create_directories(folder + "/readonly");
        fs::permissions(folder + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
    };
    const auto recordFolderReadOnly = [](const std::string& folder, const std::string&) {
        fs::permissions(folder + "/state/quorvel", fs::perms::owner_read | fs::perms::owner_exec);
    };
    // Another account's file, and a link to it put where the record goes (a HOME the
    // other account can write): the loader must neither write it nor make a file at a
    // dangling link's end.
    const auto linkToAFile = [](const std::string& folder, const std::string& record) {
        std::ofstream(folder + "/secret") << "not the loader's\n";
        fs::permissions(folder + "/secret", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(fs::path(record).parent_path());
        fs::create_symlink(folder + "/secret", record);
    };
    const auto secretUntouched = [](const std::string& folder) {
        EXPECT_EQ(textOf(folder + "/secret"), "not the loader's\n");
    };
    const auto danglingLink = [](const std::string& folder, const std::string& record) {
        fs::create_directories(fs::path(record).parent_path());
        fs::create_symlink(folder + "/made-through-the-link", record);
    };
    const auto nothingAtItsEnd = [](const std::string& folder) {
        EXPECT_FALSE(fs::exists(folder + "/made-through-the-link"));
    };
    const auto fifo = [](const std::string&, const std::string& record) {
        fs::create_directories(fs::path(record).parent_path());
        ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    };
    std::vector<RetryCase> cases = {
        {.name = "CablePulledAndPluggedBackIn",
         .simOptions = {"--fault", "vanish@S" + std::to_string(FifthDatabaseBlock), "--reappear-ms", "300"},
         .firstSays = {Failed},
         .retrySays = {Rewritten, Stays}},
        {.name = "CtrlC",
         .signal = SIGINT,
         .firstStatus = 130,
         .firstSays = {"Interrupted.", Stopped},
         .retrySays = {Rewritten, Stays}},
        {.name = "KilledOutrightThenPowerCycled",
         .signal = SIGKILL,
         .firstStatus = 128 + SIGKILL,
         .powerCycled = true,
         .retrySays = {Rewritten, Stays}},
        // A dealer's bench: the failed HC is set aside and the next one finishes on its
        // port. The failed one, back later, still gets its database rewritten.
        {.name = "AnotherHandControlFinishedOnThePortMeanwhile",
         .signal = SIGINT,
         .firstStatus = 130,
         .powerCycled = true,
         .anotherHCBetween = true,
         .firstSays = {"Interrupted.", Stopped},
         .retrySays = {Rewritten, Stays}},
        // Two names of one device: one record, found and kept under either.
        {.name = "FailedThroughItsByIdLinkRetriedAsCom1",
         .signal = SIGINT,
         .firstStatus = 130,
         .firstPort = Name::ById,
         .retryPort = Name::Com1,
         .firstSays = {"Interrupted.", Stopped},
         .retrySays = {Rewritten, Stays}},
        // Where the record cannot be kept, every run says so and rewrites the database.
        {.name = "NoStateFolderHomeUnset",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "",
         .firstSays = {"Warning: no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)" +
                       NotKept},
         .retrySays = {"Warning: no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)" +
                       NotKept},
         .recordStays = false},
        {.name = "AFileWhereTheFolderGoes",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "plain-file",
         .beforeFirst = [](const std::string& folder, const std::string&) { std::ofstream(folder + "/plain-file"); },
         .firstSays = {"Warning: %F/plain-file/quorvel: Not a directory" + NotKept},
         .retrySays = {"Warning: %F/plain-file/quorvel: Not a directory" + NotKept},
         .recordStays = false},
        // Nothing is said of a record that was never made: no "stays" at the end.
        {.name = "ReadOnlyFolder",
         .signal = SIGINT,
         .firstStatus = 130,
         .stateHome = "readonly",
         .withoutFileOverride = true,
         .beforeFirst = readOnly,
         .firstSays = {"Warning: %F/readonly/quorvel: Permission denied" + NotKept},
         .retrySays = {"Warning: %F/readonly/quorvel: Permission denied" + NotKept},
         .recordStays = false,
         .checkForeseesRetry = false},
        {.name = "ALinkToAnotherAccountsFileInTheRecordsPlace",
         .signal = SIGINT,
         .firstStatus = 130,
         .beforeFirst = linkToAFile,
         .firstSays = {NotAFile},
         .retrySays = {NotAFile},
         .recordStays = false,
         .afterRetry = secretUntouched},
        {.name = "ADanglingLinkInTheRecordsPlace",
         .signal = SIGINT,
         .firstStatus = 130,
         .beforeFirst = danglingLink,
         .firstSays = {NotAFile},
         .retrySays = {NotAFile},
         .recordStays = false,
         .afterRetry = nothingAtItsEnd},
        // A FIFO would block an open for ever, with the port held and the signals
        // unheeded: both runs end as they would without it.
        {.name = "AFifoInTheRecordsPlace",
         .signal = SIGINT,
         .firstStatus = 130,
         .beforeFirst = fifo,
         .firstSays = {NotAFile},
         .retrySays = {NotAFile},
         .recordStays = false},
        // Recorded, then the folder became read-only: the retry still finds the record
        // and keeps it, with no warning (nothing of its own was to be removed).
        {.name = "RecordFolderReadOnlyAtTheRetry",
         .signal = SIGINT,
         .firstStatus = 130,
         .withoutFileOverride = true,
         .beforeRetry = recordFolderReadOnly,
         .firstSays = {"Interrupted.", Stopped},
         .retrySays = {Rewritten, Stays},
         .afterRetry =
             [](const std::string& folder) { fs::permissions(folder + "/state/quorvel", fs::perms::owner_all); }},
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
    void SetUp() override
    {
        const RetryCase& c = GetParam();
        if ((c.firstPort != Name::Link || c.retryPort != Name::Link) && !mountNamespacesWork())
            GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
        fs::create_directories(dev);
        fs::create_directories(dev + "/serial/by-id");
        fs::create_symlink("../../ttyUSB0", dev + "/" + ById);
    }

    CliRun update(Name name, bool enforce = false, const std::string& command = "update")
    {
        const RetryCase& c = GetParam();
        CliRunOptions options;
        options.withoutFileOverride = c.withoutFileOverride;
        options.environment = c.stateHome.empty() ? std::vector<std::string>{"XDG_STATE_HOME", "HOME"}
                                                  : std::vector<std::string>{"XDG_STATE_HOME=" + folder / c.stateHome};
        if (name != Name::Link)
            options.devFolder = dev;
        if (c.signal && !m_signalled && command == "update") {
            m_signalled = true;
            options.whileRunning = [this, &c](pid_t pid) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (selects(*m_hc) < FifthDatabaseBlock && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                kill(pid, c.signal);
            };
        }
        const std::string port = name == Name::Link ? link() : name == Name::ById ? "/dev/" + ById : "COM1";
        std::vector<std::string> args = {command, image, "--port", port};
        if (!enforce)
            args.push_back("--no-enforce-db");
        return runCli(QUORVEL_CLI_PATH, args, folder.path(), options);
    }

    CliRun records(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"records"};
        all.insert(all.end(), args.begin(), args.end());
        return runCli(QUORVEL_CLI_PATH, all, folder.path(),
                      {.environment = {"XDG_STATE_HOME=" + folder / GetParam().stateHome}});
    }

    std::string recordPath() const
    {
        return StateFolderRecord(folder / GetParam().stateHome + "/quorvel").pathFor({m_device, 0x0302});
    }

    // The lines the run must show, with the test's folder, device and record put in;
    // and no warning besides.
    void expectSays(const CliRun& run, const std::vector<std::string>& lines) const
    {
        std::vector<std::string> warnings;
        for (const std::string& line : lines) {
            std::string said = replaced(replaced(line, "%R", recordPath()), "%F", folder.path());
            said = replaced(said, "%D", m_device);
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

    // The simulator's link: the port table's ttyUSB0 (COM1) in the tool's own /dev.
    std::string link() const { return dev + "/ttyUSB0"; }

    static inline const std::string ById = "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1Z2B-if00-port0";
    TempFolder folder{"quorvel-retry"};
    const std::string dev = folder / "dev";
    const ImageSpec wanted{.program = ImageFill::Half, .database = ImageFill::Half};
    std::string image = folder / "image.QVF";
    SimHC* m_hc = nullptr;
    bool m_signalled = false;
    std::string m_device; // the one name of the HC's device
};

TEST_P(RetryAfterFailure, TheSameCommandWithNoEnforceDbRewritesTheDatabase)
{
    const RetryCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(image, wanted, &error)) << error;
    std::vector<std::string> simOptions = {"--database", "2.06"};
    simOptions.insert(simOptions.end(), c.simOptions.begin(), c.simOptions.end());
    SimHC first;
    ASSERT_TRUE(first.start(link(), simOptions));
    m_hc = &first;
    m_device = StateFolderRecord::deviceOf(link());
    if (c.beforeFirst)
        c.beforeFirst(folder.path(), recordPath());

    const CliRun stopped = update(c.firstPort);
    EXPECT_EQ(stopped.status, c.firstStatus) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    expectSays(stopped, c.firstSays);

    if (c.anotherHCBetween) {
        // The failed HC is unplugged; another, never updated, finishes on the port.
        ASSERT_TRUE(first.stop());
        SimHC other;
        ASSERT_TRUE(other.start(link(), {"--database", "2.06"}));
        const CliRun next = update(Name::Link, true);
        EXPECT_EQ(next.status, 0) << next.err;
        expectSays(next, {Rewritten, Stays});
        ASSERT_TRUE(other.stop());
    }

    SimHC cycled;
    SimHC* hc = &first;
    if (c.powerCycled) {
        if (first.running()) {
            ASSERT_TRUE(first.stop());
        }
        ASSERT_TRUE(cycled.start(link(), {"--database", "2.06", "--flash-in", first.dumpPath()}));
        hc = &cycled;
    } else if (!c.signal) {
        ASSERT_TRUE(first.waitReappeared());
    }
    // The trap: the HC already reports the image's database version.
    const CliRun version = runCli(QUORVEL_CLI_PATH, {"version", "--port", link()}, folder.path());
    EXPECT_EQ(version.out, ReportAfterStamp);

    if (c.beforeRetry)
        c.beforeRetry(folder.path(), recordPath());
    const CliRun check = update(c.retryPort, false, "check");
    EXPECT_EQ(check.status, 0) << check.err;
    const CliRun retry = update(c.retryPort);
    EXPECT_EQ(retry.status, 0) << retry.err;
    EXPECT_EQ(retry.out, std::string(Msg::Complete) + "\n");
    expectSays(retry, c.retrySays);
    if (c.checkForeseesRetry) {
        // The database's reason in the retry's plan line ("program and database
        // (REASON).") is the check's, and so is the line that names the earlier update.
        const std::string planned = "program and database (";
        const size_t from = retry.err.find(planned);
        ASSERT_NE(from, std::string::npos) << retry.err;
        const size_t to = retry.err.find(").\n", from);
        const std::string reason = retry.err.substr(from + planned.size(), to - from - planned.size());
        EXPECT_NE(check.out.find("Database:          would be rewritten (" + reason + ")\n"), std::string::npos)
            << check.out;
        const std::string rewritten = replaced(Rewritten, "%D", m_device);
        EXPECT_EQ(check.err.find(rewritten) != std::string::npos, retry.err.find(rewritten) != std::string::npos)
            << check.err;
    }
    ASSERT_TRUE(hc->dumpNow());
    EXPECT_TRUE(FlashCheck::holdsImage(hc->flash(), makeSyntheticImage(wanted), true));
    if (c.afterRetry)
        c.afterRetry(folder.path());

    if (c.recordStays) {
        // One device, one record; the user says the HC is whole, and then the versions
        // decide again: equal, the database is kept.
        EXPECT_EQ(recordFiles(folder / c.stateHome + "/quorvel"),
                  std::vector<std::string>{fs::path(recordPath()).filename()});
        const CliRun forgotten = records({"--forget"});
        EXPECT_EQ(forgotten.status, 0) << forgotten.err;
        EXPECT_EQ(forgotten.out.rfind("Forgotten: hardware 3.02 on " + m_device + ", began ", 0), 0u) << forgotten.out;
        EXPECT_EQ(recordFiles(folder / c.stateHome + "/quorvel"), std::vector<std::string>{});
        const CliRun next = update(Name::Link);
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.err.find("The database is rewritten"), std::string::npos) << next.err;
        EXPECT_NE(next.err.find("of 360,448 bytes"), std::string::npos) << "the database was written\n" << next.err;
    } else if (c.stateHome == "state") {
        // What was in the record's place is there still, and nothing else.
        EXPECT_EQ(recordFiles(folder / "state/quorvel"), std::vector<std::string>{fs::path(recordPath()).filename()});
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(recordPath())));
    }
    ASSERT_TRUE(hc->stop());
    if (c.stateHome == "readonly")
        fs::permissions(folder / "readonly", fs::perms::owner_all);
}

// Two tools at once, on two HCs: the first's record, held while it writes, is of an
// update running, not of one that ended; the second keeps its database and says why.
TEST(RetryAfterFailureRunning, AnUpdateRunningInAnotherProcessIsNotOneThatDidNotFinish)
{
    TempFolder folder{"quorvel-running"}, secondFolder{"quorvel-running-second"};
    const ImageSpec wanted{.program = ImageFill::Half, .database = ImageFill::Half};
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(folder / "image.QVF", wanted, &error)) << error;
    SimHC slow, other;
    ASSERT_TRUE(slow.start(folder / "slow", {"--database", "2.06", "--chunk-ms", "4"}));
    ASSERT_TRUE(other.start(folder / "other"));
    const std::string slowDevice = StateFolderRecord::deviceOf(folder / "slow");
    std::atomic<bool> secondDone{false};
    CliRun second;
    const auto whileFirstWrites = [&](pid_t) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Reliability::countCommands(slow, 'P') < 5 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Its output in a folder of its own; the state folder is the first's.
        second =
            runCli(QUORVEL_CLI_PATH, {"update", folder / "image.QVF", "--port", folder / "other", "--no-enforce-db"},
                   secondFolder.path(), {.environment = {"XDG_STATE_HOME=" + folder / "state"}});
        secondDone = true;
    };
    const CliRun first = runCli(QUORVEL_CLI_PATH, {"update", folder / "image.QVF", "--port", folder / "slow"},
                                folder.path(), {.whileRunning = whileFirstWrites});
    ASSERT_TRUE(secondDone);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string running = "An update of a hardware 3.02 hand control is running on " + slowDevice + " (process ";
    EXPECT_NE(second.err.find("\n" + running), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("): it is not taken for one that did not finish.\n"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("The database is rewritten"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("of 360,448 bytes"), std::string::npos) << "the database was kept\n" << second.err;
    ASSERT_TRUE(slow.stop());
    ASSERT_TRUE(other.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(slow.flash(), makeSyntheticImage(wanted), true));
    EXPECT_TRUE(FlashCheck::holdsImage(other.flash(), makeSyntheticImage(wanted), false));
    EXPECT_EQ(recordFiles(folder / "state/quorvel"), std::vector<std::string>{}) << "both finished, both forgotten";
}

INSTANTIATE_TEST_SUITE_P(Interrupted, RetryAfterFailure, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RetryCase>& tested) { return tested.param.name; });
} // namespace
