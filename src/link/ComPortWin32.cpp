// TCOMPort on Windows: kernel32's serial communications on a COM device, opened for
// overlapped I/O. The driver does the time-outs itself once COMMTIMEOUTS is set, so a
// read or a write is one call waited out to its end. The wait for input is
// WaitCommEvent(EV_RXCHAR): every serial driver signals a received character, where
// a read that is to return at the first byte (ReadIntervalTimeout and the multiplier
// at MAXDWORD) comes back at once, empty, from some USB adapters' drivers.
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

// What a read, a write or a wait ends with when the device is gone: a USB adapter
// unplugged or reset, a virtual port's far end closed. Drivers differ in which.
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

// A read or a write the driver has not ended this long after its own time-out is
// cancelled: no driver may hold the loader for ever.
constexpr DWORD TransferGraceMs = 1000;
// A wait for input ended by a new event mask has this long to come back before it is
// cancelled.
constexpr DWORD EndWaitMs = 100;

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
                          0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) {
        FLastOpenError = OpenErrorFor(GetLastError());
        return false;
    }
    // Manual-reset, as overlapped I/O needs them; each call resets its own.
    FIoEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FWaitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!FIoEvent || !FWaitEvent) {
        CloseDevice();
        FLastOpenError = TOpenError::Other;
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
    for (HANDLE* event : {&FIoEvent, &FWaitEvent}) {
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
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
    // The one event a wait for input wakes for.
    SetCommMask(FHandle, EV_RXCHAR);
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

uint32_t TCOMPort::Transfer(bool write, uint8_t* Buf, DWORD Count, DWORD limitMs)
{
    OVERLAPPED io{};
    io.hEvent = FIoEvent;
    const BOOL done = write ? WriteFile(FHandle, Buf, Count, nullptr, &io) : ReadFile(FHandle, Buf, Count, nullptr, &io);
    bool cancelled = false;
    if (!done) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            if (DeviceGone(error))
                MarkLost();
            return 0;
        }
        if (WaitForSingleObject(FIoEvent, limitMs) != WAIT_OBJECT_0)
            cancelled = CancelIoEx(FHandle, &io) != FALSE;
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(FHandle, &io, &moved, TRUE)) {
        const DWORD error = GetLastError();
        if (DeviceGone(error) && !(cancelled && error == ERROR_OPERATION_ABORTED))
            MarkLost();
    }
    return moved;
}

uint32_t TCOMPort::RawWrite(const uint8_t* Buf, int32_t Count)
{
    if (!FEnabled || FLost)
        return 0;
    const auto count = static_cast<DWORD>(Count);
    // WriteFile does not change the bytes; it only takes them as non-const.
    return Transfer(true, const_cast<uint8_t*>(Buf), count,
                    WriteTotalConstantMs + WriteTotalPerByteMs * count + TransferGraceMs);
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
    uint32_t got = 0;
    if (Count > held && !FLost) {
        const auto count = static_cast<DWORD>(Count - held);
        got = Transfer(false, Buf + held, count, ReadTotalConstantMs + ReadTotalPerByteMs * count + TransferGraceMs);
    }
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

// The driver wakes the wait at the first character received. The new event mask
// first drops what the driver noted before (characters already read): from then on a
// character that comes, even before the wait begins, ends it. Waiting takes no byte
// off the line; the queue stays as the driver holds it.
void TCOMPort::WaitForInput(int milliseconds)
{
    if (!FEnabled || FLost || milliseconds <= 0)
        return;
    const auto until = Clock::Now() + std::chrono::milliseconds(milliseconds);
    if (FHeldCount >= HoldCapacity) {
        NapForInput(milliseconds); // nobody reads: only the driver's own bytes end it
        return;
    }
    const bool masked = SetCommMask(FHandle, EV_RXCHAR) != FALSE;
    if (NewInputCount() != 0)
        return; // bytes are there, or the port has failed
    if (masked && WaitForByte(milliseconds) && (NewInputCount() != 0 || Clock::Now() >= until))
        return;
    // A driver that refuses the wait, or ends it early with nothing received, must not
    // make the caller spin: the rest of the time the queue is looked at every
    // millisecond.
    NapForInput(Clock::MillisecondsUntil(until));
}

// False when the driver refused the wait.
bool TCOMPort::WaitForByte(int milliseconds)
{
    OVERLAPPED wait{};
    wait.hEvent = FWaitEvent;
    DWORD events = 0;
    if (WaitCommEvent(FHandle, &events, &wait))
        return true;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(FWaitEvent, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) {
        // Nothing came: a new mask ends the pending wait, as the API promises; a driver
        // that does not keep that promise has its wait cancelled.
        SetCommMask(FHandle, EV_RXCHAR);
        if (WaitForSingleObject(FWaitEvent, EndWaitMs) != WAIT_OBJECT_0)
            CancelIoEx(FHandle, &wait);
    }
    // The wait has to be over before its OVERLAPPED goes. How it ended (an event, the
    // new mask, an error of a device gone, or Wine's ending it so on a tty without
    // modem lines) says nothing the queue query that follows does not say better.
    DWORD unused = 0;
    GetOverlappedResult(FHandle, &wait, &unused, TRUE);
    return true;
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
    if (take > 0) {
        const auto count = static_cast<DWORD>(take);
        FHeldCount += static_cast<int32_t>(Transfer(false, FHeld + FHeldCount, count,
                                                    ReadTotalConstantMs + ReadTotalPerByteMs * count + TransferGraceMs));
    }
    return NewInputCount() == 0;
}
