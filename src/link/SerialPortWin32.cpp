// SerialPort on Windows: kernel32's serial communications on a COM device, opened
// synchronously (not overlapped). The driver does the time-outs itself once
// COMMTIMEOUTS is set, so reads and writes are single calls, and so is the wait for
// input (a read of one byte with a time-out of its own, below).
#include "link/SerialPort.h"

#include "link/Clock.h"
#include "link/SerialTimeouts.h"
#include "text/Utf16.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include <mmsystem.h>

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
} // namespace

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { releaseDevice(); }

void SerialPort::holdDevice() { m_holdDevice = true; }

void SerialPort::releaseDevice()
{
    m_holdDevice = false;
    close();
}

bool SerialPort::openDevice()
{
    if (deviceName.empty()) {
        m_lastOpenError = OpenError::NotFound;
        return false;
    }
    m_handle = CreateFileW(devicePathFor(deviceName).c_str(), GENERIC_READ | GENERIC_WRITE,
                          0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) {
        m_lastOpenError = openErrorFor(GetLastError());
        return false;
    }
    // A COM port keeps its settings from one handle to the next: what this port sets
    // up, the next program would find. They go back at the last close.
    m_foundDcb = DCB{};
    m_foundDcb.DCBlength = sizeof(DCB);
    m_foundTimeOuts = COMMTIMEOUTS{};
    m_foundValid = GetCommState(m_handle, &m_foundDcb) && GetCommTimeouts(m_handle, &m_foundTimeOuts);
    m_openDeviceName = deviceName;
    return true;
}

void SerialPort::closeDevice()
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    if (m_foundValid) {
        SetCommState(m_handle, &m_foundDcb);
        SetCommTimeouts(m_handle, &m_foundTimeOuts);
    }
    m_foundValid = false;
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_openDeviceName.clear();
}

bool SerialPort::open()
{
    if (m_enabled)
        close();
    m_lastOpenError = OpenError::None;
    m_heldCount = 0;
    m_lost = false;
    // A device still held from the last pass is this pass's device only under the
    // same name.
    if (m_handle != INVALID_HANDLE_VALUE && m_openDeviceName != deviceName)
        closeDevice();
    if (m_handle == INVALID_HANDLE_VALUE && !openDevice())
        return false;

    // None of the set-up calls below decides the result: a driver that refuses one of
    // them (a simple USB adapter, a virtual port) still passes bytes at its default
    // settings, and the first wait of the pass tells whether anything answers.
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
    m_enabled = true;
    return true;
}

void SerialPort::close()
{
    if (m_enabled) {
        m_heldCount = 0;
        m_enabled = false;
        releaseFineTimer();
    }
    if (!m_holdDevice)
        closeDevice();
}

uint32_t SerialPort::transfer(bool write, uint8_t* buffer, DWORD count)
{
    DWORD moved = 0;
    const BOOL done = write ? WriteFile(m_handle, buffer, count, &moved, nullptr) : ReadFile(m_handle, buffer, count, &moved, nullptr);
    if (!done) {
        if (deviceGone(GetLastError()))
            markLost();
        return 0;
    }
    return moved;
}

uint32_t SerialPort::rawWrite(const uint8_t* buffer, int32_t count)
{
    if (!m_enabled || m_lost)
        return 0;
    // WriteFile does not change the bytes; it only takes them as non-const.
    return transfer(true, const_cast<uint8_t*>(buffer), static_cast<DWORD>(count));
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
    const uint32_t got = count > held && !m_lost ? transfer(false, buffer + held, static_cast<DWORD>(count - held)) : 0;
    return static_cast<uint32_t>(held) + got;
}

namespace {
// Line errors (overrun, framing) are fetched and dropped: until they are cleared the
// driver refuses further reads and writes on this handle.
bool queryStatus(HANDLE handle, COMSTAT& status)
{
    DWORD errors = 0;
    return ClearCommError(handle, &errors, &status) != FALSE;
}
} // namespace

int32_t SerialPort::bytesWaiting()
{
    const int32_t inDriver = bytesNotHeld();
    return inDriver < 0 ? -1 : inDriver + m_heldCount;
}

// A working port always answers ClearCommError; one that has lost its device (or
// whose handle the driver has given up on) fails it.
int32_t SerialPort::bytesNotHeld()
{
    COMSTAT status{};
    if (!m_enabled || m_lost)
        return -1;
    if (!queryStatus(m_handle, status)) {
        markLost();
        return -1;
    }
    return static_cast<int32_t>(status.cbInQue);
}

int32_t SerialPort::bytesToWrite()
{
    COMSTAT status{};
    if (!m_enabled || m_lost)
        return -1;
    if (!queryStatus(m_handle, status)) {
        markLost();
        return -1;
    }
    return static_cast<int32_t>(status.cbOutQue);
}

void SerialPort::clearInput()
{
    m_heldCount = 0;
    if (m_enabled)
        PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_RXABORT);
}

// The driver itself waits: a read of one byte with a time-out of `milliseconds` in all
// (the constant alone, the interval and the multiplier 0) returns with the first byte,
// or with nothing at the limit. That is the plainest of the time-out modes, which
// every driver honours. (The mode meant for such a wait, the interval and the
// multiplier at MAXDWORD, comes back at once, empty, from some USB adapters' drivers.
// WaitCommEvent(EV_RXCHAR) on an overlapped handle was tried too: under Wine on a
// pseudo-terminal its waits ended early with nothing, and each exchange of an update
// took 2 ms longer.) The byte it brings is held, and counted and read as if still
// queued, so the line's bytes stay as they came.
void SerialPort::waitForInput(int milliseconds)
{
    if (!m_enabled || m_lost || milliseconds <= 0 || bytesNotHeld() != 0)
        return;
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (m_heldCount >= HoldCapacity) {
        napForInput(milliseconds); // no room to hold a byte: only the driver's queue ends it
        return;
    }
    COMMTIMEOUTS wait = m_timeOuts;
    wait.ReadIntervalTimeout = 0;
    wait.ReadTotalTimeoutMultiplier = 0;
    wait.ReadTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
    const bool timed = SetCommTimeouts(m_handle, &wait) != FALSE;
    const uint32_t got = timed ? transfer(false, m_held + m_heldCount, 1) : 0;
    SetCommTimeouts(m_handle, &m_timeOuts);
    m_heldCount += static_cast<int32_t>(got);
    // A driver that refuses the wait, or ends it early with nothing, must not make the
    // caller spin: for the rest of the time its queue is looked at every millisecond.
    if (got == 0 && Clock::millisecondsUntil(until) > 1)
        napForInput(Clock::millisecondsUntil(until));
}

void SerialPort::napForInput(int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until && bytesNotHeld() == 0)
        Sleep(1);
}

int SerialPort::pollDescriptor() const { return -1; }

// A partial reply: the queued bytes are taken out of the driver, so that the next
// waitForInput sleeps until more of it comes instead of returning at once.
bool SerialPort::holdQueued()
{
    const int32_t queued = bytesNotHeld();
    if (queued <= 0)
        return queued == 0;
    const int32_t take = std::min(queued, HoldCapacity - m_heldCount);
    if (take > 0)
        m_heldCount += static_cast<int32_t>(transfer(false, m_held + m_heldCount, static_cast<DWORD>(take)));
    return bytesNotHeld() == 0;
}
