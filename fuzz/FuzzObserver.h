// What the fuzzing harness keeps of an operation's reports: the status line, whether
// "Update Complete." ever showed, the errors with their colour flag, the port that
// answered and the plan the update began with. It can cancel the operation at its
// closeAfter'th report, as a user closing the window in the middle would.
#pragma once
#include "UpdateObserver.h"
#include "UpdatePlan.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class FuzzObserver : public TUpdateObserver {
public:
    void Status(const TStatus& status) override;
    void SlowAdapterNotice(bool visible) override;
    void PortTried(const std::string&) override { Reported(); }
    void Linked(const std::string& portName, const THCIdentity&) override;
    void LinkFailed(bool) override { Reported(); }
    void UpdateBegins(const TUpdatePlan& plan) override;
    void Error(const TErrorReport& error) override;

    TStatusKind lastStatus = TStatusKind::Cleared;
    bool completeShown = false; // "Update Complete." was ever on the status line
    bool noticeVisible = false;
    std::vector<TErrorReport> errors;
    std::vector<std::string> linkedPorts;
    std::optional<TUpdatePlan> begun;
    // Set at the closeAfter'th report (0: never).
    int closeAfter = 0;
    std::atomic<bool> cancel{false};

private:
    void Reported();
    int FReports = 0;
};
