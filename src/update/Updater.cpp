#include "Updater.h"
#include "ComPort.h"
#include "FirmwareImage.h"
#include "Messages.h"
#include "PassRunner.h"
#include "PortChoice.h"
#include "PortNames.h"
#include "StatusText.h"

#include <vector>

namespace {
constexpr int32_t LinkBaudRates[] = {115200, 9600, 38400, 57600};

// Marks the updater busy for as long as an operation runs, whichever way it ends;
// a second operation started meanwhile is told so and does nothing.
class TBusyGuard {
public:
    explicit TBusyGuard(std::atomic<bool>& busy) : FBusy(busy) { FAcquired = !FBusy.exchange(true); }
    ~TBusyGuard()
    {
        if (FAcquired)
            FBusy = false;
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
    bool Acquired() const { return FAcquired; }

private:
    std::atomic<bool>& FBusy;
    bool FAcquired = false;
};
TUpdatePlan PlanFor(const THCIdentity& hc, const TImageFacts& image, const TUpdateRequest& request)
{
    return PlanUpdate(hc.HardwareMajor(), hc.DatabaseVersion(), image, {request.enforceDatabase});
}
} // namespace

TUpdater::TUpdater(TCOMPort& port, TUpdateObserver& observer) : FProtocol(port), FObserver(observer) {}

bool TUpdater::TryPort(const std::string& portName, THCIdentity& identity, THCResult& lost)
{
    TCOMPort& port = FProtocol.Port();
    // Held from the first open to the end of the operation, the changes of rate
    // included: no other program gets the port in between. Let go if no HC answers.
    port.HoldDevice();
    bool earlierRateTried = false;
    for (int32_t rate : LinkBaudRates) {
        port.Close();
        port.BaudRate = rate;
        // A port that does not open at the first rate is no use at all; one that
        // fails to open again at a later rate is given up too.
        if (!port.Open())
            break;
        // After an earlier rate's wait gave up, an identity may be that rate's answer
        // come late, from a HC not listening at this rate at all. It counts only when
        // the HC answers again, at this rate, in time.
        THCResult answered = FProtocol.Identify(identity);
        if (answered && earlierRateTried)
            answered = FProtocol.Identify(identity);
        earlierRateTried = true;
        // A device that went away answers at no rate: the other rates are not tried.
        if (answered.reason == THCFailure::PortLost) {
            lost = answered;
            break;
        }
        if (!answered)
            continue;
        FObserver.Linked(portName, identity);
        port.Close(); // the pass ends; the device stays held
        return true;
    }
    port.ReleaseDevice();
    return false;
}

TUpdateResult TUpdater::Link(const TUpdateRequest& request)
{
    TUpdateResult result;
    TCOMPort& port = FProtocol.Port();
    THCResult lost;        // a port that went away while it was tried
    std::string lostPort;
    FProtocol.SetCancel(request.cancel);
    FProtocol.SetQuit(request.quit);
    FObserver.SlowAdapterNotice(false);
    FObserver.Status({TStatusKind::Connecting});
    // Whatever an earlier operation left held is let go: this one finds its own port.
    port.ReleaseDevice();
    for (const std::string& name : PortChoice::PortsToTry(request)) {
        port.Close();
        port.DeviceName = name;
        FObserver.PortTried(name);
        // Never the kernel's console: the identify would go to its screen or log, and
        // the raw line set-up would break its getty.
        if (!PortNames::DeviceMayExist(name) || PortNames::IsKernelConsole(name))
            continue;
        try {
            THCResult lostHere;
            result.linked = TryPort(name, result.identity, lostHere);
            if (!lostHere.Ok() && lost.Ok()) {
                lost = lostHere;
                lostPort = name;
            }
        } catch (...) {
            // Whatever one port does, the scan goes on with the next.
            port.ReleaseDevice();
        }
        if (result.linked) {
            result.portName = name;
            break;
        }
    }
    FObserver.Status({TStatusKind::Cleared});
    if (result.linked) {
        result.outcome = TOutcome::Done;
    } else {
        result.outcome = TOutcome::LinkFailed;
        FObserver.LinkFailed(request.autoDetectPort);
        FObserver.Error({Msg::NoHC, false, lost, lostPort});
    }
    return result;
}

TUpdateResult TUpdater::ReportVersion(const TUpdateRequest& request)
{
    TBusyGuard busy(FBusy);
    if (!busy.Acquired())
        return {};
    FObserver.Status({TStatusKind::Cleared});
    TUpdateResult result = Link(request);
    if (result.linked) {
        FProtocol.Port().ReleaseDevice();
        FObserver.Status({TStatusKind::Versions, 0, 0, VersionReport(result.identity)});
    }
    return result;
}

TImageCheck TUpdater::Check(const TUpdateRequest& request)
{
    TImageCheck check;
    TBusyGuard busy(FBusy);
    if (!busy.Acquired())
        return check;
    TFirmwareImage image;
    if (!image.Open(request.imagePath)) {
        check.link.outcome = TOutcome::ImageRefused;
        check.plan.refusal = Msg::FileOpenError;
        return check;
    }
    check.link = Link(request);
    if (!check.link.linked)
        return check;
    FProtocol.Port().ReleaseDevice(); // nothing more goes to the HC
    try {
        check.image = ReadImageFacts(image);
        check.imageRead = true;
    } catch (const TImageReadError&) {
        check.plan.refusal = Msg::CannotRead;
        return check;
    }
    check.plan = PlanFor(check.link.identity, check.image, request);
    return check;
}

TUpdateResult TUpdater::Update(const TUpdateRequest& request)
{
    TBusyGuard busy(FBusy);
    if (!busy.Acquired())
        return {};
    FObserver.Status({TStatusKind::Cleared});

    TFirmwareImage image;
    if (!image.Open(request.imagePath)) {
        FObserver.Error({Msg::FileOpenError, false, {}});
        TUpdateResult refused;
        refused.outcome = TOutcome::ImageRefused;
        return refused;
    }
    TUpdateResult result = Link(request);
    if (!result.linked)
        return result;
    // From here on every way out, an exception too, lets go of the port.
    struct TReleaseOnExit {
        TCOMPort& port;
        ~TReleaseOnExit() { port.ReleaseDevice(); }
    } releaseOnExit{FProtocol.Port()};

    TImageFacts facts;
    try {
        facts = ReadImageFacts(image);
    } catch (const TImageReadError&) {
        FObserver.Error({Msg::CannotRead, false, {}});
        result.outcome = TOutcome::ImageRefused;
        return result;
    }
    const TUpdatePlan plan = PlanFor(result.identity, facts, request);
    result.totalBytes = plan.totalBytes;
    FObserver.UpdateBegins(plan);
    if (!plan.Runs()) {
        FObserver.Error({plan.refusal, false, {}});
        result.outcome = TOutcome::ImageRefused;
        return result;
    }

    TPassRunner passes(FProtocol, FObserver, {[this] { FObserver.SlowAdapterNotice(true); }});
    passes.StartProgress(plan.totalBytes);
    // Whichever way the update ends, the result says what the HC programmed.
    auto ended = [&](TOutcome outcome, THCResult failure) {
        result.outcome = outcome;
        result.failure = failure;
        result.chunksProgrammed = passes.ChunksProgrammed();
        result.bytesProgrammed = passes.BytesProgrammed();
        return result;
    };
    // Until the boot entries are in, nothing of the old firmware is touched: a failure
    // there leaves the status line's colour alone.
    for (const TSmallWrite& write : plan.opening) {
        if (THCResult written = WriteSmall(passes, write); !written) {
            FObserver.Error({Msg::UpdateFailed, false, written, result.portName});
            FObserver.Status({TStatusKind::Cleared});
            return ended(TOutcome::HCFailed, written);
        }
    }

    THCResult ran;
    try {
        ran = RunPlan(plan, image, passes);
    } catch (const TImageReadError&) {
        // The image could not be read to its end: what is in the HC is incomplete.
        ran = THCResult::Failed(THCStep::None, THCFailure::ImageUnreadable);
    }
    if (!ran) {
        FProtocol.Port().ReleaseDevice();
        FObserver.Error({Msg::UpdateFailed, true, ran, result.portName});
        FObserver.Status({TStatusKind::Cleared});
        return ended(TOutcome::HCFailed, ran);
    }
    FObserver.Status({TStatusKind::Done});
    return ended(TOutcome::Done, {});
}

THCResult TUpdater::WriteSmall(TPassRunner& passes, const TSmallWrite& write)
{
    return passes.WriteBlock(0, write.offset, write.bytes.data(), static_cast<int32_t>(write.bytes.size()));
}

THCResult TUpdater::RunPlan(const TUpdatePlan& plan, TFirmwareImage& image, TPassRunner& passes)
{
    std::vector<uint8_t> block;
    auto writeBlocks = [&](const std::vector<TBlock>& blocks) {
        for (const TBlock& b : blocks) {
            // The block is read before its pass opens the port.
            block.resize(b.length);
            image.Seek(b.address);
            image.ReadExact(block.data(), b.length);
            if (THCResult written = passes.WriteBlock(b.Segment(), b.Offset(), block.data(),
                                                      static_cast<int32_t>(b.length));
                !written)
                return written;
        }
        return THCResult::Success(THCStep::None);
    };

    FObserver.Status({TStatusKind::Erasing});
    THCResult result = passes.Erase(plan.programErase);
    if (result)
        result = writeBlocks(plan.programBlocks);
    if (result && plan.databaseWritten) {
        FObserver.Status({TStatusKind::Erasing});
        result = passes.Erase(plan.databaseErase);
        if (result)
            result = writeBlocks(plan.databaseBlocks);
    }
    if (result)
        result = WriteSmall(passes, plan.closing);
    return result;
}
