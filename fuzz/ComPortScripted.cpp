// TCOMPort for the fuzzing build: instead of a device, the scripted line. It keeps
// the POSIX backend's behaviour that the protocol can see: -1 queue counts on a
// closed or failed port, an empty queue after open, reads that wait 30 ms between
// bytes and 500 ms + 2 ms per byte in all (on the virtual clock), 0 from a read or
// a write on a closed port.
#include "ComPort.h"
#include "ScriptedLine.h"
#include "VirtualClock.h"

#include "SerialTimeouts.h"

#include <algorithm>

namespace {
using namespace SerialTimeouts;
} // namespace

// The scripted line has no device to hold between passes: each pass's open and
// close is what the line sees, as with a held device.
struct TCOMPort::TFoundSettings {};

TCOMPort::TCOMPort() = default;
TCOMPort::~TCOMPort() { ReleaseDevice(); }

void TCOMPort::HoldDevice() { FHoldDevice = true; }

void TCOMPort::ReleaseDevice()
{
    FHoldDevice = false;
    Close();
}

bool TCOMPort::Open()
{
    if (FEnabled)
        Close();
    FLastOpenError = TOpenError::None;
    if (!ScriptedLine().Opens(DeviceName)) {
        FLastOpenError = TOpenError::NotFound;
        return false;
    }
    ScriptedLine().Opened(DeviceName, BaudRate);
    FHandle = 1;
    FEnabled = true;
    return true;
}

void TCOMPort::Close()
{
    if (!FEnabled)
        return;
    ScriptedLine().Closed();
    FHandle = -1;
    FEnabled = false;
}

uint32_t TCOMPort::RawWrite(const uint8_t* Buf, int32_t Count)
{
    if (!FEnabled || ScriptedLine().Vanished()) {
        ScriptedLine().WriteFailed(Buf, static_cast<size_t>(Count));
        return 0;
    }
    ScriptedLine().Written(Buf, static_cast<size_t>(Count));
    return static_cast<uint32_t>(Count);
}

uint32_t TCOMPort::RawRead(uint8_t* Buf, int32_t Count)
{
    if (!FEnabled || ScriptedLine().Vanished())
        return 0;
    TScriptedLine& line = ScriptedLine();
    const auto total = Clock::Now() + std::chrono::milliseconds(ReadTotalConstantMs + ReadTotalPerByteMs * Count);
    size_t done = 0;
    const auto wanted = static_cast<size_t>(Count);
    for (;;) {
        done += line.Take(Buf + done, wanted - done);
        if (done == wanted)
            break;
        auto limit = total;
        if (done > 0)
            limit = std::min(limit, Clock::Now() + std::chrono::milliseconds(ReadIntervalMs));
        Clock::TimePoint next;
        if (!line.NextArrival(next) || next > limit) {
            VirtualClock::AdvanceTo(limit);
            break;
        }
        VirtualClock::AdvanceTo(next);
    }
    line.RecordRead(Buf, done);
    return static_cast<uint32_t>(done);
}

int32_t TCOMPort::InQueCount()
{
    if (!FEnabled || ScriptedLine().Vanished())
        return -1;
    return static_cast<int32_t>(ScriptedLine().Arrived());
}

int32_t TCOMPort::OutQueCount() { return FEnabled && !ScriptedLine().Vanished() ? 0 : -1; }

void TCOMPort::PurgeIn()
{
    if (!FEnabled)
        return;
    uint8_t sink[64];
    while (ScriptedLine().Take(sink, sizeof sink) > 0) {
    }
}

void TCOMPort::WaitForInput(int milliseconds)
{
    if (!FEnabled || milliseconds <= 0)
        return;
    const auto limit = Clock::Now() + std::chrono::milliseconds(milliseconds);
    Clock::TimePoint next;
    if (ScriptedLine().Vanished() || !ScriptedLine().NextArrival(next) || next > limit)
        VirtualClock::AdvanceTo(limit);
    else
        VirtualClock::AdvanceTo(next);
}

int TCOMPort::PollDescriptor() const { return -1; }

// The scripted line has no descriptor for a wait to watch.
bool TCOMPort::HoldQueued() { return false; }

int32_t TCOMPort::NewInputCount() { return InQueCount(); }
