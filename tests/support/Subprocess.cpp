/*
 * Starts a child process with chosen standard streams, environment and limits, and waits for it.
 * start prepares everything that needs memory in a plan and forks; the child then applies the
 * streams, the Linux restrictions and the data limit in a fixed order before exec. A close-on-exec
 * pipe tells the parent whether exec was reached: end of file means success, a step number with an
 * errno means failure. wait and waitFor reap the child and set m_pid back to -1, after which
 * another can be started.
 */
#include "Subprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#endif

extern char** environ;

namespace {

// What the child does, prepared in the parent: between fork and exec the child of a
// process with threads may make only async-signal-safe calls.
struct Plan {
    const ChildSetup* setup = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    std::string devNull, devPts;
    int report = -1; // the failed step and errno go back through it; exec closes it
};

// The steps a child can fail at, reported back to start().
enum Step : int { OpenStream, DropSysAdmin, DropFileOverride, OwnDev, DataLimit, TimerSlack, Exec };
// Indexed by Step, so the two lists must keep the same order and length.
const char* const StepNames[] = {"set up its standard descriptors",
                                 "drop CAP_SYS_ADMIN",
                                 "drop CAP_DAC_OVERRIDE",
                                 "make its own /dev",
                                 "set its data limit",
                                 "set its timer slack",
                                 "run"};

[[noreturn]] void fail(const Plan& plan, Step step)
{
    // errno is copied before write can change it. _exit skips the exit handlers and stdio buffers
    // inherited from the parent, which would otherwise run or be written twice.
    const int report[2] = {step, errno};
    (void)!::write(plan.report, report, sizeof report);
    _exit(127);
}

// Descriptor `target` as `stream` says; a descriptor opened here closes at exec.
bool place(const ChildStream& stream, int target)
{
    int fd = -1;
    switch (stream.kind) {
    case ChildStream::Kind::Inherited:
    case ChildStream::Kind::Closed: // closed last, once nothing is opened any more
        return true;
    case ChildStream::Kind::Descriptor:
        fd = stream.fd;
        break;
    case ChildStream::Kind::File:
        fd = target == STDIN_FILENO
                 ? ::open(stream.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)
                 : ::open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
        break;
    }
    if (fd < 0)
        return false;
    if (fd == target) // dup2 would leave its close-on-exec flag
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

#ifdef __linux__
bool ownDev(const Plan& plan)
{
    // The order matters. Mounts are made private first so that nothing spreads back to the
    // parent's namespace; null and pts are bound into the folder while /dev still is the old one;
    // then the folder covers /dev, and MS_REC brings both along.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("/dev/null", plan.devNull.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount("/dev/pts", plan.devPts.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(plan.setup->devFolder.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}
#endif

[[noreturn]] void becomeChild(const Plan& plan)
{
    const ChildSetup& setup = *plan.setup;
    // A blocked signal mask and ignored signals survive exec, so both are reset here or the
    // program might not react to SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE})
        sigaction(signal, &byDefault, nullptr);

    // Streams are opened first, so a path under /dev still means the parent's /dev.
    const ChildStream* streams[3] = {&setup.in, &setup.out, &setup.err};
    for (int fd = 0; fd < 3; ++fd)
        if (!place(*streams[fd], fd))
            fail(plan, OpenStream);
#ifdef __linux__
    // Out of the bounding set, the capability is gone after exec even for root.
    if (setup.withoutSysAdmin && prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0)
        fail(plan, DropSysAdmin);
    if (setup.withoutFileOverride && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
        fail(plan, DropFileOverride);
    // Leaving the bounding set does not take the capability from this process yet, so the mounts
    // can still be made when withoutSysAdmin is set too.
    if (!setup.devFolder.empty() && !ownDev(plan))
        fail(plan, OwnDev);
    if (setup.timerSlackNs > 0 &&
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(setup.timerSlackNs), 0, 0, 0) != 0)
        fail(plan, TimerSlack);
#else
    if (setup.withoutSysAdmin || setup.withoutFileOverride || !setup.devFolder.empty() || setup.timerSlackNs > 0) {
        errno = ENOSYS;
        fail(plan, OwnDev);
    }
#endif
    if (setup.dataLimit) {
        // Soft and hard limit are the same, so the program cannot simply raise its own soft limit.
        const rlimit limit{setup.dataLimit, setup.dataLimit};
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            fail(plan, DataLimit);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (streams[fd]->kind == ChildStream::Kind::Closed)
            ::close(fd);
    // execve returns only on failure and does no PATH search, so argv[0] must be a usable path.
    execve(plan.argv[0], plan.argv, plan.envp);
    fail(plan, Exec);
}

std::vector<char*> pointers(std::vector<std::string>& words)
{
    // The pointers lead into the strings of words, which must stay alive and unchanged while they
    // are used; the null at the end is what tells execve where the list stops.
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Subprocess::~Subprocess()
{
    if (running()) {
        kill(m_pid, SIGKILL);
        wait();
    }
}

bool Subprocess::start(const ChildSetup& setup, std::string& error)
{
    if (running()) {
        error = "a child is still running";
        return false;
    }
    if (setup.argv.empty()) {
        error = "no program named";
        return false;
    }
    std::vector<std::string> words = setup.argv;
    std::vector<std::string> variables = setup.environment.empty() ? environmentWith({}) : setup.environment;
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(variables);
    Plan plan;
    plan.setup = &setup;
    plan.argv = argv.data();
    plan.envp = envp.data();
    if (!setup.devFolder.empty()) {
        plan.devNull = setup.devFolder + "/null";
        plan.devPts = setup.devFolder + "/pts";
        std::ofstream(plan.devNull).flush(); // the mount points
        ::mkdir(plan.devPts.c_str(), 0755);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    plan.report = report[1];
    const pid_t pid = fork();
    if (pid == 0)
        becomeChild(plan);
    ::close(report[1]);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(report[0]);
        return false;
    }
    m_pid = pid;
    // Nothing comes back once exec succeeded: it closed the pipe.
    int failed[2] = {0, 0};
    // The write end was closed above in the parent; otherwise this read would wait for ever after
    // a successful exec.
    ssize_t got;
    while ((got = ::read(report[0], failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failed)) {
        // The failed child has exited with 127 and is reaped here, so running() is false for the
        // caller.
        wait();
        error = std::string("cannot ") + StepNames[failed[0]] + " " + setup.argv[0] + ": " + std::strerror(failed[1]);
        return false;
    }
    return true;
}

int Subprocess::wait(rusage* usage)
{
    if (!running())
        return -1;
    int status = 0;
    rusage ignored{};
    while (wait4(m_pid, &status, 0, usage ? usage : &ignored) < 0)
        if (errno != EINTR) {
            status = -1;
            break;
        }
    m_pid = -1;
    return status;
}

bool Subprocess::waitFor(int timeoutMs, int& status)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!running())
            return false;
        // Asked before the deadline is checked, so a timeout of 0 still looks once. On a timeout
        // the child is left running and can be waited for again.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_pid = -1;
            return done > 0;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int exitCode(int waitStatus)
{
    if (waitStatus < 0)
        return -1;
    // Death by a signal becomes 128 plus its number, as shells do: SIGKILL, 9, gives 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e)
        result.push_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // The '=' is part of the comparison, so changing PATH leaves PATHS alone. A change without
        // '=' only removes the variable.
        std::erase_if(result, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    }
    return result;
}

std::vector<std::string> builtProgram(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> words;
#ifdef QUORVEL_CHILD_LAUNCHER // a cross build run under an emulator starts its children through it
    // The launcher goes first, which makes the program's path its first argument.
    words.push_back(QUORVEL_CHILD_LAUNCHER);
#endif
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

bool runsThroughAnEmulator()
{
#ifdef QUORVEL_CHILD_LAUNCHER
    return true;
#else
    return false;
#endif
}
