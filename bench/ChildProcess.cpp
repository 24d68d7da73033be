#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        if (!extra.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
void Redirect(int target, const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        dup2(fd, target);
}

int ExitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

} // namespace

bool RunChild(const TChildSpec& spec, TChildRun& run, std::string& error)
{
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = EnvironmentWith(spec.env);
    auto argp = Pointers(args);
    auto envp = Pointers(env);
    const std::string out = spec.stdoutPath.empty() ? "/dev/null" : spec.stdoutPath;
    const std::string err = spec.stderrPath.empty() ? "/dev/null" : spec.stderrPath;

    run = TChildRun{};
    run.started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        Redirect(STDOUT_FILENO, out.c_str());
        Redirect(STDERR_FILENO, err.c_str());
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            error = std::string("wait4: ") + std::strerror(errno);
            return false;
        }
    }
    run.wallSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    run.exitStatus = ExitStatusOf(status);
    run.cpuSecs = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.peakRssKb = usage.ru_maxrss;
    if (run.exitStatus == 127) {
        error = "cannot run " + spec.argv[0];
        return false;
    }
    return true;
}

TBackgroundChild::~TBackgroundChild() { Stop(); }

bool TBackgroundChild::Start(const TChildSpec& spec, std::string& error)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = EnvironmentWith(spec.env);
    auto argp = Pointers(args);
    auto envp = Pointers(env);
    const std::string err = spec.stderrPath.empty() ? "/dev/null" : spec.stderrPath;
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        Redirect(STDERR_FILENO, err.c_str());
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    FPid = pid;
    FOut = pipeFds[0];
    return true;
}

bool TBackgroundChild::ReadLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const auto end = FPending.find('\n'); end != std::string::npos) {
            line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (FOut < 0 || left <= 0)
            return false;
        pollfd p{FOut, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = read(FOut, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        FPending.append(buffer, static_cast<size_t>(got));
    }
}

int TBackgroundChild::Stop()
{
    if (FPid < 0)
        return -1;
    kill(FPid, SIGTERM);
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    if (FOut >= 0)
        close(FOut);
    FOut = -1;
    return ExitStatusOf(status);
}
