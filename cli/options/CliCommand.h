// The tool's commands: the one enum, and the one table of the words that name them
// on the command line and in the JSON's "command".
#pragma once
#include <string>

enum class CliCommand {
    None,
    Version, // the hand control's versions
    Update,
    Check,
    Info,
    Ports,
    Records,
    Help,
    ProgramVersion, // this program's own (--version)
};

// What the command line must give each command, and what it may ask of it.
struct CliCommandWord {
    CliCommand command;
    const char* word;
    bool needsImage; // one image file after the word
    bool needsHC;    // it links: --port means something to it
    bool hasJson;    // --json
};

// The row of the word that names a command; null when none does.
const CliCommandWord* commandNamed(const std::string& word);
// "update"; null for the commands no word names (help, this program's version).
const char* commandWord(CliCommand command);
