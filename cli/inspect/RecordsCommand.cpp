/*
 * Lists the records of unfinished updates or removes them, and tells which were kept because an
 * update is running. One StateFolderRecord object serves a whole run: it finds the folder, lists
 * or forgets, and at the end hands over the problems that decide the exit status. Results go to
 * standard output, warnings and errors to standard error.
 */
#include "inspect/RecordsCommand.h"
#include "run/ExitStatus.h"
#include "report/ShownText.h"
#include "update/StateFolderRecord.h"

#include <cstdio>
#include <string>

using namespace quorvel;

namespace {
// Words one record for the listing and for the "Forgotten" and "Kept" lines alike. The device is
// escaped here, so callers print the result as it is.
std::string described(const FoundRecord& record)
{
    std::string line = "hardware " + record.hardware + " on " + shownText(record.device);
    if (!record.began.empty())
        line += ", began " + record.began;
    // The two flags are independent: a record can be left from an update that did not finish while
    // a new one runs on the same device. Running alone gives "running now", both give the longer
    // text, and all else reads as "did not finish".
    if (record.running && !record.unfinished)
        line += ": running now";
    else if (record.running)
        line += ": did not finish, and an update is running on it now";
    else
        line += ": did not finish";
    if (!record.finishedSince.empty())
        line +=
            " (an update on that port finished since, " + record.finishedSince + ", perhaps of another hand control)";
    return line;
}

// An ignored entry is only a warning and leaves the status at success; one problem of another kind
// makes it ExitHCFailed, and later warnings do not reset that. Every problem is printed, not just
// the first.
int problemsSaid(const StateFolderRecord& record)
{
    int status = ExitOk;
    for (const RecordProblem& problem : record.problems()) {
        if (problem.step == RecordStep::Ignored) {
            std::fprintf(
                stderr,
                "Warning: %s: not a plain file of this user's (a link, a FIFO, a device or a folder); left alone.\n",
                shownText(problem.path).c_str());
        } else {
            std::fprintf(stderr, "Error: %s: %s.\n", shownText(problem.path).c_str(), problem.error.message().c_str());
            status = ExitHCFailed;
        }
    }
    return status;
}
} // namespace

int runRecords(bool forget, const std::string& port)
{
    StateFolderRecord record;
    // Without a folder there is nothing to list or forget, so this ends before either is tried,
    // and as a failure: an empty listing would look like "no unfinished updates".
    if (record.folder().empty()) {
#ifdef _WIN32
        std::fputs("Error: no folder keeps records of updates here (LOCALAPPDATA is not set).\n", stderr);
#else
        std::fputs("Error: no folder keeps records of updates here (neither XDG_STATE_HOME nor HOME is set).\n",
                   stderr);
#endif
        return ExitHCFailed;
    }
    const std::string folder = shownText(record.folder());
    if (!forget) {
        const std::vector<FoundRecord> records = record.list();
        if (records.empty())
            std::printf("No update is on record as unfinished in %s.\n", folder.c_str());
        else
            std::printf("Records of updates in %s:\n", folder.c_str());
        for (const FoundRecord& found : records)
            std::printf("  %s\n    %s\n", described(found).c_str(), shownText(found.path).c_str());
        // An empty listing can still end in failure, as when a problem other than an ignored entry
        // was met.
        return problemsSaid(record);
    }
    // An empty port sets no limit, here as in the filter of the "Kept" lines below.
    const std::vector<FoundRecord> forgotten = record.forget(port);
    if (forgotten.empty())
        std::printf("Nothing to forget in %s.\n", folder.c_str());
    for (const FoundRecord& found : forgotten)
        std::printf("Forgotten: %s\n", described(found).c_str());
    // What is left: the updates running now, whose records are their own.
    for (const FoundRecord& left : record.list())
        if (left.running && (port.empty() || left.device == StateFolderRecord::deviceOf(port)))
            std::printf("Kept: %s\n", described(left).c_str());
    // Asked last, after both the forgetting and the second listing.
    return problemsSaid(record);
}
