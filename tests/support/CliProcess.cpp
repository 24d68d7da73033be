#include "CliProcess.h"

#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace

std::vector<std::string> CliEnvironment(const std::string& folder, const std::vector<std::string>& changes)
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
// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const std::string& out, const std::string& err, char* const* argv, char* const* envp,
                             const TCliRunOptions& options)
{
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
        _exit(120);
    // Out of the bounding set, the capability is gone after exec even for root.
    if (options.withoutSysAdmin && prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0)
        _exit(121);
    if (options.withoutFileOverride && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                        prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
        _exit(122);
    execve(argv[0], argv, envp);
    _exit(127);
}
} // namespace

TCliRun RunCli(const std::string& cliPath, const std::vector<std::string>& args, const std::string& folder,
               const TCliRunOptions& options)
{
    std::vector<std::string> words = args;
    words.insert(words.begin(), cliPath);
#ifdef QUORVEL_CHILD_LAUNCHER // a cross build run under an emulator starts its children through it
    words.insert(words.begin(), QUORVEL_CHILD_LAUNCHER);
#endif
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = folder + "/cli-stdout", err = folder + "/cli-stderr";
    std::vector<std::string> environment = CliEnvironment(folder, options.environment);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    TCliRun run;
    const pid_t pid = fork();
    if (pid == 0)
        StartChild(out, err, argv.data(), envp.data(), options);
    if (pid < 0)
        return run;
    if (options.whileRunning)
        options.whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}
