#include "BenchCommand.h"
#include "BenchBoard.h"
#include "BenchScan.h"
#include "BenchSeat.h"
#include "CommandReport.h"
#include "ErrorLines.h"
#include "ExitStatus.h"
#include "JsonResult.h"
#include "PortHint.h"
#include "RecordLines.h"
#include "ScanLines.h"
#include "ShownText.h"
#include "image/FirmwareImage.h"
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "update/RecordAtStart.h"
#include "update/StateFolderRecord.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

using namespace quorvel;

namespace {
// One hand control's update: its own port (the scan's), record and observer.
struct Station {
    BenchHC* hc = nullptr;
    std::unique_ptr<StateFolderRecord> record;
    std::unique_ptr<RecordAtStart> atStart;
    std::unique_ptr<BenchSeat> seat;
    UpdateResult result;
    int exitStatus = ExitOk;
};

std::string portOf(const BenchHC& hc) { return hc.link.portName; }

// The image, read once before the scan: a file that will not do is refused before
// any port is opened. `refused` says whether it was; `facts` are its own otherwise.
ErrorReport imageRefusalOf(FirmwareImage& image, const std::string& path, ImageFacts& facts, bool& refused)
{
    refused = true;
    if (const ImageOpenResult opened = image.open(path); !opened)
        return ErrorReport::imageNotOpened(opened);
    try {
        facts = readImageFacts(image);
    } catch (const ImageReadError&) {
        return ErrorReport::imageUnreadable(image.size());
    }
    if (const PlanRefusal refusal = imageRefusal(facts))
        return ErrorReport::imageRefused(refusal);
    refused = false;
    return {};
}

void printLines(std::FILE* to, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        std::fprintf(to, "%s\n", line.c_str());
}

int worst(int a, int b) { return std::max(a, b); }
} // namespace

