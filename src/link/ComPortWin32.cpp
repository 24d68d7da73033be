// TCOMPort on Windows: kernel32's serial communications on a COM device, opened
// synchronously (not overlapped). The driver does the time-outs itself once
// COMMTIMEOUTS is set, so reads and writes are single calls.
#include "ComPort.h"

#include "Clock.h"
#include "SerialTimeouts.h"
#include "Utf16.h"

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
std::wstring DevicePathFor(const std::string& deviceName)
{
    std::wstring name = Utf16::Wide(deviceName);
    if (name.starts_with(DevicePrefix))
        return name;
    return std::wstring(DevicePrefix) + name;
}

TCOMPort::TOpenError OpenErrorFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
        return TCOMPort::TOpenError::NotFound;
    // A COM port that another program holds answers ACCESS_DENIED: serial drivers
    // allow one handle at a time, whoever asks.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return TCOMPort::TOpenError::InUse;
    default:
        return TCOMPort::TOpenError::Other;
    }
}

// Windows' default timer tick is 15.6 ms: the 100 ms pause that ends every pass would
// last up to a tick longer, on every one of an update's forty passes, and so would
// the protocol's short naps. While a port is open the tick is 1 ms.
void RequestFineTimer() { timeBeginPeriod(1); }
void ReleaseFineTimer() { timeEndPeriod(1); }
} // namespace

TCOMPort::TCOMPort() = default;
TCOMPort::~TCOMPort() { ReleaseDevice(); }

void TCOMPort::HoldDevice() { FHoldDevice = true; }

void TCOMPort::ReleaseDevice()
{
    FHoldDevice = false;
    Close();
}

bool TCOMPort::OpenDevice()
{
    if (DeviceName.empty()) {
        FLastOpenError = TOpenError::NotFound;
        return false;
    }
    FHandle = CreateFileW(DevicePathFor(DeviceName).c_str(), GENERIC_READ | GENERIC_WRITE,
                          0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) {
        FLastOpenError = OpenErrorFor(GetLastError());
        return false;
    }
    // A COM port keeps its settings from one handle to the next: what this port sets
    // up, the next program would find. They go back at the last close.
    FFoundDCB = DCB{};
    FFoundDCB.DCBlength = sizeof(DCB);
    FFoundTimeOuts = COMMTIMEOUTS{};
    FFoundValid = GetCommState(FHandle, &FFoundDCB) && GetCommTimeouts(FHandle, &FFoundTimeOuts);
    FOpenDeviceName = DeviceName;
    return true;
}

void TCOMPort::CloseDevice()
{
    if (FHandle == INVALID_HANDLE_VALUE)
        return;
    if (FFoundValid) {
        SetCommState(FHandle, &FFoundDCB);
        SetCommTimeouts(FHandle, &FFoundTimeOuts);
    }
    FFoundValid = false;
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
    FOpenDeviceName.clear();
}

bool TCOMPort::Open()
{
    if (FEnabled)
        Close();
    FLastOpenError = TOpenError::None;
    FHeldCount = 0;
    // A device still held from the last pass is this pass's device only under the
    // same name.
    if (FHandle != INVALID_HANDLE_VALUE && FOpenDeviceName != DeviceName)
        CloseDevice();
    if (FHandle == INVALID_HANDLE_VALUE && !OpenDevice())
        return false;

    // None of the set-up calls below decides the result: a driver that refuses one of
    // them (a simple USB adapter, a virtual port) still passes bytes at its default
    // settings, and the first wait of the pass tells whether anything answers.
    FDCB = DCB{};
    FDCB.DCBlength = sizeof(DCB);
    GetCommState(FHandle, &FDCB);
    FDCB.BaudRate = static_cast<DWORD>(BaudRate);
    // The boot loader listens on TX/RX only: no handshake of any kind, and no byte of
    // the binary stream may be taken for XON/XOFF, replaced or dropped.
    FDCB.fOutxCtsFlow = FALSE;
    FDCB.fOutxDsrFlow = FALSE;
    FDCB.fDsrSensitivity = FALSE;
    FDCB.fOutX = FALSE;
    FDCB.fInX = FALSE;
    FDCB.fErrorChar = FALSE;
    FDCB.fNull = FALSE;
    FDCB.fAbortOnError = FALSE;
    // Some adapters and cables wire DTR or RTS to the hand control's reset line.
    FDCB.fDtrControl = DTR_CONTROL_DISABLE;
    FDCB.fRtsControl = RTS_CONTROL_DISABLE;
    FDCB.fTXContinueOnXoff = TRUE;
    FDCB.ByteSize = 8;
    FDCB.Parity = NOPARITY;
    FDCB.StopBits = ONESTOPBIT;
    SetCommState(FHandle, &FDCB);

    FTimeOuts = COMMTIMEOUTS{};
    GetCommTimeouts(FHandle, &FTimeOuts);
    FTimeOuts.ReadIntervalTimeout = ReadIntervalMs;
    FTimeOuts.ReadTotalTimeoutMultiplier = ReadTotalPerByteMs;
    FTimeOuts.ReadTotalTimeoutConstant = ReadTotalConstantMs;
    FTimeOuts.WriteTotalTimeoutMultiplier = WriteTotalPerByteMs;
    FTimeOuts.WriteTotalTimeoutConstant = WriteTotalConstantMs;
    SetCommTimeouts(FHandle, &FTimeOuts);

    EscapeCommFunction(FHandle, CLRRTS);
    // A Windows driver starts every open with an empty receive queue, so this changes
    // nothing there; Wine's serial layer keeps what the tty held before, and a reply
    // left over from the last pass would be taken for the start of the next one.
    PurgeComm(FHandle, PURGE_RXCLEAR);

    RequestFineTimer();
    FEnabled = true;
    return true;
}

