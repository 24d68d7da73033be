// What `update IMAGE --all` and `version --all` were asked to do, and where they say
// it: the command line's reading, shared by the bench's parts (the scan, the lines
// each hand control ends with, the station that keeps watching).
#pragma once
#include "options/CliCommand.h"

#include <atomic>
#include <cstdio>
#include <string>

struct SeveralCommand {
    CliCommand command = CliCommand::Update; // or Version
    bool updates() const { return command == CliCommand::Update; }
    std::string image; // update
    bool enforceDatabase = true;
    bool json = false;
    bool watch = false; // update: keep watching, and update each HC connected later (SeveralWatch.h)
    bool trace = false; // every byte on every port, on `err`, each line naming its port
    const std::atomic<bool>* cancel = nullptr;
    // Where the rows, the summary and the errors go, and the result (--json, the
    // version lines); `terminal`: the rows are redrawn in place (unless `trace`).
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool terminal = false;
};
