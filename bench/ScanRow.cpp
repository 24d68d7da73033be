/*
 * Times how long a command-line tool takes to find a device behind a number of silent ports.
 * printScanRow starts one simulator that serves all the runs, then calls runOnce several times for
 * each count. runOnce builds a fresh device folder out of links, runs the tool on it as a child
 * process and checks its output for the expected port. The times of a count become one printed
 * row, and two of the medians are compared at the end.
 */
#include "ScanRow.h"
#include "QuietPty.h"
#include "SimSession.h"
#include "Subprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// The ratio at the end of printScanRow takes entries 1 and 2 by index, so the counts 1 and 8 have
// to keep their places.
constexpr int SilentCounts[] = {0, 1, 8, 32};
// An odd number, so that the sorted times have a single middle one.
constexpr int RunsPerCount = 3;
// The target: eight silent ports ahead cost at most this much more than one.
constexpr double EightToOneTarget = 1.2;

// The kernel name the port table gives COMn (n from 1): ttyUSB0..31, then ttyACM0..31.
std::string kernelNameFor(int com)
{
    // COM1 is ttyUSB0, COM32 is ttyUSB31 and COM33 is ttyACM0. With 32 silent ports the HC is
    // therefore the first ttyACM.
    return com <= 32 ? "ttyUSB" + std::to_string(com - 1) : "ttyACM" + std::to_string(com - 33);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ScanRun {
    bool ok = false;
    double secs = 0;
    std::string failure;
};

// One `quorvel-cli version` whose /dev holds `silent` quiet ports as COM1..COMn and
// the simulated HC as the next one.
ScanRun runOnce(const ScanRowTools& tools, const std::string& work, int silent, const std::string& hcDevice)
{
    ScanRun run;
    const std::string dev = work + "/dev";
    // Links of the run before have to go, since create_symlink throws when the name exists.
    std::filesystem::remove_all(dev);
    std::filesystem::create_directories(dev);
    // Keeps the terminals open until the tool has ended. They are held by pointer because a
    // QuietPty can be neither copied nor moved.
    std::vector<std::unique_ptr<QuietPty>> quiet;
    for (int com = 1; com <= silent; ++com) {
        auto pty = std::make_unique<QuietPty>();
        if (!pty->open(run.failure))
            return run;
        std::filesystem::create_symlink(pty->slavePath(), dev + "/" + kernelNameFor(com));
        quiet.push_back(std::move(pty));
    }
    const std::string hcCom = "COM" + std::to_string(silent + 1);
    std::filesystem::create_symlink(hcDevice, dev + "/" + kernelNameFor(silent + 1));

    ChildSetup setup;
    setup.argv = {tools.cli, "version", "--json"};
    // No user's simulator behind COM255, no user's state folder.
    setup.environment = environmentWith({"XDG_RUNTIME_DIR=" + work, "XDG_STATE_HOME=" + work + "/state"});
    setup.out = ChildStream::file(work + "/scan-out.txt");
    setup.err = ChildStream::file(work + "/scan-err.txt");
    setup.devFolder = dev;
    Subprocess cli;
    // The clock starts after the folder is built, so the time covers the tool's own start-up and
    // scan but not the preparation.
    const auto start = std::chrono::steady_clock::now();
    if (!cli.start(setup, run.failure))
        return run;
    const int status = cli.wait();
    run.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = readAll(work + "/scan-out.txt") + readAll(work + "/scan-err.txt");
    if (exitCode(status) != 0) {
        run.failure = "quorvel-cli version exited " + std::to_string(exitCode(status)) + ": " + said;
        return run;
    }
    // The quotes make this match a whole JSON string: a bare COM1 would also be found inside
    // COM10.
    if (said.find("\"" + hcCom + "\"") == std::string::npos) {
        run.failure = "the HC was not reported on " + hcCom + ": " + said;
        return run;
    }
    run.ok = true;
    return run;
}

} // namespace

bool printScanRow(const ScanRowTools& tools, const std::string& work)
{
    const std::string folder = work + "/scan";
    std::filesystem::create_directories(folder);
    SimSession sim(tools.sim, folder);
    std::string error;
    if (!sim.start(SimSettings{}, error)) {
        std::printf("scan: FAILED: %s\n", error.c_str());
        return false;
    }
    // The link the simulator made leads to its pseudo-terminal under /dev/pts, which
    // the tool's own /dev has too.
    std::error_code linkError;
    const std::string hcDevice = std::filesystem::read_symlink(sim.linkPath(), linkError).string();
    if (linkError) {
        std::printf("scan: FAILED: the simulator's link %s: %s\n", sim.linkPath().c_str(), linkError.message().c_str());
        return false;
    }

    std::printf("\nAuto-detect (quorvel-cli version, its /dev a folder of links): silent ports ahead of the HC, "
                "the median of %d runs\n",
                RunsPerCount);
    std::printf("%8s %10s %10s %10s\n", "silent", "median s", "min s", "max s");
    // A zero means that the count has no median, which the ratio below checks for.
    double medianOf[sizeof SilentCounts / sizeof SilentCounts[0]] = {};
    bool allOk = true;
    for (size_t c = 0; c < std::size(SilentCounts); ++c) {
        std::vector<double> secs;
        for (int r = 0; r < RunsPerCount; ++r) {
            const ScanRun run = runOnce(tools, folder, SilentCounts[c], hcDevice);
            if (!run.ok) {
                std::printf("%8d FAILED: %s\n", SilentCounts[c], run.failure.c_str());
                allOk = false;
                break;
            }
            secs.push_back(run.secs);
        }
        // A failed run leaves fewer times than RunsPerCount; such a count gets no row, while the
        // counts after it are still run.
        if (secs.size() != RunsPerCount)
            continue;
        std::sort(secs.begin(), secs.end());
        // Times of 0.9, 0.4 and 0.5 sort to 0.4, 0.5, 0.9, and index 3 / 2 = 1 picks 0.5.
        medianOf[c] = secs[RunsPerCount / 2];
        std::printf("%8d %10.3f %10.3f %10.3f\n", SilentCounts[c], medianOf[c], secs.front(), secs.back());
    }
    // Medians of 0.50 for one port and 0.55 for eight give 1.10, which is ok. A MISS is only
    // printed; the return value tells whether the runs worked.
    if (medianOf[1] > 0 && medianOf[2] > 0) {
        const double ratio = medianOf[2] / medianOf[1];
        std::printf("8 silent ahead / 1 silent ahead: %.2f (target <= %.1f) %s\n", ratio, EightToOneTarget,
                    ratio <= EightToOneTarget ? "ok" : "MISS");
    }
    SimTotals totals;
    std::vector<uint8_t> flash;
    // Called to stop the simulator; the totals and the flash play no part in the row.
    sim.finish(totals, flash, error);
    return allOk;
}
