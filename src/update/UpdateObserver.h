// The intents an operation reports while it runs, for a window or the command-line
// tool to show as it sees fit. They say what happened in kinds and figures; the
// words for them are made where they are shown (messages/StatusText.h, ErrorText.h).
//
// Every call comes from the thread that runs the operation: a worker thread in the
// windows, the main thread in the command-line tool. An observer that touches widgets
// must hand the call over to the window's thread. The calls come in the order the
// user is to see them; nothing is asked back except that Error may block until the
// user has dismissed the box (the updater waits, as the window's modal box does).
#pragma once
#include "image/FirmwareImage.h"
#include "plan/UpdatePlan.h"
#include "protocol/HCProtocol.h"

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

// Where an update stands, in the order it goes through.
enum class UpdatePhase {
    None,          // nothing written yet: the image, the link, the plan
    Opening,       // the opening word and the boot entries in segment 0
    ProgramErase,  // the program region's sectors
    Program,       // the program region's blocks
    DatabaseErase, // the database region's sectors
    Database,      // the database region's blocks
    Closing,       // the closing word, the last write
    Done,          // "Update Complete."
};

// The status line (lbPrompt).
enum class StatusKind {
    Cleared,    // "" in the neutral colour
    Connecting, // Msg::Trying
    Erasing,    // Msg::Erasing
    Progress,   // bytesSent of totalBytes, shown as a percentage (progressText)
    Done,       // Msg::Complete, in lime
    Versions,   // the version report of `identity`
};

struct Status {
    Status() = default;
    Status(StatusKind kind_, int32_t bytesSent_ = 0, int32_t totalBytes_ = 0)
        : kind(kind_), bytesSent(bytesSent_), totalBytes(totalBytes_)
    {
    }
    explicit Status(const HCIdentity& identity_) : kind(StatusKind::Versions), identity(identity_) {}

    StatusKind kind = StatusKind::Cleared;
    int32_t bytesSent = 0;
    int32_t totalBytes = 0; // 0: no total known, no percentage shown
    HCIdentity identity;    // Versions only
    // Erasing: which region's sectors (ProgramErase or DatabaseErase); the progress
    // that follows is that region's writing.
    UpdatePhase phase = UpdatePhase::None;
};

// What went wrong, each with its message (messages/Messages.h).
enum class ErrorKind {
    NoHC,            // no HC answered the link: Msg::NoHC
    ImageNotOpened,  // the image file did not open (`imageOpen` says why): Msg::FileOpenError
    ImageUnreadable, // too short for the header reads, or a read error: Msg::CannotRead
    ImageRefused,    // the image does not fit the HC (`refusal`)
    UpdateFailed,    // the HC failed, or the update stopped, once it had begun: Msg::UpdateFailed
    ProgramError,    // the program itself failed (no memory...): `programError` has its words
};

// An error box to show: caption "Error", the error icon, OK.
struct ErrorReport {
    ErrorReport() = default;
    ErrorReport(ErrorKind kind_, bool redWhileShown_ = false, CommandResult cause_ = {}, std::string portName_ = {})
        : kind(kind_), redWhileShown(redWhileShown_), cause(cause_), portName(std::move(portName_))
    {
    }
    static ErrorReport imageNotOpened(const ImageOpenResult& opened)
    {
        ErrorReport error(ErrorKind::ImageNotOpened);
        error.imageOpen = opened;
        return error;
    }
    static ErrorReport imageUnreadable(uint64_t imageSize)
    {
        ErrorReport error(ErrorKind::ImageUnreadable);
        error.imageSize = imageSize;
        return error;
    }
    static ErrorReport imageRefused(const PlanRefusal& refusal)
    {
        ErrorReport error(ErrorKind::ImageRefused);
        error.refusal = refusal;
        return error;
    }

    ErrorKind kind = ErrorKind::UpdateFailed;
    // The status line shows red while the box is up (an update that failed once the
    // HC's flash was being changed), and goes neutral and empty after OK. The failures
    // before that (no HC, the image refused, the opening word and boot entries) leave
    // the status line's colour alone.
    bool redWhileShown = false;
    CommandResult cause;       // the command and reason, when the HC failed; None otherwise
    std::string portName;      // the port the command went to, when `cause` names one
    ImageOpenResult imageOpen; // ImageNotOpened: why
    // The image's size as it was read: ImageUnreadable.
    uint64_t imageSize = 0;
    PlanRefusal refusal;      // ImageRefused: why, with the figures
    std::string programError; // ProgramError: what the failure said of itself
};

class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;

    virtual void statusChanged(const Status& status) = 0;
    // The slow-adapter notice (lbPoorPort): shown when an acknowledgement takes long,
    // hidden when the update ends (after its error box, if any) and when a link starts.
    virtual void slowAdapterNoticeChanged(bool visible) = 0;
    // The link step: each port name as it is tried (the port box shows it); the one
    // that answered (the box keeps it, auto-detect goes off, the box is disabled); or
    // no HC found (`autoDetected`: the box goes back to "COM1").
    virtual void portTried(const std::string& portName) = 0;
    virtual void linked(const std::string& portName, const HCIdentity& identity) = 0;
    virtual void linkFailed(bool autoDetected) = 0;
    // No HC answered, and the request waits for one (UpdateRequest::waitForHC): said
    // once, before the scans that follow, which report nothing until one answers.
    virtual void waitingForHC() {}
    // The update proper starts (linked, image read): the controls are disabled, and
    // the database box shows checked when `plan.databaseForced`. Comes before a
    // refusal is reported.
    virtual void updateBegins(const UpdatePlan& plan) = 0;
    virtual void errorOccurred(const ErrorReport& error) = 0;
};

} // namespace quorvel