void TCOMPort::Close()
{
    if (FEnabled) {
        FHeldCount = 0;
        FEnabled = false;
        ReleaseFineTimer();
    }
    if (!FHoldDevice)
        CloseDevice();
}

uint32_t TCOMPort::RawWrite(const uint8_t* Buf, int32_t Count)
{
    DWORD written = 0;
    if (!FEnabled || !WriteFile(FHandle, Buf, static_cast<DWORD>(Count), &written, nullptr))
        return 0;
    return written;
}

uint32_t TCOMPort::RawRead(uint8_t* Buf, int32_t Count)
{
    if (!FEnabled)
        return 0;
    // Held bytes came in first: they go out first.
    const int32_t held = std::min(Count, FHeldCount);
    if (held > 0) {
        std::memcpy(Buf, FHeld, static_cast<size_t>(held));
        FHeldCount -= held;
        std::memmove(FHeld, FHeld + held, static_cast<size_t>(FHeldCount));
    }
    DWORD got = 0;
    if (Count > held && !ReadFile(FHandle, Buf + held, static_cast<DWORD>(Count - held), &got, nullptr))
        got = 0;
    return static_cast<uint32_t>(held) + got;
}

namespace {
// Line errors (overrun, framing) are fetched and dropped: until they are cleared the
// driver refuses further reads and writes on this handle.
bool QueryStatus(HANDLE handle, COMSTAT& status)
{
    DWORD errors = 0;
    return ClearCommError(handle, &errors, &status) != FALSE;
}
} // namespace

int32_t TCOMPort::InQueCount()
{
    const int32_t inDriver = NewInputCount();
    return inDriver < 0 ? -1 : inDriver + FHeldCount;
}

int32_t TCOMPort::NewInputCount()
{
    COMSTAT status{};
    if (!FEnabled || !QueryStatus(FHandle, status))
        return -1;
    return static_cast<int32_t>(status.cbInQue);
}

int32_t TCOMPort::OutQueCount()
{
    COMSTAT status{};
    if (!FEnabled || !QueryStatus(FHandle, status))
        return -1;
    return static_cast<int32_t>(status.cbOutQue);
}

void TCOMPort::PurgeIn()
{
    FHeldCount = 0;
    if (FEnabled)
        PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_RXABORT);
}

// The driver itself waits: a read with ReadIntervalTimeout and the per-byte multiplier
// at MAXDWORD returns as soon as a byte is there, or after the constant, with
// nothing. The byte it brings is held, and counted and read as if still queued.
void TCOMPort::WaitForInput(int milliseconds)
{
    if (!FEnabled || milliseconds <= 0 || NewInputCount() != 0)
        return;
    if (FHeldCount >= HoldCapacity) {
        Sleep(static_cast<DWORD>(milliseconds)); // nobody reads: nothing to wake for
        return;
    }
    COMMTIMEOUTS wait = FTimeOuts;
    wait.ReadIntervalTimeout = MAXDWORD;
    wait.ReadTotalTimeoutMultiplier = MAXDWORD;
    wait.ReadTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
    const auto start = Clock::Now();
    DWORD got = 0;
    const bool read = SetCommTimeouts(FHandle, &wait) && ReadFile(FHandle, FHeld + FHeldCount, 1, &got, nullptr);
    SetCommTimeouts(FHandle, &FTimeOuts);
    FHeldCount += static_cast<int32_t>(got);
    // A driver that refuses the wait (or a device gone) must not make the caller spin:
    // the rest of the time is slept.
    if (!read || (got == 0 && Clock::MillisecondsUntil(start + std::chrono::milliseconds(milliseconds)) > 1))
        Sleep(static_cast<DWORD>(Clock::MillisecondsUntil(start + std::chrono::milliseconds(milliseconds))));
}

int TCOMPort::PollDescriptor() const { return -1; }

// A partial reply: the queued bytes are taken out of the driver, so that the next
// WaitForInput sleeps until more of it comes instead of returning at once.
bool TCOMPort::HoldQueued()
{
    const int32_t queued = NewInputCount();
    if (queued <= 0)
        return queued == 0;
    const int32_t take = std::min(queued, HoldCapacity - FHeldCount);
    DWORD got = 0;
    if (take > 0 && ReadFile(FHandle, FHeld + FHeldCount, static_cast<DWORD>(take), &got, nullptr))
        FHeldCount += static_cast<int32_t>(got);
    return NewInputCount() == 0;
}
