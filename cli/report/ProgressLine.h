// The command-line tool's words for how far an update is and how fast it goes. Pure
// formatting: the figures come from the core's counters and the tool's own clock.
#pragma once
#include <cstdint>
#include <string>

namespace ProgressLine {

// Where an update stands.
struct Progress {
    int64_t sent = 0;        // bytes of the image dealt with, blank chunks included
    int64_t total = 0;       // of this many
    double elapsedSecs = 0;  // since the update started
    double bytesPerSec = -1; // the rate of writing so far; below 0 while not known
};

// What the update wrote, for its closing line.
struct Summary {
    int64_t bytesWritten = 0; // the data of the chunks programmed
    int64_t chunks = 0;       // chunks programmed: blank ones are skipped
    double elapsedSecs = 0;   // the whole update, link included
    int baud = 0;             // the rate the HC answered at
    int64_t dealtWith = -1;   // the progress count at the end; below 0 when not shown
    int64_t total = 0;        // the progress total
};

// 1234567 -> "1,234,567".
std::string grouped(int64_t value);
// Whole percent of `sent` in `total` (0 when there is no total), at most 100.
int percentOf(int64_t sent, int64_t total);
// "0:27", "12:05", "1:02:09".
std::string timeText(double seconds);

// The line redrawn in place on a terminal:
// "[###       ]  33 %  336,000 of 1,015,808 bytes  0:35  9.6 KB/s  1:11 left", or
// with the phase in the bar's place ("boot", "program", "database"); it
// stays within 79 columns for any update (a 2 MB image at 9600 baud included), so
// that an 80-column terminal does not wrap it and the carriage return redraws it.
std::string terminalLine(const Progress& progress, const char* phase = nullptr);
// A line of its own, for a log: "33 %  336,000 of 1,015,808 bytes  0:35  9.6 KB/s  1:11 left".
std::string plainLine(const Progress& progress);
// A plain line is written each time the update passes another step of this size.
constexpr int PlainStepPercent = 5;

// "Wrote 659,456 bytes in 5,152 chunks in 68.2 s, 9.7 KB/s, 84 % of the line's limit".
// The line's limit is the rate at 10 bits a byte (8-N-1): 11,520 bytes/s at 115200.
// With the progress line's count (`dealtWith` of `total`), which takes blank chunks
// in and leaves segment 0's entries out: "... of the line's limit (the progress
// line: 1,015,808 of 1,015,808 bytes, blank chunks included)".
std::string summaryLine(const Summary& summary);
// The summary's rate (bytes/s) and its share of the line's limit, in percent.
double summaryRate(const Summary& summary);
double lineShare(const Summary& summary);

} // namespace ProgressLine
