// The simulator's end of the cable, whichever it is: a pseudo-terminal it makes
// itself (PtyLink) or a serial device that already exists (DeviceLink). The loop reads
// the loader's bytes from it, writes the HC's replies to it, and checks on every read
// that the line is at the HC's rate and raw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LineEnd {
public:
    virtual ~LineEnd() = default;

    // Makes (or opens) the line and publishes it at `path`.
    virtual bool open(const std::string& path, std::string& error) = 0;
    // Lets go of the line: the loader's reads and writes on a pseudo-terminal then fail.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual int descriptor() const = 0;

    // The line as it is set up now.
    struct LineState {
        int baud = 0;
        std::string notRaw; // what keeps it from raw 8-N-1, e.g. "ICANON,ECHO"; empty if raw
    };
    virtual LineState line() const = 0;

    struct Packet {
        bool flushRead = false;    // the loader flushed its input: a new open
        std::vector<uint8_t> data; // bytes the loader wrote
    };
    // One read. False when nothing could be read.
    virtual bool read(Packet& packet) = 0;
    // Writes without blocking; returns the bytes written (fewer when the line is full).
    virtual size_t write(const uint8_t* bytes, size_t count) = 0;
};

// The settings of the terminal behind `fd` as the HC would feel them: its rate (0 for
// none, -1 for one without a number here or with input and output rates apart) and
// what keeps it from raw 8-N-1. A descriptor that is no terminal reads as "closed".
LineEnd::LineState lineStateOf(int fd);
