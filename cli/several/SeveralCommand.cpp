#include "several/SeveralCommand.h"
#include "several/SeveralBoard.h"
#include "several/SeveralScan.h"
#include "several/SeveralLines.h"
#include "several/SeveralSeat.h"
#include "several/SeveralWatch.h"
#include "report/CommandReport.h"
#include "report/ErrorLines.h"
#include "run/ExitStatus.h"
#include "report/JsonResult.h"
#include "report/PortHint.h"
#include "report/RecordLines.h"
#include "report/ScanLines.h"
#include "report/ShownText.h"
#include "run/ToolRun.h"
#include "image/FirmwareImage.h"
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "update/RecordAtStart.h"
#include "update/StateFolderRecord.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace quorvel;

namespace {
// One hand control's update: its own port (the scan's), record and observer.
struct Station {
    FoundHC* hc = nullptr;
    std::unique_ptr<StateFolderRecord> record;
    std::unique_ptr<RecordAtStart> atStart;
    std::unique_ptr<SeveralSeat> seat;
    UpdateResult result;
    int exitStatus = ExitOk;
};

// What the command did for them all, for its closing line and its JSON.
struct SeveralEnd {
    int status = ExitOk;
    std::string summary; // "Bench: 2 of 3 hand controls updated; ..."
    std::string causes;  // "COM2: message; COM3: message"
};

// The image, read once before the scan: a file that will not do is refused before
// any port is opened. Nothing when it will do; `facts` are its own then.
std::optional<ErrorReport> imageRefusalOf(FirmwareImage& image, const std::string& path, ImageFacts& facts)
{
    if (const ImageOpenResult opened = image.open(path); !opened)
        return ErrorReport::imageNotOpened(opened);
    const std::optional<ImageFacts> read = image.facts();
    if (!read)
        return ErrorReport::imageUnreadable(image.size());
    facts = *read;
    if (const PlanRefusal refusal = imageRefusal(facts))
        return ErrorReport::imageRefused(refusal);
    return std::nullopt;
}

void printLines(std::FILE* to, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        std::fprintf(to, "%s\n", line.c_str());
}

int worst(int a, int b) { return std::max(a, b); }

// The one JSON object of several, however it ended: the image's facts (update), a
// result per hand control found, and the ports that gave none (once scanned).
void writeJson(const SeveralCommand& command, int status, const std::string& error, const std::string& detail,
               const std::optional<JsonImageFacts>& image, const std::vector<std::string>& results,
               const std::vector<PortAttempt>* skipped)
{
    JsonWriter json;
    beginJsonResult(json, commandWord(command.command), status, error, detail);
    if (image)
        writeImageFacts(json, *image);
    json.beginArray("results");
    for (const std::string& result : results)
        json.embed(nullptr, result);
    json.endArray();
    if (skipped)
        writeTried(json, *skipped);
    json.endObject();
    std::fprintf(command.out, "%s\n", json.text().c_str());
}

int refuseImage(const SeveralCommand& command, const ErrorReport& refusal)
{
    const std::string error = errorText(refusal), detail = ErrorLines::imageDetail(refusal, command.image);
    ErrorLines::printErrorWithLead(command.err, "Error: ", error, detail);
    if (command.json)
        writeJson(command, ExitRefused, error, detail, JsonImageFacts{command.image}, {}, nullptr);
    return ExitRefused;
}

// No hand control answered, or the scan was stopped before one did.
int noneFound(const SeveralCommand& command, const SeveralScan& scan, bool stoppedInScan, int signalNumber)
{
    // Stopped, the scan did not get to the end: said as the single auto-detect
    // says it, not as a scan where no HC answered.
    const std::string error = stoppedInScan ? InterruptedMessage : errorText(ErrorReport(ErrorKind::NoHC));
    const std::string detail = stoppedInScan ? NothingWritten : "";
    if (stoppedInScan)
        std::fprintf(command.err, "%s\n%s\n", error.c_str(), detail.c_str());
    else
        ErrorLines::printErrorWithLead(command.err, "Error: ", error);
    if (!signalNumber) {
        ScanLines::printTried(scan.skipped);
        printScanHint(scan.busyPorts);
    }
    const int status = exitAfterSignal(ExitHCFailed, signalNumber);
    if (command.json) {
        std::optional<JsonImageFacts> image;
        if (command.updates())
            image = JsonImageFacts{command.image};
        writeJson(command, status, error, detail, image, {}, &scan.skipped);
    }
    return status;
}

// The ports that gave no hand control: said once, and left alone. As when the
// single auto-detect finds its HC, the ports it did not open on purpose (the
// system's console) and the names with no device behind them go unsaid.
void printSkipped(const SeveralCommand& command, const SeveralScan& scan)
{
    std::vector<PortAttempt> opened;
    std::copy_if(scan.skipped.begin(), scan.skipped.end(), std::back_inserter(opened),
                 [](const PortAttempt& a) { return a.what != PortAttempt::What::Console; });
    if (const std::vector<std::string> skipped = ScanLines::portLines(opened); !skipped.empty()) {
        std::fprintf(command.err, "Skipped, no hand control answered:\n");
        printLines(command.err, skipped);
    }
}

// Every hand control found updated at once, each on its own worker.
void updateAll(const SeveralCommand& command, const FirmwareImage& image, std::vector<Station>& stations)
{
    std::vector<std::string> ports;
    for (const Station& station : stations)
        ports.push_back(station.hc->link.portName);
    // The trace's lines would land among rows redrawn in place: with it, the rows
    // are plain lines too, between the trace's own.
    SeveralBoard board(ports, command.terminal && !command.trace, command.err);
    for (size_t i = 0; i < stations.size(); ++i) {
        Station& station = stations[i];
        const FoundHC& hc = *station.hc;
        // Each its own record; what it finds is read before any update begins, so
        // that the command's own records of the others do not count as unfinished.
        station.record = std::make_unique<StateFolderRecord>();
        station.atStart = std::make_unique<RecordAtStart>(
            *station.record, UpdateKey{hc.link.portName, hc.link.identity.hardwareVersion()});
        station.seat = std::make_unique<SeveralSeat>(board, i, command.image);
    }
    std::vector<std::thread> workers;
    for (Station& station : stations) {
        workers.emplace_back([&station, &command, &image] {
            UpdateRequest request =
                toolRequest(command.image, station.hc->link.portName, command.enforceDatabase, command.cancel);
            request.image = &image;
            request.unfinished = station.atStart.get();
            Updater updater(*station.hc->port, *station.seat);
            station.result = runOperation(command.command, updater, request);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    board.finish();
}

// Each hand control's own lines, then the closing one: the exit status and what it says.
SeveralEnd reportStations(const SeveralCommand& command, std::vector<Station>& stations, bool updating,
                          const std::function<const UpdateResult&(const Station&)>& resultOf,
                          const std::function<const CliReporter&(const Station&)>& reporterOf)
{
    const int signalAfter = interruptSignal();
    SeveralEnd end;
    size_t finished = 0;
    std::string failedPorts; // "COM2, COM3"
    for (Station& station : stations) {
        const UpdateResult& result = resultOf(station);
        const int own = command.updates() && !updating ? ExitHCFailed : exitFor(result.outcome);
        station.exitStatus = exitAfterSignal(own, signalAfter);
        end.status = worst(end.status, station.exitStatus);
        const CliReporter& reporter = reporterOf(station);
        const std::string port = shownText(station.hc->link.portName);
        if (printHCEnd(command, station.hc->link.portName, result, reporter, station.record.get(),
                       station.exitStatus)) {
            ++finished;
            continue;
        }
        failedPorts += (failedPorts.empty() ? "" : ", ") + port;
        // Each result in the JSON has its own detail.
        end.causes += (end.causes.empty() ? "" : "; ") + port + ": " + reporter.lastError();
    }
    end.summary = benchSummary(command, finished, stations.size(), failedPorts);
    std::fprintf(command.err, "%s\n", end.summary.c_str());
    return end;
}

// The ports' threads write whole lines, each naming its port.
SerialPort::TraceSink traceSink(const SeveralCommand& command, std::mutex& traceLock)
{
    if (!command.trace)
        return {};
    return [&traceLock, to = command.err](const std::string& line) {
        std::lock_guard<std::mutex> lock(traceLock);
        std::fprintf(to, "trace %s\n", shownText(line).c_str());
    };
}
} // namespace

int runSeveral(const SeveralCommand& command)
{
    FirmwareImage image;
    ImageFacts facts;
    if (command.updates())
        if (const std::optional<ErrorReport> refusal = imageRefusalOf(image, command.image, facts))
            return refuseImage(command, *refusal);

    std::mutex traceLock;
    if (command.watch)
        return watchBench(command, image, traceSink(command, traceLock));
    SeveralScan scan = scanAll(command.cancel, traceSink(command, traceLock));
    const int signalNumber = interruptSignal();
    // A signal during the scan: no update begins and no port is opened again. Each
    // HC found is reported as the scan found it, left as it was.
    const bool stoppedInScan = command.cancel && command.cancel->load();
    if (scan.found.empty())
        return noneFound(command, scan, stoppedInScan, signalNumber);
    printSkipped(command, scan);

    std::vector<Station> stations(scan.found.size());
    for (size_t i = 0; i < stations.size(); ++i)
        stations[i].hc = &scan.found[i];
    const bool updating = command.updates() && !stoppedInScan;
    if (command.updates() && !updating)
        for (FoundHC& hc : scan.found)
            hc.reporter->stoppedBeforeStart();
    if (updating)
        updateAll(command, image, stations);

    // What each HC's own update did, or for those that had none the scan.
    auto resultOf = [&](const Station& station) -> const UpdateResult& {
        return updating ? station.result : station.hc->link;
    };
    auto reporterOf = [&](const Station& station) -> const CliReporter& {
        return updating ? station.seat->reporter() : *station.hc->reporter;
    };
    const SeveralEnd end = reportStations(command, stations, updating, resultOf, reporterOf);
    if (command.json) {
        std::optional<JsonImageFacts> shown;
        if (command.updates())
            shown =
                JsonImageFacts{command.image, static_cast<int64_t>(facts.size), facts.hardware, facts.databaseVersion};
        std::vector<std::string> results;
        for (const Station& station : stations)
            results.push_back(resultJson({command.command, station.exitStatus, command.image}, resultOf(station),
                                         reporterOf(station)));
        writeJson(command, end.status, end.status == ExitOk ? std::string() : end.summary, end.causes, shown, results,
                  &scan.skipped);
    }
    return end.status;
}
