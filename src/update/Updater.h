// TUpdater: the firmware update, the version report and the check, run over the
// protocol from a request, reporting to an observer. No widgets, no event handling:
// it blocks on the port, so the windows run it on a worker thread and the
// command-line tool on its main thread.
#pragma once
#include "HCProtocol.h"
#include "UpdateObserver.h"
#include "UpdatePlan.h"
#include "UpdateRequest.h"

#include <atomic>
#include <string>

class TCOMPort;
class TFirmwareImage;
class TPassRunner;

enum class TOutcome {
    None,         // nothing ran (another operation was running)
    Done,         // the update finished, or the versions were read
    LinkFailed,   // no HC answered
    ImageRefused, // the file does not open, cannot be read, or does not fit the HC
    HCFailed,     // the HC failed (or the operation was cancelled) after the link
};

struct TUpdateResult {
    TOutcome outcome = TOutcome::None;
    bool linked = false;
    std::string portName;  // the port the HC answered on
    THCIdentity identity;  // when linked
    THCResult failure;     // the command and reason when outcome is HCFailed
    // The update's progress total, and the chunks the HC programmed and acknowledged
    // with the right sum, with their bytes: blank chunks count in the progress but
    // never go on the wire.
    int32_t totalBytes = 0;
    int32_t chunksProgrammed = 0;
    int64_t bytesProgrammed = 0;
};

// Everything the update checks, without writing anything.
struct TImageCheck {
    TUpdateResult link;    // outcome Done when linked, LinkFailed or ImageRefused otherwise
    bool imageRead = false; // `image` was read from the file
    TImageFacts image;
    TUpdatePlan plan;      // plan.refusal also carries "File open error." and the read error
};

class TUpdater {
public:
    TUpdater(TCOMPort& port, TUpdateObserver& observer);

    // The firmware update: link, read the image's facts, plan, write segment 0's
    // opening word and boot entries, erase and write the program region, the
    // database region when the plan says so, and the closing word last.
    TUpdateResult Update(const TUpdateRequest& request);
    // "HC. Version": link, then the versions as Status(Versions).
    TUpdateResult ReportVersion(const TUpdateRequest& request);
    // "check": link and plan, nothing written; errors are reported as the update would.
    TImageCheck Check(const TUpdateRequest& request);

    // An operation is running (on any thread). A call made meanwhile returns
    // TOutcome::None at once and touches nothing.
    bool Busy() const { return FBusy.load(); }

private:
    TUpdateResult Link(const TUpdateRequest& request);
    // True when a HC answered on the port; `lost` says so when the port failed under
    // the identify (the cable pulled as the link tried it).
    bool TryPort(const std::string& portName, THCIdentity& identity, THCResult& lost);
    THCResult RunPlan(const TUpdatePlan& plan, TFirmwareImage& image, TPassRunner& passes);
    static THCResult WriteSmall(TPassRunner& passes, const TSmallWrite& write);

    THCProtocol FProtocol;
    TUpdateObserver& FObserver;
    std::atomic<bool> FBusy{false};
};
