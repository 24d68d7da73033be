/*
 * Runs the simulator as a child process for a test and steers it by signals. Both ways of starting
 * go through one launch, which hands the child a pipe for stdout and then reads that pipe until
 * the ready line for its path arrives. Results come back as files in the object's own folder: stop
 * and dumpNow make the simulator write them, and the readers load them afresh on each call.
 */
#include "SimHC.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef QUORVEL_HCSIM_PATH
#error "QUORVEL_HCSIM_PATH must name the quorvel-hcsim program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A file that is missing or cannot be read gives an empty string, which is how flash() comes back
// empty without a dump.
std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Never negative, because poll takes a negative timeout as wait for ever.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

SimHC::SimHC() = default;

SimHC::~SimHC()
{
    // Stopping with SIGTERM lets the simulator end by itself; the result is dropped, as a
    // destructor has nobody to hand it to. The pipe stays open until then.
    if (running())
        (void)stop();
    if (m_stdout >= 0)
        close(m_stdout);
}

::testing::AssertionResult SimHC::start(const std::string& linkPath, const std::vector<std::string>& options,
                                        int timeoutMs)
{
    return launch("--link", linkPath, options, timeoutMs);
}

::testing::AssertionResult SimHC::startOnDevice(const std::string& devicePath, const std::vector<std::string>& options,
                                                int timeoutMs)
{
    return launch("--device", devicePath, options, timeoutMs);
}

::testing::AssertionResult SimHC::launch(const char* where, const std::string& path,
                                         const std::vector<std::string>& options, int timeoutMs)
{
    if (running())
        return ::testing::AssertionFailure() << "this SimHC is already running";
    // waitForReady compares against this path, so it must be set first.
    m_link = path;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
    ChildSetup setup;
    setup.argv = builtProgram(
        QUORVEL_HCSIM_PATH, {where, path, "--record", recordPath(), "--summary", summaryPath(), "--dump", dumpPath()});
    setup.argv.insert(setup.argv.end(), options.begin(), options.end());
    setup.out = ChildStream::descriptor(out[1]);
    setup.err = ChildStream::file(m_folder / "stderr.txt");
    std::string error;
    const bool started = m_process.start(setup, error);
    // The parent's copy of the write end must go: while it is open, read would not report the end
    // of the stream when the simulator dies early.
    close(out[1]);
    if (!started) {
        close(out[0]);
        return ::testing::AssertionFailure() << error;
    }
    if (m_stdout >= 0) // the pipe of a run before
        close(m_stdout);
    m_stdout = out[0];
    // A ready line left from an earlier run would otherwise satisfy the wait below at once.
    m_pending.clear();
    return waitForReady(timeoutMs);
}

::testing::AssertionResult SimHC::waitForReady(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string expected = "ready " + m_link;
    for (;;) {
        const auto end = m_pending.find('\n');
        if (end != std::string::npos) {
            const std::string line = m_pending.substr(0, end);
            // One read can bring several lines. What follows this one stays in m_pending for the
            // next turn of the loop or for a later waitReappeared.
            m_pending.erase(0, end + 1);
            if (line == expected)
                return ::testing::AssertionSuccess();
            continue;
        }
        pollfd watched{m_stdout, POLLIN, 0};
        const int left = msLeft(deadline);
        if (left == 0 || poll(&watched, 1, left) <= 0)
            return ::testing::AssertionFailure() << "the simulator did not say '" << expected << "' within "
                                                 << timeoutMs << " ms. Its complaints: " << complaints();
        char buffer[256];
        const ssize_t got = read(m_stdout, buffer, sizeof buffer);
        if (got <= 0) {
            // The stream has ended, so the child is given a second to exit, to have its status for
            // the message.
            int status = 0;
            m_process.waitFor(1000, status);
            return ::testing::AssertionFailure() << "the simulator ended before it was ready (status " << status
                                                 << "). Its complaints: " << complaints();
        }
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}

::testing::AssertionResult SimHC::waitReappeared(int timeoutMs)
{
    if (!running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    return waitForReady(timeoutMs);
}

::testing::AssertionResult SimHC::stop(int timeoutMs)
{
    if (!running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    kill(pid(), SIGTERM);
    int status = 0;
    if (!m_process.waitFor(timeoutMs, status)) {
        // waitFor also returns false when it could not wait for the child at all, so running() is
        // asked before the kill. Even an exit forced by SIGKILL counts as a failed stop.
        if (running()) {
            kill(pid(), SIGKILL);
            m_process.waitFor(timeoutMs, status);
        }
        return ::testing::AssertionFailure() << "the simulator did not end on SIGTERM within " << timeoutMs << " ms";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure()
               << "the simulator ended with status " << status << ". Its complaints: " << complaints();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SimHC::dumpNow(int timeoutMs)
{
    if (!running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    // The dump is renamed into place when complete, so its appearing means it is whole.
    unlink(dumpPath().c_str());
    kill(pid(), SIGUSR1);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat info {};
    // The unlink above gives this wait its meaning: a dump from before would end it immediately.
    while (stat(dumpPath().c_str(), &info) != 0) {
        if (msLeft(deadline) == 0)
            return ::testing::AssertionFailure() << "no dump within " << timeoutMs << " ms";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> SimHC::flash() const
{
    const std::string bytes = readWholeFile(dumpPath());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<SimEvent> SimHC::record() const { return parseSimRecord(readWholeFile(recordPath())); }

SimSummary SimHC::summary() const { return SimSummary(readWholeFile(summaryPath())); }

std::string SimHC::complaints() const { return readWholeFile(m_folder / "stderr.txt"); }
