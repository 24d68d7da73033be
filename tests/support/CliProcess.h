// quorvel-cli run as a child process, the way a script or a terminal runs it: its
// standard output, standard error and exit status (128 + the signal for a tool that
// a signal ended).
//
//   CliRun run = runCli(QUORVEL_CLI_PATH, {"update", image, "--port", link}, folder.Path(),
//                        {.whileRunning = [&](pid_t pid) { ...; kill(pid, SIGHUP); }});
#pragma once
#include "Subprocess.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct CliRun {
    int status = -1;
    std::string out, err;
};

struct CliRunOptions {
    // Called once the tool is started; returns while the tool runs or after it ended.
    std::function<void(pid_t)> whileRunning{};
    // Without CAP_SYS_ADMIN, as a normal user runs it: then a tty's exclusive flag
    // refuses the open even to root.
    bool withoutSysAdmin = false;
    // Without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH: a folder's permissions then
    // hold even for root.
    bool withoutFileOverride = false;
    // The standard descriptors (0, 1, 2) the tool starts without, as a cron job or a
    // launcher may start it. What it writes to a closed one is lost.
    std::vector<int> closed{};
    // Where standard output goes instead of the folder's file ("/dev/full").
    std::string stdoutPath{};
    // The tool's data limit (RLIMIT_DATA: its heap and private mappings), in bytes;
    // 0 leaves it as it is.
    unsigned long dataLimit = 0;
    // The tool's /dev is this folder, in a mount namespace of its own, with /dev/null
    // and /dev/pts bound in: the port table's COM numbers and kernel names then reach
    // only what the test put there. Needs root; see mountNamespacesWork.
    std::string devFolder{};
    // Changes to the test's environment: "NAME=value" sets, "NAME" removes.
    std::vector<std::string> environment{};
    // Standard error on a terminal (a pseudo-terminal, raw): `err` is what arrived there.
    bool stderrOnTerminal = false;
};

// Standard input is /dev/null; the outputs go through files in `folder`. The tool's
// state folder is `folder`/state (XDG_STATE_HOME), unless `environment` names it:
// never the user's own.
// The environment runCli gives the tool: the test's own, with the state folder in
// `folder` and `changes` made.
std::vector<std::string> cliEnvironment(const std::string& folder, const std::vector<std::string>& changes = {});

CliRun runCli(const std::string& cliPath, const std::vector<std::string>& args, const std::string& folder,
              const CliRunOptions& options = {});

// Whether this process may give a child a mount namespace of its own (devFolder).
bool mountNamespacesWork();
