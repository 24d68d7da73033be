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
#include "ExecSupport.h"
#include "Subprocess.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using ExecSupport::monotonicSecs;
using ExecSupport::seconds;

bool readField(std::string& field)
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

void run(const std::string& out, const std::string& err, std::vector<std::string>& args,
         const std::vector<std::string>& extraEnv)
{
    ChildSetup setup;
    setup.argv = args;
    setup.environment = environmentWith(extraEnv);
    // Not our request pipe: the program reads nothing (the default, /dev/null).
    setup.out = ChildStream::file(out.empty() ? "/dev/null" : out);
    setup.err = ChildStream::file(err.empty() ? "/dev/null" : err);
    const double started = monotonicSecs();
    Subprocess program;
    std::string error;
    rusage usage{};
    int status = -1;
    if (!program.start(setup, error)) {
        std::fprintf(stderr, "quorvel-bench-spawn: %s\n", error.c_str());
        std::printf("127 0 0 0 %.6f\n", started); // as a shell says of a program it cannot run
    } else if ((status = program.wait(&usage)) < 0) {
        std::printf("-1 0 0 0 %.6f\n", started);
    } else {
        const double wall = monotonicSecs() - started;
        std::printf("%d %.6f %.6f %ld %.6f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall,
                    seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, started);
    }
    std::fflush(stdout);
}

} // namespace

int main()
{
    std::string field, out, err;
    std::vector<std::string> args, env;
    while (readField(field)) {
        if (!field.empty()) {
            const std::string value = field.substr(1);
            switch (field[0]) {
            case 'O':
                out = value;
                break;
            case 'E':
                err = value;
                break;
            case 'V':
                env.push_back(value);
                break;
            case 'A':
                args.push_back(value);
                break;
            default:
                break;
            }
            continue;
        }
        if (!args.empty())
            run(out, err, args, env);
        else
            std::printf("-1 0 0 0 0\n"), std::fflush(stdout);
        out.clear();
        err.clear();
        args.clear();
        env.clear();
    }
    return 0;
}
