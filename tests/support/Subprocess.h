// A program the tests and the benchmark start as a child process: its argument list,
// environment and standard descriptors, set up between fork and exec, then its end.
// A cross build's tests run under an emulator (qemu-user) that cannot exec a foreign
// program by itself: builtProgram() puts this build's own programs behind it.
//
//   Subprocess sim;
//   std::string error;
//   if (!sim.start({.argv = builtProgram(QUORVEL_HCSIM_PATH, {"--link", path}),
//                   .out = ChildStream::descriptor(pipeEnd)}, error)) ...
//   const int status = sim.wait(); // as waitpid gives it
#pragma once
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// Where one of the child's standard descriptors (0, 1, 2) leads.
struct ChildStream {
    enum class Kind { File, Descriptor, Closed, Inherited };
    Kind kind = Kind::File;
    std::string path = "/dev/null"; // File: standard input reads it; the outputs create and truncate it
    int fd = -1;                    // Descriptor: one of this process's, duplicated

    static ChildStream file(std::string path) { return {Kind::File, std::move(path), -1}; }
    static ChildStream descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
    // Started without it, as a cron job or a launcher may start a program.
    static ChildStream closed() { return {Kind::Closed, {}, -1}; }
    // This process's own.
    static ChildStream inherited() { return {Kind::Inherited, {}, -1}; }
};

struct ChildSetup {
    std::vector<std::string> argv{};        // argv[0] is the program's path
    std::vector<std::string> environment{}; // "NAME=value" entries; empty: this process's own
    ChildStream in{}, out{}, err{};         // each /dev/null unless set
    // Without CAP_SYS_ADMIN, as a normal user runs it: then a tty's exclusive flag
    // refuses the open even to root.
    bool withoutSysAdmin = false;
    // Without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH: a folder's permissions then
    // hold even for root.
    bool withoutFileOverride = false;
    // RLIMIT_DATA (its heap and private mappings) in bytes; 0 leaves it as it is.
    unsigned long dataLimit = 0;
    // The child's /dev is this folder, in a mount namespace of its own, with /dev/null
    // and /dev/pts bound in (the simulator's links lead to /dev/pts/N). Needs root.
    std::string devFolder{};
    // The child's timer slack in ns (Linux; kept across exec); 0 leaves it as it is.
    long timerSlackNs = 0;
};

class Subprocess {
public:
    Subprocess() = default;
    ~Subprocess(); // a child still running is killed (SIGKILL) and reaped
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Forks and execs; the child starts with no signal blocked and the default
    // handling of the signals tests send, whatever this process set. False, with
    // `error` saying which step failed, when the program did not start.
    bool start(const ChildSetup& setup, std::string& error);

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Waits for its end and returns the status as waitpid gives it (-1 if none ran);
    // with `usage`, wait4's account of its CPU time and peak memory.
    int wait(rusage* usage = nullptr);
    // Waits at most `timeoutMs`; true, with `status`, once it ended.
    bool waitFor(int timeoutMs, int& status);

private:
    pid_t m_pid = -1;
};

// The exit code, or 128 + the signal that ended it (as a shell reports it).
int exitCode(int waitStatus);

// This process's environment with `changes` made: "NAME=value" sets, "NAME" removes.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

// The command line that starts one of this build's programs: in a cross build run
// under an emulator, through it.
std::vector<std::string> builtProgram(const std::string& path, const std::vector<std::string>& args = {});
// Whether this build's programs run through an emulator (a cross build's tests): the
// limits set for a child then hold the emulator, not the program.
bool runsThroughAnEmulator();
