#include "window/IntentQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

// Tasks pushed from another thread run on the thread that calls runPending, in the
// order pushed; the window is woken once per batch, not once per task.
TEST(IntentQueue, RunsWhatAnotherThreadPushedInOrder)
{
    std::atomic<int> wakes{0};
    IntentQueue queue([&] { ++wakes; });
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            queue.push([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(wakes.load(), 1);
    queue.runPending();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);

    queue.push([&ran] { ran.push_back(100); }); // a new batch wakes again
    EXPECT_EQ(wakes.load(), 2);
    queue.runPending();
    EXPECT_EQ(ran.back(), 100);
}

// A modal box runs an event loop of its own, which calls runPending again: what was
// reported after the box waits until the box is dismissed.
TEST(IntentQueue, TasksBehindAModalBoxWaitForIt)
{
    IntentQueue queue([] {});
    std::vector<std::string> shown;
    queue.push([&] {
        shown.push_back("box up");
        queue.runPending(); // the box's own loop handles the wake-up
        shown.push_back("box dismissed");
    });
    queue.push([&] { shown.push_back("status line cleared"); });
    queue.runPending();
    EXPECT_EQ(shown, (std::vector<std::string>{"box up", "box dismissed", "status line cleared"}));
}

} // namespace
