// The updater's observer in the windows. Its calls come from the worker thread; each
// becomes a task on the window's thread (IntentQueue) that shows it through the
// window logic. Progress comes for every 128-byte chunk, hundreds of times a second
// over erased ones, and the eye follows ten changes a second at most: a percentage
// goes over at most every ProgressInterval, and the latest one always goes over
// before anything else is shown, so the line never shows an old figure beside a new
// state.
#pragma once
#include "window/IntentQueue.h"
#include "update/UpdateObserver.h"

#include <chrono>
#include <optional>
#include <string>

namespace quorvel {

class UpdateWindowLogic;

class WindowObserver final : public UpdateObserver {
public:
    static constexpr std::chrono::milliseconds ProgressInterval{100};

    WindowObserver(IntentQueue& intents, UpdateWindowLogic& form) : m_intents(intents), m_form(form) {}

    void statusChanged(const Status& status) override;
    void slowAdapterNoticeChanged(bool visible) override;
    void portTried(const std::string& portName) override;
    void linked(const std::string& portName, const HCIdentity& identity) override;
    void linkFailed(bool autoDetected) override;
    void updateBegins(const UpdatePlan& plan) override;
    void errorOccurred(const ErrorReport& error) override;

    // Passes on a percentage held back; the worker calls it before it ends.
    void flush();
    // Hands any task to the window's thread, after the percentage held back.
    void post(IntentQueue::Task task);

private:
    IntentQueue& m_intents;
    UpdateWindowLogic& m_form;
    std::optional<Status> m_heldProgress;
    // The HC the link found, for the plan shown when the update begins (worker's
    // thread only, as the updater's calls come).
    std::string m_linkedPort;
    HCIdentity m_identity;
    std::chrono::steady_clock::time_point m_progressPosted{};
};

} // namespace quorvel
