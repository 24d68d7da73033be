// RecordingObserver: keeps everything an operation reported, in order, for the
// core's tests: the status line's texts, the slow-adapter notice's changes, the
// ports tried and linked, the plan the update began with, and every error with the
// status line as it stood when the error came.
#pragma once
#include "update/UpdateObserver.h"
#include "plan/UpdatePlan.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class RecordingObserver : public quorvel::UpdateObserver {
public:
    struct ShownError {
        quorvel::ErrorReport report;
        std::string status; // the status line's text when the error came
    };

    void statusChanged(const quorvel::Status& status) override;
    void slowAdapterNoticeChanged(bool visible) override;
    void portTried(const std::string& portName) override { portsTried.push_back(portName); }
    void linked(const std::string& portName, const quorvel::HCIdentity&) override { linkedPorts.push_back(portName); }
    void linkFailed(bool autoDetected) override { linkFailures.push_back(autoDetected); }
    void waitingForHC() override { ++waitsTold; }
    void updateBegins(const quorvel::UpdatePlan& plan) override { begun = plan; }
    void errorOccurred(const quorvel::ErrorReport& error) override { errors.push_back({error, status}); }

    // The status line's text as the window shows it ('.' separator), and its history.
    std::string status;
    std::vector<std::string> statusHistory;
    std::vector<quorvel::Status> statuses;
    // The notice's changes only: hiding a hidden notice changes nothing on the screen.
    bool noticeVisible = false;
    std::vector<bool> noticeHistory;
    std::vector<std::string> portsTried;
    std::vector<std::string> linkedPorts;
    std::vector<bool> linkFailures; // each failed link: was it auto-detecting
    int waitsTold = 0;              // waitingForHC
    std::optional<quorvel::UpdatePlan> begun;
    std::vector<ShownError> errors;

    // Run on every status report: a test cancels, cuts a file short, starts another
    // operation.
    std::function<void(const quorvel::Status&)> onStatus;

    // The errors' messages, as the window shows them.
    std::vector<std::string> errorMessages() const;
    int statusShown(const std::string& text) const;
};
