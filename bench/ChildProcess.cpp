#include "ChildProcess.h"
#include "ExecSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {
using namespace ExecSupport;

const std::string InheritStderr = "-";

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Forks and execs `program` with `in` and `out` (when >= 0) as its stdin and stdout.
pid_t launch(const ChildSpec& program, int in, int out, long timerSlackNs)
{
    std::vector<std::string> args = program.argv;
    std::vector<std::string> env = environmentWith(program.env);
    auto argp = pointers(args);
    auto envp = pointers(env);
    const std::string outPath = program.stdoutPath.empty() ? "/dev/null" : program.stdoutPath;
    const std::string errPath = program.stderrPath.empty() ? "/dev/null" : program.stderrPath;
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (in >= 0)
        dup2(in, STDIN_FILENO);
    if (out >= 0)
        dup2(out, STDOUT_FILENO);
    else
        redirect(STDOUT_FILENO, outPath.c_str());
    if (program.stderrPath != InheritStderr)
        redirect(STDERR_FILENO, errPath.c_str());
#ifdef __linux__
    if (timerSlackNs > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(timerSlackNs), 0, 0, 0);
#else
    (void)timerSlackNs;
#endif
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
}

} // namespace

bool runChild(const ChildSpec& program, ChildRun& run, std::string& error)
{
    run = ChildRun{};
    run.startedSecs = monotonicSecs();
    const pid_t pid = launch(program, -1, -1, 0);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            error = std::string("wait4: ") + std::strerror(errno);
            return false;
        }
    }
    run.wallSecs = monotonicSecs() - run.startedSecs;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSecs = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakRssKb = usage.ru_maxrss;
    if (run.exitStatus == 127) {
        error = "cannot run " + program.argv[0];
        return false;
    }
    return true;
}

Spawner::~Spawner()
{
    if (m_requests >= 0)
        close(m_requests); // the spawner ends at the end of its input
    if (m_replies >= 0)
        close(m_replies);
    if (m_pid > 0)
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

bool Spawner::start(const std::string& spawnPath, std::string& error)
{
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ChildSpec program;
    program.argv = {spawnPath};
    program.stderrPath = InheritStderr;
    m_pid = launch(program, requests[0], replies[1], 0);
    close(requests[0]);
    close(replies[1]);
    m_requests = requests[1];
    m_replies = replies[0];
    if (m_pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool Spawner::run(const ChildSpec& program, ChildRun& run, std::string& error)
{
    std::string request;
    auto field = [&request](char kind, const std::string& value) {
        request += kind;
        request += value;
        request += '\0';
    };
    field('O', program.stdoutPath);
    field('E', program.stderrPath);
    for (const auto& [name, value] : program.env)
        field('V', name + "=" + value);
    for (const auto& arg : program.argv)
        field('A', arg);
    request += '\0';
    if (!writeAll(m_requests, request)) {
        error = "the spawner is gone";
        return false;
    }
    std::string reply;
    char c = 0;
    while (reply.find('\n') == std::string::npos) {
        const ssize_t n = read(m_replies, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "the spawner is gone";
            return false;
        }
        reply += c;
    }
    run = ChildRun{};
    if (std::sscanf(reply.c_str(), "%d %lf %lf %ld %lf", &run.exitStatus, &run.wallSecs, &run.cpuSecs,
                    &run.peakRssKb, &run.startedSecs) != 5) {
        error = "the spawner's reply is garbled: " + reply;
        return false;
    }
    if (run.exitStatus == 127) {
        error = "cannot run " + program.argv[0];
        return false;
    }
    return true;
}

BackgroundChild::~BackgroundChild() { stop(); }

bool BackgroundChild::start(const ChildSpec& program, long timerSlackNs, std::string& error)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = launch(program, -1, pipeFds[1], timerSlackNs);
    close(pipeFds[1]);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        return false;
    }
    m_pid = pid;
    m_out = pipeFds[0];
    return true;
}

bool BackgroundChild::readLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (m_out < 0 || left <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = read(m_out, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}

int BackgroundChild::stop()
{
    if (m_pid < 0)
        return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (m_out >= 0)
        close(m_out);
    m_out = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
