/*
 * Turns the outcome of a version, check or update command into one JSON object, and builds the
 * closing text of a finished update. resultJson sets the order: the shared head, the image's
 * facts, the link or the ports tried, then check's verdict or the update's figures. The helpers
 * add to whichever object or array the shared JsonWriter has open, so each must close what it
 * opens. Enum values become fixed words, with a null pointer where there is nothing to name. The
 * text and the JSON both draw their figures from updateSummary.
 */
#include "report/CommandReport.h"
#include "report/CliReporter.h"
#include "report/JsonResult.h"
#include "report/PlanLine.h"
#include "report/VersionText.h"
#include "link/SerialPort.h"
#include "report/JsonWriter.h"
#include "link/PortNames.h"
#include "messages/StatusText.h"
#include "update/Updater.h"

#include <algorithm>

using namespace quorvel;

ProgressLine::Summary updateSummary(const UpdateResult& update, const CliReporter& reporter)
{
    // The elapsed time stands still only once the reporter has seen the update end; before that,
    // two calls give two different times.
    ProgressLine::Summary summary;
    summary.bytesWritten = update.bytesProgrammed;
    summary.chunks = update.chunksProgrammed;
    summary.elapsedSecs = reporter.elapsedSecs();
    summary.baud = update.identity.baudRate;
    // The progress line shows no more than its total: the entries in segment 0 are
    // counted in the bytes dealt with, not in the total.
    summary.dealtWith = std::min<int64_t>(update.bytesDealtWith, update.totalBytes);
    summary.total = update.totalBytes;
    return summary;
}

std::string updateClosingLine(const UpdateResult& update, const CliReporter& reporter)
{
    // The full stop and the line break between the two parts are added here; no newline is added
    // after the second.
    return ProgressLine::summaryLine(updateSummary(update, reporter)) + ".\n" +
           PlanLine::databaseSentence(update.databaseReason, update.identity.hardwareMajor(), update.databaseWritten);
}

namespace {
// The port the HC answered on, at the rate it answered, and what it said.
void writeIdentity(JsonWriter& json, const std::string& portName, const HCIdentity& identity)
{
    // Each version is a pair of reply bytes, low byte first: r[1] = 0x15 and r[2] = 0x04 give
    // 0x0415. The reply must hold at least seven bytes.
    const auto& r = identity.reply;
    json.string("port", portName)
        .string("device", PortNames::devicePath(portName))
        .number("baud", int64_t{identity.baudRate});
    // Closed again before returning, or the caller's next members would land inside "hc".
    json.beginObject("hc")
        .string("hardware", versionText(r[2] << 8 | r[1]))
        .string("firmware", versionText(r[4] << 8 | r[3]))
        .string("database", versionText(r[6] << 8 | r[5]))
        .string("report", versionReport(identity))
        .endObject();
}

const char* attemptWord(PortAttempt::What what)
{
    switch (what) {
    case PortAttempt::What::Absent:
        return "absent";
    case PortAttempt::What::Console:
        return "console";
    case PortAttempt::What::NotOpened:
        return "not_opened";
    case PortAttempt::What::Silent:
        return "silent";
    case PortAttempt::What::Lost:
        return "lost";
    case PortAttempt::What::Interrupted:
        return "interrupted";
    }
    return "absent";
}

const char* openErrorWord(SerialPort::OpenError error)
{
    // Null for None, so that writeTried can tell an attempt without an open error from one with a
    // reason.
    switch (error) {
    case SerialPort::OpenError::None:
        return nullptr;
    case SerialPort::OpenError::NotFound:
        return "not_found";
    case SerialPort::OpenError::NotSerial:
        return "not_serial";
    case SerialPort::OpenError::AccessDenied:
        return "access_denied";
    case SerialPort::OpenError::InUse:
        return "in_use";
    case SerialPort::OpenError::Other:
        return "other";
    }
    return nullptr;
}

} // namespace

void writeTried(JsonWriter& json, const std::vector<PortAttempt>& tried)
{
    // Of five attempts, three of them without a device, the array lists two and "ports_absent" is
    // 3.
    int64_t absent = 0;
    json.beginArray("ports_tried");
    for (const PortAttempt& a : tried) {
        if (a.noDevice()) {
            ++absent;
            continue;
        }
        json.beginObject()
            .string("name", a.name)
            .string("device", PortNames::devicePath(a.name))
            .string("what", attemptWord(a.what));
        // Tested first because a std::string must not be made from a null pointer. The key is
        // written either way, so every listed port has the same members.
        if (const char* why = openErrorWord(a.openError))
            json.string("open_error", why);
        else
            json.null("open_error");
        json.endObject();
    }
    // The count comes after endArray: inside the array the writer would drop its key and append a
    // bare number.
    json.endArray().number("ports_absent", absent);
}

