// The serial device on Windows: kernel32's serial communications on a COM device,
// opened synchronously (not overlapped). The driver does the time-outs itself once
// COMMTIMEOUTS is set, so reads and writes are single calls, and so is the wait for
// input (a read of one byte with a time-out of its own, below). Only the device
// primitives live here; SerialPort.cpp decides when they are used.
#include "link/SerialDevice.h"

#include "link/Clock.h"
#include "link/SerialTimeouts.h"
#include "link/Win32Types.h"
#include "text/Utf16.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <mmsystem.h>

namespace quorvel {

namespace {
// COMMTIMEOUTS takes the shared time-outs as they are: the driver times each call.
constexpr DWORD ReadIntervalMs = SerialTimeouts::ReadIntervalMs;
constexpr DWORD ReadTotalPerByteMs = SerialTimeouts::ReadTotalPerByteMs;
constexpr DWORD ReadTotalConstantMs = SerialTimeouts::ReadTotalConstantMs;
constexpr DWORD WriteTotalPerByteMs = SerialTimeouts::WriteTotalPerByteMs;
constexpr DWORD WriteTotalConstantMs = SerialTimeouts::WriteTotalConstantMs;

// The device namespace: "COM10" and above can only be opened through it.
constexpr std::wstring_view DevicePrefix = L"\\\\.\\";

// "COM3" becomes "\\.\COM3"; a name that already is a device path stays as it is.
std::wstring devicePathFor(const std::string& deviceName)
{
    std::wstring name = Utf16::wide(deviceName);
    if (name.starts_with(DevicePrefix))
        return name;
    return std::wstring(DevicePrefix) + name;
}

// What a read or a write ends with when the device is gone: a USB adapter unplugged
// or reset, a virtual port's far end closed. Drivers differ in which.
bool deviceGone(DWORD error)
{
    switch (error) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

SerialPort::OpenError openErrorFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
        return SerialPort::OpenError::NotFound;
    // A COM port that another program holds answers ACCESS_DENIED: serial drivers
    // allow one handle at a time, whoever asks.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return SerialPort::OpenError::InUse;
    default:
        return SerialPort::OpenError::Other;
    }
}

// Windows' default timer tick is 15.6 ms: the 100 ms pause that ends every pass would
// last up to a tick longer, on every one of an update's forty passes, and so would
// the protocol's short naps. While a port is open the tick is 1 ms.
void requestFineTimer() { timeBeginPeriod(1); }
void releaseFineTimer() { timeEndPeriod(1); }

// Line errors (overrun, framing) are fetched and dropped: until they are cleared the
// driver refuses further reads and writes on this handle. A working port always
// answers; one that has lost its device (or whose handle the driver has given up on)
// fails it.
bool queryStatus(HANDLE handle, COMSTAT& status)
{
    DWORD errors = 0;
    return ClearCommError(handle, &errors, &status) != FALSE;
}

class CommDevice final : public SerialDevice {
public:
    ~CommDevice() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }

