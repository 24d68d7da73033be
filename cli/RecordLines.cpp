/*
 * Words the warnings about the record that remembers unfinished updates, one function for before
 * the writing and one for after it. Both read the problem the record holds and print to the stream
 * given; with no problem to tell they print nothing. `where` supplies the cause for both.
 */
#include "RecordLines.h"
#include "ShownText.h"
#include "update/StateFolderRecord.h"
#include "plan/UpdatePlan.h"

#include <cstdio>
#include <string>

using namespace quorvel;

namespace {
std::string where(const RecordProblem& problem)
{
    // This case has no path to name, so the text names the unset environment variables instead.
    if (problem.step == RecordStep::NoFolder)
#ifdef _WIN32
        return "no folder to keep the record of updates in (LOCALAPPDATA is not set)";
#else
        return "no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)";
#endif
    return shownText(problem.path) + ": " + problem.error.message();
}
} // namespace

namespace RecordLines {
void printBeforeWriting(DatabaseReason reason, const StateFolderRecord& record, std::FILE* to)
{
    if (reason == DatabaseReason::EarlierUnfinished)
        std::fprintf(to, "The database is rewritten: an earlier update of a hardware %s hand control on %s did not finish.\n",
                     record.foundHardware().c_str(), shownText(record.foundPort()).c_str());
    // Independent of the message above: both may be printed in one run.
    const RecordProblem& problem = record.problem();
    if (problem.step == RecordStep::None)
        return;
    std::fprintf(to,
                 "Warning: %s. Should this update not finish, nothing remembers it: the database is rewritten, "
                 "now and until the record can be kept.\n",
                 where(problem).c_str());
}

void printAfterUpdate(const StateFolderRecord& record, std::FILE* to)
{
    const RecordProblem& problem = record.problem();
    // Only a failed removal is told here. The update itself is over, but the record left behind
    // makes the next one rewrite the database.
    if (problem.step == RecordStep::Remove)
        std::fprintf(to, "Warning: %s. The record of this update stays: the next update rewrites the database.\n",
                     where(problem).c_str());
}
} // namespace RecordLines
