/*
 * Stores the statuses and notice changes it is told of, as the latest value and as a history, so
 * that tests can ask later what was shown, in order.
 */
#include "RecordingObserver.h"
#include "StatusText.h"

#include <algorithm>

void RecordingObserver::Status(const TStatus& shown)
{
    status = StatusText(shown, '.');
    statusHistory.push_back(status);
    statuses.push_back(shown);
    if (onStatus)
        onStatus(shown);
}

void RecordingObserver::SlowAdapterNotice(bool visible)
{
    // Only changes enter the history, so a repeated value adds nothing.
    if (visible != noticeVisible)
        noticeHistory.push_back(visible);
    noticeVisible = visible;
}

std::vector<std::string> RecordingObserver::ErrorMessages() const
{
    std::vector<std::string> messages;
    for (const ShownError& e : errors)
        messages.push_back(e.report.message);
    return messages;
}

int RecordingObserver::StatusShown(const std::string& text) const
{
    return static_cast<int>(std::count(statusHistory.begin(), statusHistory.end(), text));
}