    SerialPort::OpenError open(const std::string& deviceName) override
    {
        if (deviceName.empty())
            return SerialPort::OpenError::NotFound;
        m_handle = CreateFileW(devicePathFor(deviceName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            return openErrorFor(GetLastError());
        return SerialPort::OpenError::None;
    }

    // A COM port keeps its settings from one handle to the next: what this port sets
    // up, the next program would find.
    void saveSettings() override
    {
        m_foundDcb = DCB{};
        m_foundDcb.DCBlength = sizeof(DCB);
        m_foundTimeOuts = COMMTIMEOUTS{};
        m_foundValid = GetCommState(m_handle, &m_foundDcb) && GetCommTimeouts(m_handle, &m_foundTimeOuts);
    }

    void restoreSettings() override
    {
        if (m_foundValid) {
            SetCommState(m_handle, &m_foundDcb);
            SetCommTimeouts(m_handle, &m_foundTimeOuts);
        }
        m_foundValid = false;
    }

    void close() override
    {
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    // None of the set-up calls decides the result: a driver that refuses one of them (a
    // simple USB adapter, a virtual port) still passes bytes at its default settings,
    // and the first wait of the pass tells whether anything answers.
    SerialPort::OpenError startPass(int32_t baudRate) override
    {
        m_dcb = DCB{};
        m_dcb.DCBlength = sizeof(DCB);
        GetCommState(m_handle, &m_dcb);
        m_dcb.BaudRate = static_cast<DWORD>(baudRate);
        // The boot loader listens on TX/RX only: no handshake of any kind, and no byte of
        // the binary stream may be taken for XON/XOFF, replaced or dropped.
        m_dcb.fOutxCtsFlow = FALSE;
        m_dcb.fOutxDsrFlow = FALSE;
        m_dcb.fDsrSensitivity = FALSE;
        m_dcb.fOutX = FALSE;
        m_dcb.fInX = FALSE;
        m_dcb.fErrorChar = FALSE;
        m_dcb.fNull = FALSE;
        m_dcb.fAbortOnError = FALSE;
        // Some adapters and cables wire DTR or RTS to the hand control's reset line.
        m_dcb.fDtrControl = DTR_CONTROL_DISABLE;
        m_dcb.fRtsControl = RTS_CONTROL_DISABLE;
        m_dcb.fTXContinueOnXoff = TRUE;
        m_dcb.ByteSize = 8;
        m_dcb.Parity = NOPARITY;
        m_dcb.StopBits = ONESTOPBIT;
        SetCommState(m_handle, &m_dcb);

        m_timeOuts = COMMTIMEOUTS{};
        GetCommTimeouts(m_handle, &m_timeOuts);
        m_timeOuts.ReadIntervalTimeout = ReadIntervalMs;
        m_timeOuts.ReadTotalTimeoutMultiplier = ReadTotalPerByteMs;
        m_timeOuts.ReadTotalTimeoutConstant = ReadTotalConstantMs;
        m_timeOuts.WriteTotalTimeoutMultiplier = WriteTotalPerByteMs;
        m_timeOuts.WriteTotalTimeoutConstant = WriteTotalConstantMs;
        SetCommTimeouts(m_handle, &m_timeOuts);

        EscapeCommFunction(m_handle, CLRRTS);
        // A Windows driver starts every open with an empty receive queue, so this changes
        // nothing there; Wine's serial layer keeps what the tty held before, and a reply
        // left over from the last pass would be taken for the start of the next one.
        PurgeComm(m_handle, PURGE_RXCLEAR);

        requestFineTimer();
        return SerialPort::OpenError::None;
    }

    void endPass() override { releaseFineTimer(); }

    DeviceTransfer write(const uint8_t* buffer, int32_t count) override
    {
        // WriteFile does not change the bytes; it only takes them as non-const.
        return transfer(true, const_cast<uint8_t*>(buffer), static_cast<DWORD>(count));
    }

    // The driver times the read by COMMTIMEOUTS, for the bytes still to come.
    DeviceTransfer read(uint8_t* buffer, int32_t count, int32_t had) override
    {
        return transfer(false, buffer + had, static_cast<DWORD>(count - had));
    }

    DeviceTransfer readQueued(uint8_t* buffer, int32_t room) override
    {
        const int32_t queued = bytesQueued();
        if (queued < 0)
            return {0, true};
        const int32_t take = std::min(queued, room);
        return take > 0 ? transfer(false, buffer, static_cast<DWORD>(take)) : DeviceTransfer{};
    }

    // The driver itself waits: a read of one byte with a time-out of `milliseconds` in
    // all (the constant alone, the interval and the multiplier 0) returns with the first
    // byte, or with nothing at the limit. That is the plainest of the time-out modes,
    // which every driver honours. (The mode meant for such a wait, the interval and the
    // multiplier at MAXDWORD, comes back at once, empty, from some USB adapters' drivers.
    // WaitCommEvent(EV_RXCHAR) on an overlapped handle was tried too: under Wine on a
    // pseudo-terminal its waits ended early with nothing, and each exchange of an update
    // took 2 ms longer.) The byte it brings goes to the port's held bytes, and is counted
    // and read as if still queued, so the line's bytes stay as they came.
    DeviceTransfer waitForInput(int milliseconds, uint8_t* buffer, int32_t room) override
    {
        if (const int32_t queued = bytesQueued(); queued != 0)
            return {0, queued < 0};
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        if (room <= 0)
            return napForInput(milliseconds); // no room to hold a byte: only the driver's queue ends it
        COMMTIMEOUTS wait = m_timeOuts;
        wait.ReadIntervalTimeout = 0;
        wait.ReadTotalTimeoutMultiplier = 0;
        wait.ReadTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
        const bool timed = SetCommTimeouts(m_handle, &wait) != FALSE;
        const DeviceTransfer got = timed ? transfer(false, buffer, 1) : DeviceTransfer{};
        SetCommTimeouts(m_handle, &m_timeOuts);
        // A driver that refuses the wait, or ends it early with nothing, must not make the
        // caller spin: for the rest of the time its queue is looked at every millisecond.
        if (got.bytes == 0 && !got.gone && Clock::millisecondsUntil(until) > 1)
            return napForInput(Clock::millisecondsUntil(until));
        return got;
    }

    int32_t bytesQueued() override
    {
        COMSTAT status{};
        return queryStatus(m_handle, status) ? static_cast<int32_t>(status.cbInQue) : -1;
    }

    int32_t bytesToWrite() override
    {
        COMSTAT status{};
        return queryStatus(m_handle, status) ? static_cast<int32_t>(status.cbOutQue) : -1;
    }

    void clearInput() override { PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_RXABORT); }

private:
    // One read or write; a failure that says the device is gone says so.
    DeviceTransfer transfer(bool write, uint8_t* buffer, DWORD count)
    {
        DWORD moved = 0;
        const BOOL done = write ? WriteFile(m_handle, buffer, count, &moved, nullptr)
                                : ReadFile(m_handle, buffer, count, &moved, nullptr);
        if (!done)
            return {0, deviceGone(GetLastError())};
        return {moved, false};
    }

    // Looks at the queue every millisecond: for a driver that ends a wait too soon.
    DeviceTransfer napForInput(int milliseconds)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        int32_t queued = 0;
        while (Clock::now() < until && (queued = bytesQueued()) == 0)
            Sleep(1);
        return {0, queued < 0};
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DCB m_dcb{};
    COMMTIMEOUTS m_timeOuts{};
    DCB m_foundDcb{};
    COMMTIMEOUTS m_foundTimeOuts{};
    bool m_foundValid = false;
};
} // namespace

std::unique_ptr<SerialDevice> makeSerialDevice() { return std::make_unique<CommDevice>(); }

bool SerialPort::devicePresent(const std::string& deviceName)
{
    // "COMn" is a name in the system's device namespace while its port exists (a USB
    // adapter plugged in, a Bluetooth port paired); a device path is taken as given.
    const std::wstring name = Utf16::wide(deviceName);
    if (name.starts_with(DevicePrefix))
        return true;
    wchar_t target[512];
    return QueryDosDeviceW(name.c_str(), target, static_cast<DWORD>(std::size(target))) != 0 ||
           GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

} // namespace quorvel
