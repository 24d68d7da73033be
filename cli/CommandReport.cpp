#include "CommandReport.h"
#include "CliReporter.h"
#include "ComPort.h"
#include "ErrorLines.h"
#include "JsonWriter.h"
#include "PortNames.h"
#include "StatusText.h"
#include "Updater.h"

std::string VersionText(int word)
{
    const int minor = word & 0xFF;
    return std::to_string(word >> 8 & 0xFF) + (minor <= 9 ? ".0" : ".") + std::to_string(minor);
}

ProgressLine::TSummary UpdateSummary(const TUpdateResult& update, const TCOMPort& port, const TCliReporter& reporter)
{
    ProgressLine::TSummary summary;
    summary.bytesWritten = update.bytesProgrammed;
    summary.chunks = update.chunksProgrammed;
    summary.elapsedSecs = reporter.ElapsedSecs();
    summary.baud = port.BaudRate;
    return summary;
}

namespace {
void WriteIdentity(TJsonWriter& json, const THCIdentity& identity, const TCOMPort& port)
{
    const auto& r = identity.reply;
    json.String("port", port.DeviceName)
        .String("device", PortNames::DevicePath(port.DeviceName))
        .Number("baud", int64_t{port.BaudRate});
    json.BeginObject("hc")
        .String("hardware", VersionText(r[2] << 8 | r[1]))
        .String("firmware", VersionText(r[4] << 8 | r[3]))
        .String("database", VersionText(r[6] << 8 | r[5]))
        .String("report", VersionReport(identity))
        .EndObject();
}

// Check reports its refusal itself; the others through the window's error box.
void WriteError(TJsonWriter& json, const TCliReporter& reporter, const std::string& refusal, const std::string& image)
{
    const bool shown = !reporter.LastError().empty();
    const std::string error = shown ? reporter.LastError() : refusal;
    const std::string detail = shown ? reporter.LastErrorDetail() : ErrorLines::ImageDetail(refusal, image);
    if (error.empty())
        json.Null("error");
    else
        json.String("error", error);
    if (detail.empty())
        json.Null("detail");
    else
        json.String("detail", detail);
}
} // namespace

std::string ResultJson(const TCommandResult& result, const TUpdateResult& update, const TCOMPort& port,
                       const TCliReporter& reporter, const TCheckFacts* check)
{
    TJsonWriter json;
    json.BeginObject()
        .String("command", result.command)
        .Bool("ok", result.exitStatus == 0)
        .Number("exit", int64_t{result.exitStatus});
    if (!result.image.empty())
        json.String("image", result.image);
    WriteError(json, reporter, check ? check->refusal : std::string(), result.image);
    json.Bool("linked", update.linked);
    if (update.linked)
        WriteIdentity(json, update.identity, port);
    if (check && update.linked) {
        json.Number("image_hardware", int64_t{check->imageHardware})
            .String("image_database", VersionText(check->imageDatabaseVersion))
            .Bool("database_written", check->databaseWritten)
            .String("verdict", check->refusal.empty() ? "the update would run" : "refused");
    }
    if (std::string(result.command) == "update" && update.linked) {
        const ProgressLine::TSummary summary = UpdateSummary(update, port, reporter);
        json.Number("bytes_total", int64_t{update.totalBytes})
            .Number("bytes_written", summary.bytesWritten)
            .Number("chunks", summary.chunks)
            .Number("seconds", summary.elapsedSecs, 1)
            .Number("bytes_per_second", ProgressLine::SummaryRate(summary), 0)
            .Number("line_limit_percent", ProgressLine::LineShare(summary), 0);
    }
    if (result.exitStatus == 0 && !reporter.FinalText().empty() && !check)
        json.String("message", reporter.FinalText());
    json.EndObject();
    return json.Text() + "\n";
}
