#include "BenchCase.h"
#include "SparseImage.h"

#include <fstream>
#include <sstream>

namespace {

// The driver's "name value..." lines, for the one name asked.
std::vector<double> ValuesOf(const std::string& output, const std::string& name)
{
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
    return {};
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TCaseResult RunCase(const TBenchTools& tools, const TImageCase& image, const TSimSettings& line,
                    TFrontEnd front, const std::string& workDir)
{
    TCaseResult result;
    TSimSession sim(tools.sim, workDir);
    TSimSettings settings = line;
    settings.hardware = image.simHardware;
    if (!sim.Start(settings, result.failure))
        return result;

    TChildSpec loader;
    loader.stdoutPath = workDir + "/loader-out.txt";
    loader.stderrPath = workDir + "/loader-err.txt";
    if (front == TFrontEnd::Cli) {
        loader.argv = {tools.cli, "update", image.imagePath, "--port", sim.LinkPath()};
        if (!image.enforceDatabase)
            loader.argv.push_back("--no-enforce-db");
    } else {
        loader.argv = {tools.window, image.imagePath, sim.LinkPath()};
        if (!image.enforceDatabase)
            loader.argv.push_back("--no-enforce-db");
        loader.env["QT_QPA_PLATFORM"] = "offscreen";
    }
    TChildRun run;
    std::string error;
    const bool started = tools.spawner->Run(loader, run, error);

    std::vector<uint8_t> flash;
    const bool finished = sim.Finish(result.totals, flash, result.failure);
    if (!started) {
        result.failure = error;
        return result;
    }
    if (!finished)
        return result;
    result.ran = true;
    result.processWallSecs = run.wallSecs;
    result.wallSecs = run.wallSecs;
    result.cpuSecs = run.cpuSecs;
    result.peakRssKb = run.peakRssKb;
    result.bound = LowerBoundOf(result.totals);

    if (front == TFrontEnd::Window) {
        const std::string output = ReadText(loader.stdoutPath);
        const auto painted = ValuesOf(output, "painted");
        const auto update = ValuesOf(output, "update");
        if (painted.size() == 1)
            result.readySecs = painted[0] - run.startedSecs;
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
    if (run.exitStatus != 0)
        result.failure = "the loader failed (exit " + std::to_string(run.exitStatus) + ", see " +
                         loader.stderrPath + ")";
    else if (!result.totals.lineRate || result.totals.baud != line.baud)
        result.failure = "the simulator did not pace the line";
    else if (!ReadImageFile(image.imagePath, imageBytes) ||
             !FlashHoldsImage(flash, imageBytes, 0x8000, image.verifiedLimit))
        result.failure = "the HC's flash does not hold the image";
    return result;
}

TFloorResult RunFloor(const TBenchTools& tools, const TSimSettings& line, int chunks, const std::string& workDir)
{
    TFloorResult result;
    TSimSession sim(tools.sim, workDir);
    if (!sim.Start(line, result.failure))
        return result;
    TChildSpec client;
    client.argv = {tools.floor, sim.LinkPath(), std::to_string(chunks)};
    client.stdoutPath = workDir + "/floor-out.txt";
    TChildRun run;
    std::string error;
    const bool started = tools.spawner->Run(client, run, error);
    TSimTotals totals;
    std::vector<uint8_t> flash;
    if (!sim.Finish(totals, flash, result.failure))
        return result;
    const auto exchange = ValuesOf(ReadText(client.stdoutPath), "exchange");
    if (!started || run.exitStatus != 0 || exchange.size() != 1) {
        result.failure = started ? "the bare client failed" : error;
        return result;
    }
    totals.passes = 0; // its one open is no pass: it makes no closing pause
    result.exchangeSecs = exchange[0];
    result.bound = LowerBoundOf(totals);
    result.chunks = totals.chunks;
    return result;
}
