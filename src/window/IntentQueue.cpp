/*
 * Queues tasks under the lock, but calls the wake and runs the tasks outside it, so a task may
 * itself push.
 */
#include "window/IntentQueue.h"

namespace quorvel {

void IntentQueue::push(Task task)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
        wake = !m_wakeAsked;
        m_wakeAsked = true;
    }
    if (wake)
        m_wake();
}

void IntentQueue::runPending()
{
    if (m_running)
        return;
    m_running = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_tasks.empty()) {
                // Cleared under the same lock that saw the queue empty, so the next push wakes
                // again and no task is stranded.
                m_wakeAsked = false;
                break;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace quorvel
