// quorvel-cli: the firmware loader for scripts and machines without a screen.
// It runs the same updater as the window and shows its reports on the terminal; it
// has no protocol code of its own. Here the command line is read and handed to the
// command it names: one HC (run/), every HC found (several/), or one that needs no
// HC (inspect/).
#include "inspect/ImageInfo.h"
#include "inspect/PortsCommand.h"
#include "inspect/RecordsCommand.h"
#include "options/CliOptions.h"
#include "report/CliReporter.h"
#include "report/CursorRows.h"
#include "report/ErrorLines.h"
#include "report/JsonResult.h"
#include "run/ExitStatus.h"
#include "run/SingleCommand.h"
#include "several/SeveralCommand.h"
#include "QuorvelVersion.h"
#include "link/StandardDescriptors.h"
#include "Utf8Arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

using namespace quorvel;

namespace {

// The command a command line names, for the JSON of its usage error: null if none,
// or one that has no JSON.
const char* usageCommandWord(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-')
            continue;
        const CliCommandWord* named = commandNamed(arg);
        return named && named->hasJson ? named->word : nullptr;
    }
    return nullptr;
}

bool asksForJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

// The same commands for every hand control found (--all).
int runAll(const CliOptions& options)
{
    SeveralCommand several;
    several.command = options.command;
    several.image = options.image;
    several.enforceDatabase = options.enforceDatabase;
    several.json = options.json;
    several.trace = options.trace;
    several.watch = options.watch;
    several.cancel = &installInterruptHandler();
    several.terminal = stderrRedrawsRows();
    return runSeveral(several);
}

int run(int argc, char** argv)
{
    Utf8Arguments args(argc, argv);
    CliOptions options;
    std::string error;
    if (!parseCliOptions(args.count(), args.values(), options, error)) {
        ErrorLines::printUsageError(error);
        if (asksForJson(args.count(), args.values()))
            std::fputs(usageErrorJson(usageCommandWord(args.count(), args.values()), ExitUsage, error).c_str(), stdout);
        return ExitUsage;
    }
    switch (options.command) {
    case CliCommand::Help:
        std::fputs(CliUsage, stdout);
        return ExitOk;
    case CliCommand::ProgramVersion:
        std::puts("quorvel-cli " QUORVEL_VERSION);
        return ExitOk;
    case CliCommand::Info:
        return runImageInfo(options.image, options.json);
    case CliCommand::Ports:
        return runPorts(options.json);
    case CliCommand::Records:
        return runRecords(options.forget, options.port);
    default:
        return options.all ? runAll(options) : runSingle(options);
    }
}

// The result on standard output is the tool's answer: a script that got none must not
// take the exit status for success.
int resultWritten(int status)
{
    const bool flushed = std::fflush(stdout) == 0;
    const int why = errno;
    if (flushed && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "Error: the result could not be written to standard output%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(why));
    return status == ExitOk ? ExitToolFailed : status;
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened, the port above all: see StandardDescriptors.h.
    if (!StandardDescriptors::ensureOpen())
        return ExitToolFailed;
    try {
        return resultWritten(run(argc, argv));
    } catch (const std::bad_alloc&) {
        // Said without allocating. The image is read whole before the link, so the
        // usual case stops before anything goes to the HC.
        std::fputs("Error: out of memory.\n", stderr);
        std::fprintf(stderr, "%s\n", updateBegunWriting() ? UpdateUnfinished : NothingWritten);
        return ExitToolFailed;
    }
}
