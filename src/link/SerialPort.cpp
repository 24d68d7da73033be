// The parts of SerialPort that are the same on every platform: the one global port,
// and the trace that wraps every read and write.
#include "link/SerialPort.h"

#include <chrono>
#include <cstdio>

namespace {
// Created before anything else that could use it and never freed, so that it
// outlives every window and handler.
SerialPort* createHCPort()
{
    auto* port = new SerialPort;
    port->baudRate = 9600;
    return port;
}
} // namespace

SerialPort& hcPort = *createHCPort();

void SerialPort::markLost() { m_lost = m_enabled; }

uint32_t SerialPort::write(const uint8_t* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    uint32_t written = rawWrite(buffer, count);
    traceBytes('>', buffer, written);
    return written;
}

uint32_t SerialPort::read(uint8_t* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    uint32_t got = rawRead(buffer, count);
    traceBytes('<', buffer, got);
    return got;
}

void SerialPort::traceBytes(char direction, const uint8_t* buffer, uint32_t count)
{
    if (!m_trace || count == 0)
        return;
    static const auto start = std::chrono::steady_clock::now();
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char head[96];
    std::snprintf(head, sizeof head, "%10.6f %s %d %c", t, deviceName.c_str(),
                  static_cast<int>(baudRate), direction);
    std::string line = head;
    char hex[4];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", buffer[i]);
        line += hex;
    }
    m_trace(line);
}
