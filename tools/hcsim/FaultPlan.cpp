#include "FaultPlan.h"

#include <charconv>

namespace {

struct TWhatName {
    TFaultWhat what;
    const char* name;
    const char* kinds; // the kinds it applies to
};

constexpr TWhatName WhatNames[] = {
    {TFaultWhat::None, "none", "ISEPD"},     {TFaultWhat::Short, "short", "ISEPD"},
    {TFaultWhat::Extra, "extra", "ISEPD"},   {TFaultWhat::Wrong, "wrong", "ISEP"},
    {TFaultWhat::C, "C", "D"},               {TFaultWhat::BadSum, "badsum", "D"},
    {TFaultWhat::Noise, "noise", "D"},       {TFaultWhat::Late, "late", "ISEPD"},
    {TFaultWhat::Vanish, "vanish", "ISEPD"}, {TFaultWhat::Cut, "cut", "SEPD"},
};

bool ParseUnsigned(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

char KindLetter(TCommandKind kind) { return "ISEPD"[static_cast<int>(kind)]; }

std::string TFault::Describe() const
{
    std::string name;
    for (const auto& entry : WhatNames)
        if (entry.what == what)
            name = entry.name;
    if (what == TFaultWhat::Late)
        name += "=" + std::to_string(lateMs);
    return name + "@" + KindLetter(kind) + std::to_string(count);
}

bool ParseFault(const std::string& text, TFault& fault, std::string& error)
{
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
    if (kindIndex == std::string::npos || !ParseUnsigned(where.substr(1), count) || count == 0) {
        error += "WHERE is a kind letter I S E P D and a count from 1, e.g. D3";
        return false;
    }
    fault.kind = static_cast<TCommandKind>(kindIndex);
    fault.count = count;

    fault.lateMs = 0;
    if (what.rfind("late=", 0) == 0) {
        uint32_t ms = 0;
        if (!ParseUnsigned(what.substr(5), ms) || ms > 3600000) {
            error += "late=MS needs a number of milliseconds";
            return false;
        }
        fault.lateMs = static_cast<int>(ms);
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

std::vector<TFault> TFaultPlan::For(TCommandKind kind, uint32_t count) const
{
    std::vector<TFault> hits;
    for (const auto& fault : FFaults)
        if (fault.kind == kind && fault.count == count)
            hits.push_back(fault);
    return hits;
}
