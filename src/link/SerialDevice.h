// What SerialPort asks of one platform's serial device: a handful of primitives and
// nothing else. When the device is opened, held between passes, set up and let go,
// which bytes the port holds out of the driver and when a port counts as lost are
// decided once, in SerialPort.cpp; each platform's file (SerialPortPosix.cpp for
// termios, SerialPortWin32.cpp for kernel32, and the fuzzing build's scripted line)
// makes one of these and keeps its handles and saved settings to itself.
//
// Every call is made only while the device is open (open() returned None and close()
// has not come yet). "Gone" means the device failed in a way that says it will not come
// back while it stays open: a cable pulled, an adapter reset, a pseudo-terminal's far
// end closed.
#pragma once
#include "link/SerialPort.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

// What one read, write or wait did: the bytes it moved, and whether it found the
// device gone.
struct DeviceTransfer {
    uint32_t bytes = 0;
    bool gone = false;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens the device for this program alone; None, or why not. Nothing of the line
    // changes yet.
    virtual SerialPort::OpenError open(const std::string& deviceName) = 0;
    // Notes the settings the device has now, so that restoreSettings can put them back.
    virtual void saveSettings() = 0;
    virtual void restoreSettings() = 0;
    virtual void close() = 0;

    // Sets the line up for one pass: raw 8-N-1 at baudRate, no flow control, RTS and
    // DTR low, the port's time-outs, an empty receive queue, the fine timer asked for.
    // None, or why the pass cannot run on this device.
    virtual SerialPort::OpenError startPass(int32_t baudRate) = 0;
    // The pass is over (the device may stay open for the next one).
    virtual void endPass() = 0;

    // Writes the bytes within the write time-out.
    virtual DeviceTransfer write(const uint8_t* buffer, int32_t count) = 0;
    // Reads buffer[had..count) within the read time-outs of a read of `count` bytes,
    // of which the first `had` came from the port's held bytes.
    virtual DeviceTransfer read(uint8_t* buffer, int32_t count, int32_t had) = 0;
    // Takes up to `room` bytes the driver already has, without waiting.
    virtual DeviceTransfer readQueued(uint8_t* buffer, int32_t room) = 0;
    // Sleeps until received bytes are in the driver's queue or `milliseconds` have
    // passed. A device that can only wait by reading puts the byte it gets in
    // buffer (room for `room` bytes; none when room is 0).
    virtual DeviceTransfer waitForInput(int milliseconds, uint8_t* buffer, int32_t room) = 0;
    // The driver's queues; -1 once the device is gone.
    virtual int32_t bytesQueued() = 0;
    virtual int32_t bytesToWrite() = 0;
    // Drops what the driver has received.
    virtual void clearInput() = 0;
};

// This build's device: termios, kernel32 or the scripted line.
std::unique_ptr<SerialDevice> makeSerialDevice();

} // namespace quorvel
