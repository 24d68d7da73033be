#include "report/RecordLines.h"
#include "report/ShownText.h"
#include "update/StateFolderRecord.h"
#include "plan/UpdatePlan.h"

#include <cstdio>
#include <string>

using namespace quorvel;

namespace {
constexpr const char* NotKept = "Should this update not finish, nothing remembers it: the database is rewritten, now "
                                "and until the record can be kept.";

std::string where(const RecordProblem& problem)
{
    if (problem.step == RecordStep::NoFolder)
#ifdef _WIN32
        return "no folder to keep the record of updates in (LOCALAPPDATA is not set)";
#else
        return "no folder to keep the record of updates in (neither XDG_STATE_HOME nor HOME is set)";
#endif
    if (problem.step == RecordStep::NotAFile || problem.step == RecordStep::Ignored)
        return shownText(problem.path) +
               ": not a plain file of this user's (a link, a FIFO, a device or a folder); left alone";
    return shownText(problem.path) + ": " + problem.error.message();
}

// Looking for earlier updates and then making this one's record can both fail on the
// same folder or file: what the later step found is said, once.
bool saidLater(const StateFolderRecord& record, size_t index)
{
    const std::vector<RecordProblem>& problems = record.problems();
    for (size_t later = index + 1; later < problems.size(); ++later)
        if (problems[later].path == problems[index].path)
            return true;
    return false;
}
} // namespace

namespace RecordLines {
void printBeforeWriting(DatabaseReason reason, const StateFolderRecord& record, std::FILE* to)
{
    if (reason == DatabaseReason::EarlierUnfinished) {
        std::fprintf(
            to, "The database is rewritten: an earlier update of a hardware %s hand control on %s did not finish.\n",
            record.foundHardware().c_str(), shownText(record.foundPort()).c_str());
        if (!record.unfinished().front().finishedSince.empty())
            std::fprintf(to, "An update on that port finished since (%s), perhaps of another hand control.\n",
                         record.unfinished().front().finishedSince.c_str());
    }
    for (const FoundRecord& running : record.running())
        std::fprintf(to,
                     "An update of a hardware %s hand control is running on %s%s%s%s: it is not taken for one that did "
                     "not finish.\n",
                     running.hardware.c_str(), shownText(running.device).c_str(),
                     running.process.empty() ? "" : " (process ", running.process.c_str(),
                     running.process.empty() ? "" : ")");
    for (size_t i = 0; i < record.problems().size(); ++i) {
        const RecordProblem& problem = record.problems()[i];
        if (saidLater(record, i))
            continue;
        switch (problem.step) {
        case RecordStep::None:
        case RecordStep::Remove:
            break;
        case RecordStep::Read:
            std::fprintf(
                to, "Warning: %s. Whether an earlier update finished cannot be known: the database is rewritten.\n",
                where(problem).c_str());
            break;
        case RecordStep::Ignored:
            std::fprintf(to,
                         "Warning: %s. It may hide an update that did not finish: the database is rewritten while it "
                         "is there.\n",
                         where(problem).c_str());
            break;
        case RecordStep::NoFolder:
        case RecordStep::Write:
        case RecordStep::NotAFile:
            std::fprintf(to, "Warning: %s. %s\n", where(problem).c_str(), NotKept);
            break;
        }
    }
}

void printAfterUpdate(const StateFolderRecord& record, bool finished, std::FILE* to)
{
    for (const RecordProblem& problem : record.problems())
        if (problem.step == RecordStep::Remove)
            std::fprintf(to, "Warning: %s. The record of this update stays: the next update rewrites the database.\n",
                         where(problem).c_str());
    if (!finished || record.unfinished().empty())
        return;
    const size_t others = record.unfinished().size() - 1;
    std::fprintf(to,
                 "The record of the update that did not finish stays (%s%s): nothing tells whether this hand control "
                 "is the one it was of. Once that one has been updated to the end, \"quorvel-cli records --forget\" "
                 "removes it.\n",
                 shownText(record.unfinished().front().path).c_str(),
                 others == 0 ? "" : (" and " + std::to_string(others) + " more").c_str());
}
} // namespace RecordLines
