// The simulator on a serial device that exists already (a USB gadget's /dev/ttyGS0, a
// UART wired to the loader's, a pseudo-terminal's slave made by someone else): it
// opens the device raw 8-N-1 at the HC's rate and serves it.
//
// The rate and mode are read back from the device on every read, as on the
// simulator's own pseudo-terminal: where the peer can change them (the master of a
// pseudo-terminal pair sets its slave's), bytes at another rate are not taken. A
// gadget's tty carries no rate from the host, so there the line is simply served.
// A device has no open statuses: the loader's opens are not counted.
#pragma once
#include "LineEnd.h"

class TDeviceLink final : public TLineEnd {
public:
    explicit TDeviceLink(int baud) : FBaud(baud) {}
    ~TDeviceLink() override { Close(); }
    TDeviceLink(const TDeviceLink&) = delete;
    TDeviceLink& operator=(const TDeviceLink&) = delete;

    // Opens the device at `path` and sets it up; refuses what is no terminal.
    bool Open(const std::string& path, std::string& error) override;
    void Close() override;

    bool IsOpen() const override { return FDevice >= 0; }
    int Descriptor() const override { return FDevice; }
    TLineState Line() const override { return LineStateOf(FDevice); }
    bool Read(TPacket& packet) override;
    size_t Write(const uint8_t* bytes, size_t count) override;

private:
    int FBaud;
    int FDevice = -1;
};
