// The tool's words for what an update is about to do and what it did with the
// database: the one line said before the first write, and the database's part of
// the closing summary.
#pragma once
#include "plan/UpdatePlan.h"
#include "protocol/HCProtocol.h"

#include <string>

namespace PlanLine {

// The HC that answered and the image, as the line before the first write says them:
// "HC on COM4 (/dev/ttyUSB0) at 115200 baud: hardware 3.02, firmware 4.12, database
// 2.07. Image HC.QVF: hardware 3, database 2.08: program and database (the versions
// differ)."
// `notEnforced` is what keeps the database when it is enforced: the tool's option,
// or the window's check box for the web page, which shows the same line.
inline constexpr const char* ToolNotEnforced = "--no-enforce-db is given";
std::string beforeWriting(const std::string& port, int baud, const quorvel::HCIdentity& hc, const std::string& image,
                          const quorvel::UpdatePlan& plan, const char* notEnforced = ToolNotEnforced);

// Why the database is (or is not) written: "the versions differ".
std::string databaseWhy(quorvel::DatabaseReason reason, int hardware, const char* notEnforced = ToolNotEnforced);

// The summary's sentence on the database of an update that finished: "The database
// was written: the versions differ.", "The database was kept: its version is the
// image's."
std::string databaseSentence(quorvel::DatabaseReason reason, int hardware, bool written);

} // namespace PlanLine
