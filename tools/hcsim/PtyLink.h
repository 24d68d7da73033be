// The simulator's end of the cable: a pseudo-terminal master, with the slave device
// published under a fixed path by a symbolic link.
//
// The simulator keeps a descriptor of the slave open itself, so the loader's close of
// the port at the end of every pass never hangs the terminal up, and the line settings
// the loader made stay in force as they would on a real UART. The master runs in
// packet mode: the input flush the loader does on every open reaches us as a
// TIOCPKT_FLUSHREAD status, which is how the simulator counts the loader's passes.
#pragma once
#include "LineEnd.h"

#include <string>

class PtyLink final : public LineEnd {
public:
    PtyLink() = default;
    ~PtyLink() override { close(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Creates the terminal and points `linkPath` at its slave, replacing a stale link.
    // Refuses to replace anything that is not a symbolic link.
    bool open(const std::string& linkPath, std::string& error) override;
    // Closes both ends (the loader's reads and writes then fail) and removes the link
    // if it is still ours.
    void close() override;

    bool isOpen() const override { return m_master >= 0; }
    int descriptor() const override { return m_master; }

    // The line as the loader set it up on the slave.
    LineState line() const override;
    // One read off the master.
    bool read(Packet& packet) override;
    // Less than `count` if the slave's input is full.
    size_t write(const uint8_t* bytes, size_t count) override;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
    std::string m_linkPath;
};
