// SerialPort's rules, the same on every platform: a pass's open and close, the device
// held between passes, its settings saved and put back, the bytes held out of the
// driver, a lost device, and the trace of every read and write.
// The device itself is this build's SerialDevice (link/SerialDevice.h).
#include "link/SerialPort.h"
#include "link/SerialDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace quorvel {

SerialPort::SerialPort() : m_device(makeSerialDevice()) {}
SerialPort::~SerialPort() { releaseDevice(); }

void SerialPort::holdDevice() { m_holdDevice = true; }

bool SerialPort::holdDevice(const std::string& deviceName, int32_t baudRate)
{
    m_holdDevice = true;
    close(); // a pass still open ends; the device stays
    m_deviceName = deviceName;
    m_baudRate = baudRate;
    m_lastOpenError = OpenError::None;
    if (m_deviceOpen && m_openDeviceName != deviceName)
        closeDevice();
    return m_deviceOpen || openDevice();
}

void SerialPort::releaseDevice()
{
    m_holdDevice = false;
    close();
}

void SerialPort::takeDevice(SerialPort& from)
{
    if (&from == this)
        return;
    releaseDevice();
    // Its pass ends, its device stays open.
    from.m_holdDevice = true;
    from.close();
    std::swap(m_device, from.m_device); // this port's own device is closed: it goes to `from`
    m_deviceOpen = std::exchange(from.m_deviceOpen, false);
    m_openDeviceName = std::exchange(from.m_openDeviceName, {});
    m_holdDevice = m_deviceOpen;
    from.m_holdDevice = false;
    m_deviceName = from.m_deviceName;
    m_baudRate = from.m_baudRate;
    m_lastOpenError = OpenError::None;
    m_lost = false;
    m_heldCount = 0;
}

bool SerialPort::openDevice()
{
    if (const OpenError why = m_device->open(m_deviceName); why != OpenError::None) {
        m_lastOpenError = why;
        return false;
    }
    // The line goes back as it was found when the port lets go of it: a console, a GPS
    // or a mount's driver that shares the machine finds its port at its own settings.
    m_device->saveSettings();
    m_deviceOpen = true;
    m_openDeviceName = m_deviceName;
    return true;
}

void SerialPort::closeDevice()
{
    if (!m_deviceOpen)
        return;
    m_device->restoreSettings();
    m_device->close();
    m_deviceOpen = false;
    m_openDeviceName.clear();
}

bool SerialPort::open(const std::string& deviceName, int32_t baudRate)
{
    if (m_enabled)
        close();
    m_deviceName = deviceName;
    m_baudRate = baudRate;
    m_lastOpenError = OpenError::None;
    m_heldCount = 0;
    m_lost = false;

    // A device still held from the last pass is this pass's device only under the
    // same name.
    if (m_deviceOpen && m_openDeviceName != deviceName)
        closeDevice();
    if (!m_deviceOpen && !openDevice())
        return false;
    if (const OpenError why = m_device->startPass(m_baudRate); why != OpenError::None) {
        closeDevice();
        m_lastOpenError = why;
        return false;
    }
    m_enabled = true;
    return true;
}

void SerialPort::close()
{
    if (m_enabled) {
        m_heldCount = 0;
        m_enabled = false;
        m_device->endPass();
    }
    if (!m_holdDevice)
        closeDevice();
}

void SerialPort::markLost() { m_lost = m_enabled; }

uint32_t SerialPort::moved(const DeviceTransfer& done)
{
    if (done.gone)
        markLost();
    return done.bytes;
}

int32_t SerialPort::counted(int32_t count)
{
    if (count < 0)
        markLost();
    return count < 0 ? -1 : count;
}

uint32_t SerialPort::rawWrite(const uint8_t* buffer, int32_t count)
{
    if (!m_enabled || m_lost)
        return 0;
    return moved(m_device->write(buffer, count));
}

uint32_t SerialPort::rawRead(uint8_t* buffer, int32_t count)
{
    if (!m_enabled)
        return 0;
    // Held bytes came in first: they go out first.
    const int32_t held = std::min(count, m_heldCount);
    if (held > 0) {
        std::memcpy(buffer, m_held, static_cast<size_t>(held));
        m_heldCount -= held;
        std::memmove(m_held, m_held + held, static_cast<size_t>(m_heldCount));
    }
    const uint32_t got = count > held && !m_lost ? moved(m_device->read(buffer, count, held)) : 0;
    return static_cast<uint32_t>(held) + got;
}

int32_t SerialPort::bytesWaiting()
{
    const int32_t inDriver = bytesNotHeld();
    return inDriver < 0 ? -1 : inDriver + m_heldCount;
}

int32_t SerialPort::bytesNotHeld() { return m_enabled && !m_lost ? counted(m_device->bytesQueued()) : -1; }

int32_t SerialPort::bytesToWrite() { return m_enabled && !m_lost ? counted(m_device->bytesToWrite()) : -1; }

// Bytes queued in the driver keep a wait on the port from sleeping (a tty stays
// readable, a driver's queue is not empty): held here, they no longer count for it,
// and the wait wakes with the next byte off the line. They stay counted and are read
// first.
bool SerialPort::holdQueued()
{
    if (!m_enabled || m_lost)
        return false;
    m_heldCount += static_cast<int32_t>(moved(m_device->readQueued(m_held + m_heldCount, HoldCapacity - m_heldCount)));
    return bytesNotHeld() == 0;
}

void SerialPort::clearInput()
{
    m_heldCount = 0;
    if (m_enabled)
        m_device->clearInput();
}

void SerialPort::waitForInput(int milliseconds)
{
    if (!m_enabled || m_lost || milliseconds <= 0)
        return;
    m_heldCount += static_cast<int32_t>(
        moved(m_device->waitForInput(milliseconds, m_held + m_heldCount, HoldCapacity - m_heldCount)));
}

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
    std::snprintf(head, sizeof head, "%10.6f %s %d %c", t, m_deviceName.c_str(), static_cast<int>(m_baudRate),
                  direction);
    std::string line = head;
    char hex[4];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", buffer[i]);
        line += hex;
    }
    m_trace(line);
}

} // namespace quorvel
