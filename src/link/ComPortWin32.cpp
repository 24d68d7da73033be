// TCOMPort on Windows: kernel32's serial communications on a COM device, opened
// synchronously (not overlapped). The driver does the time-outs itself once
// COMMTIMEOUTS is set, so reads and writes are single calls, and so is the wait for
// input (a read of one byte with a time-out of its own, below).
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

// What a read or a write ends with when the device is gone: a USB adapter unplugged
// or reset, a virtual port's far end closed. Drivers differ in which.
bool DeviceGone(DWORD error)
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
    FLost = false;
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

uint32_t TCOMPort::Transfer(bool write, uint8_t* Buf, DWORD Count)
{
    DWORD moved = 0;
    const BOOL done = write ? WriteFile(FHandle, Buf, Count, &moved, nullptr) : ReadFile(FHandle, Buf, Count, &moved, nullptr);
    if (!done) {
        if (DeviceGone(GetLastError()))
            MarkLost();
        return 0;
    }
    return moved;
}

uint32_t TCOMPort::RawWrite(const uint8_t* Buf, int32_t Count)
{
    if (!FEnabled || FLost)
        return 0;
    // WriteFile does not change the bytes; it only takes them as non-const.
    return Transfer(true, const_cast<uint8_t*>(Buf), static_cast<DWORD>(Count));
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
    const uint32_t got = Count > held && !FLost ? Transfer(false, Buf + held, static_cast<DWORD>(Count - held)) : 0;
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

// A working port always answers ClearCommError; one that has lost its device (or
// whose handle the driver has given up on) fails it.
int32_t TCOMPort::NewInputCount()
{
    COMSTAT status{};
    if (!FEnabled || FLost)
        return -1;
    if (!QueryStatus(FHandle, status)) {
        MarkLost();
        return -1;
    }
    return static_cast<int32_t>(status.cbInQue);
}

int32_t TCOMPort::OutQueCount()
{
    COMSTAT status{};
    if (!FEnabled || FLost)
        return -1;
    if (!QueryStatus(FHandle, status)) {
        MarkLost();
        return -1;
    }
    return static_cast<int32_t>(status.cbOutQue);
}

void TCOMPort::PurgeIn()
{
    FHeldCount = 0;
    if (FEnabled)
        PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_RXABORT);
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
void TCOMPort::WaitForInput(int milliseconds)
{
    if (!FEnabled || FLost || milliseconds <= 0 || NewInputCount() != 0)
        return;
    const auto until = Clock::Now() + std::chrono::milliseconds(milliseconds);
    if (FHeldCount >= HoldCapacity) {
        NapForInput(milliseconds); // no room to hold a byte: only the driver's queue ends it
        return;
    }
    COMMTIMEOUTS wait = FTimeOuts;
    wait.ReadIntervalTimeout = 0;
    wait.ReadTotalTimeoutMultiplier = 0;
    wait.ReadTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
    const bool timed = SetCommTimeouts(FHandle, &wait) != FALSE;
    const uint32_t got = timed ? Transfer(false, FHeld + FHeldCount, 1) : 0;
    SetCommTimeouts(FHandle, &FTimeOuts);
    FHeldCount += static_cast<int32_t>(got);
    // A driver that refuses the wait, or ends it early with nothing, must not make the
    // caller spin: for the rest of the time its queue is looked at every millisecond.
    if (got == 0 && Clock::MillisecondsUntil(until) > 1)
        NapForInput(Clock::MillisecondsUntil(until));
}

void TCOMPort::NapForInput(int milliseconds)
{
    const auto until = Clock::Now() + std::chrono::milliseconds(milliseconds);
    while (Clock::Now() < until && NewInputCount() == 0)
        Sleep(1);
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
    if (take > 0)
        FHeldCount += static_cast<int32_t>(Transfer(false, FHeld + FHeldCount, static_cast<DWORD>(take)));
    return NewInputCount() == 0;
}
