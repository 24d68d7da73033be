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

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

SimHC::SimHC() = default;

SimHC::~SimHC()
{
    if (Running())
        (void)Stop();
    if (FStdout >= 0)
        close(FStdout);
}

::testing::AssertionResult SimHC::Start(const std::string& linkPath,
                                        const std::vector<std::string>& options, int timeoutMs)
{
    return Launch("--link", linkPath, options, timeoutMs);
}

::testing::AssertionResult SimHC::StartOnDevice(const std::string& devicePath,
                                                const std::vector<std::string>& options, int timeoutMs)
{
    return Launch("--device", devicePath, options, timeoutMs);
}

::testing::AssertionResult SimHC::Launch(const char* where, const std::string& path,
                                         const std::vector<std::string>& options, int timeoutMs)
{
    if (Running())
        return ::testing::AssertionFailure() << "this SimHC is already running";
    FLink = path;
    std::vector<std::string> arguments = {QUORVEL_HCSIM_PATH, where, path,
                                          "--record", RecordPath(), "--summary", SummaryPath(),
                                          "--dump", DumpPath()};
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
    const std::string complaints = FFolder / "stderr.txt";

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
    FPid = pid;
    FStdout = out[0];
    FPending.clear();
    return WaitForReady(timeoutMs);
}

::testing::AssertionResult SimHC::WaitForReady(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string expected = "ready " + FLink;
    for (;;) {
        const auto end = FPending.find('\n');
        if (end != std::string::npos) {
            const std::string line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            if (line == expected)
                return ::testing::AssertionSuccess();
            continue;
        }
        pollfd watched{FStdout, POLLIN, 0};
        const int left = MsLeft(deadline);
        if (left == 0 || poll(&watched, 1, left) <= 0)
            return ::testing::AssertionFailure()
                   << "the simulator did not say '" << expected << "' within " << timeoutMs
                   << " ms. Its complaints: " << Complaints();
        char buffer[256];
        const ssize_t got = read(FStdout, buffer, sizeof buffer);
        if (got <= 0) {
            int status = 0;
            WaitForExit(1000, status);
            return ::testing::AssertionFailure()
                   << "the simulator ended before it was ready (status " << status
                   << "). Its complaints: " << Complaints();
        }
        FPending.append(buffer, static_cast<size_t>(got));
    }
}

::testing::AssertionResult SimHC::WaitReappeared(int timeoutMs)
{
    if (!Running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    return WaitForReady(timeoutMs);
}

bool SimHC::WaitForExit(int timeoutMs, int& status)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t done = waitpid(FPid, &status, WNOHANG);
        if (done == FPid || (done < 0 && errno != EINTR)) {
            FPid = -1;
            return done > 0;
        }
        if (MsLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

::testing::AssertionResult SimHC::Stop(int timeoutMs)
{
    if (!Running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    kill(FPid, SIGTERM);
    int status = 0;
    if (!WaitForExit(timeoutMs, status)) {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            WaitForExit(timeoutMs, status);
        }
        return ::testing::AssertionFailure() << "the simulator did not end on SIGTERM within "
                                             << timeoutMs << " ms";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the simulator ended with status " << status
                                             << ". Its complaints: " << Complaints();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SimHC::DumpNow(int timeoutMs)
{
    if (!Running())
        return ::testing::AssertionFailure() << "the simulator is not running";
    // The dump is renamed into place when complete, so its appearing means it is whole.
    unlink(DumpPath().c_str());
    kill(FPid, SIGUSR1);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat info {};
    while (stat(DumpPath().c_str(), &info) != 0) {
        if (MsLeft(deadline) == 0)
            return ::testing::AssertionFailure() << "no dump within " << timeoutMs << " ms";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> SimHC::Flash() const
{
    const std::string bytes = ReadFile(DumpPath());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<SimEvent> SimHC::Record() const { return ParseSimRecord(ReadFile(RecordPath())); }

SimSummary SimHC::Summary() const { return SimSummary(ReadFile(SummaryPath())); }

std::string SimHC::Complaints() const { return ReadFile(FFolder / "stderr.txt"); }
