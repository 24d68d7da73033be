// What quorvel-cli leaves after SIGINT (Ctrl-C), SIGTERM (a service manager) or
// SIGHUP (the terminal closed): in the middle of an update, between the link and the
// first write, in the middle of a single auto-detect and of the bench's scan. Each
// row is one run against simulated hand controls with its exit status, the exact end
// of what it said, the JSON's facts, and the run again that finishes the update,
// after which each flash is compared with the image.
#include "CliProcess.h"
#include "FlashCheck.h"
#include "JsonRead.h"
#include "ReliabilityFixture.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

namespace {

enum class Place {
    Link,   // one HC at a link in the test's folder, named by --port
    OwnDev, // HCs at /dev/ttyUSB0, ttyUSB1... (COM1, COM2...) in a /dev of the tool's own
};

// When the signal goes.
enum class When {
    MidUpdate,     // the first HC well into its program region (20 chunk headers in)
    EveryIdentify, // every HC has taken an identify: each one's reply is then still
                   // on its way (--reply-delay-ms), or already in
};

struct Row {
    const char* name;
    Place place = Place::Link;
    std::vector<std::vector<std::string>> hcs; // each simulator's options
    // {image} and {link} stand for the image and the simulator's port.
    std::vector<std::string> args;
    When when = When::MidUpdate;
    int signal = SIGINT;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> json; // field paths of the result, and their values
    std::vector<std::string> notInJson{};                  // paths no field of the result begins with
    // The ports `ports_tried` lists, in order, but for the system's console (the
    // bench tries every name at once: it is listed there when it is this machine's).
    std::vector<std::string> tried{};
    std::string errEnd;                // how standard error ends, exactly
    std::vector<std::string> errHas{}; // parts it holds besides
    bool nothingWritten = false;       // no HC got as far as a segment select
    std::vector<std::string> retry{};  // run afterwards: finishes every update
};

const char* const Trying = "Trying to connect to a Quorvel hand control...\n";
const char* const Unfinished = "The hand control waits in its boot loader with the update unfinished: run the "
                               "same update again to finish it.";
const char* const NothingWritten = "Nothing was written to the hand control.";

// A HC that answers late and only at 9600 baud: the scan gets its first answer at
// the second rate, and asks again before it takes it for a HC.
const std::vector<std::string> SlowAt9600 = {"--baud", "9600", "--reply-delay-ms", "300", "--chunk-ms", "1"};

std::vector<std::pair<std::string, std::string>> stoppedMidProgram()
{
    return {{"error", "Interrupted."},
            {"detail", Unfinished},
            {"linked", "true"},
            {"failed_phase", "program"},
            {"failed_command", "null"}};
}

const Row Rows[] = {
    {.name = "SigintMidUpdate",
     .hcs = {{"--chunk-ms", "1"}},
     .args = {"update", "{image}", "--port", "{link}", "--json"},
     .signal = SIGINT,
     .status = 130,
     .json = stoppedMidProgram(),
     .errEnd = std::string("Interrupted.\n") + Unfinished + "\n",
     .retry = {"update", "{image}", "--port", "{link}"}},
    {.name = "SigtermMidUpdate",
     .hcs = {{"--chunk-ms", "1"}},
     .args = {"update", "{image}", "--port", "{link}", "--json"},
     .signal = SIGTERM,
     .status = 143,
     .json = stoppedMidProgram(),
     .errEnd = std::string("Interrupted.\n") + Unfinished + "\n",
     .retry = {"update", "{image}", "--port", "{link}"}},
    {.name = "SighupMidUpdate",
     .hcs = {{"--chunk-ms", "1"}},
     .args = {"update", "{image}", "--port", "{link}", "--json"},
     .signal = SIGHUP,
     .status = 129,
     .json = stoppedMidProgram(),
     .errEnd = std::string("Interrupted.\n") + Unfinished + "\n",
     .retry = {"update", "{image}", "--port", "{link}"}},
    // Linked, then stopped before the first select: the HC is as it was, and no
    // phase of the update was reached.
    {.name = "SigintBeforeTheFirstWrite",
     .hcs = {{"--reply-delay-ms", "300"}},
     .args = {"update", "{image}", "--port", "{link}", "--json"},
     .when = When::EveryIdentify,
     .status = 130,
     .json = {{"error", "Interrupted."},
              {"detail", NothingWritten},
              {"linked", "true"},
              {"failed_phase", "null"},
              {"failed_command", "null"}},
     .errEnd = std::string("Interrupted.\n") + NothingWritten + "\n",
     .nothingWritten = true,
     .retry = {"update", "{image}", "--port", "{link}"}},
    // The HC had answered once and was being asked again: it is no silent port, and
    // the scan goes no further.
    {.name = "SigintInASingleAutoDetect",
     .place = Place::OwnDev,
     .hcs = {SlowAt9600},
     .args = {"version", "--json"},
     .when = When::EveryIdentify,
     .status = 130,
     .json = {{"error", "Interrupted."},
              {"detail", NothingWritten},
              {"linked", "false"},
              {"ports_tried[0].device", "/dev/ttyUSB0"},
              {"ports_tried[0].what", "interrupted"},
              {"ports_tried[0].open_error", "null"},
              {"ports_absent", "0"}},
     .tried = {"COM1"},
     .errEnd = std::string(Trying) + "Interrupted.\n" + NothingWritten + "\n",
     .nothingWritten = true,
     .retry = {"update", "{image}"}},
    // COM1 answered in the scan, COM2 was being asked again when the signal came: no
    // update starts, COM1 is reported with its identity and the stop, COM2 as
    // interrupted.
    {.name = "SigintInTheBenchScan",
     .place = Place::OwnDev,
     .hcs = {{"--chunk-ms", "1"}, SlowAt9600},
     .args = {"update", "{image}", "--all", "--json"},
     .when = When::EveryIdentify,
     .status = 130,
     .json = {{"exit", "130"},
              {"error", "Bench: 0 of 1 hand controls updated; not updated: COM1."},
              {"detail", "COM1: Interrupted."},
              {"results[0].exit", "130"},
              {"results[0].error", "Interrupted."},
              {"results[0].detail", NothingWritten},
              {"results[0].linked", "true"},
              {"results[0].port", "COM1"},
              {"results[0].hc.firmware", "4.12"},
              {"results[0].failed_phase", "null"},
              {"results[0].failed_command", "null"},
              {"results[0].bytes_written", "0"},
              {"ports_tried[0].what", "interrupted"}},
     .notInJson = {"results[1]"},
     .tried = {"COM2"},
     .errEnd = std::string("COM1: failed: Interrupted.\n  ") + NothingWritten +
               "\nBench: 0 of 1 hand controls updated; not updated: COM1.\n",
     .errHas = {"Skipped, no hand control answered:\n  COM2 (/dev/ttyUSB1): interrupted while it was tried\n"},
     .nothingWritten = true,
     .retry = {"update", "{image}", "--all"}},
    // The one HC was being asked again: the bench found none, and says it was stopped.
    {.name = "SigintInABenchScanThatFoundNone",
     .place = Place::OwnDev,
     .hcs = {SlowAt9600},
     .args = {"update", "{image}", "--all", "--json"},
     .when = When::EveryIdentify,
     .status = 130,
     .json = {{"exit", "130"},
              {"error", "Interrupted."},
              {"detail", NothingWritten},
              {"ports_tried[0].what", "interrupted"}},
     .notInJson = {"results["},
     .tried = {"COM1"},
     .errEnd = std::string("Interrupted.\n") + NothingWritten + "\n",
     .nothingWritten = true,
     .retry = {"update", "{image}", "--all"}},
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

bool tookAnIdentify(const SimHC& hc)
{
    for (const SimEvent& event : hc.record())
        if (event.is("cmd", "I"))
            return true;
    return false;
}

class WhatASignalLeaves : public ::testing::TestWithParam<Row> {
protected:
    CliRun runCommand(const std::vector<std::string>& args, const CliRunOptions& given = {})
    {
        std::vector<std::string> expanded;
        for (std::string arg : args) {
            replaceAll(arg, "{image}", image);
            replaceAll(arg, "{link}", folder / "hc");
            expanded.push_back(arg);
        }
        CliRunOptions options = given;
        if (GetParam().place == Place::OwnDev)
            options.devFolder = folder / "dev";
        return runCli(QUORVEL_CLI_PATH, expanded, folder.path(), options);
    }

    TempFolder folder{"quorvel-signal"};
    std::string image;
};

TEST_P(WhatASignalLeaves, AndTheSameCommandFinishesTheUpdate)
{
    const Row& row = GetParam();
    if (row.place == Place::OwnDev && !mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    const ImageSpec wanted{.database = ImageFill::Blank};
    image = folder / "image.QVF";
    std::string error;
    ASSERT_TRUE(writeSyntheticImage(image, wanted, &error)) << error;
    std::filesystem::create_directories(folder / "dev");

    std::vector<std::unique_ptr<SimHC>> hcs;
    for (size_t i = 0; i < row.hcs.size(); ++i) {
        const std::string at = row.place == Place::Link ? folder / "hc" : folder / ("dev/ttyUSB" + std::to_string(i));
        hcs.push_back(std::make_unique<SimHC>());
        ASSERT_TRUE(hcs.back()->start(at, row.hcs[i]));
    }
    std::function<void(pid_t)> stop;
    if (row.when == When::MidUpdate) {
        stop = Reliability::signalMidUpdate(*hcs.front(), {row.signal});
    } else {
        stop = [&hcs, signal = row.signal](pid_t pid) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            auto allAsked = [&] {
                for (const auto& hc : hcs)
                    if (!tookAnIdentify(*hc))
                        return false;
                return true;
            };
            while (!allAsked() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(pid, signal);
        };
    }

    const CliRun stopped = runCommand(row.args, {.whileRunning = stop});
    EXPECT_EQ(stopped.status, row.status) << stopped.err;
    JsonFields fields;
    ASSERT_TRUE(readJson(stopped.out, fields, error)) << error << "\n" << stopped.out;
    for (const auto& [path, value] : row.json) {
        const auto found = fields.find(path);
        if (found == fields.end())
            ADD_FAILURE() << path << " missing\n" << stopped.out;
        else
            EXPECT_EQ(found->second, value) << path << "\n" << stopped.out;
    }
    EXPECT_TRUE(endsWith(stopped.err, row.errEnd)) << stopped.err;
    for (const std::string& part : row.errHas)
        EXPECT_NE(stopped.err.find(part), std::string::npos) << part << "\n" << stopped.err;
    for (const std::string& path : row.notInJson)
        for (const auto& [field, value] : fields)
            EXPECT_NE(field.rfind(path, 0), 0u) << field << "\n" << stopped.out;
    std::vector<std::string> listed;
    for (int i = 0; fields.count("ports_tried[" + std::to_string(i) + "].name"); ++i) {
        const std::string at = "ports_tried[" + std::to_string(i) + "].";
        if (fields[at + "what"] != "console")
            listed.push_back(fields[at + "name"]);
    }
    EXPECT_EQ(listed, row.tried) << stopped.out;
    for (size_t i = 0; i < hcs.size(); ++i) {
        SCOPED_TRACE("HC " + std::to_string(i));
        if (row.nothingWritten) {
            EXPECT_EQ(Reliability::countCommands(*hcs[i], 'S'), 0u);
        }
    }

    const CliRun again = runCommand(row.retry);
    EXPECT_EQ(again.status, 0) << again.err;
    for (size_t i = 0; i < hcs.size(); ++i) {
        SCOPED_TRACE("HC " + std::to_string(i));
        ASSERT_TRUE(hcs[i]->stop());
        // Every chunk header was followed by its data: the signal cut nothing in half.
        EXPECT_EQ(hcs[i]->summary().integer("commands.P"), hcs[i]->summary().integer("commands.D"));
        EXPECT_TRUE(FlashCheck::holdsImage(hcs[i]->flash(), makeSyntheticImage(wanted), false));
    }
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, WhatASignalLeaves, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
} // namespace
