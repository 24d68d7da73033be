// An observer for driving the updater in the Windows tests: it keeps what an
// operation reported, as a window would show it.
#pragma once
#include "StatusText.h"
#include "UpdateObserver.h"
#include "UpdatePlan.h"

#include <string>
#include <vector>

class TTestObserver : public TUpdateObserver {
public:
    std::vector<TStatus> statuses; // every status, in order
    std::vector<std::string> errors;
    std::string linkedPort;

    std::string LastText() const { return statuses.empty() ? std::string() : StatusText(statuses.back(), '.'); }

    void Status(const TStatus& status) override { statuses.push_back(status); }
    void SlowAdapterNotice(bool) override {}
    void PortTried(const std::string&) override {}
    void Linked(const std::string& portName, const THCIdentity&) override { linkedPort = portName; }
    void LinkFailed(bool) override {}
    void UpdateBegins(const TUpdatePlan&) override {}
    void Error(const TErrorReport& error) override { errors.push_back(error.message); }
};
