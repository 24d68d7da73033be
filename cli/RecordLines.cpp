#include "RecordLines.h"
#include "ShownText.h"
#include "StateFolderRecord.h"
#include "UpdatePlan.h"

#include <cstdio>
#include <string>

namespace {
std::string Where(const TRecordProblem& problem)
{
    if (problem.step == TRecordStep::NoFolder)
#ifdef _WIN32
        return "no folder to keep the record of updates in (LOCALAPPDATA is not set)";
#else
        return "no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)";
#endif
    return ShownText(problem.path) + ": " + problem.error.message();
}
} // namespace

namespace RecordLines {
void PrintBeforeWriting(const TUpdatePlan& plan, const TStateFolderRecord& record)
{
    if (plan.databaseReason == TDatabaseReason::EarlierUnfinished)
        std::fprintf(stderr, "The database is rewritten: an earlier update of a hardware %s hand control on %s did not finish.\n",
                     record.FoundHardware().c_str(), ShownText(record.FoundPort()).c_str());
    const TRecordProblem& problem = record.Problem();
    if (problem.step == TRecordStep::None)
        return;
    std::fprintf(stderr,
                 "Warning: %s. Should this update not finish, nothing remembers it: the database is rewritten, "
                 "now and until the record can be kept.\n",
                 Where(problem).c_str());
}

void PrintAfterUpdate(const TStateFolderRecord& record)
{
    const TRecordProblem& problem = record.Problem();
    if (problem.step == TRecordStep::Remove)
        std::fprintf(stderr, "Warning: %s. The record of this update stays: the next update rewrites the database.\n",
                     Where(problem).c_str());
}
} // namespace RecordLines
