// The serial device of the web page: a port the user granted the page, reached
// through the browser's Web Serial. The port itself, its background reader and the
// queue of bytes it has received live on the JavaScript side (web-serial-link.js);
// this file is the device primitives SerialPort asks for, each a call into it. The
// calls that wait (opening, writing, reading, waiting for input) hand the browser's
// thread back to the browser until they are done: the page repaints and takes clicks
// meanwhile. A call that finds what it needs at once (the bytes a wait has seen come
// in, room for a write) does not: each hand-over unwinds and rewinds the loader's
// whole stack and waits for the browser's next turn, which an exchange with the HC
// would otherwise pay three times.
//
// A port is known by the name the page gave it ("Web Serial 1 (0403:6001)"); a name
// the page did not give names no port, so nothing the user did not grant is touched.
#include "link/SerialDevice.h"
#include "link/SerialTimeouts.h"

#include <emscripten.h>

namespace quorvel {

namespace {
// The open errors as the JavaScript side returns them (SerialPort::OpenError's order).
SerialPort::OpenError openErrorFrom(int code)
{
    switch (code) {
    case 0:
        return SerialPort::OpenError::None;
    case 1:
        return SerialPort::OpenError::NotFound;
    case 2:
        return SerialPort::OpenError::NotSerial;
    case 3:
        return SerialPort::OpenError::AccessDenied;
    case 4:
        return SerialPort::OpenError::InUse;
    default:
        return SerialPort::OpenError::Other;
    }
}

// A transfer comes back as one number: the bytes moved times two, plus one when the
// port was found gone.
DeviceTransfer transferFrom(int result) { return {static_cast<uint32_t>(result / 2), (result & 1) != 0}; }
} // namespace

// clang-format off
EM_JS(int, webSerialFind, (const char* name), { return Module.serialLink.find(UTF8ToString(name)); });
EM_ASYNC_JS(int, webSerialStartPass, (int port, int baudRate), {
    return await Module.serialLink.startPass(port, baudRate);
});
EM_ASYNC_JS(void, webSerialClose, (int port), { await Module.serialLink.close(port); });
EM_JS(int, webSerialStartWrite, (int port, const uint8_t* buffer, int count), {
    return Module.serialLink.startWrite(port, HEAPU8.slice(buffer, buffer + count));
});
EM_ASYNC_JS(int, webSerialWrite, (int port, const uint8_t* buffer, int count, int limitMs), {
    return await Module.serialLink.write(port, HEAPU8.slice(buffer, buffer + count), limitMs);
});
EM_ASYNC_JS(int, webSerialRead, (int port, uint8_t* buffer, int count, int intervalMs, int totalMs), {
    const got = await Module.serialLink.read(port, count, intervalMs, totalMs);
    HEAPU8.set(got.bytes, buffer);
    return got.bytes.length * 2 + (got.gone ? 1 : 0);
});
EM_JS(int, webSerialReadQueued, (int port, uint8_t* buffer, int room), {
    const got = Module.serialLink.takeQueued(port, room);
    HEAPU8.set(got.bytes, buffer);
    return got.bytes.length * 2 + (got.gone ? 1 : 0);
});
EM_ASYNC_JS(int, webSerialWaitForInput, (int port, int milliseconds), {
    return (await Module.serialLink.waitForInput(port, milliseconds)) ? 1 : 0;
});
EM_JS(int, webSerialQueued, (int port), { return Module.serialLink.queued(port); });
EM_JS(int, webSerialUnsent, (int port), { return Module.serialLink.unsent(port); });
EM_JS(void, webSerialClearInput, (int port), { Module.serialLink.clearInput(port); });
// clang-format on

namespace {
using namespace SerialTimeouts;

class WebSerialDevice final : public SerialDevice {
public:
    SerialPort::OpenError open(const std::string& deviceName) override
    {
        m_port = webSerialFind(deviceName.c_str());
        return m_port < 0 ? SerialPort::OpenError::NotFound : SerialPort::OpenError::None;
    }
    // A browser's port has no settings to find and put back: it is opened at the
    // rate of each pass, and closed again when the loader lets it go.
    void saveSettings() override {}
    void restoreSettings() override {}
    void close() override
    {
        webSerialClose(m_port);
        m_port = -1;
    }

    SerialPort::OpenError startPass(int32_t baudRate) override
    {
        return openErrorFrom(webSerialStartPass(m_port, baudRate));
    }
    void endPass() override {}

    DeviceTransfer write(const uint8_t* buffer, int32_t count) override
    {
        if (const int started = webSerialStartWrite(m_port, buffer, count); started >= 0)
            return transferFrom(started);
        return transferFrom(webSerialWrite(m_port, buffer, count, WriteTotalConstantMs + WriteTotalPerByteMs * count));
    }
    DeviceTransfer read(uint8_t* buffer, int32_t count, int32_t had) override
    {
        if (webSerialQueued(m_port) >= count - had)
            return transferFrom(webSerialReadQueued(m_port, buffer + had, count - had));
        return transferFrom(webSerialRead(m_port, buffer + had, count - had, ReadIntervalMs,
                                          ReadTotalConstantMs + ReadTotalPerByteMs * count));
    }
    DeviceTransfer readQueued(uint8_t* buffer, int32_t room) override
    {
        return transferFrom(webSerialReadQueued(m_port, buffer, room));
    }
    // The queue counts the bytes the reader has received, so a wait never needs to
    // take a byte to see one.
    DeviceTransfer waitForInput(int milliseconds, uint8_t*, int32_t) override
    {
        if (const int32_t queued = webSerialQueued(m_port); queued != 0)
            return {0, queued < 0}; // bytes are in, or the port is gone
        return {0, webSerialWaitForInput(m_port, milliseconds) != 0};
    }
    int32_t bytesQueued() override { return webSerialQueued(m_port); }
    // The bytes of an unfinished write, which the browser is still sending.
    int32_t bytesToWrite() override { return webSerialUnsent(m_port); }
    void clearInput() override { webSerialClearInput(m_port); }

private:
    int m_port = -1;
};
} // namespace

std::unique_ptr<SerialDevice> makeSerialDevice() { return std::make_unique<WebSerialDevice>(); }

} // namespace quorvel
