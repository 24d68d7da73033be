/*
 * Searches one table both ways, from a typed word to its row and from a command to its word. The
 * table is static, so the pointers handed out stay valid for the whole run.
 */
#include "options/CliCommand.h"

namespace {
// The flags after each word are needsImage, needsHC and hasJson, in that order.
constexpr CliCommandWord Words[] = {
    {CliCommand::Version, "version", false, true, true}, {CliCommand::Update, "update", true, true, true},
    {CliCommand::Check, "check", true, true, true},      {CliCommand::Info, "info", true, false, true},
    {CliCommand::Ports, "ports", false, false, true},    {CliCommand::Records, "records", false, false, false},
};
} // namespace

const CliCommandWord* commandNamed(const std::string& word)
{
    for (const CliCommandWord& row : Words)
        if (word == row.word)
            return &row;
    return nullptr;
}

const char* commandWord(CliCommand command)
{
    for (const CliCommandWord& row : Words)
        if (row.command == command)
            return row.word;
    return nullptr;
}
