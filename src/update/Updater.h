// Updater: the firmware update, the version report and the check, run over the
// protocol from a request, reporting to an observer. No widgets, no event handling:
// it blocks on the port, so the windows run it on a worker thread and the
// command-line tool on its main thread.
#pragma once
#include "link/SerialPort.h"
#include "protocol/HCProtocol.h"
#include "update/LinkReportGate.h"
#include "update/UpdateObserver.h"
#include "plan/UpdatePlan.h"
#include "update/UpdateRequest.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

class FirmwareImage;
class PassRunner;
class RecordedUpdate;

enum class Outcome {
    None,         // nothing ran (another operation was running)
    Done,         // the update finished, or the versions were read
    LinkFailed,   // no HC answered
    ImageRefused, // the file does not open, cannot be read, or does not fit the HC
    HCFailed,     // the HC failed (or the operation was cancelled) after the link
    Closed,       // the window closed before anything was written: nothing went out
                  // after the link, and nothing failed
};

// What one port did when the link tried it.
struct PortAttempt {
    enum class What {
        Absent,      // no device behind the name: nothing was opened
        Console,     // the kernel's console: never opened
        NotOpened,   // it did not open: `openError` says why
        Silent,      // it opened, and nothing answered at any rate
        Lost,        // it went away while it was tried
        Interrupted, // the cancel flag (a signal) stopped the scan while it was tried:
                     // whether a HC is behind it is not known
    };
    std::string name;
    What what = What::Absent;
    SerialPort::OpenError openError = SerialPort::OpenError::None;

    // No device behind the name: none known, or its device node missing.
    bool noDevice() const
    {
        return what == What::Absent || (what == What::NotOpened && openError == SerialPort::OpenError::NotFound);
    }
};

struct UpdateResult {
    Outcome outcome = Outcome::None;
    bool linked = false;
    std::string portName; // the port the HC answered on
    // A link that found no HC: the ports tried that another program held (a HC may
    // be behind one of them).
    std::vector<std::string> busyPorts;
    // Every port the link tried, in order, and what each did.
    std::vector<PortAttempt> tried;
    HCIdentity identity;   // when linked: what the HC said, and the rate it said it at
    CommandResult failure; // the command and reason when outcome is HCFailed
    // An update that failed after the link: why the last pass could not open the port
    // again (None when it opened, and the failure was the HC's or the line's).
    SerialPort::OpenError reopenError = SerialPort::OpenError::None;
    // The update's progress total, and the chunks the HC programmed and acknowledged
    // with the right sum, with their bytes: blank chunks count in the progress but
    // never go on the wire.
    int32_t totalBytes = 0;
    int32_t chunksProgrammed = 0;
    int64_t bytesProgrammed = 0;
    // The progress count at the end: the bytes of the image dealt with, blank chunks
    // included (the figure the progress line shows).
    int32_t bytesDealtWith = 0;
    // The image's facts, once read; the plan's choice for the database once planned.
    std::optional<ImageFacts> image;
    bool planned = false;
    bool databasePlanned = false;
    DatabaseReason databaseReason = DatabaseReason::Kept;
    // The database region was erased and written in full.
    bool databaseWritten = false;
    // How far the update got: on a failure, the phase it failed in.
    UpdatePhase phase = UpdatePhase::None;
};

// Everything the update checks, without writing anything.
struct ImageCheck {
    UpdateResult link;      // outcome Done when linked, linkFailed or ImageRefused otherwise
    bool imageRead = false; // `image` was read from the file
    ImageFacts image;
    UpdatePlan plan;
    // Why the update would not take the image: it did not open or could not be read
    // (`imageRead` false), or the plan refuses it; none when it would.
    std::optional<ErrorReport> imageError;
};

class Updater {
public:
    Updater(SerialPort& port, UpdateObserver& observer);

    // The firmware update: link, read the image's facts, plan, write segment 0's
    // opening word and boot entries, erase and write the program region, the
    // database region when the plan says so, and the closing word last. With
    // `request.unfinished`, the update is recorded before its first write and
    // forgotten after "Update Complete.", and one found recorded forces the database.
    UpdateResult update(const UpdateRequest& request);
    // "HC. Version": link, then the versions as Status(Versions).
    UpdateResult reportVersion(const UpdateRequest& request);
    // "check": link and plan, nothing written; errors are reported as the update would.
    // With `request.unfinished`, the record is read (never written), so the plan's
    // database reason is the one the update would give.
    ImageCheck check(const UpdateRequest& request);

    // An operation is running (on any thread). A call made meanwhile returns
    // Outcome::None at once and touches nothing.
    bool busy() const { return m_busy.load(); }

    // How often the waiting link tries every port again when no device change woke it.
    static constexpr std::chrono::milliseconds RescanInterval{1000};

private:
    UpdateResult link(const UpdateRequest& request);
    // The link, and with UpdateRequest::waitForHC the wait for a HC after it.
    UpdateResult linkOrWait(const UpdateRequest& request);
    // The image opened (or shared) and, with UpdateRequest::checkImageFirst, checked
    // on its own, its facts in `facts`: false when it was refused, the refusal reported.
    bool openForUpdate(const UpdateRequest& request, FirmwareImage& image, std::optional<ImageFacts>& facts);
    // The plan written: the opening writes, then runPlan; the outcome, the failure and
    // the figures of what the HC programmed go into `result`.
    void writePlan(const UpdatePlan& plan, const FirmwareImage& image, RecordedUpdate& record, UpdateResult& result);
    // The erase passes, the blocks (taken from `image`, which holds every one of them)
    // and the closing word.
    CommandResult runPlan(const UpdatePlan& plan, std::span<const uint8_t> image, PassRunner& passes,
                          UpdateResult& result);
    // The image on its own, before the link (UpdateRequest::checkImageFirst): its
    // facts, or none when it was refused, the refusal reported.
    std::optional<ImageFacts> checkImageAlone(const FirmwareImage& image);
    static CommandResult writeSmall(PassRunner& passes, const SmallWrite& write);

    LinkReportGate m_gate; // in front of the caller's observer: see linkOrWait
    HCProtocol m_protocol;
    UpdateObserver& m_observer;
    std::atomic<bool> m_busy{false};
};

} // namespace quorvel
