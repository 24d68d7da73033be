// The hand control's boot-loader commands, one call each, over a TCOMPort.
//
// Every call says what came back or why it failed (THCResult: the command and the
// reason). The waits block on the port: they sleep until bytes arrive or the time
// limit passes, and never handle anyone's events. The calls run on whatever thread
// the updater runs on; one THCProtocol belongs to one thread at a time.
// The commands and their replies are listed in PROTOCOL.md beside this file.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class TCOMPort;

// The command a result belongs to.
enum class THCStep {
    None,
    Identify,      // "I": the 7-byte identity
    SelectSegment, // "S" seg
    EraseSector,   // "E" offset
    ProgramHeader, // "P" length offset
    ProgramData,   // the chunk's bytes and the status bytes that follow
    Checksum,      // the 16-bit sum after "P"
};

// Why a command failed.
enum class THCFailure {
    None,
    NoReply,          // fewer bytes than the reply's length came within the limit
    ShortRead,        // the bytes were counted but could not be read
    NotQuiet,         // more bytes followed the identity: not a HC talking
    EraseRefused,     // the erase's verdict byte was not "0"
    ProgramRefused,   // the HC answered "C": the chunk did not program
    StrayBytes,       // too many bytes that were no status byte
    ChecksumMismatch, // the HC's sum differs from the chunk's
    PortLost,         // the port failed under the command: its device is gone (a cable
                      // pulled, an adapter reset), or it could not be opened again
    Cancelled,        // the cancel flag was set while an acknowledgement was awaited
    ImageUnreadable,  // not the HC's: the image could not be read to its end mid-update
};

struct THCResult {
    THCStep step = THCStep::None;
    THCFailure reason = THCFailure::None;

    bool Ok() const { return reason == THCFailure::None; }
    explicit operator bool() const { return Ok(); }
    static THCResult Success(THCStep step) { return {step, THCFailure::None}; }
    static THCResult Failed(THCStep step, THCFailure reason) { return {step, reason}; }
};

// The command's name in a log or a report ("select segment").
const char* StepName(THCStep step);

// The HC's answer to "I": unused, hw minor, hw major, fw minor, fw major, db minor, db major.
struct THCIdentity {
    std::array<uint8_t, 7> reply{};

    int HardwareMajor() const { return reply[2]; }
    int HardwareMinor() const { return reply[1]; }
    int FirmwareMajor() const { return reply[4]; }
    int FirmwareMinor() const { return reply[3]; }
    // Major * 256 + minor, as the image stores its own at 0x7FFF0.
    int DatabaseVersion() const { return reply[6] * 256 + reply[5]; }
    // Hardware major * 256 + minor.
    uint32_t HardwareVersion() const { return reply[1] + 256u * reply[2]; }
};

// What a long acknowledgement wait may do besides waiting.
struct TAckWatch {
    // Called once per wait, when the acknowledgement has taken AckNoticeSecs.
    std::function<void()> onSlowAdapter;
};

class THCProtocol {
public:
    static constexpr int IdentityLength = 7;
    static constexpr int MaxChunk = 128; // the HC's receive buffer
    // Once an acknowledgement has been awaited this long, the slow-adapter notice
    // shows and the wait is allowed to last up to AckPatientSecs in all.
    static constexpr double AckNoticeSecs = 5.0;
    static constexpr double AckPatientSecs = 30.0;
    // The limits of the select that starts an erase pass and one that starts a block.
    static constexpr double SelectBeforeEraseSecs = 0.5;
    static constexpr double SelectBeforeProgramSecs = 2.0;

    explicit THCProtocol(TCOMPort& port);
    TCOMPort& Port() { return FPort; }

    // Set by another thread (a signal to the command-line tool) to stop: from then
    // on no new command goes out and its call fails as Cancelled, and an
    // acknowledgement awaited gives up. The exchange under way is finished first: a
    // chunk's data always follows its header. Null: nothing cancels.
    void SetCancel(const std::atomic<bool>* cancel) { FCancel = cancel; }
    // Set by another thread when the window closes: only an acknowledgement awaited
    // gives up (as Cancelled). A link scan or an erase pass runs to its end, and the
    // update then stops at its first acknowledgement. Null: nothing quits.
    void SetQuit(const std::atomic<bool>* quit) { FQuit = quit; }
    bool Cancelled() const { return FCancel && FCancel->load(); }

    // ---- The exchange primitive ----------------------------------------------
    // Sends `command` (the written count is not checked: a command that did not go
    // out is seen as a missing reply), then waits up to `limitSecs` until
    // `replyLength` bytes are queued and reads them into `reply`. A reply length of
    // 0 only sends. Fails as NoReply, ShortRead or PortLost, naming `step`; as
    // Cancelled, with nothing sent, once the cancel flag is set.
    THCResult Exchange(THCStep step, const uint8_t* command, int32_t commandLength, uint8_t* reply,
                       int32_t replyLength, double limitSecs);
    // Waits up to `limitSecs` until `count` bytes are queued: None when they are.
    // The count is tested before the clock: a complete reply is taken even at a limit
    // of 0. NoReply at the limit; PortLost at once when the port is closed or fails
    // (a pulled cable is noticed as soon as the port says so, not at the limit).
    THCFailure WaitForBytes(int32_t count, double limitSecs);

    // ---- Passes ----------------------------------------------------------------
    // Every pass of work opens the port at its rate and at its end pauses 100 ms
    // and closes it, however it went (closing sooner can drop the line's last bytes).
    bool OpenPass();
    void EndPass();

    // ---- One call per command ----------------------------------------------------
    // "I" at the port's current rate: 7 bytes within 0.5 s, then 20 ms of silence.
    // Bytes still waiting from earlier are read and dropped first.
    THCResult Identify(THCIdentity& identity);
    // "S" seg: one reply byte, whose value carries nothing.
    THCResult SelectSegment(uint8_t segment, double limitSecs);
    // "E" offset: two reply bytes within 5 s; the second is "0" when the sector is erased.
    THCResult EraseSector(uint16_t offset);
    // "P" length offset, its reply, the chunk's bytes, then status bytes until "P"
    // and the 16-bit sum (which must match) or "C"; other bytes are skipped, up to a
    // limit. The status waits follow `watch`. `length` is at most MaxChunk.
    THCResult ProgramChunk(uint16_t offset, const uint8_t* data, int32_t length, const TAckWatch& watch);

private:
    THCResult WaitForStatusByte(const TAckWatch& watch);
    // Why a read of bytes already counted came back short.
    THCFailure ReadFailure();
    void DiscardInput();

    TCOMPort& FPort;
    const std::atomic<bool>* FCancel = nullptr;
    const std::atomic<bool>* FQuit = nullptr;
};
