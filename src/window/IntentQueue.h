// Hands what a worker thread reports to the window's thread, in the order reported.
// The worker pushes; the window's thread, woken by `wake`, runs what is pending. A
// task may run a modal box, whose own event loop can call runPending again: that
// inner call returns at once, so the tasks behind the box wait until it is dismissed
// (the status line is cleared only after OK, the controls enabled only after that).
#pragma once
#include <deque>
#include <functional>
#include <mutex>

namespace quorvel {

class IntentQueue {
public:
    using Task = std::function<void()>;

    // `wake` is called from the pushing thread, at most once per batch of tasks: it
    // must only ask the window's thread to call runPending.
    explicit IntentQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

    void push(Task task);
    // On the window's thread.
    void runPending();

private:
    std::function<void()> m_wake;
    std::mutex m_lock;
    std::deque<Task> m_tasks;
    bool m_wakeAsked = false;
    bool m_running = false; // window's thread only
};

} // namespace quorvel
