// The simulator's end of the cable: a pseudo-terminal master, with the slave device
// published under a fixed path by a symbolic link.
//
// The simulator keeps a descriptor of the slave open itself, so the loader's close of
// the port at the end of every pass never hangs the terminal up, and the line settings
// the loader made stay in force as they would on a real UART. The master runs in
// packet mode: the input flush the loader does on every open reaches us as a
// TIOCPKT_FLUSHREAD status, which is how the simulator counts the loader's passes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TPtyLink {
public:
    TPtyLink() = default;
    ~TPtyLink() { Close(); }
    TPtyLink(const TPtyLink&) = delete;
    TPtyLink& operator=(const TPtyLink&) = delete;

    // Creates the terminal and points `linkPath` at its slave, replacing a stale link.
    // Refuses to replace anything that is not a symbolic link.
    bool Open(const std::string& linkPath, std::string& error);
    // Closes both ends (the loader's reads and writes then fail) and removes the link
    // if it is still ours.
    void Close();

    bool IsOpen() const { return FMaster >= 0; }
    int Descriptor() const { return FMaster; }

    // The line as the loader set it up on the slave.
    struct TLineState {
        int baud = 0;
        std::string notRaw; // what keeps it from raw 8-N-1, e.g. "ICANON,ECHO"; empty if raw
    };
    TLineState Line() const;

    struct TPacket {
        bool flushRead = false;    // the loader flushed its input: a new open
        std::vector<uint8_t> data; // bytes the loader wrote
    };
    // One read off the master. False when nothing could be read.
    bool Read(TPacket& packet);
    // Writes without blocking; returns the bytes written (less if the slave's input is full).
    size_t Write(const uint8_t* bytes, size_t count);

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FSlaveName;
    std::string FLinkPath;
};
