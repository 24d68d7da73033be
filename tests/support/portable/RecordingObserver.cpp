/*
 * Keeps status reports as text and as values, drops notice reports that change nothing, and turns
 * stored errors into messages on request.
 */
#include "RecordingObserver.h"
#include "messages/ErrorText.h"
#include "messages/StatusText.h"

#include <algorithm>

using namespace quorvel;

void RecordingObserver::statusChanged(const Status& shown)
{
    status = statusText(shown, '.');
    statusHistory.push_back(status);
    statuses.push_back(shown);
    // Runs last, so a callback that sets off another report finds this one already recorded.
    if (onStatus)
        onStatus(shown);
}

void RecordingObserver::slowAdapterNoticeChanged(bool visible)
{
    // Starting hidden, the reports false, true, true, false leave only true, false.
    if (visible != noticeVisible)
        noticeHistory.push_back(visible);
    noticeVisible = visible;
}

std::vector<std::string> RecordingObserver::errorMessages() const
{
    std::vector<std::string> messages;
    for (const ShownError& e : errors)
        messages.push_back(errorText(e.report));
    return messages;
}

int RecordingObserver::statusShown(const std::string& text) const
{
    return static_cast<int>(std::count(statusHistory.begin(), statusHistory.end(), text));
}
