/*
 * Writes the JSON members that the tool's commands share, and the whole object for a usage error.
 * Callers begin with beginJsonResult, add their own members and close the object themselves.
 */
#include "report/JsonResult.h"
#include "report/VersionText.h"

using namespace quorvel;

void beginJsonResult(JsonWriter& json, const char* command, int exitStatus, const std::string& error,
                     const std::string& detail)
{
    json.beginObject().number("schema", int64_t{JsonSchemaVersion});
    if (command)
        json.string("command", command);
    else
        json.null("command");
    // "ok" is derived from the exit status, so the two cannot disagree.
    json.boolean("ok", exitStatus == 0).number("exit", int64_t{exitStatus});
    error.empty() ? json.null("error") : json.string("error", error);
    detail.empty() ? json.null("detail") : json.string("detail", detail);
}

void writeImageFacts(JsonWriter& json, const JsonImageFacts& image)
{
    json.string("image", image.path);
    // Only values below 0 count as unknown: an empty file still gets "image_size" 0.
    if (image.size >= 0)
        json.number("image_size", image.size);
    if (image.hardware >= 0)
        json.number("image_hardware", int64_t{image.hardware});
    if (image.database >= 0)
        json.string("image_database", versionText(image.database));
}

const char* databaseReasonWord(DatabaseReason reason)
{
    switch (reason) {
    case DatabaseReason::Kept:
        return "kept";
    case DatabaseReason::EarlierUnfinished:
        return "earlier_unfinished";
    case DatabaseReason::NotRecorded:
        return "not_recorded";
    case DatabaseReason::Hardware:
        return "hardware";
    case DatabaseReason::Enforced:
        return "enforced";
    case DatabaseReason::VersionDiffers:
        return "version_differs";
    }
    // Reached only by a value outside the enumerators.
    return "kept";
}

std::string usageErrorJson(const char* command, int exitStatus, const std::string& error)
{
    JsonWriter json;
    beginJsonResult(json, command, exitStatus, error, "Try 'quorvel-cli --help'.");
    // beginJsonResult leaves the object open; text() has the result only after this.
    json.endObject();
    return json.text() + "\n";
}
