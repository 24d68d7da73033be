/*
 * Formats the table of update cases: a head, one row for each finished case and a foot with the
 * targets. A row derives its ratio, CPU share and peak memory from the raw measurements in
 * CaseResult and sets a mark beside each, using the limits in Targets that the foot prints. It
 * keeps no state, so the column widths in the head and row formats have to be changed together.
 */
#include "BenchReport.h"

#include <cstdio>

namespace {
const char* frontName(FrontEnd front) { return front == FrontEnd::Cli ? "cli" : "window"; }
} // namespace

const char* mark(bool met) { return met ? "ok" : "MISS"; }

// Binary megabytes: 10240 kilobytes give 10.0.
double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; }

void printTableHead()
{
    // The empty headings stand above the ok/MISS marks, which have columns of their own.
    std::printf("%-18s %-6s %5s %8s %8s %7s %5s %7s %5s %8s %5s  %6s %6s %6s %6s %5s\n", "case", "front", "lat",
                "wall s", "bound s", "ratio", "", "CPU %", "", "peak MB", "", "line", "device", "latcy", "passes",
                "chunk");
    // The precision cuts the joined dashes to 130 characters; a longer rule needs both a larger
    // number and enough dashes.
    std::printf("%.*s\n", 130,
                "------------------------------------------------------------------------------------------"
                "------------------------------------------------------------------------------------------");
}

void printTableRow(const std::string& imageName, FrontEnd front, int latencyMs, const CaseResult& r)
{
    char latency[16];
    std::snprintf(latency, sizeof latency, "%dms", latencyMs);
    // A run can have happened and still carry a failure, so both are checked before any figure is
    // divided or printed.
    if (!r.ran || !r.failure.empty()) {
        std::printf("%-18s %-6s %5s  FAILED: %s\n", imageName.c_str(), frontName(front), latency,
                    r.failure.empty() ? "did not run" : r.failure.c_str());
        std::fflush(stdout);
        return;
    }
    const double bound = r.bound.totalSecs();
    // 24.24 s against a bound of 24.00 s is 1.0100, within the 1.02 allowed.
    const double ratio = r.wallSecs / bound;
    // The window's start-up (Qt, fonts, the first frame) is measured on its own; its
    // share is that of the update, as for the command-line tool, whose start-up is
    // a few milliseconds.
    const double cpuShare = r.updateCpuSecs >= 0 ? r.updateCpuSecs / r.wallSecs : r.cpuSecs / r.processWallSecs;
    const double peak = megabytes(r.peakRssKb);
    // The memory limit depends on the front end, and it is strict: a peak of exactly 10 MB is a
    // MISS for the command-line tool, while a ratio of exactly 1.02 still passes.
    const double peakLimit = front == FrontEnd::Cli ? Targets::MaxCliPeakMb : Targets::MaxWindowPeakMb;
    std::printf("%-18s %-6s %5s %8.3f %8.3f %7.4f %-5s %7.2f %-5s %8.1f %-5s  %6.2f %6.2f %6.2f %6llu %5llu\n",
                imageName.c_str(), frontName(front), latency, r.wallSecs, bound, ratio,
                mark(ratio <= Targets::MaxRatio), 100.0 * cpuShare, mark(cpuShare <= Targets::MaxCpuShare), peak,
                mark(peak < peakLimit), r.bound.lineSecs, r.bound.deviceSecs, r.bound.latencySecs,
                static_cast<unsigned long long>(r.totals.passes), static_cast<unsigned long long>(r.totals.chunks));
    // Negative means not reported, so this second line appears only for windowed runs that gave
    // the fourth value.
    if (r.windowThreadCpuSecs >= 0)
        std::printf(
            "%-18s %-6s %5s   of which the window's thread %.3f s CPU = %.2f %% (the rest: the update's worker)\n", "",
            "", "", r.windowThreadCpuSecs, 100.0 * r.windowThreadCpuSecs / r.wallSecs);
    // Flushed after each row so that progress shows during a long benchmark even when the output
    // goes to a file or pipe.
    std::fflush(stdout);
}

void printTableFoot()
{
    std::printf("targets: ratio <= %.2f; CPU <= %.0f %% of wall; peak memory < %.0f MB (cli), < %.0f MB (window)\n",
                Targets::MaxRatio, 100 * Targets::MaxCpuShare, Targets::MaxCliPeakMb, Targets::MaxWindowPeakMb);
}
