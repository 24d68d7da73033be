#include "IntentQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tasks pushed from another thread run on the thread that calls RunPending, in the
// order pushed; the window is woken once per batch, not once per task.
TEST(IntentQueue, RunsWhatAnotherThreadPushedInOrder)
{
    std::atomic<int> wakes{0};
    TIntentQueue queue([&] { ++wakes; });
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            queue.Push([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(wakes.load(), 1);
    queue.RunPending();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);

    queue.Push([&ran] { ran.push_back(100); }); // a new batch wakes again
    EXPECT_EQ(wakes.load(), 2);
    queue.RunPending();
    EXPECT_EQ(ran.back(), 100);
}

// A modal box runs an event loop of its own, which calls RunPending again: what was
// reported after the box waits until the box is dismissed.
TEST(IntentQueue, TasksBehindAModalBoxWaitForIt)
{
    TIntentQueue queue([] {});
    std::vector<std::string> shown;
    queue.Push([&] {
        shown.push_back("box up");
        queue.RunPending(); // the box's own loop handles the wake-up
        shown.push_back("box dismissed");
    });
    queue.Push([&] { shown.push_back("status line cleared"); });
    queue.RunPending();
    EXPECT_EQ(shown, (std::vector<std::string>{"box up", "box dismissed", "status line cleared"}));
}

} // namespace
