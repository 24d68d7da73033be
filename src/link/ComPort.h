// TCOMPort: a thin, synchronous wrapper around one serial device.
//
// The line is always raw 8-N-1 with no flow control and RTS/DTR dropped: the hand
// control's boot loader listens on TX/RX only and some adapters wire RTS to its reset.
// Reads time out 30 ms between bytes and 500 ms + 2 ms per byte in all; writes
// 30 ms + 2 ms per byte. The protocol only reads bytes it has already seen counted
// in the receive queue, so reads normally return at once.
//
// One class, one backend per platform (ComPortPosix.cpp, ComPortWin32.cpp), picked by
// the build. Everything above this class is the same on every platform.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#ifdef _WIN32
#include "Win32Types.h"
#endif

class TCOMPort {
public:
    // Why the last Open failed, for front ends that can suggest a fix.
    enum class TOpenError { None, NotFound, NotSerial, AccessDenied, InUse, Other };

    // Receives one line of trace text per read or write (the bytes in hex).
    using TTraceSink = std::function<void(const std::string& line)>;

    std::string DeviceName; // as the user and the scan see it: "COM3" or a device path
    int32_t BaudRate = 9600;

    TCOMPort();
    ~TCOMPort();
    TCOMPort(const TCOMPort&) = delete;
    TCOMPort& operator=(const TCOMPort&) = delete;

    bool Open();
    void Close();

    // For the whole of an operation made of several passes: from HoldDevice to
    // ReleaseDevice, Close ends the pass but keeps the device open with its exclusive
    // lock, and the next Open of the same DeviceName goes on with it (setting the
    // line up and emptying the receive queue as a first open does), so that no other
    // program can get in between the passes. ReleaseDevice lets go of the device and
    // closes the port if it is open. Open of another DeviceName lets go of it too.
    void HoldDevice();
    void ReleaseDevice();
    bool DeviceHeld() const { return FHoldDevice; }
    uint32_t Write(const uint8_t* Buf, int32_t Count);
    uint32_t Read(uint8_t* Buf, int32_t Count);
    int32_t InQueCount();
    int32_t OutQueCount();
    void PurgeIn();

    bool Enabled() const { return FEnabled; }
    TOpenError LastOpenError() const { return FLastOpenError; }
    // The device failed while the port was open: a wait, a read, a write or a queue
    // query said it is gone (a cable pulled, an adapter reset or unplugged, the far end
    // of a pseudo-terminal closed). From then on the queue counts are -1 and waits
    // return at once, until the next Open.
    bool Lost() const { return FLost; }

    // Sleeps until received bytes are waiting or `milliseconds` have passed, without
    // spinning. Returns at once when the port is closed or has failed, and when the
    // device fails during the wait.
    void WaitForInput(int milliseconds);
    // Part of a reply is in: moves the received bytes out of the driver into the
    // port's own small buffer, where InQueCount still counts them and Read returns
    // them first. WaitForInput then wakes only for the bytes still to come. False
    // when bytes are left in the driver (the port failed, or the buffer is full).
    bool HoldQueued();
    // Received bytes not yet held: the ones a wait for input wakes for.
    int32_t NewInputCount();
    // The port's descriptor (POSIX); -1 when there is none.
    int PollDescriptor() const;

    void SetTrace(TTraceSink sink) { FTrace = std::move(sink); }

private:
    uint32_t RawWrite(const uint8_t* Buf, int32_t Count);
    uint32_t RawRead(uint8_t* Buf, int32_t Count);
    void TraceBytes(char direction, const uint8_t* Buf, uint32_t Count);

    // The device itself: opened, and its settings as found saved, by the first Open;
    // put back as they were found and closed by the last Close.
    bool OpenDevice();
    void CloseDevice();

    // The device is gone: counts say -1 and waits end at once (see Lost).
    void MarkLost();

    bool FEnabled = false;
    bool FLost = false;
    bool FHoldDevice = false;
    std::string FOpenDeviceName; // the DeviceName the open device was opened as
    TOpenError FLastOpenError = TOpenError::None;
    TTraceSink FTrace;
#ifdef _WIN32
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    DCB FDCB{};
    COMMTIMEOUTS FTimeOuts{};
    DCB FFoundDCB{};
    COMMTIMEOUTS FFoundTimeOuts{};
    bool FFoundValid = false;
#else
    int FHandle = -1;
    struct TFoundSettings;
    // The line as it was before this port set it up (termios, the low-latency flag).
    std::unique_ptr<TFoundSettings> FFound;
#endif
    // Bytes taken out of the driver by HoldQueued (and on Windows by WaitForInput),
    // oldest first; a reply is 7 bytes at most.
    static constexpr int32_t HoldCapacity = 64;
    uint8_t FHeld[HoldCapacity]{};
    int32_t FHeldCount = 0;
};

// The one port the whole program talks through, created with BaudRate 9600 before any
// window exists and never freed.
extern TCOMPort& HCPort;
