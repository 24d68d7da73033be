#include "IntentQueue.h"

void TIntentQueue::Push(TTask task)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(FLock);
        FTasks.push_back(std::move(task));
        wake = !FWakeAsked;
        FWakeAsked = true;
    }
    if (wake)
        FWake();
}

void TIntentQueue::RunPending()
{
    if (FRunning)
        return;
    FRunning = true;
    struct TDone {
        bool& running;
        ~TDone() { running = false; }
    } done{FRunning};
    for (;;) {
        TTask task;
        {
            std::lock_guard<std::mutex> hold(FLock);
            if (FTasks.empty()) {
                FWakeAsked = false;
                break;
            }
            task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        task();
    }
}
