#include "EventRecord.h"

#include <cerrno>
#include <chrono>
#include <cstring>

TEventRecord::~TEventRecord()
{
    if (FFile)
        std::fclose(FFile);
}

bool TEventRecord::Open(const std::string& path, std::string& error)
{
    if (path.empty())
        return true;
    FFile = std::fopen(path.c_str(), "w");
    if (!FFile) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void TEventRecord::Log(int baud, const std::string& event)
{
    if (!FFile)
        return;
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(since).count();
    std::fprintf(FFile, "%.6f %d %s\n", seconds, baud, event.c_str());
}

void TEventRecord::Flush()
{
    if (FFile)
        std::fflush(FFile);
}

std::string HexBytes(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool WriteSummary(const std::string& path, const TSummaryFacts& facts, std::string& error)
{
    if (path.empty())
        return true;
    const auto& counts = facts.counters.commands;
    auto command = [&counts](TCommandKind kind) {
        return std::to_string(counts[static_cast<int>(kind)]);
    };
    const std::string json =
        "{\"bytes_to_hc\":" + std::to_string(facts.totals.bytesToHC) +
        ",\"bytes_from_hc\":" + std::to_string(facts.totals.bytesFromHC) +
        ",\"opens\":" + std::to_string(facts.totals.opens) +
        ",\"commands\":{\"I\":" + command(TCommandKind::I) + ",\"S\":" + command(TCommandKind::S) +
        ",\"E\":" + command(TCommandKind::E) + ",\"P\":" + command(TCommandKind::P) +
        ",\"D\":" + command(TCommandKind::D) + "}" +
        ",\"sectors_erased\":" + std::to_string(facts.counters.sectorsErased) +
        ",\"chunks_programmed\":" + std::to_string(facts.counters.chunksProgrammed) +
        ",\"device_ms\":" + std::to_string(facts.counters.deviceMs) +
        ",\"latency_ms\":" + std::to_string(facts.totals.latencyMs) +
        ",\"line_rate\":" + (facts.lineRate ? "true" : "false") +
        ",\"baud\":" + std::to_string(facts.baud) +
        ",\"ignored_bytes\":" + std::to_string(facts.totals.ignoredBytes) +
        ",\"faults_fired\":" + std::to_string(facts.counters.faultsFired) +
        ",\"vanishes\":" + std::to_string(facts.totals.vanishes) +
        ",\"hangups\":" + std::to_string(facts.totals.hangups) + "}\n";

    std::FILE* file = std::fopen(path.c_str(), "w");
    bool written = file && std::fputs(json.c_str(), file) >= 0;
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
