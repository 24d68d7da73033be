// quorvel-bench-spawn: starts the programs the benchmark measures, from a process of
// its own that stays small.
//
// A child's ru_maxrss counts the memory it had between fork and exec, and a forked
// child starts as a copy of its parent: forked from the benchmark itself, the loader's
// peak memory would read as the benchmark's whenever that is the larger. This process
// holds next to nothing, so the peaks it reports are the programs' own.
//
// Requests on stdin, each a run of NUL-terminated fields ended by an empty one:
//   O<path> stdout, E<path> stderr, V<NAME=VALUE> environment, A<arg> argv (in order)
// One reply line per request on stdout:
//   <exit status or -1> <wall s> <cpu s> <ru_maxrss KB> <monotonic s at fork>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool ReadField(std::string& field)
{
    field.clear();
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (c == '\0')
            return true;
        field += c;
    }
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double MonotonicSecs()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Redirect(int target, const std::string& path)
{
    const int fd = open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        dup2(fd, target);
}

// Our environment with `extra` (NAME=VALUE) added or replacing.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || x.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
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

void Run(const std::string& out, const std::string& err, std::vector<std::string>& args,
         const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env = Environment(extraEnv);
    auto argp = Pointers(args);
    auto envp = Pointers(env);
    const double started = MonotonicSecs();
    const pid_t pid = fork();
    if (pid == 0) {
        // Not our request pipe: the program reads nothing.
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0)
            dup2(nothing, STDIN_FILENO);
        Redirect(STDOUT_FILENO, out);
        Redirect(STDERR_FILENO, err);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        std::printf("-1 0 0 0 %.6f\n", started);
    } else {
        const double wall = MonotonicSecs() - started;
        std::printf("%d %.6f %.6f %ld %.6f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall,
                    Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss, started);
    }
    std::fflush(stdout);
}

} // namespace

int main()
{
    std::string field, out, err;
    std::vector<std::string> args, env;
    while (ReadField(field)) {
        if (!field.empty()) {
            const std::string value = field.substr(1);
            switch (field[0]) {
            case 'O': out = value; break;
            case 'E': err = value; break;
            case 'V': env.push_back(value); break;
            case 'A': args.push_back(value); break;
            default: break;
            }
            continue;
        }
        if (!args.empty())
            Run(out, err, args, env);
        else
            std::printf("-1 0 0 0 0\n"), std::fflush(stdout);
        out.clear();
        err.clear();
        args.clear();
        env.clear();
    }
    return 0;
}
