/*
 * Measures one loader process updating several simulated HCs at once. Each simulator gets its own
 * folder and a ttyUSB link in a made-up device folder, which a shell in a private mount namespace
 * lays over /dev before it becomes the loader. When the loader has ended, each simulator is
 * finished and its flash compared with the image. The printing half sets two such runs side by
 * side and judges how time and CPU grew.
 */
#include "BenchRow.h"
#include "BenchReport.h"
#include "SparseImage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {
constexpr double MaxWallGrowth = 1.1; // four HCs against one

// The shell line that gives the tool `dev` as its /dev, with the pseudo-terminals and
// /dev/null bound in, and runs it there.
std::string inOwnDev(const std::string& dev, const std::string& command)
{
    // The order matters: null and pts are bound in while the real /dev can still be seen, and
    // --rbind then carries both mounts along, which a plain bind would not. With exec the tool
    // takes the shell's place, so its exit status is the one reported. The paths stand in single
    // quotes and so must not contain one.
    return "mount --bind /dev/null '" + dev + "/null' && mount --bind /dev/pts '" + dev + "/pts' && mount --rbind '" +
           dev + "' /dev && exec " + command;
}
} // namespace

BenchRowRun runBenchRow(const BenchTools& tools, const ImageCase& image, const SimSettings& line, int hcs,
                        const std::string& workDir)
{
    BenchRowRun result;
    // Named by the number of HCs, so the runs with one and with four keep separate links and
    // state.
    const std::string row = workDir + "/bench-" + std::to_string(hcs);
    const std::string dev = row + "/dev";
    // A bind mount needs an existing target of the same kind: a folder for pts, a plain file for
    // null.
    fs::create_directories(dev + "/pts");
    std::ofstream(dev + "/null").flush();
    std::vector<std::unique_ptr<SimSession>> sims;
    for (int i = 0; i < hcs; ++i) {
        const std::string own = row + "/hc" + std::to_string(i);
        fs::create_directories(own);
        sims.push_back(std::make_unique<SimSession>(tools.sim, own));
        SimSettings settings = line;
        settings.hardware = image.simHardware;
        if (!sims.back()->start(settings, result.failure))
            return result;
        // Numbered from 0, so four HCs appear as ttyUSB0 to ttyUSB3.
        fs::create_symlink(sims.back()->linkPath(), dev + "/ttyUSB" + std::to_string(i));
    }
    ChildProgram loader;
    // Private propagation keeps the mounts made by the shell from reaching the machine's own /dev;
    // they go away with the namespace.
    loader.argv = {"/usr/bin/unshare",
                   "--mount",
                   "--propagation",
                   "private",
                   "/bin/sh",
                   "-c",
                   inOwnDev(dev, "'" + tools.cli + "' update '" + image.imagePath + "' --all" +
                                     (image.enforceDatabase ? "" : " --no-enforce-db"))};
    // Keeps the tool's state files in the row's folder and out of the user's home.
    loader.env["XDG_STATE_HOME"] = row + "/state";
    loader.stderrPath = row + "/loader-err.txt";
    ChildRun run;
    std::string error;
    const bool started = tools.spawner->run(loader, run, error);
    std::vector<uint8_t> imageBytes;
    const bool imageRead = readImageFile(image.imagePath, imageBytes);
    // A flash that differs does not end the loop, so the remaining simulators are still finished;
    // the first such failure is the one kept. An image that could not be read counts as a
    // mismatch.
    for (auto& sim : sims) {
        SimTotals totals;
        std::vector<uint8_t> flash;
        if (!sim->finish(totals, flash, result.failure))
            return result;
        if (result.failure.empty() && (!imageRead || !flashHoldsImage(flash, imageBytes, 0x8000, image.verifiedLimit)))
            result.failure = "a HC's flash does not hold the image";
    }
    // A loader that did not start or exited with an error explains more than a wrong flash, so its
    // message replaces that one.
    if (!started)
        result.failure = error;
    else if (run.exitStatus != 0)
        result.failure =
            "the bench failed (exit " + std::to_string(run.exitStatus) + ", see " + loader.stderrPath + ")";
    result.wallSecs = run.wallSecs;
    result.cpuSecs = run.cpuSecs;
    return result;
}

void printBenchRow(const std::string& imageName, const BenchRowRun& one, const BenchRowRun& four)
{
    std::printf("\nbench (quorvel-cli update IMAGE --all, each HC on its own paced line), %s:\n", imageName.c_str());
    // Without two good runs there is no growth to show; if both failed, the message of the single
    // HC is printed.
    if (!one.failure.empty() || !four.failure.empty()) {
        std::printf("  FAILED: %s\n", (!one.failure.empty() ? one.failure : four.failure).c_str());
        return;
    }
    // 25.2 s for four against 24.0 s for one is 1.05, within the 1.1 allowed; updating them one
    // after another would come to about 4.
    const double wallGrowth = four.wallSecs / one.wallSecs;
    // Guards the division when the single run's CPU time was measured as zero; the growth is then
    // printed as 0.
    const double cpuGrowth = one.cpuSecs > 0 ? four.cpuSecs / one.cpuSecs : 0;
    std::printf("  1 HC:  wall %6.1f s  CPU %5.2f s\n", one.wallSecs, one.cpuSecs);
    std::printf("  4 HCs: wall %6.1f s  CPU %5.2f s\n", four.wallSecs, four.cpuSecs);
    std::printf("  time for four / one %.3f (target <= %.1f) %s; CPU four / one %.2f (target <= 4) %s\n", wallGrowth,
                MaxWallGrowth, mark(wallGrowth <= MaxWallGrowth), cpuGrowth, mark(cpuGrowth <= 4.0));
}
