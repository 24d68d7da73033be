/*
 * Runs one measured update, or one bare-client exchange, against a simulator started for that run
 * and turns what came out into a result. Both runs go the same way: start the simulator, run the
 * measured program through the spawner, finish the simulator to get its totals and flash, then
 * compute the lower bound from those totals. The program's own figures come back as text lines in
 * a file of the work folder. A non-empty failure marks a run that is not a good one, even if some
 * figures are filled in.
 */
#include "BenchCase.h"
#include "SparseImage.h"

#include <fstream>
#include <sstream>

namespace {

// The driver's "name value..." lines, for the one name asked.
std::vector<double> valuesOf(const std::string& output, const std::string& name)
{
    // The first line with the name wins, and reading stops at the first word that is not a number:
    // "update 1.5 2.0 x 3" gives {1.5, 2.0}.
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != name)
            continue;
        std::vector<double> values;
        double value = 0;
        while (words >> value)
            values.push_back(value);
        return values;
    }
    // A missing name, like a name with no numbers after it, gives an empty list, so callers judge
    // by the size.
    return {};
}

std::string readText(const std::string& path)
{
    // A file that cannot be opened reads as empty text, which valuesOf then reports as no values.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

CaseResult runCase(const BenchTools& tools, const ImageCase& image, const SimSettings& line, FrontEnd front,
                   const std::string& workDir)
{
    CaseResult result;
    SimSession sim(tools.sim, workDir);
    SimSettings settings = line;
    // The hardware version follows the image; baud, latency and device times stay the caller's.
    settings.hardware = image.simHardware;
    if (!sim.start(settings, result.failure))
        return result;

    ChildProgram loader;
    loader.stdoutPath = workDir + "/loader-out.txt";
    loader.stderrPath = workDir + "/loader-err.txt";
    if (front == FrontEnd::Cli) {
        loader.argv = {tools.cli, "update", image.imagePath, "--port", sim.linkPath()};
        if (!image.enforceDatabase)
            loader.argv.push_back("--no-enforce-db");
    } else {
        loader.argv = {tools.window, image.imagePath, sim.linkPath()};
        if (!image.enforceDatabase)
            loader.argv.push_back("--no-enforce-db");
        loader.env["QT_QPA_PLATFORM"] = "offscreen";
    }
    ChildRun run;
    std::string error;
    const bool started = tools.spawner->run(loader, run, error);

    std::vector<uint8_t> flash;
    // Finished before `started` is looked at, so the simulator is wound up even when the loader
    // never ran. A start error then replaces whatever failure finish() left.
    const bool finished = sim.finish(result.totals, flash, result.failure);
    if (!started) {
        result.failure = error;
        return result;
    }
    if (!finished)
        return result;
    result.ran = true;
    // The whole process time is kept apart, because wallSecs may be narrowed below to the window's
    // click-to-end time while cpuSecs still covers the whole process.
    result.processWallSecs = run.wallSecs;
    result.wallSecs = run.wallSecs;
    result.cpuSecs = run.cpuSecs;
    result.peakRssKb = run.peakRssKb;
    result.bound = lowerBoundOf(result.totals);

    if (front == FrontEnd::Window) {
        const std::string output = readText(loader.stdoutPath);
        const auto painted = valuesOf(output, "painted");
        const auto update = valuesOf(output, "update");
        // The paint time and startedSecs are both clock readings, so only their difference means
        // anything.
        if (painted.size() == 1)
            result.readySecs = painted[0] - run.startedSecs;
        // The values are start, end, CPU and the window thread's CPU: "update 12.5 36.5 0.12 0.03"
        // gives 24.0 s of wall time.
        if (update.size() >= 2)
            result.wallSecs = update[1] - update[0];
        if (update.size() >= 4) {
            result.updateCpuSecs = update[2];
            result.windowThreadCpuSecs = update[3];
        }
        if (update.size() < 2)
            result.failure = "the window did not report its update";
    }
    std::vector<uint8_t> imageBytes;
    // The first check that fails names the failure and replaces an earlier one about the window's
    // report. An unpaced line counts as a failure because its time could not be set against the
    // bound.
    if (run.exitStatus != 0)
        result.failure =
            "the loader failed (exit " + std::to_string(run.exitStatus) + ", see " + loader.stderrPath + ")";
    else if (!result.totals.lineRate || result.totals.baud != line.baud)
        result.failure = "the simulator did not pace the line";
    else if (!readImageFile(image.imagePath, imageBytes) ||
             !flashHoldsImage(flash, imageBytes, 0x8000, image.verifiedLimit))
        result.failure = "the HC's flash does not hold the image";
    return result;
}

FloorResult runFloor(const BenchTools& tools, const SimSettings& line, int chunks, const std::string& workDir)
{
    FloorResult result;
    SimSession sim(tools.sim, workDir);
    if (!sim.start(line, result.failure))
        return result;
    ChildProgram client;
    client.argv = {tools.floor, sim.linkPath(), std::to_string(chunks)};
    client.stdoutPath = workDir + "/floor-out.txt";
    ChildRun run;
    std::string error;
    const bool started = tools.spawner->run(client, run, error);
    SimTotals totals;
    std::vector<uint8_t> flash;
    if (!sim.finish(totals, flash, result.failure))
        return result;
    const auto exchange = valuesOf(readText(client.stdoutPath), "exchange");
    // A client that exits with 0 must also have printed exactly one exchange time.
    if (!started || run.exitStatus != 0 || exchange.size() != 1) {
        result.failure = started ? "the bare client failed" : error;
        return result;
    }
    totals.passes = 0; // its one open is no pass: it makes no closing pause
    result.exchangeSecs = exchange[0];
    result.bound = lowerBoundOf(totals);
    result.chunks = totals.chunks;
    return result;
}
