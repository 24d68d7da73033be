#include "CliProcess.h"

#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace

std::vector<std::string> cliEnvironment(const std::string& folder, const std::vector<std::string>& changes)
{
    std::vector<std::string> all = {"XDG_STATE_HOME=" + folder + "/state"};
    all.insert(all.end(), changes.begin(), changes.end());
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e)
        result.push_back(*e);
    for (const std::string& change : all) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(result, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    }
    return result;
}

namespace {
// What the child does before exec, prepared in the parent: the child may make only
// async-signal-safe calls.
struct ChildPlan {
    const char* in = "/dev/null";
    std::string out, err;
    bool closed[3] = {false, false, false};
    bool withoutSysAdmin = false;
    bool withoutFileOverride = false;
    unsigned long dataLimit = 0;
    std::string devFolder, devNull, devPts;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

// The child's own /dev: the folder, with the null device and the pseudo-terminals
// bound into it (the simulator's links lead to /dev/pts/N).
bool ownDev(const ChildPlan& plan)
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("/dev/null", plan.devNull.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount("/dev/pts", plan.devPts.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(plan.devFolder.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

[[noreturn]] void startChild(const ChildPlan& plan)
{
    const int in = ::open(plan.in, O_RDONLY);
    const int o = ::open(plan.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(plan.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
        _exit(120);
    for (int fd : {in, o, e})
        if (fd > 2)
            ::close(fd);
    // Out of the bounding set, the capability is gone after exec even for root.
    if (plan.withoutSysAdmin && prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0)
        _exit(121);
    if (plan.withoutFileOverride && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                     prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
        _exit(124);
    if (!plan.devFolder.empty() && !ownDev(plan))
        _exit(122);
    if (plan.dataLimit) {
        const rlimit limit{plan.dataLimit, plan.dataLimit};
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            _exit(123);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (plan.closed[fd])
            ::close(fd);
    execve(plan.argv[0], plan.argv, plan.envp);
    _exit(127);
}

std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}
} // namespace

CliRun runCli(const std::string& cliPath, const std::vector<std::string>& args, const std::string& folder,
               const CliRunOptions& options)
{
    std::vector<std::string> words = args;
    words.insert(words.begin(), cliPath);
#ifdef QUORVEL_CHILD_LAUNCHER // a cross build run under an emulator starts its children through it
    words.insert(words.begin(), QUORVEL_CHILD_LAUNCHER);
#endif
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables = cliEnvironment(folder, options.environment);
    std::vector<char*> envp = pointers(variables);

    ChildPlan plan;
    plan.out = options.stdoutPath.empty() ? folder + "/cli-stdout" : options.stdoutPath;
    plan.err = folder + "/cli-stderr";
    for (int fd : options.closed)
        if (fd >= 0 && fd < 3)
            plan.closed[fd] = true;
    plan.withoutSysAdmin = options.withoutSysAdmin;
    plan.withoutFileOverride = options.withoutFileOverride;
    plan.dataLimit = options.dataLimit;
    if (!options.devFolder.empty()) {
        plan.devFolder = options.devFolder;
        plan.devNull = options.devFolder + "/null";
        plan.devPts = options.devFolder + "/pts";
        std::ofstream(plan.devNull).flush(); // the mount points
        ::mkdir(plan.devPts.c_str(), 0755);
    }
    plan.argv = argv.data();
    plan.envp = envp.data();

    CliRun run;
    const pid_t pid = fork();
    if (pid == 0)
        startChild(plan);
    if (pid < 0)
        return run;
    if (options.whileRunning)
        options.whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = options.stdoutPath.empty() ? readAll(folder + "/cli-stdout") : std::string();
    run.err = readAll(plan.err);
    return run;
}

bool mountNamespacesWork()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runsThroughAnEmulator()
{
#ifdef QUORVEL_CHILD_LAUNCHER
    return true;
#else
    return false;
#endif
}
