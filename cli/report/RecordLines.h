// What quorvel-cli says about its record of unfinished updates, on standard error:
// why the database is rewritten when an earlier update did not finish, and a warning
// when the record cannot be kept (then every update rewrites the database, since
// none can tell whether the one before it finished).
#pragma once
#include "plan/UpdatePlan.h"

#include <cstdio>

namespace quorvel {
class StateFolderRecord;
}

namespace RecordLines {
// Before the first write: the reason, when the record made the database rewritten
// (the plan's `reason`), and what went wrong with the record.
void printBeforeWriting(quorvel::DatabaseReason reason, const quorvel::StateFolderRecord& record,
                        std::FILE* to = stderr);
// After the update: a record that could not be removed; after one that finished, the
// earlier records it found, which stay, and how to forget them.
void printAfterUpdate(const quorvel::StateFolderRecord& record, bool finished, std::FILE* to = stderr);
} // namespace RecordLines
