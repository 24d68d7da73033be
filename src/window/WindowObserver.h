// The updater's observer in the windows. Its calls come from the worker thread; each
// becomes a task on the window's thread (TIntentQueue) that shows it through the
// window logic. Progress comes for every 128-byte chunk, hundreds of times a second
// over erased ones, and the eye follows ten changes a second at most: a percentage
// goes over at most every ProgressInterval, and the latest one always goes over
// before anything else is shown, so the line never shows an old figure beside a new
// state.
#pragma once
#include "IntentQueue.h"
#include "UpdateObserver.h"

#include <chrono>
#include <optional>

class TfUpdate;

class TWindowObserver final : public TUpdateObserver {
public:
    static constexpr std::chrono::milliseconds ProgressInterval{100};

    TWindowObserver(TIntentQueue& intents, TfUpdate& form) : FIntents(intents), FForm(form) {}

    void Status(const TStatus& status) override;
    void SlowAdapterNotice(bool visible) override;
    void PortTried(const std::string& portName) override;
    void Linked(const std::string& portName, const THCIdentity& identity) override;
    void LinkFailed(bool autoDetected) override;
    void UpdateBegins(const TUpdatePlan& plan) override;
    void Error(const TErrorReport& error) override;

    // Passes on a percentage held back; the worker calls it before it ends.
    void Flush();
    // Hands any task to the window's thread, after the percentage held back.
    void Post(TIntentQueue::TTask task);

private:
    TIntentQueue& FIntents;
    TfUpdate& FForm;
    std::optional<TStatus> FHeldProgress;
    std::chrono::steady_clock::time_point FProgressPosted{};
};
