// An observer for driving the updater in the Windows tests: it keeps what an
// operation reported, as a window would show it.
#pragma once
#include "messages/ErrorText.h"
#include "messages/StatusText.h"
#include "update/UpdateObserver.h"
#include "plan/UpdatePlan.h"

#include <string>
#include <vector>

class TestObserver : public quorvel::UpdateObserver {
public:
    std::vector<quorvel::Status> statuses; // every status, in order
    std::vector<std::string> errors;
    std::string linkedPort;

    std::string lastText() const { return statuses.empty() ? std::string() : quorvel::statusText(statuses.back(), '.'); }

    void statusChanged(const quorvel::Status& status) override { statuses.push_back(status); }
    void slowAdapterNoticeChanged(bool) override {}
    void portTried(const std::string&) override {}
    void linked(const std::string& portName, const quorvel::HCIdentity&) override { linkedPort = portName; }
    void linkFailed(bool) override {}
    void updateBegins(const quorvel::UpdatePlan&) override {}
    void errorOccurred(const quorvel::ErrorReport& error) override { errors.push_back(quorvel::errorText(error)); }
};
