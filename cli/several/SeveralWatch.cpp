#include "several/SeveralWatch.h"
#include "several/SeveralBoard.h"
#include "several/SeveralLines.h"
#include "several/SeveralScan.h"
#include "several/SeveralSeat.h"
#include "report/CommandReport.h"
#include "report/ShownText.h"
#include "run/ExitStatus.h"
#include "run/ToolRun.h"
#include "image/FirmwareImage.h"
#include "link/PortWatch.h"
#include "update/RecordAtStart.h"
#include "update/StateFolderRecord.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace quorvel;

namespace {
// The standard error stream held by this thread while a HC's closing lines are
// written: the other HCs' rows go on being written by their own workers, and must not
// come between the lines of one failure.
class StreamHeld {
public:
    explicit StreamHeld(std::FILE* stream) : m_stream(stream)
    {
#ifdef _WIN32
        _lock_file(m_stream);
#else
        flockfile(m_stream);
#endif
    }
    ~StreamHeld()
    {
#ifdef _WIN32
        _unlock_file(m_stream);
#else
        funlockfile(m_stream);
#endif
    }
    StreamHeld(const StreamHeld&) = delete;
    StreamHeld& operator=(const StreamHeld&) = delete;

private:
    std::FILE* m_stream;
};

// One hand control's update in the watch: the port the scan found it on, its own
// record and display row, its worker.
struct WatchedHC {
    WatchedHC(FoundHC found, const std::string& imagePath, size_t number_)
        : number(number_), hc(std::move(found)),
          atStart(record, UpdateKey{hc.link.portName, hc.link.identity.hardwareVersion()}),
          board({hc.link.portName}, false), seat(board, 0, imagePath)
    {
    }
    size_t number; // 1 for the first HC found, and so on
    FoundHC hc;
    StateFolderRecord record;
    // What the record held when this one was found; the others' updates running
    // meanwhile have their records held, and are not taken for unfinished ones.
    RecordAtStart atStart;
    // Its own row: lines of their own, since the others' lines come in between.
    SeveralBoard board;
    SeveralSeat seat;
    UpdateResult result;
    int exitStatus = ExitOk;
    bool finished = false;
    std::thread worker;
    std::atomic<bool> ended{false};
};

class Station {
public:
    Station(const SeveralCommand& command, const FirmwareImage& image) : m_command(command), m_image(image) {}

    void start(FoundHC found);
    // The workers that have ended, joined; their ports left alone until found empty.
    void reap();
    // Every worker joined (the cancel flag stops them at their next command boundary).
    void joinAll();
    // The ports being updated now: the scan must not send to them.
    std::set<std::string> updating() const;
    // A scan's findings: a port dealt with and found without a HC is free again.
    bool dealtWith(const std::string& port) const { return m_dealtWith.count(port) != 0; }
    void freed(const std::string& port) { m_dealtWith.erase(port); }
    // The closing line; the exit status.
    int summary();

private:
    // On the worker, once its update has ended: its lines, the count, its JSON.
    void tellEnded(WatchedHC& watched);

    const SeveralCommand& m_command;
    const FirmwareImage& m_image;
    std::list<std::unique_ptr<WatchedHC>> m_running, m_ended;
    std::set<std::string> m_dealtWith;
    std::mutex m_linesLock; // the workers' closing lines, the count and the JSON lines
    size_t m_found = 0, m_updated = 0, m_failed = 0;
};

void Station::start(FoundHC found)
{
    const std::string port = found.link.portName;
    auto& watched = *m_running.emplace_back(std::make_unique<WatchedHC>(std::move(found), m_command.image, ++m_found));
    m_dealtWith.insert(port);
    watched.worker = std::thread([this, &watched] {
        UpdateRequest request =
            toolRequest(m_command.image, watched.hc.link.portName, m_command.enforceDatabase, m_command.cancel);
        request.image = &m_image;
        request.unfinished = &watched.atStart;
        Updater updater(*watched.hc.port, watched.seat);
        watched.result = runOperation(m_command.command, updater, request);
        tellEnded(watched);
        watched.ended = true;
    });
}

void Station::tellEnded(WatchedHC& watched)
{
    std::lock_guard<std::mutex> lock(m_linesLock);
    const StreamHeld held(m_command.err);
    watched.board.finish();
    watched.exitStatus = exitAfterSignal(exitFor(watched.result.outcome), interruptSignal());
    const CliReporter& reporter = watched.seat.reporter();
    watched.finished =
        printHCEnd(m_command, watched.hc.link.portName, watched.result, reporter, &watched.record, watched.exitStatus);
    ++(watched.finished ? m_updated : m_failed);
    std::fprintf(m_command.err, "Bench: %zu updated, %zu failed so far.\n", m_updated, m_failed);
    std::fflush(m_command.err);
    if (m_command.json) {
        std::fputs(
            resultJson({m_command.command, watched.exitStatus, m_command.image}, watched.result, reporter).c_str(),
            m_command.out);
        std::fflush(m_command.out);
    }
}

void Station::reap()
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (!(*it)->ended) {
            ++it;
            continue;
        }
        (*it)->worker.join();
        m_ended.splice(m_ended.end(), m_running, it++);
    }
}

void Station::joinAll()
{
    for (auto& watched : m_running)
        watched->worker.join();
    m_ended.splice(m_ended.end(), m_running);
}

std::set<std::string> Station::updating() const
{
    std::set<std::string> ports;
    for (const auto& watched : m_running)
        ports.insert(watched->hc.link.portName);
    return ports;
}

int Station::summary()
{
    if (m_ended.empty()) {
        std::fprintf(m_command.err, "Bench: no hand control answered.\n");
        return exitAfterSignal(ExitHCFailed, interruptSignal());
    }
    int status = ExitOk;
    size_t finished = 0;
    std::string failedPorts;
    for (const auto& watched : m_ended) {
        status = std::max(status, watched->exitStatus);
        if (watched->finished)
            ++finished;
        else // one port may have had several: "COM2 (#2)", the second HC found
            failedPorts += (failedPorts.empty() ? "" : ", ") + shownText(watched->hc.link.portName) + " (#" +
                           std::to_string(watched->number) + ")";
    }
    std::fprintf(m_command.err, "%s\n", benchSummary(m_command, finished, m_ended.size(), failedPorts).c_str());
    return status;
}
} // namespace

int watchBench(const SeveralCommand& command, const FirmwareImage& image, const SerialPort::TraceSink& trace)
{
    // Watching from before the first scan: a HC plugged in while it runs still wakes
    // the wait after it.
    PortWatch watch;
    Station station(command, image);
    bool told = false;
    const auto stopped = [&] { return command.cancel && command.cancel->load(); };
    while (!stopped()) {
        station.reap();
        SeveralScan scan = scanAll(command.cancel, trace, station.updating());
        // A HC found as the signal came is left as the scan found it.
        if (stopped())
            break;
        for (FoundHC& found : scan.found)
            if (!station.dealtWith(found.link.portName))
                station.start(std::move(found));
        for (const PortAttempt& attempt : scan.skipped)
            if (attempt.what != PortAttempt::What::Interrupted)
                station.freed(attempt.name);
        if (!told) {
            std::fprintf(command.err, "%s\n", WatchingMessage);
            std::fflush(command.err);
            told = true;
        }
        // A device that came or went, or the interval passed: a HC switched on behind a
        // port that was there all along makes no device change.
        watch.waitForChange(Updater::RescanInterval, command.cancel);
    }
    station.joinAll();
    return station.summary();
}
