// The serial device for the fuzzing build: instead of a device, the scripted line,
// under the same SerialPort rules as the real ports (the device held between passes,
// the lost port, the held bytes). It keeps what the termios device does that the
// protocol can see: an empty queue at the start of a pass, reads that wait 30 ms
// between bytes and 500 ms + 2 ms per byte in all (on the virtual clock), a vanished
// device counted as gone. Each pass's start and end is what the line records as its
// open and close.
#include "link/SerialDevice.h"
#include "ScriptedLine.h"
#include "VirtualClock.h"

#include "link/SerialTimeouts.h"

#include <algorithm>

namespace quorvel {

namespace {
using namespace SerialTimeouts;

class ScriptedDevice final : public SerialDevice {
public:
    SerialPort::OpenError open(const std::string& deviceName) override
    {
        if (!scriptedLine().opens(deviceName))
            return SerialPort::OpenError::NotFound;
        m_deviceName = deviceName;
        return SerialPort::OpenError::None;
    }

    // The scripted line has no settings of its own to keep.
    void saveSettings() override {}
    void restoreSettings() override {}
    void close() override { m_deviceName.clear(); }

    SerialPort::OpenError startPass(int32_t baudRate) override
    {
        scriptedLine().opened(m_deviceName, baudRate);
        return SerialPort::OpenError::None;
    }

    void endPass() override { scriptedLine().closed(); }

    DeviceTransfer write(const uint8_t* buffer, int32_t count) override
    {
        if (scriptedLine().vanished()) {
            scriptedLine().writeFailed(buffer, static_cast<size_t>(count));
            return {0, true};
        }
        scriptedLine().written(buffer, static_cast<size_t>(count));
        return {static_cast<uint32_t>(count), false};
    }

    DeviceTransfer read(uint8_t* buffer, int32_t count, int32_t had) override
    {
        ScriptedLine& line = scriptedLine();
        if (line.vanished())
            return {0, true};
        const auto total = Clock::now() + std::chrono::milliseconds(ReadTotalConstantMs + ReadTotalPerByteMs * count);
        const auto wanted = static_cast<size_t>(count - had);
        uint8_t* const into = buffer + had;
        size_t done = 0;
        for (;;) {
            done += line.take(into + done, wanted - done);
            if (done == wanted)
                break;
            auto limit = total;
            if (done > 0 || had > 0)
                limit = std::min(limit, Clock::now() + std::chrono::milliseconds(ReadIntervalMs));
            Clock::TimePoint next;
            if (!line.nextArrival(next) || next > limit) {
                VirtualClock::advanceTo(limit);
                break;
            }
            VirtualClock::advanceTo(next);
        }
        line.recordRead(into, done);
        return {static_cast<uint32_t>(done), false};
    }

    // The scripted line has no descriptor for a wait to watch: nothing is held.
    DeviceTransfer readQueued(uint8_t*, int32_t) override { return {}; }

    DeviceTransfer waitForInput(int milliseconds, uint8_t*, int32_t) override
    {
        // A vanished device ends the wait at once, as a hung-up tty does.
        if (scriptedLine().vanished())
            return {0, true};
        const auto limit = Clock::now() + std::chrono::milliseconds(milliseconds);
        Clock::TimePoint next;
        if (!scriptedLine().nextArrival(next) || next > limit)
            VirtualClock::advanceTo(limit);
        else
            VirtualClock::advanceTo(next);
        return {};
    }

    int32_t bytesQueued() override
    {
        return scriptedLine().vanished() ? -1 : static_cast<int32_t>(scriptedLine().arrived());
    }

    int32_t bytesToWrite() override { return scriptedLine().vanished() ? -1 : 0; }

    void clearInput() override
    {
        uint8_t sink[64];
        while (scriptedLine().take(sink, sizeof sink) > 0) {
        }
    }

private:
    std::string m_deviceName;
};
} // namespace

std::unique_ptr<SerialDevice> makeSerialDevice() { return std::make_unique<ScriptedDevice>(); }

// Only the open tells whether the script has a device under the name.
bool SerialPort::devicePresent(const std::string&) { return true; }

} // namespace quorvel
