// What the command-line tool shows of an operation: status texts and errors on
// standard error, the line that says what the update is about to do, progress as
// one status line redrawn in place on a terminal with its phase (or a plain line
// every few percent), and the final report (the versions, "Update Complete.")
// kept for main() to print on standard output.
#pragma once
#include "link/Clock.h"
#include "update/UpdateObserver.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {
class StateFolderRecord;
}

class CliReporter : public quorvel::UpdateObserver {
public:
    // `imagePath`: the file the command names, for the line under an image error.
    // A quiet reporter keeps what it was told
    // (the final text, the last error, the counts) and writes nothing: the several-HC
    // display shows each of its hand controls.
    explicit CliReporter(std::string imagePath, bool quiet = false);

    // The last status-line text that was neither progress nor a passing state: the
    // version report, "Update Complete.".
    const std::string& finalText() const { return m_final; }
    // Ends a progress line, if one is drawn.
    void endProgress();
    // The last error shown and the line under it ("path: reason"), for --json.
    const std::string& lastError() const { return m_lastError; }
    const std::string& lastErrorDetail() const { return m_lastDetail; }
    // The last error came from a port that went away: its line says what to do.
    bool portLost() const { return m_portLost; }
    // The bytes the update had dealt with by its last progress report.
    int32_t bytesSent() const { return m_bytesSent; }
    // Seconds from when the reporter was made (when the command started) to the end of
    // the update: "Update Complete." or its error. Until then, to now. With --all the
    // summary is written once every HC has ended, and each HC's time is still its own.
    double elapsedSecs() const;

    void statusChanged(const quorvel::Status& status) override;
    void slowAdapterNoticeChanged(bool visible) override;
    void portTried(const std::string&) override {}
    void linked(const std::string& portName, const quorvel::HCIdentity& identity) override;
    void linkFailed(bool) override {}
    // --wait: no HC answered, and the tool keeps looking (WaitingMessage, once).
    void waitingForHC() override;
    void updateBegins(const quorvel::UpdatePlan& plan) override;
    // The record of unfinished updates the update keeps: updateBegins says why it
    // makes the database rewritten, and what went wrong with it.
    void showRecord(const quorvel::StateFolderRecord* record) { m_record = record; }
    void errorOccurred(const quorvel::ErrorReport& error) override;
    // A signal came before the operation began (the --all scan was stopped): said
    // and kept as an operation stopped before its first write is.
    void stoppedBeforeStart();

private:
    void showProgress(int32_t bytesSent, int32_t totalBytes);
    // A signal stopped the operation: "Interrupted.", and what the HC is left with.
    void tellStopped(const char* leftWith);
    // One line on standard error, unless quiet.
    void say(const std::string& line) const;
    // On a terminal: the status line, redrawn in place.
    void drawLine(const std::string& line);

    std::string m_imagePath;
    bool m_quiet = false;
    std::string m_final;
    bool m_terminal = false;
    bool m_barDrawn = false;
    size_t m_barLength = 0;
    int m_lastPlainStep = -1;
    // What the progress line is counting: the program or the database region, or
    // the erase before it.
    const char* m_phase = nullptr;
    std::string m_linkedPort;
    quorvel::HCIdentity m_identity;
    // The rate is measured from the first progress report on, so that the link's time
    // does not count as slow writing.
    quorvel::Clock::TimePoint m_start = quorvel::Clock::now(), m_firstReport, m_lastDraw;
    int64_t m_firstReportBytes = -1;
    std::optional<quorvel::Clock::TimePoint> m_end; // when the update ended
    std::string m_lastError, m_lastDetail;
    bool m_portLost = false;
    bool m_poorPortShown = false;
    bool m_interruptTold = false;
    int32_t m_bytesSent = 0;
    const quorvel::StateFolderRecord* m_record = nullptr;
};

// --wait, when no hand control answered the first scan.
inline constexpr const char* WaitingMessage =
    "Waiting for a Quorvel hand control: plug it in and switch it on. Ctrl-C stops.";

// update --all --watch, once the first scan is done.
inline constexpr const char* WatchingMessage =
    "Watching for Quorvel hand controls: each one connected is updated once. Ctrl-C stops.";

// A signal stopped the operation: the message, as the error's own.
inline constexpr const char* InterruptedMessage = "Interrupted.";
// What the HC is left with when the tool stops on its own account (a signal, no more
// memory): nothing changed, or an update to finish.
inline constexpr const char* NothingWritten = "Nothing was written to the hand control.";
inline constexpr const char* UpdateUnfinished =
    "The hand control waits in its boot loader with the update unfinished: run the same update again to "
    "finish it.";

// Ctrl-C, SIGTERM and SIGHUP set the flag: the update then stops at its next
// command boundary, as when the window is closed, and says after "Interrupted." what
// the HC is left with.
const std::atomic<bool>& installInterruptHandler();
// The first of those signals that came, or 0.
int interruptSignal();
// Standard error is a terminal: status lines are redrawn in place.
bool stderrIsTerminal();
