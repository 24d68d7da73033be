// "quorvel-cli records": the records of unfinished updates this user's updates keep,
// and "records --forget" to remove them once the hand control they are of has been
// updated to the end (nothing else can tell which hand control finished).
#pragma once
#include <string>

// Lists, or forgets (of the device `port` names only, when it is not empty); returns
// the exit status.
int runRecords(bool forget, const std::string& port);
