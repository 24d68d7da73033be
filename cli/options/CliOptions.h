// The command line of quorvel-cli.
#pragma once
#include "options/CliCommand.h"

#include <string>

struct CliOptions {
    CliCommand command = CliCommand::None;
    std::string image; // update, check, info
    std::string port;  // --port, by the loader's name for it: "COMn" (typed "com7" too), a
                       // device path or a kernel name; empty scans all ports
    bool enforceDatabase = true;
    bool trace = false;
    bool json = false;   // --json: the result as one JSON object on standard output
    bool all = false;    // --all (update, version): every hand control found, at once
    bool forget = false; // records --forget
    bool wait = false;   // --wait (update, version of one HC): wait until a HC answers
    bool watch = false;  // update --all --watch: and every HC connected after, once each
};

// Parses argv; on a usage error returns false and sets `error`.
bool parseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);

extern const char* const CliUsage;
