// quorvel-cli in surroundings a script, a service or an unlucky user gives it, and
// what it says there: standard descriptors closed, a hand control that stops
// answering, names with control characters, a result that cannot be written, too
// little memory, port texts in lower case, a port another program holds. Each row
// is one run against the simulated HC with its exit status, the exact end of what it
// said, a simulator that saw no stray byte, and, where the HC was written to, the
// run again that finishes the update and the flash compared with the image.
#include "CliProcess.h"
#include "FlashCheck.h"
#include "ReliabilityFixture.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace {
using Bytes = std::vector<uint8_t>;

// Where the simulator is published, and how the tool finds it.
enum class Place {
    Link,   // a link in the test's folder, named by its path
    OwnDev, // /dev/ttyUSB0 (COM1) in a /dev of the tool's own: COM numbers and the scan
    Com255, // $XDG_RUNTIME_DIR/quorvel-hc, the port table's COM255
};

// Another program with the HC's device open while the tool runs.
enum class HolderProcess {
    None,
    Locked, // with its lock, as another loader or a terminal program holds it
    Open,   // open only: root gets past the exclusive flag of the loader's open
};

struct Row {
    const char* name;
    Place place = Place::Link;
    std::vector<std::string> faults{}; // the simulator's --fault options
    // {image}, {link}, {folder} stand for the image, the simulator's port, the folder.
    std::vector<std::string> args{};
    std::vector<int> closed{}; // standard descriptors the tool starts without
    std::string stdoutPath{};  // standard output there instead of a file
    bool lowMemory = false;    // a data limit below what the image needs
    HolderProcess holder = HolderProcess::None;
    int status = 0;
    std::string out{}; // exact; a JSON row: a part of it
    // How standard error ends, exactly. {link} and {folder} as above; {holders} the
    // processes that have the device open besides the tool, by pid.
    std::string errEnd{};
    std::vector<std::string> errHas{}; // parts standard error holds besides
    std::vector<std::string> retry{};  // run afterwards as it is: finishes the update
    bool sendsNothing = false;         // the HC sees no command at all from the run
};

const char* const Trying = "Trying to connect to a Quorvel hand control...\n";
const char* const Failed = "Error: Firmware update failed. Cycle power to Quorvel and try again!\n";
const char* const NoHC = "Error: Can not connect to a Quorvel hand control.\n";
const char* const Complete = "Update Complete.\n";
// The simulator keeps the pseudo-terminal's slave open, as a process beside the tool.
const char* const MayHaveTaken = "Hint: {link} is also open in {holders}; it may have taken the hand control's "
                                 "answers.\n";

