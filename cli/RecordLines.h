// What quorvel-cli says about its record of unfinished updates, on standard error:
// why the database is rewritten when an earlier update did not finish, and a warning
// when the record cannot be kept (then every update rewrites the database, since
// none can tell whether the one before it finished).
#pragma once

namespace quorvel { class StateFolderRecord; }
namespace quorvel { struct UpdatePlan; }

namespace RecordLines {
// Before the first write: the reason, when the record made the database rewritten,
// and what went wrong with the record.
void printBeforeWriting(const quorvel::UpdatePlan& plan, const quorvel::StateFolderRecord& record);
// After the update: a record that could not be removed.
void printAfterUpdate(const quorvel::StateFolderRecord& record);
} // namespace RecordLines
