/*
 * Builds the JSON object that reports a finished command, from the updater's result, the port, the
 * reporter and, for a check, its findings. resultJson drives one JsonWriter from top to bottom, so
 * the order of its calls is the order of the keys. Keys about the hand control are added only once
 * a link was made. The update figures come from updateSummary.
 */
#include "CommandReport.h"
#include "CliReporter.h"
#include "link/SerialPort.h"
#include "JsonWriter.h"
#include "link/PortNames.h"
#include "messages/StatusText.h"
#include "update/Updater.h"

using namespace quorvel;

// The minor byte is printed in decimal with at least two digits: 0x0207 gives "2.07" and 0x020C
// gives "2.12". Bits above the low 16 are masked off.
std::string versionText(int word)
{
    const int minor = word & 0xFF;
    return std::to_string(word >> 8 & 0xFF) + (minor <= 9 ? ".0" : ".") + std::to_string(minor);
}

ProgressLine::Summary updateSummary(const UpdateResult& update, const SerialPort& port, const CliReporter& reporter)
{
    ProgressLine::Summary summary;
    summary.bytesWritten = update.bytesProgrammed;
    summary.chunks = update.chunksProgrammed;
    summary.elapsedSecs = reporter.elapsedSecs();
    summary.baud = port.baudRate;
    return summary;
}

namespace {
void writeIdentity(JsonWriter& json, const HCIdentity& identity, const SerialPort& port)
{
    const auto& r = identity.reply;
    json.string("port", port.deviceName)
        .string("device", PortNames::devicePath(port.deviceName))
        .number("baud", int64_t{port.baudRate});
    // The reply holds each version as a pair of bytes, low byte first: r[1] = 7 and r[2] = 2 make
    // 0x0207, printed as "2.07". Seven bytes of the reply must be there, since r[6] is read.
    json.beginObject("hc")
        .string("hardware", versionText(r[2] << 8 | r[1]))
        .string("firmware", versionText(r[4] << 8 | r[3]))
        .string("database", versionText(r[6] << 8 | r[5]))
        .string("report", versionReport(identity))
        .endObject();
}

// Check reports its refusal itself; the others through the window's error box.
void writeError(JsonWriter& json, const CliReporter& reporter, const CheckFacts* check)
{
    // One flag picks the source of both texts, so a detail is never paired with another source's
    // error. A shown error wins over the check's refusal; with neither, both texts are empty.
    const bool shown = !reporter.lastError().empty();
    const std::string error = shown ? reporter.lastError() : check ? check->refusal : std::string();
    const std::string detail = shown ? reporter.lastErrorDetail() : check ? check->refusalDetail : std::string();
    // Both keys are written in either case, as null when there is no text, so a script can read
    // them without testing for them first.
    if (error.empty())
        json.null("error");
    else
        json.string("error", error);
    if (detail.empty())
        json.null("detail");
    else
        json.string("detail", detail);
}
} // namespace

std::string resultJson(const CliCommandResult& result, const UpdateResult& update, const SerialPort& port,
                       const CliReporter& reporter, const CheckFacts* check)
{
    JsonWriter json;
    json.beginObject()
        .string("command", result.command)
        .boolean("ok", result.exitStatus == 0)
        .number("exit", int64_t{result.exitStatus});
    if (!result.image.empty())
        json.string("image", result.image);
    writeError(json, reporter, check);
    json.boolean("linked", update.linked);
    // Without a link there is no reply to decode.
    if (update.linked)
        writeIdentity(json, update.identity, port);
    if (check && update.linked) {
        json.number("image_hardware", int64_t{check->imageHardware})
            .string("image_database", versionText(check->imageDatabaseVersion))
            .boolean("database_written", check->databaseWritten)
            .string("verdict", check->refusal.empty() ? "the update would run" : "refused");
    }
    // The command is a const char*; making a string of it compares the characters, not the
    // pointers.
    if (std::string(result.command) == "update" && update.linked) {
        const ProgressLine::Summary summary = updateSummary(update, port, reporter);
        json.number("bytes_total", int64_t{update.totalBytes})
            .number("bytes_written", summary.bytesWritten)
            .number("chunks", summary.chunks)
            .number("seconds", summary.elapsedSecs, 1)
            .number("bytes_per_second", ProgressLine::summaryRate(summary), 0)
            .number("line_limit_percent", ProgressLine::lineShare(summary), 0);
    }
    // A failure has its text under "error" already, and a check has its verdict, so the closing
    // status text is given only for the other commands that succeeded.
    if (result.exitStatus == 0 && !reporter.finalText().empty() && !check)
        json.string("message", reporter.finalText());
    json.endObject();
    return json.text() + "\n";
}
