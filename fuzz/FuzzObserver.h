// What the fuzzing harness keeps of an operation's reports: the status line, whether
// "Update Complete." ever showed, the errors with their colour flag, the port that
// answered and the plan the update began with. It can cancel the operation at its
// closeAfter'th report, as a user closing the window in the middle would.
#pragma once
#include "update/UpdateObserver.h"
#include "plan/UpdatePlan.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class FuzzObserver : public quorvel::UpdateObserver {
public:
    void statusChanged(const quorvel::Status& status) override;
    void slowAdapterNoticeChanged(bool visible) override;
    void portTried(const std::string&) override { reported(); }
    void linked(const std::string& portName, const quorvel::HCIdentity&) override;
    void linkFailed(bool) override { reported(); }
    void updateBegins(const quorvel::UpdatePlan& plan) override;
    void errorOccurred(const quorvel::ErrorReport& error) override;

    quorvel::StatusKind lastStatus = quorvel::StatusKind::Cleared;
    bool completeShown = false; // "Update Complete." was ever on the status line
    bool noticeVisible = false;
    std::vector<quorvel::ErrorReport> errors;
    std::vector<std::string> linkedPorts;
    std::optional<quorvel::UpdatePlan> begun;
    // Set at the closeAfter'th report (0: never).
    int closeAfter = 0;
    std::atomic<bool> cancel{false};

private:
    void reported();
    int m_reports = 0;
};
