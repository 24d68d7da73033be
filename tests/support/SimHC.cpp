#include "SimHC.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef QUORVEL_HCSIM_PATH
#error "QUORVEL_HCSIM_PATH must name the quorvel-hcsim program"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

SimHC::SimHC() = default;

SimHC::~SimHC()
{
    if (running())
        (void)stop();
    if (m_stdout >= 0)
        close(m_stdout);
}

::testing::AssertionResult SimHC::start(const std::string& linkPath,
                                        const std::vector<std::string>& options, int timeoutMs)
{
    return launch("--link", linkPath, options, timeoutMs);
}

::testing::AssertionResult SimHC::startOnDevice(const std::string& devicePath,
                                                const std::vector<std::string>& options, int timeoutMs)
{
    return launch("--device", devicePath, options, timeoutMs);
}

::testing::AssertionResult SimHC::launch(const char* where, const std::string& path,
                                         const std::vector<std::string>& options, int timeoutMs)
{
    if (running())
        return ::testing::AssertionFailure() << "this SimHC is already running";
    m_link = path;
    std::vector<std::string> arguments = {QUORVEL_HCSIM_PATH, where, path,
                                          "--record", recordPath(), "--summary", summaryPath(),
                                          "--dump", dumpPath()};
    arguments.insert(arguments.end(), options.begin(), options.end());
#ifdef QUORVEL_CHILD_LAUNCHER // a cross build run under an emulator starts its children through it
    arguments.insert(arguments.begin(), QUORVEL_CHILD_LAUNCHER);
#endif
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
    const std::string complaints = m_folder / "stderr.txt";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, complaints.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The simulator starts with default signal handling, whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        return ::testing::AssertionFailure() << "cannot start " << argv[0] << ": " << std::strerror(failed);
    }
    m_pid = pid;
    m_stdout = out[0];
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
            m_pending.erase(0, end + 1);
            if (line == expected)
                return ::testing::AssertionSuccess();
            continue;
        }
        pollfd watched{m_stdout, POLLIN, 0};
        const int left = msLeft(deadline);
        if (left == 0 || poll(&watched, 1, left) <= 0)
            return ::testing::AssertionFailure()
                   << "the simulator did not say '" << expected << "' within " << timeoutMs
                   << " ms. Its complaints: " << complaints();
        char buffer[256];
        const ssize_t got = read(m_stdout, buffer, sizeof buffer);
        if (got <= 0) {
            int status = 0;
            waitForExit(1000, status);
            return ::testing::AssertionFailure()
                   << "the simulator ended before it was ready (status " << status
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

bool SimHC::waitForExit(int timeoutMs, int& status)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_pid = -1;
            return done > 0;
        }
        if (msLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

::testing::AssertionResult SimHC::stop(int timeoutMs)
{
    if (!running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    kill(m_pid, SIGTERM);
    int status = 0;
    if (!waitForExit(timeoutMs, status)) {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitForExit(timeoutMs, status);
        }
        return ::testing::AssertionFailure() << "the simulator did not end on SIGTERM within "
                                             << timeoutMs << " ms";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the simulator ended with status " << status
                                             << ". Its complaints: " << complaints();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SimHC::dumpNow(int timeoutMs)
{
    if (!running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    // The dump is renamed into place when complete, so its appearing means it is whole.
    unlink(dumpPath().c_str());
    kill(m_pid, SIGUSR1);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat info {};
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