namespace {

const char* phaseWord(UpdatePhase phase)
{
    // None and Done give null, as neither is a place where an update stopped; writeUpdate then
    // writes null for both the phase and the command.
    switch (phase) {
    case UpdatePhase::None:
        return nullptr;
    case UpdatePhase::Opening:
        return "opening";
    case UpdatePhase::ProgramErase:
        return "program_erase";
    case UpdatePhase::Program:
        return "program";
    case UpdatePhase::DatabaseErase:
        return "database_erase";
    case UpdatePhase::Database:
        return "database";
    case UpdatePhase::Closing:
        return "closing";
    case UpdatePhase::Done:
        return nullptr;
    }
    return nullptr;
}

const char* stepWord(HCStep step)
{
    // Null when no command is named; "failed_phase" can still be given beside a null
    // "failed_command".
    switch (step) {
    case HCStep::None:
        return nullptr;
    case HCStep::Identify:
        return "identify";
    case HCStep::SelectSegment:
        return "select_segment";
    case HCStep::EraseSector:
        return "erase_sector";
    case HCStep::ProgramHeader:
        return "program_header";
    case HCStep::ProgramData:
        return "program_data";
    case HCStep::Checksum:
        return "checksum";
    }
    return nullptr;
}

// check: "ready" when the update would run, "refused" for the image, "no_link" when
// no HC answered.
const char* verdictWord(const UpdateResult& update, const CheckFacts& check)
{
    // The refusal is tested before the link, so a refused image gives "refused" whether or not an
    // HC answered.
    if (!check.refusal.empty())
        return "refused";
    return update.linked ? "ready" : "no_link";
}

void writeUpdate(JsonWriter& json, const UpdateResult& update, const CliReporter& reporter)
{
    // The keys up to "failed_command" are written for every update, with null where there is
    // nothing to tell; the figures follow only after a link.
    json.boolean("database_written", update.databaseWritten);
    if (update.planned)
        json.string("database_reason", databaseReasonWord(update.databaseReason));
    else
        json.null("database_reason");
    // Failed or stopped once writing had begun: where. A refusal or a link that found
    // no HC has no step that failed; its error says why. A signal stops the update
    // between two commands: the step it names is the one that was not sent, or whose
    // acknowledgement was not waited for, and no command failed. Stopped before the
    // HC had programmed anything, it is left as it was: no phase was reached.
    const bool stopped = update.failure.reason == HCFailure::Cancelled;
    // Cancelled with 0 bytes dealt with, both keys are null. Cancelled in the Program phase after
    // 4,096 bytes, "failed_phase" is "program" and "failed_command" is null.
    const bool reached = update.outcome != Outcome::Done && !(stopped && update.bytesDealtWith == 0);
    if (const char* phase = reached ? phaseWord(update.phase) : nullptr) {
        json.string("failed_phase", phase);
        if (const char* step = stopped ? nullptr : stepWord(update.failure.step))
            json.string("failed_command", step);
        else
            json.null("failed_command");
    } else {
        json.null("failed_phase").null("failed_command");
    }
    // Without an HC the figures are left out altogether instead of being written as zeros.
    if (!update.linked)
        return;
    // Taken once, so that the seconds, the rate and the line share below all rest on the same
    // elapsed time.
    const ProgressLine::Summary summary = updateSummary(update, reporter);
    json.number("bytes_total", int64_t{update.totalBytes})
        .number("bytes_counted", summary.dealtWith)
        .number("bytes_written", summary.bytesWritten)
        .number("chunks", summary.chunks)
        .number("seconds", summary.elapsedSecs, 1)
        .number("bytes_per_second", ProgressLine::summaryRate(summary), 0)
        .number("line_limit_percent", ProgressLine::lineShare(summary), 0);
}
} // namespace

std::string resultJson(const CliCommandResult& result, const UpdateResult& update, const CliReporter& reporter,
                       const CheckFacts* check)
{
    // Check reports its refusal itself; the others through the window's error box.
    const bool shown = !reporter.lastError().empty();
    // Message and detail are picked by the same test, so a detail is never paired with another
    // source's message. With neither source both stay empty, which beginJsonResult writes as null.
    const std::string error = shown ? reporter.lastError() : check ? check->refusal : std::string();
    const std::string detail = shown ? reporter.lastErrorDetail() : check ? check->refusalDetail : std::string();
    JsonWriter json;
    beginJsonResult(json, commandWord(result.command), result.exitStatus, error, detail);
    if (check) {
        // An image whose header was not read keeps the defaults below 0 for hardware and database,
        // and writeImageFacts then leaves those keys out.
        JsonImageFacts facts{result.image, check->imageSize};
        if (check->imageRead) {
            facts.hardware = check->imageHardware;
            facts.database = check->imageDatabaseVersion;
        }
        writeImageFacts(json, facts);
    } else if (!result.image.empty()) {
        // The path is written even when the update holds no image; the other facts need one.
        JsonImageFacts facts{result.image};
        if (update.image) {
            facts.size = static_cast<int64_t>(update.image->size);
            facts.hardware = update.image->hardware;
            facts.database = update.image->databaseVersion;
        }
        writeImageFacts(json, facts);
    }
    json.boolean("linked", update.linked);
    // Linked, the ports that failed before are not listed; with neither a link nor an attempt, no
    // port key is written.
    if (update.linked)
        writeIdentity(json, update.portName, update.identity);
    else if (!update.tried.empty())
        writeTried(json, update.tried);
    if (check) {
        // A refused image would not be written at all: its database neither.
        if (check->planned && check->refusal.empty()) {
            json.boolean("database_written", check->databaseWritten)
                .string("database_reason", databaseReasonWord(check->databaseReason));
        }
        json.string("verdict", verdictWord(update, *check));
    }
    if (result.command == CliCommand::Update)
        writeUpdate(json, update, reporter);
    // Check is left out here because its "verdict" already gives the outcome.
    if (result.exitStatus == 0 && !reporter.finalText().empty() && !check)
        json.string("message", reporter.finalText());
    // The outermost object must be closed before text() is read: the writer produces its text only
    // at that point.
    json.endObject();
    return json.text() + "\n";
}
