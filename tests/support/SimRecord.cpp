/*
 * Holds the simulator's JSON summary as text fields and turns one into a number only when asked.
 */
#include "SimRecord.h"
#include "JsonRead.h"

#include <cstdlib>

// Nothing when the summary is not one valid JSON object.
SimSummary::SimSummary(const std::string& json)
{
    std::string error;
    if (!readJson(json, m_fields, error))
        m_fields.clear();
}

long long SimSummary::integer(const std::string& key) const
{
    const auto found = m_fields.find(key);
    if (found == m_fields.end())
        return -1;
    char* end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    // The whole text must be a number: "4x" or an empty field gives -1, just like a missing key.
    return (end && *end == '\0' && !found->second.empty()) ? value : -1;
}

std::string SimSummary::text(const std::string& key) const
{
    const auto found = m_fields.find(key);
    return found == m_fields.end() ? std::string() : found->second;
}
