/*
 * Turns the figures of a running or finished update into lines of text; it prints nothing and
 * keeps no state between calls. PlainLine joins percentage, byte counts, elapsed time, rate and
 * time left, and TerminalLine puts a bar in front of that same line. SummaryLine describes the
 * finished transfer, with its rate also set against what the baud rate allows. A negative rate in
 * TProgress stands for one not known yet.
 */
#include "ProgressLine.h"

#include <cmath>
#include <cstdio>

namespace ProgressLine {
namespace {
constexpr int BarWidth = 10; // the whole line stays within 79 columns
constexpr double BitsPerByte = 10.0; // start, 8 data, stop

// The pattern must take exactly one double. Longer results are cut to 47 characters.
std::string Format(const char* pattern, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// "9.6 KB/s" (1 KB = 1000 bytes), or "-- KB/s" while the rate is not known.
std::string Rate(double bytesPerSec)
{
    return bytesPerSec < 0 ? std::string("-- KB/s") : Format("%.1f KB/s", bytesPerSec / 1000.0);
}

std::string Left(const TProgress& p)
{
    // A rate of zero is treated like an unknown one here, as it would be the divisor below; Rate
    // still shows it as "0.0 KB/s".
    if (p.bytesPerSec <= 0 || p.total <= 0)
        return "--:-- left";
    // Held at zero if more was sent than the total. With 960,000 bytes remaining at 9600 bytes/s
    // the result is 100 s, shown as "1:40 left".
    const int64_t remaining = p.total > p.sent ? p.total - p.sent : 0;
    return TimeText(static_cast<double>(remaining) / p.bytesPerSec) + " left";
}
} // namespace

std::string Grouped(int64_t value)
{
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text = value < 0 ? "-" : "";
    for (size_t at = 0; at < digits.size(); ++at) {
        // A comma goes in where the digits still to come are a multiple of three: 1048576 gets one
        // before its second and fifth digits, giving 1,048,576. The test on `at` prevents a
        // leading comma.
        if (at > 0 && (digits.size() - at) % 3 == 0)
            text += ',';
        text += digits[at];
    }
    return text;
}

int Percent(int64_t sent, int64_t total)
{
    if (total <= 0 || sent <= 0)
        return 0;
    // The division rounds down, so 999 of 1000 is 99 and 100 appears only when everything was
    // sent.
    return sent >= total ? 100 : static_cast<int>(sent * 100 / total);
}

std::string TimeText(double seconds)
{
    // Rounded to whole seconds before it is split, so 59.6 becomes "1:00" and never "0:60".
    const auto whole = static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string PlainLine(const TProgress& p)
{
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d %%", Percent(p.sent, p.total));
    return std::string(percent) + "  " + Grouped(p.sent) + " of " + Grouped(p.total) + " bytes  " +
           TimeText(p.elapsedSecs) + "  " + Rate(p.bytesPerSec) + "  " + Left(p);
}

std::string TerminalLine(const TProgress& p)
{
    // Also rounded down: 47 % fills four of the ten cells, and the bar is full only at 100 %.
    const auto filled = static_cast<size_t>(Percent(p.sent, p.total) * BarWidth / 100);
    // Ten cells, two brackets and a blank that separates the bar from the text.
    std::string line(BarWidth + 3, ' ');
    line.front() = '[';
    line.replace(1, filled, filled, '#');
    line[BarWidth + 1] = ']';
    return line + PlainLine(p);
}

double SummaryRate(const TSummary& s)
{
    return s.elapsedSecs > 0 ? static_cast<double>(s.bytesWritten) / s.elapsedSecs : 0.0;
}

double LineShare(const TSummary& s)
{
    // At 115200 baud the line carries 11,520 bytes/s, so a rate of 5760 gives 50.
    return s.baud > 0 ? SummaryRate(s) * 100.0 / (s.baud / BitsPerByte) : 0.0;
}

std::string SummaryLine(const TSummary& s)
{
    std::string line = "Wrote " + Grouped(s.bytesWritten) + " bytes in " + Grouped(s.chunks) + " chunks in " +
                       Format("%.1f s", s.elapsedSecs);
    // Without a measured time there is no rate, and without a baud rate no limit; those parts are
    // left out, since the zeros returned above would mislead.
    if (s.elapsedSecs > 0)
        line += ", " + Rate(SummaryRate(s));
    if (s.elapsedSecs > 0 && s.baud > 0)
        line += ", " + Format("%.0f", LineShare(s)) + " % of the line's limit";
    return line;
}

} // namespace ProgressLine
