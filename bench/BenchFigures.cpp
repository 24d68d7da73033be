/*
 * Prints the figures that stand outside the table. Two functions only format results measured
 * earlier; the other two run programs through the spawner, read the "name value..." lines these
 * wrote to their stdout file, and judge the numbers against Targets. A run that gives no usable
 * value is left out or reported as failed, and never enters a figure as zero.
 */
#include "BenchFigures.h"
#include "BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// With an odd number of good runs the median is a real middle value: of five sorted times, index 5
// / 2 = 2 is the third.
constexpr int ReadyRuns = 5;

// "name v1 v2 ..." lines of a bench tool's output.
std::map<std::string, std::vector<double>> namedValues(const std::string& path)
{
    // Numbers of lines that share a name are joined into one list. A name without numbers gets no
    // entry, since the map is touched only when a number was read, so find() is enough to detect
    // it.
    std::map<std::string, std::vector<double>> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        double v = 0;
        while (words >> v)
            values[name].push_back(v);
    }
    return values;
}

} // namespace

void printFloor(const FloorResult& floor)
{
    if (!floor.failure.empty()) {
        std::printf("floor: FAILED: %s\n", floor.failure.c_str());
        return;
    }
    // The cost per chunk is the time above the bound shared out: 0.05 s over 500 chunks prints as
    // 100 us. A count of zero is divided as one.
    const double bound = floor.bound.totalSecs();
    std::printf("floor: a bare client (blocks in poll for every reply; no window, progress or naps), %llu chunks\n"
                "       back to back, no latency: %.3f s against a bound of %.3f s, ratio %.4f (%.0f us a chunk):\n"
                "       what this machine's pseudo-terminals and wake-ups cost any client\n",
                static_cast<unsigned long long>(floor.chunks), floor.exchangeSecs, bound, floor.exchangeSecs / bound,
                1e6 * (floor.exchangeSecs - bound) / static_cast<double>(floor.chunks ? floor.chunks : 1));
}

void printMemoryBySize(const std::map<std::string, CaseResult>& results)
{
    // The keys looked up here must match those main() builds from the image names, such as
    // "hw4/cli". A front end whose pair is incomplete, or where either run did not happen, is
    // skipped without a line.
    std::printf("\npeak memory, 2 MB image (hardware 4) against 1 MB image (hardware 3 + database), no latency:\n");
    for (const char* front : {"cli", "window"}) {
        const auto small = results.find(std::string("hw3 + database/") + front);
        const auto large = results.find(std::string("hw4/") + front);
        if (small == results.end() || large == results.end() || !small->second.ran || !large->second.ran)
            continue;
        // The allowance is the larger of 0.5 MB and 2 % of the smaller image's peak: 8 MB allows
        // 0.5 MB, 40 MB allows 0.8 MB. The test is one-sided, so a lower peak for the 2 MB image
        // also counts as the same.
        const double a = megabytes(small->second.peakRssKb);
        const double b = megabytes(large->second.peakRssKb);
        // ru_maxrss moves by a few pages from run to run.
        const bool same = b - a <= std::max(0.5, 0.02 * a);
        std::printf("  %-6s 1 MB: %6.1f MB   2 MB: %6.1f MB   difference %+5.1f MB  %s (target: the same)\n", front, a,
                    b, b - a, mark(same));
    }
}

void printReady(Spawner& spawner, const std::string& window, const std::string& workDir,
                const std::vector<double>& fromUpdates)
{
    std::vector<double> readies;
    for (int i = 0; i < ReadyRuns; ++i) {
        ChildProgram program;
        program.argv = {window, "--ready"};
        program.env["QT_QPA_PLATFORM"] = "offscreen";
        program.stdoutPath = workDir + "/ready-out.txt";
        ChildRun run;
        std::string error;
        // A run that could not start or exited with an error is dropped, so the count printed
        // below may be less than ReadyRuns.
        if (!spawner.run(program, run, error) || run.exitStatus != 0)
            continue;
        const auto values = namedValues(program.stdoutPath);
        // The program reports a clock reading, not a duration; the spawner's start time turns it
        // into one.
        if (auto it = values.find("painted"); it != values.end() && it->second.size() == 1)
            readies.push_back(it->second[0] - run.startedSecs);
    }
    std::printf("\nwindow ready (exec to its first painted frame, offscreen):\n");
    if (readies.empty()) {
        std::printf("  FAILED: the window did not report a paint\n");
        return;
    }
    // Sorting serves both figures: the median is taken by index and the worst is the last element.
    // With four good runs index 2 is the upper of the two middle times.
    std::sort(readies.begin(), readies.end());
    const double median = readies[readies.size() / 2];
    const double worst = readies.back();
    std::printf("  alone, %zu runs: median %5.0f ms, worst %5.0f ms  %s (target: < %.0f ms)\n", readies.size(),
                median * 1000, worst * 1000, mark(worst < Targets::MaxReadySecs), Targets::MaxReadySecs * 1000);
    // These start-ups come from the measured updates, so they are judged apart from the runs of
    // the window alone. The worst run decides the mark, not the median.
    if (!fromUpdates.empty()) {
        const double worstUpdate = *std::max_element(fromUpdates.begin(), fromUpdates.end());
        std::printf("  before each update above, %zu runs: worst %5.0f ms  %s\n", fromUpdates.size(),
                    worstUpdate * 1000, mark(worstUpdate < Targets::MaxReadySecs));
    }
}

void printIdleWait(Spawner& spawner, const std::string& label, const ChildProgram& program)
{
    ChildRun run;
    std::string error;
    // The caller must set program.stdoutPath, because the figures are read back from that file. An
    // empty error here means that the program ran but exited with a non-zero status.
    if (!spawner.run(program, run, error) || run.exitStatus != 0) {
        std::printf("  %-34s FAILED: %s\n", label.c_str(), error.empty() ? "exit status" : error.c_str());
        return;
    }
    const auto values = namedValues(program.stdoutPath);
    // A wait the tool did not report, or reported with fewer than two numbers, is passed over and
    // the other is still printed.
    for (const char* name : {"idle", "partial"}) {
        const auto it = values.find(name);
        if (it == values.end() || it->second.size() < 2)
            continue;
        // CPU seconds come first and wall seconds second: "idle 0.1 5.0" is a share of 0.02,
        // printed as 2.00 % and within the 5 % target.
        const double cpu = it->second[0];
        const double wall = it->second[1];
        const double share = cpu / wall;
        std::printf("  %-6s %-40s %5.2f s wall, %6.3f s CPU = %5.2f %% of a core  %s (target: < %.0f %%)\n",
                    label.c_str(),
                    std::strcmp(name, "idle") == 0 ? "nothing queued (sleeps on the port)"
                                                   : "1 of 2 bytes queued, rest never comes",
                    wall, cpu, 100 * share, mark(share < Targets::MaxIdleWaitShare), 100 * Targets::MaxIdleWaitShare);
    }
}
