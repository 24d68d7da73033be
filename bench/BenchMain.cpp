// quorvel-bench: whole updates against the simulated HC with its line paced at the
// baud rate, through the command-line tool and through the Qt window, each set beside
// the least time the protocol needs for the same exchange. Prints; asserts nothing.
#include "BenchCase.h"
#include "BenchFigures.h"
#include "BenchReport.h"
#include "BenchRow.h"
#include "ScanRow.h"
#include "SparseImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

// Zero must stay in this list: the memory comparison takes its results from the runs without
// latency.
constexpr int LatenciesMs[] = {0, 1, 16};
constexpr FrontEnd FrontEnds[] = {FrontEnd::Cli, FrontEnd::Window};
constexpr float IdleWaitSecs = 5.0f;
// Below the 512 chunks at which the bare client stops: 512 x 128 bytes is the full reach of its
// 16-bit offset, and a larger count here would be cut short there.
constexpr int FloorChunks = 500;

// The parser accepts quick and scanOnly together; main() looks at scanOnly first, so the scan
// wins.
struct Options {
    std::string buildDir = "build";
    bool quick = false;
    bool scanOnly = false;
    bool keep = false;
    unsigned keepOneIn = 10;
};

const char* const Usage =
    "usage: quorvel-bench [--build DIR] [--quick | --scan] [--keep-one-in N] [--keep]\n"
    "  --build DIR       the build folder with the loader, the simulator and the bench tools\n"
    "  --quick           one case only: hardware 3 with its database, no latency, both front ends\n"
    "  --scan            the auto-detect row only (needs root: the tool gets a /dev of its own)\n"
    "  --keep-one-in N   the images keep one 128-byte chunk in N (default 10)\n"
    "  --keep            keep the work folder (images, records, the loader's output)\n";

bool parseOptions(int argc, char** argv, Options& options)
{
    // An option that lacks its value fails the `i + 1 < argc` test and falls through to the final
    // else, so a trailing "--build" is refused like an unknown word. For --keep-one-in, text that
    // is no number reads as 0 and is raised to 1, so the divisor is never zero.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--build" && i + 1 < argc)
            options.buildDir = argv[++i];
        else if (arg == "--quick")
            options.quick = true;
        else if (arg == "--scan")
            options.scanOnly = true;
        else if (arg == "--keep")
            options.keep = true;
        else if (arg == "--keep-one-in" && i + 1 < argc)
            options.keepOneIn = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else
            return false;
    }
    return true;
}

bool makeImage(const std::string& mkimage, int hardware, const std::string& path, unsigned keepOneIn,
               std::string& error)
{
    // Generates the image, reads it back, thins it and writes it over the same path. The loader
    // and the flash check both use that path, so they see the same thinned bytes.
    ChildProgram program;
    program.argv = {mkimage, "--hardware", std::to_string(hardware), "--database", "2.07", path};
    ChildRun run;
    // Run directly and not through the spawner, since nothing here is measured. The message names
    // the image in place of the child's own error.
    if (!runChild(program, run, error) || run.exitStatus != 0) {
        error = "quorvel-mkimage failed for " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readImageFile(path, bytes))
        return false;
    thinImage(bytes, keepOneIn);
    return writeImageFile(path, bytes);
}

} // namespace

