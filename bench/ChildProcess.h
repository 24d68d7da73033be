// Running one program as a child and taking its measure: wall time on the monotonic
// clock from just before exec to its exit, and the kernel's own account of its CPU
// time and peak resident memory (wait4's rusage of that one child).
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

struct TChildRun {
    int exitStatus = -1;     // the exit code, or -1 when a signal ended it
    double wallSecs = 0;     // exec to exit
    double cpuSecs = 0;      // user + system
    long peakRssKb = 0;      // ru_maxrss
    std::chrono::steady_clock::time_point started;
};

struct TChildSpec {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env; // added to (or replacing in) this environment
    std::string stdoutPath;                 // empty: /dev/null
    std::string stderrPath;                 // empty: /dev/null
};

// Runs the child to its end. False when it could not be started.
bool RunChild(const TChildSpec& spec, TChildRun& run, std::string& error);

// A child left running, for the simulator: its stdout is a pipe we read lines from.
class TBackgroundChild {
public:
    TBackgroundChild() = default;
    ~TBackgroundChild();
    TBackgroundChild(const TBackgroundChild&) = delete;
    TBackgroundChild& operator=(const TBackgroundChild&) = delete;

    bool Start(const TChildSpec& spec, std::string& error);
    // One line of its stdout, waiting up to `timeoutMs`; false on time-out or end.
    bool ReadLine(std::string& line, int timeoutMs);
    // SIGTERM, then waits for it; returns its exit status (-1 after a signal).
    int Stop();

private:
    int FPid = -1;
    int FOut = -1;
    std::string FPending;
};
