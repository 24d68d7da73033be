// The members every JSON object of the tool begins with, whatever the command: a
// script reads `schema`, `command`, `ok`, `exit`, `error` and `detail` the same way
// everywhere, a usage error included. docs/cli-json.md and the man page list every key.
#pragma once
#include "report/JsonWriter.h"
#include "plan/UpdatePlan.h"

#include <string>

// Raised when a key changes its meaning or goes away; new keys keep the number.
inline constexpr int JsonSchemaVersion = 1;

// Begins the object: `command` null when none was understood; `error` and `detail`
// null when empty.
void beginJsonResult(JsonWriter& json, const char* command, int exitStatus, const std::string& error,
                     const std::string& detail);

// The image's facts under the keys info, check and update share: "image" (the path
// given), "image_size", "image_hardware", "image_database"; those not known are left out.
struct JsonImageFacts {
    std::string path;
    int64_t size = -1; // below 0: not known
    int hardware = -1; // below 0: not read
    int database = -1; // below 0: not read
};
void writeImageFacts(JsonWriter& json, const JsonImageFacts& image);

// The fixed words for why the database is (or is not) written.
const char* databaseReasonWord(quorvel::DatabaseReason reason);

// A usage error as the JSON object, for a command line that asked for --json.
std::string usageErrorJson(const char* command, int exitStatus, const std::string& error);
