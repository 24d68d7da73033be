#include "report/ProgressLine.h"

#include <cmath>
#include <cstdio>

namespace ProgressLine {
namespace {
constexpr int BarWidth = 10;         // the whole line stays within 79 columns
constexpr double BitsPerByte = 10.0; // start, 8 data, stop

std::string format(const char* pattern, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// "9.6 KB/s" (1 KB = 1000 bytes), or "-- KB/s" while the rate is not known.
std::string rate(double bytesPerSec)
{
    return bytesPerSec < 0 ? std::string("-- KB/s") : format("%.1f KB/s", bytesPerSec / 1000.0);
}

std::string left(const Progress& p)
{
    if (p.bytesPerSec <= 0 || p.total <= 0)
        return "--:-- left";
    const int64_t remaining = p.total > p.sent ? p.total - p.sent : 0;
    return timeText(static_cast<double>(remaining) / p.bytesPerSec) + " left";
}
} // namespace

std::string grouped(int64_t value)
{
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text = value < 0 ? "-" : "";
    for (size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0)
            text += ',';
        text += digits[at];
    }
    return text;
}

int percentOf(int64_t sent, int64_t total)
{
    if (total <= 0 || sent <= 0)
        return 0;
    return sent >= total ? 100 : static_cast<int>(sent * 100 / total);
}

std::string timeText(double seconds)
{
    const auto whole = static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string plainLine(const Progress& p)
{
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d %%", percentOf(p.sent, p.total));
    return std::string(percent) + "  " + grouped(p.sent) + " of " + grouped(p.total) + " bytes  " +
           timeText(p.elapsedSecs) + "  " + rate(p.bytesPerSec) + "  " + left(p);
}

std::string terminalLine(const Progress& p, const char* phase)
{
    if (phase) {
        std::string label(phase);
        label.resize(BarWidth + 3, ' ');
        return label + plainLine(p);
    }
    const auto filled = static_cast<size_t>(percentOf(p.sent, p.total) * BarWidth / 100);
    std::string line(BarWidth + 3, ' ');
    line.front() = '[';
    line.replace(1, filled, filled, '#');
    line[BarWidth + 1] = ']';
    return line + plainLine(p);
}

double summaryRate(const Summary& s)
{
    return s.elapsedSecs > 0 ? static_cast<double>(s.bytesWritten) / s.elapsedSecs : 0.0;
}

double lineShare(const Summary& s) { return s.baud > 0 ? summaryRate(s) * 100.0 / (s.baud / BitsPerByte) : 0.0; }

std::string summaryLine(const Summary& s)
{
    std::string line = "Wrote " + grouped(s.bytesWritten) + " bytes in " + grouped(s.chunks) + " chunks in " +
                       format("%.1f s", s.elapsedSecs);
    if (s.elapsedSecs > 0)
        line += ", " + rate(summaryRate(s));
    if (s.elapsedSecs > 0 && s.baud > 0)
        line += ", " + format("%.0f", lineShare(s)) + " % of the line's limit";
    if (s.dealtWith >= 0)
        line += " (the progress line: " + grouped(s.dealtWith) + " of " + grouped(s.total) +
                " bytes, blank chunks included)";
    return line;
}

} // namespace ProgressLine
