// The command line of quorvel-cli.
#pragma once
#include <string>

struct TCliOptions {
    enum class TCommand { None, Version, Update, Check, Info, Help };
    TCommand command = TCommand::None;
    std::string image;      // update, check, info
    std::string port;       // --port: "COMn", a device path or a kernel name; empty scans all ports
    bool enforceDatabase = true;
    bool trace = false;
};

// Parses argv; on a usage error returns false and sets `error`.
bool ParseCliOptions(int argc, char** argv, TCliOptions& options, std::string& error);

extern const char* const CliUsage;
