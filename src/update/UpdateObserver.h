// The intents an operation reports while it runs, for a window or the command-line
// tool to show as it sees fit. The texts come from Messages.h and StatusText.h.
//
// Every call comes from the thread that runs the operation: a worker thread in the
// windows, the main thread in the command-line tool. An observer that touches widgets
// must hand the call over to the window's thread. The calls come in the order the
// user is to see them; nothing is asked back except that Error may block until the
// user has dismissed the box (the updater waits, as the window's modal box does).
#pragma once
#include "protocol/HCProtocol.h"

#include <cstdint>
#include <string>
#include <utility>

struct UpdatePlan;

// The status line (lbPrompt).
enum class StatusKind {
    Cleared,    // "" in the neutral colour
    Connecting, // Msg::Trying
    Erasing,    // Msg::Erasing
    Progress,   // bytesSent of totalBytes, shown as a percentage (progressText)
    Done,       // Msg::Complete, in lime
    Versions,   // the version report (`text`)
};

struct Status {
    Status() = default;
    Status(StatusKind kind_, int32_t bytesSent_ = 0, int32_t totalBytes_ = 0, std::string text_ = {})
        : kind(kind_), bytesSent(bytesSent_), totalBytes(totalBytes_), text(std::move(text_))
    {
    }

    StatusKind kind = StatusKind::Cleared;
    int32_t bytesSent = 0;
    int32_t totalBytes = 0; // 0: no total known, no percentage shown
    std::string text;       // Versions only
};

// An error box to show: caption "Error", the error icon, OK.
struct ErrorReport {
    ErrorReport() = default;
    ErrorReport(std::string message_, bool redWhileShown_ = false, CommandResult cause_ = {}, std::string portName_ = {})
        : message(std::move(message_)), redWhileShown(redWhileShown_), cause(cause_), portName(std::move(portName_))
    {
    }

    std::string message;
    // The status line shows red while the box is up (an update that failed once the
    // HC's flash was being changed), and goes neutral and empty after OK. The failures
    // before that (no HC, the image refused, the opening word and boot entries) leave
    // the status line's colour alone.
    bool redWhileShown = false;
    CommandResult cause; // the command and reason, when the HC failed; None otherwise
    std::string portName; // the port the command went to, when `cause` names one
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
    // The update proper starts (linked, image read): the controls are disabled, and
    // the database box shows checked when `plan.databaseForced`. Comes before a
    // refusal is reported.
    virtual void updateBegins(const UpdatePlan& plan) = 0;
    virtual void errorOccurred(const ErrorReport& error) = 0;
};
