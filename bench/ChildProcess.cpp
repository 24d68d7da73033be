/*
 * Starts programs in three ways: run to the end from this process, run by a helper process that
 * takes requests over a pipe, or left running with stdout on a pipe. In each case setupFor turns a
 * ChildProgram into the ChildSetup that Subprocess starts. Spawner writes one request and then
 * blocks for one reply line, so the two stay paired only while one call ends before the next
 * begins. BackgroundChild keeps bytes read past the current line for the next readLine.
 */
#include "ChildProcess.h"
#include "ExecSupport.h"
#include "Subprocess.h"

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

namespace {
using ExecSupport::monotonicSecs;
using ExecSupport::seconds;

const std::string InheritStderr = "-";

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered: after 3 of 10, the next turn offers the other
        // 7.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// `program` as the shared child helper starts it, with `in` and `out` (when >= 0) as
// its stdin and stdout.
ChildSetup setupFor(const ChildProgram& program, int in, int out, long timerSlackNs)
{
    ChildSetup setup;
    setup.argv = program.argv;
    std::vector<std::string> changes;
    for (const auto& [name, value] : program.env)
        changes.push_back(name + "=" + value);
    setup.environment = environmentWith(changes);
    setup.in = in >= 0 ? ChildStream::descriptor(in) : ChildStream::inherited();
    // Unlike stdin, stdout is not inherited when no descriptor is given, so a child's output does
    // not mix with this process's own.
    setup.out = out >= 0 ? ChildStream::descriptor(out)
                         : ChildStream::file(program.stdoutPath.empty() ? "/dev/null" : program.stdoutPath);
    setup.err = program.stderrPath == InheritStderr
                    ? ChildStream::inherited()
                    : ChildStream::file(program.stderrPath.empty() ? "/dev/null" : program.stderrPath);
    setup.timerSlackNs = timerSlackNs;
    return setup;
}

} // namespace

bool runChild(const ChildProgram& program, ChildRun& run, std::string& error)
{
    run = ChildRun{};
    run.startedSecs = monotonicSecs();
    Subprocess child;
    if (!child.start(setupFor(program, -1, -1, 0), error))
        return false;
    rusage usage{};
    // This is a raw wait status, to be taken apart with the W macros below; a negative value means
    // that the wait itself failed.
    const int status = child.wait(&usage);
    if (status < 0) {
        error = std::string("wait4: ") + std::strerror(errno);
        return false;
    }
    run.wallSecs = monotonicSecs() - run.startedSecs;
    // A child that exits with 3 gives 3, one ended by a signal gives -1. Both return true, so
    // callers have to look at exitStatus themselves.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSecs = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakRssKb = usage.ru_maxrss;
    return true;
}

Spawner::~Spawner()
{
    if (m_requests >= 0)
        close(m_requests); // the spawner ends at the end of its input
    if (m_replies >= 0)
        close(m_replies);
    // Has to follow the close of m_requests: the helper reads until its input ends, so waiting
    // first would block for good.
    m_server.wait();
}

bool Spawner::start(const std::string& spawnPath, std::string& error)
{
    int requests[2], replies[2];
    // Close-on-exec keeps our ends out of the children. A child holding a copy of the requests'
    // write end would keep the helper's input open after the destructor closes ours.
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ChildProgram program;
    program.argv = {spawnPath};
    program.stderrPath = InheritStderr;
    const bool started = m_server.start(setupFor(program, requests[0], replies[1], 0), error);
    // The helper has its own copies by now. While this process held the replies' write end, a read
    // in run could not see end of file if the helper died.
    close(requests[0]);
    close(replies[1]);
    // Stored even after a failed start, so that the destructor closes them.
    m_requests = requests[1];
    m_replies = replies[0];
    return started;
}

bool Spawner::run(const ChildProgram& program, ChildRun& run, std::string& error)
{
    std::string request;
    // A program {"a", "b"} with stdout "x" goes out as Ox, E, Aa, Ab, each ended by a NUL, then
    // one more NUL. The kind letter keeps an empty value from looking like the empty field that
    // ends the request.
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
    // One byte at a time, because `reply` is local: anything read past the newline would be lost
    // to the next call.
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
    if (std::sscanf(reply.c_str(), "%d %lf %lf %ld %lf", &run.exitStatus, &run.wallSecs, &run.cpuSecs, &run.peakRssKb,
                    &run.startedSecs) != 5) {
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

bool BackgroundChild::start(const ChildProgram& program, long timerSlackNs, std::string& error)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const bool started = m_process.start(setupFor(program, -1, pipeFds[1], timerSlackNs), error);
    // With our copy of the write end open, readLine would not see the end of the stream when the
    // child exits.
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        return false;
    }
    m_out = pipeFds[0];
    return true;
}

bool BackgroundChild::readLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines are served before the clock is looked at. If one read brings "ready
        // a\nxy", this call returns "ready a" and "xy" waits for its newline.
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        // Worked out afresh on each turn, so output that arrives in pieces does not stretch the
        // total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (m_out < 0 || left <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the top, where the deadline decides.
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
    if (!m_process.running())
        return -1;
    kill(m_process.pid(), SIGTERM);
    // Waits without a time limit. The pipe is closed only afterwards, so a child that prints while
    // shutting down still has its read end open.
    const int status = m_process.wait();
    if (m_out >= 0)
        close(m_out);
    m_out = -1;
    // Gives 0 only if the child handles SIGTERM and exits with 0; a child killed by the signal
    // gives -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
