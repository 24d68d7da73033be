// TCOMPort on Windows: kernel32's serial communications on a COM device, opened
// synchronously (not overlapped). The driver does the time-outs itself once
// COMMTIMEOUTS is set, so reads and writes are single calls.
#include "ComPort.h"

#include "Clock.h"
#include "SerialTimeouts.h"

#include <algorithm>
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

std::wstring WideFromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(size, 0)), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                            wide.data(), size);
    return wide;
}

// "COM3" becomes "\\.\COM3"; a name that already is a device path stays as it is.
std::wstring DevicePathFor(const std::string& deviceName)
{
    std::wstring name = WideFromUtf8(deviceName);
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

// The loader polls the receive queue between 1 ms sleeps. Windows' default timer
// tick is 15.6 ms, which would add two ticks to every chunk of an update; while a
// port is open the tick is 1 ms.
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
    DWORD got = 0;
    if (!FEnabled || !ReadFile(FHandle, Buf, static_cast<DWORD>(Count), &got, nullptr))
        return 0;
    return got;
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
    if (FEnabled)
        PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_RXABORT);
}

void TCOMPort::PurgeOut()
{
    if (FEnabled)
        PurgeComm(FHandle, PURGE_TXCLEAR | PURGE_TXABORT);
}

// A handle that is not overlapped cannot be waited on with a time limit, so this
// sleeps in 1 ms steps and looks at the receive queue between them.
void TCOMPort::WaitForInput(int milliseconds)
{
    if (!FEnabled || milliseconds <= 0)
        return;
    auto deadline = Clock::After(milliseconds / 1000.0);
    while (InQueCount() == 0) {
        int left = Clock::MillisecondsUntil(deadline);
        if (left == 0)
            return;
        Sleep(static_cast<DWORD>(std::min(left, 1)));
    }
}

int TCOMPort::PollDescriptor() const { return -1; }

// The handle cannot be waited on for input (see WaitForInput): nothing to gain by
// holding bytes, and the queue's count is what wakes a wait.
bool TCOMPort::HoldQueued() { return false; }

int32_t TCOMPort::NewInputCount() { return InQueCount(); }
