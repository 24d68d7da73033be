// Hands what a worker thread reports to the window's thread, in the order reported.
// The worker pushes; the window's thread, woken by `wake`, runs what is pending. A
// task may run a modal box, whose own event loop can call RunPending again: that
// inner call returns at once, so the tasks behind the box wait until it is dismissed
// (the status line is cleared only after OK, the controls enabled only after that).
#pragma once
#include <deque>
#include <functional>
#include <mutex>

class TIntentQueue {
public:
    using TTask = std::function<void()>;

    // `wake` is called from the pushing thread, at most once per batch of tasks: it
    // must only ask the window's thread to call RunPending.
    explicit TIntentQueue(std::function<void()> wake) : FWake(std::move(wake)) {}

    void Push(TTask task);
    // On the window's thread.
    void RunPending();

private:
    std::function<void()> FWake;
    std::mutex FLock;
    std::deque<TTask> FTasks;
    bool FWakeAsked = false;
    bool FRunning = false; // window's thread only
};
