/*
 * Produces the text output of a simulator run: a log written event by event and a JSON summary
 * written in one go. open() decides whether there is a log at all, and log() and flush() share its
 * handle and do nothing while it is null, so callers can log without checking. writeSummary() uses
 * a file of its own and does not touch the log.
 */
#include "EventRecord.h"

#include <cerrno>
#include <chrono>
#include <cstring>

EventRecord::~EventRecord()
{
    if (m_file)
        std::fclose(m_file);
}

bool EventRecord::open(const std::string& path, std::string& error)
{
    // Success with m_file still null: having no record is a valid choice, not an error.
    if (path.empty())
        return true;
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void EventRecord::log(int baud, const std::string& event)
{
    if (!m_file)
        return;
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(since).count();
    // The line goes into the stdio buffer, and a reader may not see it until flush() or the
    // destructor's fclose() pushes it out.
    std::fprintf(m_file, "%.6f %d %s\n", seconds, baud, event.c_str());
}

void EventRecord::flush()
{
    if (m_file)
        std::fflush(m_file);
}

std::string hexBytes(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a space per byte, one character more than needed because the first byte gets
    // no space.
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool writeSummary(const std::string& path, const SummaryFacts& facts, std::string& error)
{
    if (path.empty())
        return true;
    const auto& counts = facts.counters.commands;
    // The counters are indexed by the enum's value, so their order must stay that of CommandKind.
    auto command = [&counts](CommandKind kind) { return std::to_string(counts[static_cast<int>(kind)]); };
    const std::string json =
        "{\"bytes_to_hc\":" + std::to_string(facts.totals.bytesToHC) +
        ",\"bytes_from_hc\":" + std::to_string(facts.totals.bytesFromHC) +
        ",\"opens\":" + std::to_string(facts.totals.opens) + ",\"commands\":{\"I\":" + command(CommandKind::I) +
        ",\"S\":" + command(CommandKind::S) + ",\"E\":" + command(CommandKind::E) +
        ",\"P\":" + command(CommandKind::P) + ",\"D\":" + command(CommandKind::D) + "}" +
        ",\"sectors_erased\":" + std::to_string(facts.counters.sectorsErased) +
        ",\"chunks_programmed\":" + std::to_string(facts.counters.chunksProgrammed) +
        ",\"device_ms\":" + std::to_string(facts.counters.deviceMs) +
        ",\"latency_ms\":" + std::to_string(facts.totals.latencyMs) +
        ",\"line_rate\":" + (facts.lineRate ? "true" : "false") + ",\"baud\":" + std::to_string(facts.baud) +
        ",\"ignored_bytes\":" + std::to_string(facts.totals.ignoredBytes) +
        ",\"faults_fired\":" + std::to_string(facts.counters.faultsFired) +
        ",\"vanishes\":" + std::to_string(facts.totals.vanishes) +
        ",\"hangups\":" + std::to_string(facts.totals.hangups) + "}\n";

    std::FILE* file = std::fopen(path.c_str(), "w");
    bool written = file && std::fputs(json.c_str(), file) >= 0;
    // Buffered output may reach the disk only here, so a failed close counts as a failed write.
    // The file is closed even when fputs() failed.
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
