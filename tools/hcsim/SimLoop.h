// The simulator's one thread: it waits on the line and its signals, hands
// each byte to the hand control once the byte has crossed the line, and writes each
// reply when the chip and the adapter would have let it go. Every wait sleeps in
// ppoll until the next thing is due.
#pragma once
#include "EventRecord.h"
#include "FlashDevice.h"
#include "HandControl.h"
#include "LineTiming.h"
#include "LineEnd.h"
#include "SimOptions.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

class SimLoop {
public:
    explicit SimLoop(const SimOptions& options);

    // Runs until SIGTERM or SIGINT; returns the process exit code.
    int run();

private:
    struct InByte {
        uint8_t byte;
        SimTime arrives;
    };
    struct OutByte {
        uint8_t byte;
        SimTime due;
        size_t replyLength; // on a reply's first byte: the length of the reply
    };

    bool appear(std::string& error);  // the HC powers on behind a line
    bool connect(std::string& error); // the line is there and answering
    void vanish(SimTime now);
    void hungUp(SimTime now);
    void dropLine(SimTime now);
    void readLine(SimTime now);
    void handleArrivedBytes(SimTime now);
    void writeDueReplies(SimTime now);
    std::optional<SimTime> nextDue() const;
    bool handleSignals(); // false: time to stop
    bool finish();

    int lineBaud() const { return m_line->isOpen() ? m_line->line().baud : 0; }
    void log(const std::string& event) { m_record.log(lineBaud(), event); }

    const SimOptions& m_options;
    FlashDevice m_flash;
    HandControl m_hc;
    EventRecord m_record;
    std::string m_linePath; // the link published, or the device served
    std::unique_ptr<LineEnd> m_line;
    LinePacer m_toHc;
    LinePacer m_fromHc;
    SimTotals m_totals;
    std::deque<InByte> m_in;
    std::deque<OutByte> m_out;
    SimTime m_hcReady{};               // the HC takes the next byte from then on
    std::optional<SimTime> m_reappear; // after a vanish
    std::optional<SimTime> m_reopen;   // after a served device hung up
    std::string m_lastNotRaw;          // the last mode complaint recorded
    int m_signals = -1;
};
