// TfUpdate: the loader's update state, its protocol procedures and the handlers of
// the window's controls. It is toolkit-neutral: everything it shows or asks goes
// through TUpdateWindow, and all traffic goes through HCPort.
#pragma once
#include "FirmwareImage.h"
#include "UpdateWindow.h"

#include <array>
#include <cstdint>
#include <string>

class TCOMPort;

class TfUpdate {
public:
    TfUpdate(TUpdateWindow& window, TCOMPort& port);

    // ---- Handlers of the window's events --------------------------------------
    void ePGMFileNameChange();
    void btSelectPGMFileClick();
    void cbAutoSelectCOMPortClick();
    void btPGMLoadClick();  // the firmware update
    void btVersionClick();  // show the HC's versions
    void FormClose();       // the window is closing: sets Quit

    void DisableAllComponent();
    void EnableAllComponent();

    // ---- Protocol procedures ---------------------------------------------------
    bool LinkToHC();
    bool EraseProgramSectors();
    bool EraseDBSectors();
    bool WriteBufferedData();

    bool WaitResponse(int32_t InQueCount, float TimeOutInSecs);
    static void Delay(int32_t MilliSeconds);
    void SendCommand(std::initializer_list<uint8_t> bytes);

    // The status-line text of the version report, from an identity reply.
    static std::string VersionReport(const uint8_t* response);
    // The progress text: BytesSent * 100 / TotalBytes as "0.00" and "%"; empty when
    // TotalBytes is 0 (no total is known, so no percentage is shown).
    static std::string ProgressText(int32_t bytesSent, int32_t totalBytes, char decimalSeparator);

    // What the last update decided and why it ended, for the command-line tool and
    // tests. The window shows all of it through TUpdateWindow.
    enum class TOutcome { None, Done, LinkFailed, ImageRefused, HCFailed };
    TOutcome LastOutcome() const { return FOutcome; }
    bool Busy() const { return FBusy; }

    // Everything the update checks, without writing anything: used by "check".
    struct TImageCheck {
        bool linked = false;
        bool imageRead = false; // the image's facts below were read from it
        int hcDatabaseVersion = 0;
        int imageDatabaseVersion = 0;
        int imageHardware = 0;
        bool databaseWritten = false;
        std::string refusal; // the message the update would show, empty when it would run
    };
    TImageCheck CheckImage();

    // ---- Update state: zero when the window is created -----------------------
    std::array<uint8_t, 65536 + 2> DataBuffer{}; // +2: room for the odd-length pad
    int32_t BufferIndex = 0;
    uint16_t SegmentAddress = 0;
    uint16_t OffsetAddress = 0;
    std::string CmdStr;
    std::array<uint8_t, 128> Response{};
    int32_t TotalBytes = 0;
    int32_t BytesSent = 0;
    // Chunks the HC programmed and acknowledged with the right sum in this update, and
    // their bytes: blank chunks are counted in BytesSent but never go on the wire.
    int32_t ChunksProgrammed = 0;
    int64_t BytesProgrammed = 0;
    bool Quit = false;
    uint32_t HardwareVersion = 0;

    // How a port text names the port when auto-detect is off. By name: "COMn" in any
    // case, a device path or a kernel name such as ttyUSB0; anything else names no
    // port and nothing is opened. Otherwise, as the Windows window has always read it:
    // the first three characters skipped and the rest taken as the COM number.
#ifdef _WIN32
    bool PortTextByName = false;
#else
    bool PortTextByName = true;
#endif

    // Once an acknowledgement has been awaited this long, the slow-adapter notice
    // shows and the wait is allowed to last up to AckPatientSecs in all.
    static constexpr double AckNoticeSecs = 5.0;
    static constexpr double AckPatientSecs = 30.0;

private:
    TUpdateWindow& Window;
    TCOMPort& Port;
    bool FBusy = false;
    bool FCommandWithheld = false; // the last command was not sent: Quit was set
    TOutcome FOutcome = TOutcome::None;
    std::string FDialogFileName; // the open dialog's last choice

    int HardwareMajor() const { return static_cast<int>((HardwareVersion >> 8) & 0xFF); }
    bool TryPortForHC(const std::string& portName);
    bool IdentifyAtThisRate();
    void DiscardInput();
    bool EraseFullSegment(uint8_t segment);
    bool EraseSector(uint16_t offset);
    bool SelectSegment(uint8_t segment, float timeOutInSecs);
    bool WaitForStatusByte();
    bool ProgramChunk(int32_t position, int32_t length, uint16_t address);
    void ShowProgress();
    bool WriteSmallBuffer(uint16_t offset, std::initializer_list<uint8_t> bytes);
    bool WriteRegion(TFirmwareImage& image, uint32_t start, uint32_t limit);
    void ReportUpdateFailure(bool redWhileShown);
    void RunUpdate(TFirmwareImage& image);
    void EndPass();
};