const Row Rows[] = {
    {.name = "StderrClosed", .args = {"update", "{image}", "--port", "{link}"}, .closed = {2}, .out = Complete},
    {.name = "StdoutClosed", .args = {"update", "{image}", "--port", "{link}"}, .closed = {1}},
    {.name = "StdinClosed", .args = {"update", "{image}", "--port", "{link}"}, .closed = {0}, .out = Complete},
    {.name = "AllThreeClosed", .args = {"update", "{image}", "--port", "{link}"}, .closed = {0, 1, 2}},
    {.name = "StallAtAChunkHeader",
     .faults = {"none@P30"},
     .args = {"update", "{image}", "--port", "{link}", "--json"},
     .status = 1,
     .out = "\"detail\":\"the header of the chunk at 0x8D00 (segment 0, offset 0x8D00): no reply\"",
     .errEnd = std::string(Failed) + "  the header of the chunk at 0x8D00 (segment 0, offset 0x8D00): no reply\n" +
               MayHaveTaken,
     .retry = {"update", "{image}", "--port", "{link}"}},
    {.name = "StallAtAnErase",
     .faults = {"none@E2"},
     .args = {"update", "{image}", "--port", "{link}"},
     .status = 1,
     .errEnd = std::string(Failed) + "  the erase at 0x1C000 (segment 1, offset 0xC000): no reply\n" + MayHaveTaken,
     .retry = {"update", "{image}", "--port", "{link}"}},
    {.name = "StallAtASelect",
     .faults = {"none@S6"},
     .args = {"update", "{image}", "--port", "{link}"},
     .status = 1,
     .errEnd = std::string(Failed) + "  the select of segment 1: no reply\n" + MayHaveTaken,
     .retry = {"update", "{image}", "--port", "{link}"}},
    {.name = "ControlCharactersInAFileName",
     .args = {"update", "{folder}/HC\x1b]0;owned\a\x1b[2J\nError: forged.QVF", "--port", "{link}"},
     .status = 3,
     .errEnd = "Error: File open error.\n  {folder}/HC\\e]0;owned\\a\\e[2J\\nError: forged.QVF: No such file or "
               "directory\n",
     .sendsNothing = true},
    {.name = "ControlCharactersInAPortText",
     .args = {"version", "--port", "{folder}/tty\x1b[2J\nError: forged\x9b"},
     .status = 1,
     .errEnd = std::string(Trying) + NoHC +
               "Hint: {folder}/tty\\e[2J\\nError: forged\\x9B does not exist; is the adapter plugged in?\n",
     .sendsNothing = true},
    {.name = "ResultOnAFullDevice",
     .args = {"update", "{image}", "--port", "{link}"},
     .stdoutPath = "/dev/full",
     .status = 4,
     .errEnd = "Error: the result could not be written to standard output: No space left on device\n"},
    {.name = "OutOfMemory",
     .args = {"update", "{image}", "--port", "{link}"},
     .lowMemory = true,
     .status = 4,
     .errEnd = "Error: out of memory.\nNothing was written to the hand control.\n",
     .retry = {"update", "{image}", "--port", "{link}"},
     .sendsNothing = true},
    {.name = "LowerCaseComNameInTheHint",
     .place = Place::OwnDev,
     .args = {"version", "--port", "com7"},
     .status = 1,
     .errEnd = std::string(Trying) + NoHC + "Hint: /dev/ttyUSB6 does not exist; is the adapter plugged in?\n",
     .retry = {"update", "{image}", "--port", "com1"},
     .sendsNothing = true},
    {.name = "CheckOnABusyCom255",
     .place = Place::Com255,
     .args = {"check", "{image}", "--port", "com255"},
     .holder = HolderProcess::Locked,
     .status = 1,
     .errEnd = std::string(Trying) + NoHC +
               "Hint: {link} is in use by another program; close it and try again.\n"
               "Hint: {link} is also open in {holders}.\n",
     .retry = {"update", "{image}", "--port", "com255"},
     .sendsNothing = true},
    {.name = "ScanWhereTheOnlyHCIsBusy",
     .place = Place::OwnDev,
     .args = {"version"},
     .holder = HolderProcess::Locked,
     .status = 1,
     .errEnd = "Hint: {link} is in use by another program; close it and try again.\n"
               "Hint: {link} is also open in {holders}.\n",
     // The ports tried, each with what it did; the names with no device only counted
     // (how many depends on the machine: its console is named but not opened).
     .errHas = {std::string(Trying) + NoHC + "Ports tried: 255, of which ",
                "\n  COM1 ({link}): in use by another program\n"},
     .retry = {"update", "{image}"},
     .sendsNothing = true},
    {.name = "AnotherProgramOpensTheDeviceMidUpdate",
     .faults = {"C@D30"},
     .args = {"update", "{image}", "--port", "{link}"},
     .holder = HolderProcess::Open,
     .status = 1,
     .errEnd = std::string(Failed) +
               "  the chunk at 0x8D00 (segment 0, offset 0x8D00): the hand control did not program it\n" + MayHaveTaken,
     .retry = {"update", "{image}", "--port", "{link}"}},
};

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The name /proc gives a process (under an emulator, the emulator's).
std::string commandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// "a (pid 1) and b (pid 2)", by pid.
std::string holdersText(std::vector<std::pair<long, std::string>> holders)
{
    std::sort(holders.begin(), holders.end());
    std::string text;
    for (size_t i = 0; i < holders.size(); ++i) {
        if (i > 0)
            text += i + 1 == holders.size() ? " and " : ", ";
        text += holders[i].second + " (pid " + std::to_string(holders[i].first) + ")";
    }
    return text;
}

class WhatTheToolSays : public ::testing::TestWithParam<Row> {
protected:
    std::string expand(std::string text) const
    {
        replaceAll(text, "{image}", image);
        replaceAll(text, "{link}", shownLink);
        replaceAll(text, "{folder}", folder.path());
        replaceAll(text, "{holders}", holders);
        return text;
    }

    CliRun runCommand(const std::vector<std::string>& args, CliRunOptions options = {})
    {
        std::vector<std::string> expanded;
        for (const std::string& arg : args)
            expanded.push_back(expand(arg));
        options.environment = {"XDG_RUNTIME_DIR=" + folder / "run"};
        if (GetParam().place == Place::OwnDev)
            options.devFolder = folder / "dev";
        return runCli(QUORVEL_CLI_PATH, expanded, folder.path(), options);
    }

    TempFolder folder{"quorvel-says"};
    std::string image, shownLink, holders;
};

TEST_P(WhatTheToolSays, AndTheHandControlIsLeftForARetryThatFinishes)
{
    const Row& row = GetParam();
    if (row.place == Place::OwnDev && !mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
#ifdef __SANITIZE_ADDRESS__
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    if (row.lowMemory && (sanitized || runsThroughAnEmulator()))
        GTEST_SKIP() << "a data limit would hold the sanitizer's or the emulator's memory, not the tool's";
    const ImageSpec wanted{.database = ImageFill::Blank};
    image = folder / "image.QVF";
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(image, wanted, &error)) << error;
    std::filesystem::create_directories(folder / "run");
    std::filesystem::create_directories(folder / "dev");

    std::string link = folder / "hc";
    shownLink = link;
    if (row.place == Place::OwnDev) {
        link = folder / "dev/ttyUSB0";
        shownLink = "/dev/ttyUSB0";
    } else if (row.place == Place::Com255) {
        link = shownLink = folder / "run/quorvel-hc";
    }
    std::vector<std::string> simOptions;
    for (const std::string& fault : row.faults)
        simOptions.insert(simOptions.end(), {"--fault", fault});
    SimHC hc;
    ASSERT_TRUE(hc.start(link, simOptions));
    std::vector<std::pair<long, std::string>> others = {{hc.pid(), commandName(hc.pid())}};

    int held = -1;
    if (row.holder != HolderProcess::None) {
        held = ::open(std::filesystem::read_symlink(link).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        if (row.holder == HolderProcess::Locked) {
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        others.push_back({getpid(), commandName(getpid())});
    }
    holders = holdersText(others);

    CliRunOptions options;
    options.closed = row.closed;
    options.stdoutPath = row.stdoutPath;
    // The image is read whole (1 MB) before the link, and the tool needs far less
    // than a megabyte besides.
    options.dataLimit = row.lowMemory ? 1024 * 1024 : 0;
    const CliRun run = runCommand(row.args, options);
    if (held >= 0)
        ::close(held);
    EXPECT_EQ(run.status, row.status) << run.err;
    if (!row.out.empty() && row.out.front() == '"')
        EXPECT_NE(run.out.find(expand(row.out)), std::string::npos) << run.out;
    else
        EXPECT_EQ(run.out, expand(row.out));
    EXPECT_TRUE(endsWith(run.err, expand(row.errEnd))) << run.err;
    for (const std::string& part : row.errHas)
        EXPECT_NE(run.err.find(expand(part)), std::string::npos) << part << "\n" << run.err;
    if (row.status == 0) {
        EXPECT_EQ(run.err.find("Error:"), std::string::npos) << run.err;
    }

    if (row.sendsNothing) {
        EXPECT_TRUE(Reliability::commandsSeen(hc).empty());
    }
    const bool updated = row.status == 0 || row.stdoutPath == "/dev/full";
    if (!row.retry.empty()) {
        const CliRun again = runCommand(row.retry);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, Complete) << again.err;
    }
    ASSERT_TRUE(hc.stop());
    // Every byte the HC got was part of a command: none of the tool's own text.
    for (const SimEvent& event : hc.record())
        EXPECT_TRUE(event.kind != "unknown" && event.kind != "ignored") << event.kind << " " << event.text;
    // Every chunk header acknowledged was followed by its data (a header the HC did
    // not take by a fault expects none).
    if (row.faults.empty()) {
        EXPECT_EQ(hc.summary().integer("commands.P"), hc.summary().integer("commands.D"));
    }
    if (updated || !row.retry.empty()) {
        EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), makeSyntheticImage(wanted), false));
    }
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, WhatTheToolSays, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
} // namespace
