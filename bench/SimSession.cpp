#include "SimSession.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The summary is one flat JSON object of numbers and booleans; "commands" nests one
// more level, whose keys do not clash with the top-level ones read here.
bool NumberAfter(const std::string& json, const std::string& key, uint64_t& value)
{
    const auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return false;
    value = std::stoull(json.substr(at + key.size() + 3));
    return true;
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A pass is what the loader does between one open and its close: the link step opens
// to identify, every erase pass and block write opens to select a segment. So an open
// whose first command is not an identify begins a pass (and its closing 100 ms pause).
uint64_t PassesInRecord(const std::string& record)
{
    std::istringstream lines(record);
    std::string line;
    bool opened = false;
    uint64_t passes = 0;
    while (std::getline(lines, line)) {
        // "<seconds> <baud> <event>"
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string event = line.substr(second + 1);
        if (event == "open") {
            opened = true;
        } else if (opened && event.rfind("cmd ", 0) == 0) {
            if (event != "cmd I")
                ++passes;
            opened = false;
        }
    }
    return passes;
}

} // namespace

TSimSession::TSimSession(std::string simPath, std::string workDir)
    : FSim(std::move(simPath)), FLink(workDir + "/hc"), FRecord(workDir + "/sim-record.txt"),
      FSummary(workDir + "/sim-summary.json"), FDump(workDir + "/sim-flash.bin")
{
}

bool TSimSession::Start(const TSimSettings& s, std::string& error)
{
    TChildSpec program;
    program.argv = {FSim, "--link", FLink, "--baud", std::to_string(s.baud), "--line-rate",
                 "--hardware", s.hardware, "--database", s.database,
                 "--erase-ms", std::to_string(s.eraseMs), "--chunk-ms", std::to_string(s.chunkMs),
                 "--latency-ms", std::to_string(s.latencyMs),
                 "--record", FRecord, "--summary", FSummary, "--dump", FDump};
    if (!FChild.Start(program, SimTimerSlackNs, error))
        return false;
    std::string line;
    if (!FChild.ReadLine(line, 5000) || line.rfind("ready ", 0) != 0) {
        FChild.Stop();
        error = "the simulated hand control did not come up";
        return false;
    }
    return true;
}

bool TSimSession::Finish(TSimTotals& totals, std::vector<uint8_t>& flash, std::string& error)
{
    if (FChild.Stop() != 0) {
        error = "the simulated hand control did not end cleanly";
        return false;
    }
    std::string summary, record, dump;
    if (!ReadFile(FSummary, summary) || !ReadFile(FRecord, record) || !ReadFile(FDump, dump)) {
        error = "the simulator's summary, record or dump is missing";
        return false;
    }
    uint64_t baud = 0;
    const bool ok = NumberAfter(summary, "bytes_to_hc", totals.bytesToHC) &&
                    NumberAfter(summary, "bytes_from_hc", totals.bytesFromHC) &&
                    NumberAfter(summary, "device_ms", totals.deviceMs) &&
                    NumberAfter(summary, "latency_ms", totals.latencyMs) &&
                    NumberAfter(summary, "opens", totals.opens) &&
                    NumberAfter(summary, "chunks_programmed", totals.chunks) &&
                    NumberAfter(summary, "sectors_erased", totals.sectorsErased) &&
                    NumberAfter(summary, "baud", baud);
    if (!ok) {
        error = "cannot read the simulator's summary: " + summary;
        return false;
    }
    totals.lineRate = summary.find("\"line_rate\":true") != std::string::npos;
    totals.baud = static_cast<int>(baud);
    totals.passes = PassesInRecord(record);
    flash.assign(dump.begin(), dump.end());
    return true;
}
