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

class TSimLoop {
public:
    explicit TSimLoop(const TSimOptions& options);

    // Runs until SIGTERM or SIGINT; returns the process exit code.
    int Run();

private:
    struct TInByte {
        uint8_t byte;
        TSimTime arrives;
    };
    struct TOutByte {
        uint8_t byte;
        TSimTime due;
        size_t replyLength; // on a reply's first byte: the length of the reply
    };

    bool Appear(std::string& error);  // the HC powers on behind a line
    bool Connect(std::string& error); // the line is there and answering
    void Vanish(TSimTime now);
    void HungUp(TSimTime now);
    void DropLine(TSimTime now);
    void ReadLine(TSimTime now);
    void HandleArrivedBytes(TSimTime now);
    void WriteDueReplies(TSimTime now);
    std::optional<TSimTime> NextDue() const;
    bool HandleSignals(); // false: time to stop
    bool Finish();

    int LineBaud() const { return FLine->IsOpen() ? FLine->Line().baud : 0; }
    void Log(const std::string& event) { FRecord.Log(LineBaud(), event); }

    const TSimOptions& FOptions;
    TFlashDevice FFlash;
    THandControl FHC;
    TEventRecord FRecord;
    std::string FLinePath;              // the link published, or the device served
    std::unique_ptr<TLineEnd> FLine;
    TLinePacer FToHC;
    TLinePacer FFromHC;
    TSimTotals FTotals;
    std::deque<TInByte> FIn;
    std::deque<TOutByte> FOut;
    TSimTime FHCReady{};                // the HC takes the next byte from then on
    std::optional<TSimTime> FReappear;  // after a vanish
    std::optional<TSimTime> FReopen;    // after a served device hung up
    std::string FLastNotRaw;            // the last mode complaint recorded
    int FSignals = -1;
};
