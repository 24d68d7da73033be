// SerialPort for the fuzzing build: instead of a device, the scripted line. It keeps
// the POSIX backend's behaviour that the protocol can see: -1 queue counts on a
// closed or failed port, an empty queue after open, reads that wait 30 ms between
// bytes and 500 ms + 2 ms per byte in all (on the virtual clock), 0 from a read or
// a write on a closed port.
#include "link/SerialPort.h"
#include "ScriptedLine.h"
#include "VirtualClock.h"

#include "link/SerialTimeouts.h"

#include <algorithm>

namespace {
using namespace SerialTimeouts;
} // namespace

// The scripted line has no device to hold between passes: each pass's open and
// close is what the line sees, as with a held device.
struct SerialPort::FoundSettings {};

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { releaseDevice(); }

void SerialPort::holdDevice() { m_holdDevice = true; }

void SerialPort::releaseDevice()
{
    m_holdDevice = false;
    close();
}

bool SerialPort::open()
{
    if (m_enabled)
        close();
    m_lastOpenError = OpenError::None;
    if (!scriptedLine().opens(deviceName)) {
        m_lastOpenError = OpenError::NotFound;
        return false;
    }
    scriptedLine().opened(deviceName, baudRate);
    m_handle = 1;
    m_enabled = true;
    return true;
}

void SerialPort::close()
{
    if (!m_enabled)
        return;
    scriptedLine().closed();
    m_handle = -1;
    m_enabled = false;
}

uint32_t SerialPort::rawWrite(const uint8_t* buffer, int32_t count)
{
    if (!m_enabled || scriptedLine().vanished()) {
        scriptedLine().writeFailed(buffer, static_cast<size_t>(count));
        return 0;
    }
    scriptedLine().written(buffer, static_cast<size_t>(count));
    return static_cast<uint32_t>(count);
}

uint32_t SerialPort::rawRead(uint8_t* buffer, int32_t count)
{
    if (!m_enabled || scriptedLine().vanished())
        return 0;
    ScriptedLine& line = scriptedLine();
    const auto total = Clock::now() + std::chrono::milliseconds(ReadTotalConstantMs + ReadTotalPerByteMs * count);
    size_t done = 0;
    const auto wanted = static_cast<size_t>(count);
    for (;;) {
        done += line.take(buffer + done, wanted - done);
        if (done == wanted)
            break;
        auto limit = total;
        if (done > 0)
            limit = std::min(limit, Clock::now() + std::chrono::milliseconds(ReadIntervalMs));
        Clock::TimePoint next;
        if (!line.nextArrival(next) || next > limit) {
            VirtualClock::advanceTo(limit);
            break;
        }
        VirtualClock::advanceTo(next);
    }
    line.recordRead(buffer, done);
    return static_cast<uint32_t>(done);
}

int32_t SerialPort::bytesWaiting()
{
    if (!m_enabled || scriptedLine().vanished())
        return -1;
    return static_cast<int32_t>(scriptedLine().arrived());
}

int32_t SerialPort::bytesToWrite() { return m_enabled && !scriptedLine().vanished() ? 0 : -1; }

void SerialPort::clearInput()
{
    if (!m_enabled)
        return;
    uint8_t sink[64];
    while (scriptedLine().take(sink, sizeof sink) > 0) {
    }
}

void SerialPort::waitForInput(int milliseconds)
{
    if (!m_enabled || milliseconds <= 0)
        return;
    const auto limit = Clock::now() + std::chrono::milliseconds(milliseconds);
    Clock::TimePoint next;
    if (scriptedLine().vanished() || !scriptedLine().nextArrival(next) || next > limit)
        VirtualClock::advanceTo(limit);
    else
        VirtualClock::advanceTo(next);
}

int SerialPort::pollDescriptor() const { return -1; }

// The scripted line has no descriptor for a wait to watch.
bool SerialPort::holdQueued() { return false; }

int32_t SerialPort::bytesNotHeld() { return bytesWaiting(); }
