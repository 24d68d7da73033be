/*
 * Runs a simulator as a background child and turns the files it leaves into totals and a flash
 * image. start passes the settings and file paths on the command line and returns once the child
 * reports that it is ready. finish stops the child first, then reads the summary, record and dump
 * from those same paths. Numbers are found in the summary by text search, not by a JSON parser.
 */
#include "SimSession.h"
#include "RecordReader.h"

#include <fstream>
#include <iterator>

namespace {

// The summary is one flat JSON object of numbers and booleans; "commands" nests one
// more level, whose keys do not clash with the top-level ones read here.
bool numberAfter(const std::string& json, const std::string& key, uint64_t& value)
{
    // The colon has to follow the key's closing quote directly; with a space between them the key
    // is not found.
    const auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return false;
    // The 3 covers two quotes and the colon. In {"opens":12,"baud":9600} the key opens is found at
    // 1, so parsing starts at 1 + 5 + 3 = 9 and stops at the comma with 12. stoull throws if no
    // number follows.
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

} // namespace

SimSession::SimSession(std::string simPath, std::string workDir)
    : m_sim(std::move(simPath)), m_link(workDir + "/hc"), m_record(workDir + "/sim-record.txt"),
      m_summary(workDir + "/sim-summary.json"), m_dump(workDir + "/sim-flash.bin")
{
}

bool SimSession::start(const SimSettings& s, std::string& error)
{
    ChildProgram program;
    program.argv = {m_sim,
                    "--link",
                    m_link,
                    "--baud",
                    std::to_string(s.baud),
                    "--line-rate",
                    "--hardware",
                    s.hardware,
                    "--database",
                    s.database,
                    "--erase-ms",
                    std::to_string(s.eraseMs),
                    "--chunk-ms",
                    std::to_string(s.chunkMs),
                    "--latency-ms",
                    std::to_string(s.latencyMs),
                    "--record",
                    m_record,
                    "--summary",
                    m_summary,
                    "--dump",
                    m_dump};
    if (!m_child.start(program, SimTimerSlackNs, error))
        return false;
    std::string line;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (!m_child.readLine(line, 5000) || line.rfind("ready ", 0) != 0) {
        m_child.stop();
        error = "the simulated hand control did not come up";
        return false;
    }
    return true;
}

bool SimSession::finish(SimTotals& totals, std::vector<uint8_t>& flash, std::string& error)
{
    // The files are read only after the child has ended. An exit status of 0 is required, so the
    // simulator has to handle SIGTERM rather than be killed by it.
    if (m_child.stop() != 0) {
        error = "the simulated hand control did not end cleanly";
        return false;
    }
    std::string summary, record, dump;
    if (!ReadFile(m_summary, summary) || !ReadFile(m_record, record) || !ReadFile(m_dump, dump)) {
        error = "the simulator's summary, record or dump is missing";
        return false;
    }
    uint64_t baud = 0;
    // Stops at the first key that is not found, so on failure `totals` may already be partly
    // filled.
    const bool ok =
        numberAfter(summary, "bytes_to_hc", totals.bytesToHC) &&
        numberAfter(summary, "bytes_from_hc", totals.bytesFromHC) &&
        numberAfter(summary, "device_ms", totals.deviceMs) && numberAfter(summary, "latency_ms", totals.latencyMs) &&
        numberAfter(summary, "opens", totals.opens) && numberAfter(summary, "chunks_programmed", totals.chunks) &&
        numberAfter(summary, "sectors_erased", totals.sectorsErased) && numberAfter(summary, "baud", baud);
    if (!ok) {
        error = "cannot read the simulator's summary: " + summary;
        return false;
    }
    // A boolean, which numberAfter cannot parse. A missing key counts as false.
    totals.lineRate = summary.find("\"line_rate\":true") != std::string::npos;
    totals.baud = static_cast<int>(baud);
    totals.passes = passesInRecord(parseSimRecord(record));
    flash.assign(dump.begin(), dump.end());
    return true;
}
