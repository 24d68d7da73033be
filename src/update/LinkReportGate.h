// The observer an Updater reports to, in front of the caller's: it passes every call on,
// except while the updater waits for a hand control to be plugged in or switched on.
// Then the link is tried again every second or so, and what each try says (the ports
// tried, "Trying to connect...", no HC found) would be the same noise every time: the
// user is told once that the updater waits, and the failure of the last try is told
// only when the wait ends without a HC (a signal, the window closed).
#pragma once
#include "update/UpdateObserver.h"

namespace quorvel {

class LinkReportGate final : public UpdateObserver {
public:
    enum class Mode {
        Open,        // everything passes
        FailureHeld, // the first try: all passes but its failure, which is held
        Quiet,       // the tries after it: only a HC found (linked) passes
    };
    explicit LinkReportGate(UpdateObserver& to) : m_to(to) {}

    // FailureHeld starts a wait afresh: nothing an earlier one held is kept.
    void setMode(Mode mode);
    // The last failure held, told now; nothing when none was held.
    void releaseFailure();

    void statusChanged(const Status& status) override;
    void slowAdapterNoticeChanged(bool visible) override;
    void portTried(const std::string& portName) override;
    void linked(const std::string& portName, const HCIdentity& identity) override { m_to.linked(portName, identity); }
    void linkFailed(bool autoDetected) override;
    void waitingForHC() override { m_to.waitingForHC(); }
    void updateBegins(const UpdatePlan& plan) override { m_to.updateBegins(plan); }
    void errorOccurred(const ErrorReport& error) override;

private:
    bool quiet() const { return m_mode == Mode::Quiet; }
    bool holding() const { return m_mode != Mode::Open; }

    UpdateObserver& m_to;
    Mode m_mode = Mode::Open;
    bool m_failureHeld = false;
    bool m_autoDetected = false;
    bool m_errorHeld = false;
    ErrorReport m_error;
};

} // namespace quorvel
