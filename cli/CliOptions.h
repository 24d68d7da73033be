// The command line of quorvel-cli.
#pragma once
#include <string>

struct TCliOptions {
    // Version: the hand control's versions; ProgramVersion: this program's own (--version).
    enum class TCommand { None, Version, Update, Check, Info, Ports, Help, ProgramVersion };
    TCommand command = TCommand::None;
    std::string image;      // update, check, info
    std::string port;       // --port, by the loader's name for it: "COMn" (typed "com7" too), a
                            // device path or a kernel name; empty scans all ports
    bool enforceDatabase = true;
    bool trace = false;
    bool json = false;      // --json: the result as one JSON object on standard output
};

// Parses argv; on a usage error returns false and sets `error`.
bool ParseCliOptions(int argc, char** argv, TCliOptions& options, std::string& error);

extern const char* const CliUsage;
