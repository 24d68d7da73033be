#include "CliProcess.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sched.h>
#include <sstream>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A pseudo-terminal whose slave is raw, so that what the tool writes there arrives
// unchanged; both ends close at exec.
struct Terminal {
    int master = -1, slave = -1;
    Terminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave can be opened only after grantpt and unlockpt. On failure slave stays -1,
        // which the destructor skips.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal()
    {
        for (int fd : {master, slave})
            if (fd >= 0)
                ::close(fd);
    }
    // What arrives until the last holder of the slave closes it (read gives EIO).
    // Read as it comes: a full terminal would hold the tool up.
    std::string readToEnd()
    {
        ::close(slave);
        // This process held the slave too, so the reads below could not end while it stayed open.
        // The -1 keeps the destructor from closing the number again.
        slave = -1;
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                all.append(buffer, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        }
        return all;
    }
};
} // namespace

std::vector<std::string> cliEnvironment(const std::string& folder, const std::vector<std::string>& changes)
{
    // The state folder, and the runtime folder where the port table puts COM255 (the
    // simulator's default place), are the test's: a simulator some other program left
    // running at the user's default place is never scanned.
    std::vector<std::string> all = {"XDG_STATE_HOME=" + folder + "/state", "XDG_RUNTIME_DIR=" + folder + "/run"};
    all.insert(all.end(), changes.begin(), changes.end());
    return environmentWith(all);
}

CliRun runCli(const std::string& cliPath, const std::vector<std::string>& args, const std::string& folder,
              const CliRunOptions& options)
{
    ChildSetup setup;
    setup.argv = builtProgram(cliPath, args);
    setup.environment = cliEnvironment(folder, options.environment);
    const std::string outPath = options.stdoutPath.empty() ? folder + "/cli-stdout" : options.stdoutPath;
    const std::string errPath = folder + "/cli-stderr";
    setup.out = ChildStream::file(outPath);
    setup.err = ChildStream::file(errPath);
    std::optional<Terminal> terminal;
    if (options.stderrOnTerminal)
        setup.err = ChildStream::descriptor(terminal.emplace().slave);
    auto isClosed = [&](int fd) {
        return std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end();
    };
    ChildStream* streams[3] = {&setup.in, &setup.out, &setup.err};
    for (int fd = 0; fd < 3; ++fd)
        if (isClosed(fd))
            *streams[fd] = ChildStream::closed();
    setup.withoutSysAdmin = options.withoutSysAdmin;
    setup.withoutFileOverride = options.withoutFileOverride;
    setup.dataLimit = options.dataLimit;
    setup.devFolder = options.devFolder;

    CliRun run;
    Subprocess tool;
    if (!tool.start(setup, run.err))
        return run;
    if (options.whileRunning)
        options.whileRunning(tool.pid());
    if (options.stderrOnTerminal)
        run.err = terminal->readToEnd();
    run.status = exitCode(tool.wait());
    if (options.stdoutPath.empty() && !isClosed(1))
        run.out = readAll(outPath);
    if (!options.stderrOnTerminal && !isClosed(2))
        run.err = readAll(errPath);
    return run;
}

bool mountNamespacesWork()
{
    // The attempt is made in a child, so this process keeps its own mount namespace whatever the
    // result.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    // pid is tested first because after a failed fork waitpid(-1) would wait for any child.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