// Returns 2 for bad arguments and 1 when the preparation fails. Once the table has begun the
// result is 0, even if cases failed: those show up as FAILED rows.
int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Made absolute so that the tool paths built from it do not depend on a child's working
    // directory.
    const std::string bin = std::filesystem::absolute(options.buildDir).string();
    const ScanRowTools scanTools{bin + "/tools/hcsim/quorvel-hcsim", bin + "/cli/quorvel-cli"};
    // The scan row needs neither the spawner nor the images, so this path ends before either is
    // prepared.
    if (options.scanOnly) {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char scanTemplate[] = "/tmp/quorvel-bench-scan-XXXXXX";
        if (!mkdtemp(scanTemplate)) {
            std::perror("quorvel-bench: mkdtemp");
            return 1;
        }
        const bool ran = printScanRow(scanTools, scanTemplate);
        if (options.keep)
            std::printf("\nwork folder kept: %s\n", scanTemplate);
        else
            std::filesystem::remove_all(scanTemplate);
        return ran ? 0 : 1;
    }
    Spawner spawner;
    std::string error;
    // Started before the tools are put together: BenchTools only points to this object, which
    // therefore has to outlive the runs made with it.
    if (!spawner.start(bin + "/bench/quorvel-bench-spawn", error)) {
        std::fprintf(stderr, "quorvel-bench: %s\n", error.c_str());
        return 1;
    }
    // Filled by position, so the order must follow the fields sim, cli, window, floor, spawner;
    // four of them are plain strings and a swap would still compile.
    const BenchTools tools{bin + "/tools/hcsim/quorvel-hcsim", bin + "/cli/quorvel-cli",
                           bin + "/bench/quorvel-bench-window", bin + "/bench/quorvel-bench-floor", &spawner};
    const std::string mkimage = bin + "/tools/mkimage/quorvel-mkimage";
    const std::string waitTool = bin + "/bench/quorvel-bench-wait";

    char workTemplate[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(workTemplate)) {
        std::perror("quorvel-bench: mkdtemp");
        return 1;
    }
    const std::string work = workTemplate;

    const std::string hw3 = work + "/bench-hw3.QVF";
    const std::string hw4 = work + "/bench-hw4.QVF";
    if (!makeImage(mkimage, 3, hw3, options.keepOneIn, error) ||
        !makeImage(mkimage, 4, hw4, options.keepOneIn, error)) {
        std::fprintf(stderr, "quorvel-bench: %s\n", error.c_str());
        return 1;
    }
    // The first two cases share one file and differ in whether the database is enforced. Without
    // it the flash is compared only up to 0x60000; with it, up to 0x100000, the end of a 1 MB
    // image. The hardware 4 case goes to 0x200000, or 2 MB.
    std::vector<ImageCase> images = {
        {"hw3 + database", hw3, "3.02", true, 0x100000},
        {"hw3 program only", hw3, "3.02", false, 0x60000},
        {"hw4", hw4, "4.02", true, 0x200000},
    };
    std::vector<int> latencies(std::begin(LatenciesMs), std::end(LatenciesMs));
    // Keeps the first image, which the bench row further down also takes as images[0], so the list
    // may not become empty.
    if (options.quick) {
        images.resize(1);
        latencies = {0};
    }

    // The one set of line settings for the report: the header prints its values, and the cases
    // below copy it and change only the latency, so the header holds for them too.
    const SimSettings line;
    std::printf("Quorvel loader update benchmark\n");
    std::printf("line: %d baud, 8-N-1 (10 bits a byte), paced both ways by quorvel-hcsim --line-rate\n"
                "      (the simulator runs with %ld ns timer slack, so that its replies are not late)\n",
                line.baud, SimTimerSlackNs);
    std::printf("HC device times: erase %d ms per sector, program %d ms per chunk; reply latency: ", line.eraseMs,
                line.chunkMs);
    for (size_t i = 0; i < latencies.size(); ++i)
        std::printf("%s%d ms", i ? ", " : "", latencies[i]);
    std::printf(
        "\nimages: quorvel-mkimage patterned images (1 MB hardware 3, 2 MB hardware 4, database 2.07 as the HC's),\n"
        "        thinned to one 128-byte chunk in %u (the rest erased, so not sent)\n",
        options.keepOneIn);
    std::printf("%s\n", LowerBoundRule);
    std::printf("wall: cli from exec to exit; window from the Update click to the end of the update shown (its "
                "start-up is below).\n"
                "CPU %%: user + system time of the loader's process (all its threads) over the same wall time.\n"
                "line, device, latcy: the bound's parts in seconds; passes: erase and write passes; chunk: chunks "
                "programmed.\n\n");

    printTableHead();
    std::map<std::string, CaseResult> atNoLatency;
    std::vector<double> readies;
    // Cases run one after another, 3 images x 3 latencies x 2 front ends = 18 in full and 2 with
    // --quick. They share one work folder, so the output files in it are those of the latest run.
    for (const ImageCase& image : images)
        for (int latency : latencies)
            for (FrontEnd front : FrontEnds) {
                SimSettings settings = line;
                settings.latencyMs = latency;
                const CaseResult result = runCase(tools, image, settings, front, work);
                printTableRow(image.name, front, latency, result);
                // printMemoryBySize looks these keys up by their exact text, for example "hw3 +
                // database/window"; renaming an image case means changing it there as well. Failed
                // runs are stored too.
                if (latency == 0)
                    atNoLatency[image.name + (front == FrontEnd::Cli ? "/cli" : "/window")] = result;
                // The value stays at -1 for the command-line tool and for a window that reported
                // no paint, which keeps both out of the start-up figures.
                if (result.readySecs >= 0)
                    readies.push_back(result.readySecs);
            }
    printTableFoot();
    printFloor(runFloor(tools, line, FloorChunks, work));
    // The dealer's bench: four HCs at once with --all, next to one alone.
    const BenchRowRun oneAlone = runBenchRow(tools, images[0], line, 1, work);
    // The run with four HCs takes place inside this call, after the one with a single HC has
    // ended, so the two never compete for the processor.
    printBenchRow(images[0].name, oneAlone, runBenchRow(tools, images[0], line, 4, work));

    // The result is ignored here, since a scan row that could not run should not spoil the rest of
    // the report; with --scan it decides the exit status.
    printScanRow(scanTools, work);

    // A quick run has no hardware 4 result to compare with, and it also leaves out the start-up
    // and idle-wait runs to stay short.
    if (!options.quick) {
        printMemoryBySize(atNoLatency);
        printReady(spawner, tools.window, work, readies);
        std::printf("\n%.0f s wait for a reply that never comes (a pseudo-terminal nobody answers):\n",
                    static_cast<double>(IdleWaitSecs));
        // The same wait is run in a small tool and in the Qt window, so that the two costs can be
        // compared. Both need a stdoutPath, because printIdleWait reads the figures from there.
        ChildProgram minimal;
        minimal.argv = {waitTool, std::to_string(IdleWaitSecs)};
        minimal.stdoutPath = work + "/wait-out.txt";
        printIdleWait(spawner, "core", minimal);
        ChildProgram qt;
        qt.argv = {tools.window, "--idle-wait", std::to_string(IdleWaitSecs)};
        qt.env["QT_QPA_PLATFORM"] = "offscreen";
        qt.stdoutPath = work + "/wait-window-out.txt";
        printIdleWait(spawner, "window", qt);
    }

    // Failure messages in the table point to loader-err.txt inside this folder, so reading that
    // file after the run takes --keep.
    if (options.keep)
        std::printf("\nwork folder kept: %s\n", work.c_str());
    else
        std::filesystem::remove_all(work);
    return 0;
}
