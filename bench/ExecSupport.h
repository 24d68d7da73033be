// What the benchmark's programs need to start others and time them: the monotonic
// clock in seconds, wait4's times in seconds, and the argv, environment and output
// files of a child between fork and exec. Header-only, so the spawner stays a small
// program of its own.
#pragma once
#include <chrono>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ExecSupport {

inline double monotonicSecs()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// This process's environment with `extra` added or replacing, as NAME=VALUE entries.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!extra.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// The null-terminated array execve wants; `strings` must outlive it.
inline std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
inline void redirect(int target, const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        dup2(fd, target);
}

} // namespace ExecSupport
