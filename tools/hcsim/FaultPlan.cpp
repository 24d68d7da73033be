/*
 * Turns fault texts such as "late=300@D3" into Fault values and finds those due for a given
 * command. parseFault() checks the text against the WhatNames table, which also says which command
 * kinds each fault may target, and describe() uses the same table to turn a Fault back into text.
 * faultsFor() then matches on kind and count together.
 */
#include "FaultPlan.h"

#include <charconv>

namespace {

struct WhatName {
    FaultWhat what;
    const char* name;
    const char* kinds; // the kinds it applies to
};

// A new FaultWhat needs a row here, or parseFault() rejects its name and describe() prints none.
constexpr WhatName WhatNames[] = {
    {FaultWhat::None, "none", "ISEPD"},
    {FaultWhat::Short, "short", "ISEPD"},
    {FaultWhat::Extra, "extra", "ISEPD"},
    {FaultWhat::Wrong, "wrong", "ISEP"},
    {FaultWhat::C, "C", "D"},
    {FaultWhat::BadSum, "badsum", "D"},
    {FaultWhat::Noise, "noise", "D"},
    {FaultWhat::Late, "late", "ISEPD"},
    {FaultWhat::Vanish, "vanish", "ISEPD"},
    {FaultWhat::Cut, "cut", "SEPD"},
};

bool parseUnsigned(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: from_chars() stops quietly at the first non-digit, so "3x" would
    // pass as 3, while a value too big for 32 bits shows up in ec.
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// The letters must stay in the order of CommandKind; parseFault() relies on the same order when it
// casts a letter's position back to the enum.
char kindLetter(CommandKind kind) { return "ISEPD"[static_cast<int>(kind)]; }

std::string Fault::describe() const
{
    std::string name;
    for (const auto& entry : WhatNames)
        if (entry.what == what)
            name = entry.name;
    if (what == FaultWhat::Late)
        name += "=" + std::to_string(lateMs);
    return name + "@" + kindLetter(kind) + std::to_string(count);
}

bool parseFault(const std::string& text, Fault& fault, std::string& error)
{
    // The message is built up from here and cleared on success. On failure `fault` may already be
    // partly overwritten.
    error = "bad fault '" + text + "': ";
    const auto at = text.find('@');
    if (at == std::string::npos) {
        error += "expected WHAT@WHERE";
        return false;
    }
    std::string what = text.substr(0, at);
    const std::string where = text.substr(at + 1);

    if (where.size() < 2) {
        error += "WHERE is a kind letter I S E P D and a count from 1, e.g. D3";
        return false;
    }
    const std::string letters = "ISEPD";
    const auto kindIndex = letters.find(where[0]);
    uint32_t count = 0;
    if (kindIndex == std::string::npos || !parseUnsigned(where.substr(1), count) || count == 0) {
        error += "WHERE is a kind letter I S E P D and a count from 1, e.g. D3";
        return false;
    }
    fault.kind = static_cast<CommandKind>(kindIndex);
    fault.count = count;

    fault.lateMs = 0;
    if (what.rfind("late=", 0) == 0) {
        uint32_t ms = 0;
        // The limit is one hour, which also keeps the cast to int below in range.
        if (!parseUnsigned(what.substr(5), ms) || ms > 3600000) {
            error += "late=MS needs a number of milliseconds";
            return false;
        }
        fault.lateMs = static_cast<int>(ms);
        // The number is cut off so that the table lookup finds the bare name.
        what = "late";
    }
    for (const auto& entry : WhatNames) {
        if (what != entry.name)
            continue;
        if (std::string(entry.kinds).find(where[0]) == std::string::npos) {
            error += "'" + what + "' applies only to " + entry.kinds;
            return false;
        }
        fault.what = entry.what;
        error.clear();
        return true;
    }
    error += "unknown WHAT (none short extra wrong C badsum noise late=MS vanish cut)";
    return false;
}

std::vector<Fault> FaultPlan::faultsFor(CommandKind kind, uint32_t count) const
{
    // Several faults may hit the same command; the result is empty when none does.
    std::vector<Fault> hits;
    for (const auto& fault : m_faults)
        if (fault.kind == kind && fault.count == count)
            hits.push_back(fault);
    return hits;
}