int runBench(const BenchCommand& command)
{
    const CliCommand named = command.update ? CliCommand::Update : CliCommand::Version;
    const char* name = commandWord(named);
    FirmwareImage image;
    ImageFacts facts;
    if (command.update) {
        bool refused = false;
        const ErrorReport refusal = imageRefusalOf(image, command.image, facts, refused);
        if (refused) {
            const std::string error = errorText(refusal), detail = ErrorLines::imageDetail(refusal, command.image);
            ErrorLines::printErrorWithLead(command.err, "Error: ", error, detail);
            if (command.json) {
                JsonWriter json;
                beginJsonResult(json, name, ExitRefused, error, detail);
                writeImageFacts(json, {command.image});
                json.beginArray("results").endArray().endObject();
                std::fprintf(command.out, "%s\n", json.text().c_str());
            }
            return ExitRefused;
        }
    }

    // The ports' threads write whole lines, each naming its port.
    std::mutex traceLock;
    SerialPort::TraceSink trace;
    if (command.trace)
        trace = [&traceLock, to = command.err](const std::string& line) {
            std::lock_guard<std::mutex> lock(traceLock);
            std::fprintf(to, "trace %s\n", shownText(line).c_str());
        };
    BenchScan scan = scanBench(command.cancel, trace);
    const int signalNumber = interruptSignal();
    // A signal during the scan: no update begins and no port is opened again. Each
    // HC found is reported as the scan found it, left as it was.
    const bool stoppedInScan = command.cancel && command.cancel->load();
    std::vector<std::string> notes; // the bench's own error and the line under it
    if (scan.found.empty()) {
        // Stopped, the scan did not get to the end: said as the single auto-detect
        // says it, not as a bench where no HC answered.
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
            JsonWriter json;
            beginJsonResult(json, name, status, error, detail);
            if (command.update)
                writeImageFacts(json, {command.image});
            json.beginArray("results").endArray();
            writeTried(json, scan.skipped);
            json.endObject();
            std::fprintf(command.out, "%s\n", json.text().c_str());
        }
        return status;
    }
    // The ports that gave no hand control: said once, and left alone. As when the
    // single auto-detect finds its HC, the ports it did not open on purpose (the
    // system's console) and the names with no device behind them go unsaid.
    std::vector<PortAttempt> opened;
    std::copy_if(scan.skipped.begin(), scan.skipped.end(), std::back_inserter(opened),
                 [](const PortAttempt& a) { return a.what != PortAttempt::What::Console; });
    if (const std::vector<std::string> skipped = ScanLines::portLines(opened); !skipped.empty()) {
        std::fprintf(command.err, "Skipped, no hand control answered:\n");
        printLines(command.err, skipped);
    }

    std::vector<Station> stations(scan.found.size());
    std::vector<std::string> ports;
    for (size_t i = 0; i < stations.size(); ++i) {
        stations[i].hc = &scan.found[i];
        ports.push_back(portOf(scan.found[i]));
    }

    const bool updating = command.update && !stoppedInScan;
    if (command.update && !updating)
        for (BenchHC& hc : scan.found)
            hc.reporter->stoppedBeforeStart();
    if (updating) {
        // The trace's lines would land among rows redrawn in place: with it, the rows
        // are plain lines too, between the trace's own.
        BenchBoard board(ports, command.terminal && !command.trace, command.err);
        std::vector<std::thread> workers;
        for (size_t i = 0; i < stations.size(); ++i) {
            Station& station = stations[i];
            const BenchHC& hc = *station.hc;
            // Each its own record; what it finds is read before any update begins, so
            // that the bench's own records of the others do not count as unfinished.
            station.record = std::make_unique<StateFolderRecord>();
            station.atStart = std::make_unique<RecordAtStart>(
                *station.record, UpdateKey{hc.link.portName, hc.link.identity.hardwareVersion()});
            station.seat = std::make_unique<BenchSeat>(board, i, command.image);
        }
        for (Station& station : stations) {
            workers.emplace_back([&station, &command, &image] {
                UpdateRequest request;
                request.imagePath = command.image;
                request.image = &image;
                request.autoDetectPort = false;
                request.portText = station.hc->link.portName;
                request.portTextByName = true;
                request.enforceDatabase = command.enforceDatabase;
                request.checkImageFirst = true;
                request.cancel = command.cancel;
                request.unfinished = station.atStart.get();
                Updater updater(*station.hc->port, *station.seat);
                station.result = updater.update(request);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        board.finish();
    }

    const int signalAfter = interruptSignal();
    int status = ExitOk;
    size_t finished = 0;
    std::string failedPorts, causes; // "COM2, COM3"; "COM2: message; COM3: message"
    // What each HC's own update did, or for those that had none the scan.
    auto resultOf = [&](const Station& station) -> const UpdateResult& {
        return updating ? station.result : station.hc->link;
    };
    auto reporterOf = [&](const Station& station) -> const CliReporter& {
        return updating ? station.seat->reporter() : *station.hc->reporter;
    };
    for (Station& station : stations) {
        const BenchHC& hc = *station.hc;
        const UpdateResult& result = resultOf(station);
        const int own = command.update && !updating ? ExitHCFailed : exitFor(result.outcome);
        station.exitStatus = exitAfterSignal(own, signalAfter);
        status = worst(status, station.exitStatus);
        const CliReporter& reporter = reporterOf(station);
        const std::string port = shownText(portOf(hc));
        // What the record made of the database, and what went wrong with it.
        if (command.update && result.planned) {
            RecordLines::printBeforeWriting(result.databaseReason, *station.record, command.err);
            RecordLines::printAfterUpdate(*station.record, result.outcome == Outcome::Done, command.err);
        }
        if (station.exitStatus == ExitOk) {
            ++finished;
            const std::string said = command.update ? updateClosingLine(result, reporter) : reporter.finalText();
            // version's reports are its answer, unless the JSON is.
            std::fprintf(command.update || command.json ? command.err : command.out, "%s: %s\n", port.c_str(),
                         said.c_str());
            continue;
        }
        // As the single command says it: the message, and the line under it.
        ErrorLines::printErrorWithLead(command.err, port + ": failed: ", reporter.lastError(), reporter.lastErrorDetail());
        failedPorts += (failedPorts.empty() ? "" : ", ") + port;
        // Each result in the JSON has its own detail.
        causes += (causes.empty() ? "" : "; ") + port + ": " + reporter.lastError();
    }
    const std::string verb = command.update ? "updated" : "read";
    const std::string bench = "Bench: " + std::to_string(finished) + " of " + std::to_string(stations.size()) +
                              " hand controls " + verb +
                              (finished == stations.size() ? "." : "; not " + verb + ": " + failedPorts + ".");
    std::fprintf(command.err, "%s\n", bench.c_str());

    if (command.json) {
        JsonWriter json;
        const std::string error = status == ExitOk ? std::string() : bench;
        beginJsonResult(json, name, status, error, causes);
        if (command.update) {
            writeImageFacts(json, {command.image, static_cast<int64_t>(facts.size), facts.hardware, facts.databaseVersion});
        }
        json.beginArray("results");
        for (Station& station : stations)
            json.embed(nullptr, resultJson({named, station.exitStatus, command.image}, resultOf(station),
                                           reporterOf(station)));
        json.endArray();
        writeTried(json, scan.skipped);
        json.endObject();
        std::fprintf(command.out, "%s\n", json.text().c_str());
    }
    return status;
}
