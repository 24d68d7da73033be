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

class DeviceLink final : public LineEnd {
public:
    explicit DeviceLink(int baud) : m_baud(baud) {}
    ~DeviceLink() override { close(); }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Opens the device at `path` and sets it up; refuses what is no terminal.
    bool open(const std::string& path, std::string& error) override;
    void close() override;

    bool isOpen() const override { return m_device >= 0; }
    int descriptor() const override { return m_device; }
    LineState line() const override { return lineStateOf(m_device); }
    bool read(Packet& packet) override;
    size_t write(const uint8_t* bytes, size_t count) override;

private:
    int m_baud;
    int m_device = -1;
};
