// The hand control's boot-loader commands, one call each, over a SerialPort.
//
// Every call says what came back or why it failed (CommandResult: the command and the
// reason). The waits block on the port: they sleep until bytes arrive or the time
// limit passes, and never handle anyone's events. The calls run on whatever thread
// the updater runs on; one HCProtocol belongs to one thread at a time.
// The commands and their replies are listed in PROTOCOL.md beside this file.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

class SerialPort;

// The command a result belongs to.
enum class HCStep {
    None,
    Identify,      // "I": the 7-byte identity
    SelectSegment, // "S" seg
    EraseSector,   // "E" offset
    ProgramHeader, // "P" length offset
    ProgramData,   // the chunk's bytes and the status bytes that follow
    Checksum,      // the 16-bit sum after "P"
};

// Why a command failed.
enum class HCFailure {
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
};

struct CommandResult {
    HCStep step = HCStep::None;
    HCFailure reason = HCFailure::None;
    // Where the command was aimed, for the report of a failure: the segment selected
    // (by this command, or by the select before an erase or a chunk) and the offset of
    // the erase or the chunk in it; -1 where the command has none.
    int segment = -1;
    int32_t offset = -1;

    bool ok() const { return reason == HCFailure::None; }
    explicit operator bool() const { return ok(); }
    static CommandResult success(HCStep step) { return {step, HCFailure::None}; }
    static CommandResult failed(HCStep step, HCFailure reason) { return {step, reason}; }
};

// The command's name in a log or a report ("select segment").
const char* stepName(HCStep step);

// The HC's answer to "I": unused, hw minor, hw major, fw minor, fw major, db minor, db major.
struct HCIdentity {
    std::array<uint8_t, 7> reply{};
    // The line rate it answered at: the boot loader listens at one rate only, so
    // every command after the identify goes at this one.
    int32_t baudRate = 0;

    int hardwareMajor() const { return reply[2]; }
    int hardwareMinor() const { return reply[1]; }
    int firmwareMajor() const { return reply[4]; }
    int firmwareMinor() const { return reply[3]; }
    // Major * 256 + minor, as the image stores its own at 0x7FFF0.
    int databaseVersion() const { return reply[6] * 256 + reply[5]; }
    // Hardware major * 256 + minor.
    uint32_t hardwareVersion() const { return reply[1] + 256u * reply[2]; }
};

// A version as the HC's version report writes it: "3.02", the major number as it
// is, the minor number with at least two digits.
std::string versionNumber(int major, int minor);

// What a long acknowledgement wait may do besides waiting.
struct AckWatch {
    // Called once per wait, when the acknowledgement has taken AckNoticeSecs.
    std::function<void()> onSlowAdapter;
};

class HCProtocol {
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

    explicit HCProtocol(SerialPort& port);
    SerialPort& port() { return m_port; }

    // Set by another thread (a signal to the command-line tool) to stop: from then
    // on no new command goes out and its call fails as Cancelled, and an
    // acknowledgement awaited gives up. The exchange under way is finished first: a
    // chunk's data always follows its header. Null: nothing cancels.
    void setCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // Set by another thread when the window closes: an acknowledgement awaited gives
    // up (as Cancelled). A link scan or an erase pass runs to its end, and the update
    // then stops at its first acknowledgement; before anything was written, at its
    // next command (armQuitBeforeWriting). Null: nothing quits.
    void setQuit(const std::atomic<bool>* quit)
    {
        m_quit = quit;
        m_quitBeforeWriting = false;
    }
    // Set by the link's scan to give up a port it no longer needs (another answered
    // first): no new command goes out, as with the cancel flag, and a reply awaited is
    // given up as well (as Cancelled). Null: nothing stops.
    void setStop(const std::atomic<bool>* stop) { m_stop = stop; }
    bool cancelled() const { return (m_cancel && m_cancel->load()) || stopped(); }
    bool stopped() const { return m_stop && m_stop->load(); }
    bool quitting() const { return m_quit && m_quit->load(); }
    // From now until the first chunk's header goes out, a set quit flag also keeps
    // every new command from going out (its call fails as Cancelled), as the cancel
    // flag does: a window closed before anything was written leaves the HC as it
    // was. The update arms it once linked; setQuit disarms it.
    void armQuitBeforeWriting()
    {
        m_quitBeforeWriting = true;
        m_writingBegun = false;
    }
    // A chunk's header went out since the guard was armed: the HC's flash may have
    // changed from then on.
    bool writingBegun() const { return m_writingBegun; }

    // ---- The exchange primitive ----------------------------------------------
    // Sends `command` (the written count is not checked: a command that did not go
    // out is seen as a missing reply), then waits up to `limitSecs` until
    // `replyLength` bytes are queued and reads them into `reply`. A reply length of
    // 0 only sends. Fails as NoReply, ShortRead or portLost, naming `step`; as
    // Cancelled, with nothing sent, once the cancel flag is set.
    CommandResult exchange(HCStep step, const uint8_t* command, int32_t commandLength, uint8_t* reply,
                           int32_t replyLength, double limitSecs);
    // Waits up to `limitSecs` until `count` bytes are queued: None when they are.
    // The count is tested before the clock: a complete reply is taken even at a limit
    // of 0. NoReply at the limit; portLost at once when the port is closed or fails
    // (a pulled cable is noticed as soon as the port says so, not at the limit).
    HCFailure waitForBytes(int32_t count, double limitSecs);

    // ---- Passes ----------------------------------------------------------------
    // Every pass of work opens the port at its rate and at its end pauses 100 ms
    // and closes it, however it went (closing sooner can drop the line's last bytes),
    // unless the port has lost its device: then it closes at once.
    bool openPass();
    void endPass();

    // ---- One call per command ----------------------------------------------------
    // "I" at the port's current rate: 7 bytes within 0.5 s, then 20 ms of silence.
    // Bytes still waiting from earlier are read and dropped first.
    CommandResult identify(HCIdentity& identity);
    // "S" seg: one reply byte, whose value carries nothing.
    CommandResult selectSegment(uint8_t segment, double limitSecs);
    // "E" offset: two reply bytes within 5 s; the second is "0" when the sector is erased.
    CommandResult eraseSector(uint16_t offset);
    // "P" length offset, its reply, the chunk's bytes, then status bytes until "P"
    // and the 16-bit sum (which must match) or "C"; other bytes are skipped, up to a
    // limit. The status waits follow `watch`. `length` is at most MaxChunk.
    CommandResult programChunk(uint16_t offset, const uint8_t* data, int32_t length, const AckWatch& watch);

private:
    CommandResult programChunkExchange(uint16_t offset, const uint8_t* data, int32_t length, const AckWatch& watch);
    CommandResult waitForStatusByte(const AckWatch& watch);
    // Why a read of bytes already counted came back short.
    HCFailure readFailure();
    void discardInput();

    SerialPort& m_port;
    const std::atomic<bool>* m_cancel = nullptr;
    const std::atomic<bool>* m_quit = nullptr;
    const std::atomic<bool>* m_stop = nullptr;
    bool m_quitBeforeWriting = false;
    bool m_writingBegun = false;
};

} // namespace quorvel
