// The simulator's one thread: it waits on the pseudo-terminal and its signals, hands
// each byte to the hand control once the byte has crossed the line, and writes each
// reply when the chip and the adapter would have let it go. Every wait sleeps in
// ppoll until the next thing is due.
#pragma once
#include "EventRecord.h"
#include "FlashDevice.h"
#include "HandControl.h"
#include "LineTiming.h"
#include "PtyLink.h"
#include "SimOptions.h"

#include <deque>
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

    bool Appear(std::string& error);
    void Vanish(TSimTime now);
    void ReadLine(TSimTime now);
    void HandleArrivedBytes(TSimTime now);
    void WriteDueReplies(TSimTime now);
    std::optional<TSimTime> NextDue() const;
    bool HandleSignals(); // false: time to stop
    bool Finish();

    int LineBaud() const { return FPty.IsOpen() ? FPty.Line().baud : 0; }
    void Log(const std::string& event) { FRecord.Log(LineBaud(), event); }

    const TSimOptions& FOptions;
    TFlashDevice FFlash;
    THandControl FHC;
    TEventRecord FRecord;
    TPtyLink FPty;
    TLinePacer FToHC;
    TLinePacer FFromHC;
    TSimTotals FTotals;
    std::deque<TInByte> FIn;
    std::deque<TOutByte> FOut;
    TSimTime FHCReady{};                // the HC takes the next byte from then on
    std::optional<TSimTime> FReappear;  // after a vanish
    std::string FLastNotRaw;            // the last mode complaint recorded
    int FSignals = -1;
};
