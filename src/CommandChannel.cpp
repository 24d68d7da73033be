// Sending commands, waiting for replies, and the open/close discipline of a pass.
//
// Every wait runs on the window's thread: it handles the window's events between
// polls so that the window repaints and can be closed, and sleeps in between (until
// input on the port, a window event, or a short time passes) instead of spinning.
#include "ComPort.h"
#include "Clock.h"
#include "f_Update.h"

#include <algorithm>

namespace {
// With an empty queue the port itself wakes the wait; this is only a safety net.
constexpr int IdleSleepMs = 20;
// With a partial reply queued the port stays readable, so the wait can only sleep
// briefly and look again: the rest of a short reply is a few byte times away.
constexpr int PartialReplySleepMs = 1;
} // namespace

TfUpdate::TfUpdate(TUpdateWindow& window, TCOMPort& port) : Window(window), Port(port) {}

void TfUpdate::SendCommand(std::initializer_list<uint8_t> bytes)
{
    CmdStr.assign(bytes.begin(), bytes.end());
    // The written count is not checked: a command that did not go out is seen as a
    // missing reply.
    Port.Write(reinterpret_cast<const uint8_t*>(CmdStr.data()), static_cast<int32_t>(CmdStr.size()));
}

bool TfUpdate::WaitResponse(int32_t InQueCount, float TimeOutInSecs)
{
    const auto deadline = Clock::After(TimeOutInSecs);
    for (;;) {
        Window.ProcessMessages();
        // The count is tested before the clock: a complete reply is taken even at 0 s.
        const int32_t queued = Port.InQueCount();
        if (queued >= InQueCount)
            return true;
        if (Clock::Now() > deadline)
            return false;
        const int left = std::max(1, Clock::MillisecondsUntil(deadline));
        if (queued == 0)
            Window.WaitForEvents(&Port, std::min(left, IdleSleepMs));
        else // partial reply, or a closed or failed port (-1)
            Window.WaitForEvents(nullptr, std::min(left, queued > 0 ? PartialReplySleepMs : IdleSleepMs));
    }
}

void TfUpdate::Delay(int32_t MilliSeconds)
{
    // Blocks without handling window events. The hand control needs this pause after
    // a pass before the port is closed (closing can drop the line's last bytes).
    if (MilliSeconds > 0)
        Clock::SleepFor(std::chrono::milliseconds(MilliSeconds));
}

void TfUpdate::EndPass()
{
    Delay(100);
    Port.Close();
}
