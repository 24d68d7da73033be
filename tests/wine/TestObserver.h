// An observer for driving the updater in the Windows tests: it keeps what an
// operation reported, as a window would show it.
#pragma once
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "update/UpdateObserver.h"
#include "plan/UpdatePlan.h"

#include <string>
#include <vector>

class TestObserver : public UpdateObserver {
public:
    std::vector<Status> statuses; // every status, in order
    std::vector<std::string> errors;
    std::string linkedPort;

    std::string lastText() const { return statuses.empty() ? std::string() : statusText(statuses.back(), '.'); }

    void statusChanged(const Status& status) override { statuses.push_back(status); }
    void slowAdapterNoticeChanged(bool) override {}
    void portTried(const std::string&) override {}
    void linked(const std::string& portName, const HCIdentity&) override { linkedPort = portName; }
    void linkFailed(bool) override {}
    void updateBegins(const UpdatePlan&) override {}
    void errorOccurred(const ErrorReport& error) override { errors.push_back(errorText(error)); }
};
