// SerialPort: one serial line to the hand control, synchronous, with the rules the
// loader needs of it on every platform.
//
// The line is always raw 8-N-1 with no flow control and RTS/DTR dropped: the hand
// control's boot loader listens on TX/RX only and some adapters wire RTS to its reset.
// Reads time out 30 ms between bytes and 500 ms + 2 ms per byte in all; writes
// 30 ms + 2 ms per byte. The protocol only reads bytes it has already seen counted
// in the receive queue, so reads normally return at once.
//
// The rules are written once (SerialPort.cpp): a pass's open and close, the device held
// from one pass to the next and its settings put back as they were found when it is let
// go, the few bytes the port holds out of the driver, a port that has lost its device.
// Under them each platform gives a small set of device primitives (link/SerialDevice.h):
// termios (SerialPortPosix.cpp), kernel32 (SerialPortWin32.cpp), and the fuzzing build's
// scripted line. Everything above this class is the same on every platform.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class SerialDevice;
struct DeviceTransfer;

class SerialPort {
public:
    // Why the last Open failed, for front ends that can suggest a fix.
    enum class OpenError { None, NotFound, NotSerial, AccessDenied, InUse, Other };

    // Receives one line of trace text per read or write (the bytes in hex).
    using TraceSink = std::function<void(const std::string& line)>;

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `deviceName` (as the user and the scan see it: "COM3" or a device path)
    // at `baudRate` for one pass. False when it does not open: lastOpenError says why.
    bool open(const std::string& deviceName, int32_t baudRate);
    // The next pass on the device and at the rate of the last open.
    bool reopen() { return open(m_deviceName, m_baudRate); }
    void close();
    // Whether something is there under `deviceName` to open, found without opening it
    // (an open pulses DTR, and some Bluetooth ports take seconds to open): false only
    // when the name surely names no device at present.
    static bool devicePresent(const std::string& deviceName);
    // The device and rate of the last open.
    const std::string& deviceName() const { return m_deviceName; }
    int32_t baudRate() const { return m_baudRate; }

    // For the whole of an operation made of several passes: from holdDevice to
    // releaseDevice, Close ends the pass but keeps the device open with its exclusive
    // lock, and the next open of the same device goes on with it (setting the
    // line up and emptying the receive queue as a first open does), so that no other
    // program can get in between the passes. releaseDevice lets go of the device and
    // closes the port if it is open. An open of another device lets go of it too.
    void holdDevice();
    // The same, and the device taken at once for passes at `baudRate`, without
    // starting one (no line set-up, nothing flushed): as a link that finds the HC
    // there leaves it, for the passes (reopen) to go on with. False when the device
    // does not open: lastOpenError says why.
    bool holdDevice(const std::string& deviceName, int32_t baudRate);
    void releaseDevice();
    bool deviceHeld() const { return m_holdDevice; }
    // Takes over the device `from` holds (its pass ended, if one was open), with its
    // name, rate and saved settings, held as `from` held it: the device never closes
    // in between, so no other program can open it. Whatever this port held before is
    // let go first; `from` is left holding nothing.
    void takeDevice(SerialPort& from);
    uint32_t write(const uint8_t* buffer, int32_t count);
    uint32_t read(uint8_t* buffer, int32_t count);
    int32_t bytesWaiting();
    int32_t bytesToWrite();
    void clearInput();

    bool isOpen() const { return m_enabled; }
    OpenError lastOpenError() const { return m_lastOpenError; }
    // The device failed while the port was open: a wait, a read, a write or a queue
    // query said it is gone (a cable pulled, an adapter reset or unplugged, the far end
    // of a pseudo-terminal closed). From then on the queue counts are -1 and waits
    // return at once, until the next Open.
    bool lost() const { return m_lost; }

    // Sleeps until received bytes are waiting or `milliseconds` have passed, without
    // spinning. Returns at once when the port is closed or has failed, and when the
    // device fails during the wait (under Wine, whose read on a tty that hung up lasts
    // to its time-out, at the end of the wait; the protocol waits in slices of 20 ms).
    void waitForInput(int milliseconds);
    // Part of a reply is in: moves the received bytes out of the driver into the
    // port's own small buffer, where bytesWaiting still counts them and Read returns
    // them first. waitForInput then wakes only for the bytes still to come. False
    // when bytes are left in the driver (the port failed, or the buffer is full).
    bool holdQueued();
    // Received bytes not yet held: the ones a wait for input wakes for.
    int32_t bytesNotHeld();

    void setTrace(TraceSink sink) { m_trace = std::move(sink); }
    const TraceSink& trace() const { return m_trace; }

private:
    uint32_t rawWrite(const uint8_t* buffer, int32_t count);
    uint32_t rawRead(uint8_t* buffer, int32_t count);
    void traceBytes(char direction, const uint8_t* buffer, uint32_t count);

    // The device itself: opened, and its settings as found saved, by the first Open;
    // put back as they were found and closed by the last Close.
    bool openDevice();
    void closeDevice();

    // The device is gone: counts say -1 and waits end at once (see Lost).
    void markLost();
    // What a device call moved; marks the port lost when it found the device gone.
    uint32_t moved(const DeviceTransfer& done);
    // A queue count from the device; -1 (gone) marks the port lost.
    int32_t counted(int32_t count);

    std::unique_ptr<SerialDevice> m_device;
    bool m_deviceOpen = false;
    bool m_enabled = false;
    bool m_lost = false;
    bool m_holdDevice = false;
    std::string m_deviceName; // of the last open
    int32_t m_baudRate = 9600;
    std::string m_openDeviceName; // the name the open device was opened as
    OpenError m_lastOpenError = OpenError::None;
    TraceSink m_trace;
    // Bytes taken out of the driver by holdQueued (and, where the device waits by
    // reading, by waitForInput), oldest first; a reply is 7 bytes at most.
    static constexpr int32_t HoldCapacity = 64;
    uint8_t m_held[HoldCapacity]{};
    int32_t m_heldCount = 0;
};

} // namespace quorvel
