// Sending commands, waiting for replies, and the open/close discipline of a pass.
//
// Every wait runs on the window's thread: it handles the window's events between
// polls so that the window repaints and can be closed, and sleeps in between (until
// input on the port, a window event, or a short time passes) instead of spinning.
#include "ComPort.h"
#include "Clock.h"
#include "f_Update.h"

#include <algorithm>
#include <chrono>

namespace {
// With an empty queue the port itself wakes the wait; this is only a safety net.
constexpr int IdleSleepMs = 20;
constexpr double BitsPerByte = 10; // 8-N-1: start, eight data, stop

// The time the line needs to carry `bytes` at `baudRate`.
std::chrono::microseconds LineTime(int32_t bytes, int32_t baudRate)
{
    const double seconds = bytes * BitsPerByte / (baudRate > 0 ? baudRate : 9600);
    return std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6) + 1);
}
} // namespace

TfUpdate::TfUpdate(TUpdateWindow& window, TCOMPort& port) : Window(window), Port(port) {}

void TfUpdate::SendCommand(std::initializer_list<uint8_t> bytes)
{
    CmdStr.assign(bytes.begin(), bytes.end());
    // Once the window closes (or the tool is told to stop) no new command goes out:
    // the HC is left between two commands, where the same update run again takes it
    // up. The exchange already under way is finished first: a chunk's data always
    // follows its header. The wait for the withheld command's reply fails at once.
    if (Quit) {
        FCommandWithheld = true;
        return;
    }
    // The written count is not checked: a command that did not go out is seen as a
    // missing reply.
    Port.Write(reinterpret_cast<const uint8_t*>(CmdStr.data()), static_cast<int32_t>(CmdStr.size()));
}

bool TfUpdate::WaitResponse(int32_t InQueCount, float TimeOutInSecs)
{
    if (FCommandWithheld) {
        FCommandWithheld = false;
        return false;
    }
    const auto deadline = Clock::After(TimeOutInSecs);
    int32_t lastQueued = 0;
    std::chrono::microseconds nap{0};
    for (;;) {
        Window.ProcessMessages();
        // The count is tested before the clock: a complete reply is taken even at 0 s.
        const int32_t queued = Port.InQueCount();
        if (queued >= InQueCount)
            return true;
        if (Clock::Now() > deadline)
            return false;
        const int left = std::max(1, Clock::MillisecondsUntil(deadline));
        if (queued == 0) {
            Window.WaitForEvents(&Port, std::min(left, IdleSleepMs));
        } else if (queued < 0) { // a closed or failed port
            Window.WaitForEvents(nullptr, std::min(left, IdleSleepMs));
        } else {
            // A partial reply: the rest is on the line right behind it, and the port
            // stays readable while bytes are queued, so it cannot end the wait as it
            // stands. Where the port can hold the queued bytes, it wakes the wait with
            // the next byte that comes in. Elsewhere the wait naps for as long as the
            // line takes to carry the rest (a whole millisecond per checksum reply would
            // add 8 % to a chunk's time at 115200 baud). Either way the nap doubles
            // while nothing more comes, so that a reply cut short keeps nothing busy.
            nap = queued > lastQueued ? LineTime(InQueCount - queued, Port.BaudRate)
                                      : std::min(nap * 2, std::chrono::microseconds(IdleSleepMs * 1000));
            const bool held = Port.HoldQueued();
            if (held && Port.InQueCount() >= InQueCount)
                return true; // the rest came in just now, and the port took it with the rest
            const auto napMs = std::chrono::duration_cast<std::chrono::milliseconds>(nap);
            if (napMs.count() > 0)
                Window.WaitForEvents(held ? &Port : nullptr, std::min(left, static_cast<int>(napMs.count())));
            else if (held)
                Port.WaitForInput(1); // due within the millisecond: not worth handling window events
            else
                Clock::SleepFor(nap);
        }
        lastQueued = queued;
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
