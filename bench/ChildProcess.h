// Running the programs the benchmark needs: the loader (measured: wall time on the
// monotonic clock, and wait4's account of its CPU time and peak resident memory), the
// simulator (left running, read line by line) and the image generator.
#pragma once
#include "Subprocess.h"

#include <map>
#include <string>
#include <vector>

struct ChildRun {
    int exitStatus = -1;    // the exit code, or -1 when it did not end normally
    double wallSecs = 0;    // fork to exit
    double cpuSecs = 0;     // user + system
    long peakRssKb = 0;     // ru_maxrss
    double startedSecs = 0; // monotonic clock at fork, as steady_clock counts it
};

struct ChildProgram {
    std::vector<std::string> argv;          // argv[0] is the program's path
    std::map<std::string, std::string> env; // added to (or replacing in) this environment
    std::string stdoutPath;                 // empty: /dev/null
    std::string stderrPath;                 // empty: /dev/null; "-": this process's stderr
};

// Runs a program to its end, forked from this process (its memory is not measured).
bool runChild(const ChildProgram& program, ChildRun& run, std::string& error);

// Runs programs through quorvel-bench-spawn, a small process of its own, so that the
// peak memory wait4 reports is the program's and not a copy of this one's.
class Spawner {
public:
    Spawner() = default;
    ~Spawner();
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    bool start(const std::string& spawnPath, std::string& error);
    bool run(const ChildProgram& program, ChildRun& run, std::string& error);

private:
    Subprocess m_server;
    int m_requests = -1;
    int m_replies = -1;
};

// A child left running, for the simulator: its stdout is a pipe we read lines from.
class BackgroundChild {
public:
    BackgroundChild() = default;
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    // `timerSlackNs` > 0 sets the child's timer slack (Linux; kept across exec).
    bool start(const ChildProgram& program, long timerSlackNs, std::string& error);
    // One line of its stdout, waiting up to `timeoutMs`; false on time-out or end.
    bool readLine(std::string& line, int timeoutMs);
    // SIGTERM, then waits for it; returns its exit status (-1 after a signal).
    int stop();

private:
    Subprocess m_process;
    int m_out = -1;
    std::string m_pending;
};
