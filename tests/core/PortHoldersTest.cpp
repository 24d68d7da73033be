// Which processes hold a device, seen from /proc: a second process holding a
// pseudo-terminal, with and without a lock, and none once it is gone.
#include "link/PortHolders.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// A child process that opens `device` (and locks it when asked), says so on a pipe,
// and waits until it is killed.
class Holder {
public:
    // The parent blocks until the child has answered or is gone, so ready() being true means the
    // open and any lock are already in place. A failed pipe or fork leaves ready() false; after a
    // failed fork the read meets end of file.
    Holder(const std::string& device, bool lock)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_NAME, "port-holder");
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            // LOCK_NB turns a lock held elsewhere into the answer n instead of leaving the parent
            // waiting on the pipe.
            const bool ok = fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0);
            const char answer = ok ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            // The child must not leave this loop, or it would carry on with its own copy of the
            // test.
            for (;;)
                pause();
        }
        ::close(ready[1]);
        char answer = 0;
        m_ready = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~Holder() { stop(); }
    void stop()
    {
        // Only a positive pid may reach kill, since -1 would signal every process this user may
        // signal. Waiting reaps the child, so no zombie keeps its entry in /proc, and the reset
        // below lets the destructor call stop() again harmlessly.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    bool ready() const { return m_ready; }
    long pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST(PortHolders, NamesTheProcessThatHoldsADeviceAndWhetherItLocksIt)
{
    char folder[] = "/tmp/quorvel-holders-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Declared before the PtyPair so that it is destroyed after it: the link is removed first,
    // then the folder, also when an ASSERT leaves the test early.
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{folder};
    PtyPair pty(std::string(folder) + "/hc"); // this process holds it too: never listed
    const std::string device = pty.linkPath();

    PortHolders::Findings none = PortHolders::find(device);
    EXPECT_TRUE(none.looked);
    EXPECT_TRUE(none.holders.empty());
    EXPECT_FALSE(none.lockedByAnyone);
    // The sentence about no other process is expected only when the search reports itself
    // complete.
    if (none.complete) {
        EXPECT_EQ(PortHolders::describe(device, none), device + " is open in no other process");
    }

    for (bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "locked" : "open only");
        Holder holder(device, lock);
        ASSERT_TRUE(holder.ready());
        const PortHolders::Findings seen = PortHolders::find(device);
        ASSERT_EQ(seen.holders.size(), 1u);
        EXPECT_EQ(seen.holders[0].pid, holder.pid());
        EXPECT_EQ(seen.holders[0].name, "port-holder");
        EXPECT_EQ(seen.holders[0].locks, lock);
        EXPECT_EQ(seen.lockedByAnyone, lock);
        EXPECT_EQ(PortHolders::describe(device, seen),
                  device + " is also open in port-holder (pid " + std::to_string(holder.pid()) + ")");
        holder.stop();
        EXPECT_TRUE(PortHolders::find(device).holders.empty()) << "a process that is gone is still listed";
    }
}

TEST(PortHolders, ADeviceThatIsNotThereIsNotLookedFor)
{
    // One path is missing and the other is an ordinary file, so neither is a device to search for.
    for (const char* path : {"/nonexistent/ttyUSB0", "/etc/hostname"}) {
        const PortHolders::Findings findings = PortHolders::find(path);
        EXPECT_FALSE(findings.looked) << path;
        EXPECT_EQ(PortHolders::describe(path, findings), "") << path;
    }
}
} // namespace
