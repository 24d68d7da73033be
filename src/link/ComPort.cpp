// The parts of TCOMPort that are the same on every platform: the one global port,
// and the trace that wraps every read and write.
#include "ComPort.h"

#include <chrono>
#include <cstdio>

namespace {
// Created before anything else that could use it and never freed, so that it
// outlives every window and handler.
TCOMPort* CreateHCPort()
{
    auto* port = new TCOMPort;
    port->BaudRate = 9600;
    return port;
}
} // namespace

TCOMPort& HCPort = *CreateHCPort();

void TCOMPort::MarkLost() { FLost = FEnabled; }

uint32_t TCOMPort::Write(const uint8_t* Buf, int32_t Count)
{
    if (Count <= 0)
        return 0;
    uint32_t written = RawWrite(Buf, Count);
    TraceBytes('>', Buf, written);
    return written;
}

uint32_t TCOMPort::Read(uint8_t* Buf, int32_t Count)
{
    if (Count <= 0)
        return 0;
    uint32_t got = RawRead(Buf, Count);
    TraceBytes('<', Buf, got);
    return got;
}

void TCOMPort::TraceBytes(char direction, const uint8_t* Buf, uint32_t Count)
{
    if (!FTrace || Count == 0)
        return;
    static const auto start = std::chrono::steady_clock::now();
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char head[96];
    std::snprintf(head, sizeof head, "%10.6f %s %d %c", t, DeviceName.c_str(),
                  static_cast<int>(BaudRate), direction);
    std::string line = head;
    char hex[4];
    for (uint32_t i = 0; i < Count; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", Buf[i]);
        line += hex;
    }
    FTrace(line);
}
