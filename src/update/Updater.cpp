#include "update/Updater.h"
#include "link/SerialPort.h"
#include "image/FirmwareImage.h"
#include "update/PassRunner.h"
#include "update/PortChoice.h"
#include "link/PortNames.h"
#include "link/PortWatch.h"
#include "update/PortScan.h"
#include "update/UnfinishedUpdates.h"

#include <vector>

namespace quorvel {

namespace {
// Marks the updater busy for as long as an operation runs, whichever way it ends;
// a second operation started meanwhile is told so and does nothing.
class BusyGuard {
public:
    explicit BusyGuard(std::atomic<bool>& busy) : m_busy(busy) { m_acquired = !m_busy.exchange(true); }
    ~BusyGuard()
    {
        if (m_acquired)
            m_busy = false;
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool acquired() const { return m_acquired; }

private:
    std::atomic<bool>& m_busy;
    bool m_acquired = false;
};
ImageOpenResult openImage(FirmwareImage& image, const UpdateRequest& request)
{
    if (!request.image)
        return image.open(request.imagePath);
    image = *request.image; // the bytes read already, shared
    return {};
}

UpdateResult refusedImage()
{
    UpdateResult refused;
    refused.outcome = Outcome::ImageRefused;
    return refused;
}

UpdatePlan planFor(const HCIdentity& hc, const ImageFacts& image, const UpdateOptions& options)
{
    return planUpdate(hc.hardwareMajor(), hc.databaseVersion(), image, options);
}

} // namespace

// This update in the record of unfinished updates, when the request keeps one: what
// the record knew before, and the record made before the first write.
class RecordedUpdate {
public:
    RecordedUpdate(UnfinishedUpdates* record, const UpdateResult& linked)
        : m_record(record), m_key{linked.portName, linked.identity.hardwareVersion()}
    {
    }
    // However the update ends without finishing (a failure, a stop, an exception),
    // the record stays behind for the next one, no longer held as running.
    ~RecordedUpdate()
    {
        if (m_record && m_begun)
            m_record->abandon(m_key);
    }
    RecordedUpdate(const RecordedUpdate&) = delete;
    RecordedUpdate& operator=(const RecordedUpdate&) = delete;
    // Looks for an earlier update left unfinished and records this one. When this
    // one could not be recorded, nothing is known of the next run's view either.
    EarlierUpdate begin()
    {
        if (!m_record)
            return EarlierUpdate::None;
        const EarlierUpdate earlier = m_record->find(m_key);
        const bool recorded = m_record->begin(m_key);
        m_begun = true;
        return earlier == EarlierUpdate::None && !recorded ? EarlierUpdate::Unknown : earlier;
    }
    // "Update Complete." was shown.
    void finished()
    {
        if (m_record)
            m_record->end(m_key);
        m_begun = false;
    }
    // The update ended before its first write.
    void nothingWritten()
    {
        if (m_record)
            m_record->withdraw(m_key);
        m_begun = false;
    }

private:
    UnfinishedUpdates* m_record;
    UpdateKey m_key;
    bool m_begun = false;
};

Updater::Updater(SerialPort& port, UpdateObserver& observer) : m_gate(observer), m_protocol(port), m_observer(m_gate) {}

UpdateResult Updater::link(const UpdateRequest& request)
{
    UpdateResult result;
    SerialPort& port = m_protocol.port();
    CommandResult lost; // a port that went away while it was tried
    std::string lostPort;
    m_protocol.setCancel(request.cancel);
    m_protocol.setQuit(request.quit);
    m_observer.slowAdapterNoticeChanged(false);
    m_observer.statusChanged({StatusKind::Connecting});
    // Whatever an earlier operation left held is let go: this one finds its own port.
    port.releaseDevice();
    // Every port is tried at once; their outcomes are taken here in the table's
    // order, so that the HC found is the first that answers, as the user expects.
    PortScan scan(PortChoice::portsToTry(request), request.cancel, port.trace());
    for (size_t i = 0; i < scan.size(); ++i) {
        // Stopped: the ports not reached are not in the list: nothing is known of them.
        if (m_protocol.cancelled())
            break;
        const std::string& name = scan.name(i);
        m_observer.portTried(name);
        const PortOutcome& tried = scan.outcome(i);
        if (tried.cutShort.reason == HCFailure::PortLost && lost.ok()) {
            lost = tried.cutShort;
            lostPort = name;
        }
        if (tried.answered) {
            // The HC's device comes over to this updater's port still held: the
            // passes go on with it, and no other program got it in between.
            scan.handOver(i, port);
            result.linked = true;
            result.identity = tried.identity;
            result.portName = name;
            m_observer.linked(name, result.identity);
            break; // the list is of the ports that did not answer
        }
        result.tried.push_back(tried.attempt);
        if (tried.attempt.openError == SerialPort::OpenError::InUse)
            result.busyPorts.push_back(name);
    }
    scan.stop(); // the other ports closed, each at its own settings
    m_observer.statusChanged({StatusKind::Cleared});
    if (result.linked) {
        result.outcome = Outcome::Done;
    } else {
        result.outcome = Outcome::LinkFailed;
        m_observer.linkFailed(request.autoDetectPort);
        m_observer.errorOccurred({ErrorKind::NoHC, false, lost, lostPort});
    }
    return result;
}

UpdateResult Updater::linkOrWait(const UpdateRequest& request)
{
    if (!request.waitForHC)
        return link(request);
    // Watching from before the first try: a device that comes while it runs still
    // wakes the wait after it.
    PortWatch watch;
    m_gate.setMode(LinkReportGate::Mode::FailureHeld);
    UpdateResult result = link(request);
    bool told = false;
    while (!result.linked && !m_protocol.cancelled() && !m_protocol.quitting()) {
        if (!told) {
            m_observer.waitingForHC();
            told = true;
        }
        m_gate.setMode(LinkReportGate::Mode::Quiet);
        // A device that came or went, or the interval passed (a HC switched on behind
        // a port that was there all along makes no device change).
        if (watch.waitForChange(RescanInterval, request.cancel) == PortWatch::Woke::Cancelled)
            break;
        if (request.quit && request.quit->load())
            break;
        result = link(request);
    }
    m_gate.setMode(LinkReportGate::Mode::Open);
    // The wait ended without a HC: said as the link alone would have said it.
    if (!result.linked)
        m_gate.releaseFailure();
    return result;
}

UpdateResult Updater::reportVersion(const UpdateRequest& request)
{
    BusyGuard busy(m_busy);
    if (!busy.acquired())
        return {};
    m_observer.statusChanged({StatusKind::Cleared});
    UpdateResult result = linkOrWait(request);
    if (result.linked) {
        m_protocol.port().releaseDevice();
        m_observer.statusChanged(Status(result.identity));
    }
    return result;
}

ImageCheck Updater::check(const UpdateRequest& request)
{
    ImageCheck check;
    BusyGuard busy(m_busy);
    if (!busy.acquired())
        return check;
    FirmwareImage image;
    if (const ImageOpenResult opened = openImage(image, request); !opened) {
        check.link.outcome = Outcome::ImageRefused;
        check.imageError = ErrorReport::imageNotOpened(opened);
        return check;
    }
    if (request.checkImageFirst) {
        const std::optional<ImageFacts> facts = image.facts();
        if (!facts) {
            check.link.outcome = Outcome::ImageRefused;
            check.imageError = ErrorReport::imageUnreadable(image.size());
            return check;
        }
        check.image = *facts;
        check.imageRead = true;
        if (const PlanRefusal refused = imageRefusal(check.image)) {
            check.link.outcome = Outcome::ImageRefused;
            check.imageError = ErrorReport::imageRefused(refused);
            return check;
        }
    }
    check.link = linkOrWait(request);
    if (!check.link.linked)
        return check;
    m_protocol.port().releaseDevice(); // nothing more goes to the HC
    if (!check.imageRead) {
        const std::optional<ImageFacts> facts = image.facts();
        if (!facts) {
            check.imageError = ErrorReport::imageUnreadable(image.size());
            return check;
        }
        check.image = *facts;
        check.imageRead = true;
    }
    // What the update would find in the record of unfinished updates, read and not
    // written: an earlier update of this hardware left unfinished forces the database
    // here as it does there.
    const EarlierUpdate earlier =
        request.unfinished ? request.unfinished->find({check.link.portName, check.link.identity.hardwareVersion()})
                           : EarlierUpdate::None;
    check.plan = planFor(check.link.identity, check.image, {request.enforceDatabase, earlier});
    if (!check.plan.runs())
        check.imageError = ErrorReport::imageRefused(check.plan.refusal);
    return check;
}

UpdateResult Updater::update(const UpdateRequest& request)
{
    BusyGuard busy(m_busy);
    if (!busy.acquired())
        return {};
    m_observer.statusChanged({StatusKind::Cleared});

    FirmwareImage image;
    std::optional<ImageFacts> facts;
    if (!openForUpdate(request, image, facts))
        return refusedImage();
    UpdateResult result = linkOrWait(request);
    result.image = facts;
    if (!result.linked)
        return result;
    // From here on every way out, an exception too, lets go of the port.
    struct ReleaseOnExit {
        SerialPort& port;
        ~ReleaseOnExit() { port.releaseDevice(); }
    } releaseOnExit{m_protocol.port()};
    // The window closed while the link ran: nothing goes to the HC after it.
    if (m_protocol.quitting()) {
        result.outcome = Outcome::Closed;
        return result;
    }
    m_protocol.armQuitBeforeWriting();

    if (!result.image) {
        result.image = image.facts();
        if (!result.image) {
            m_observer.errorOccurred(ErrorReport::imageUnreadable(image.size()));
            result.outcome = Outcome::ImageRefused;
            return result;
        }
    }
    // Recorded before the first write, so that a loader killed or cut off from the
    // HC at any point after it leaves the record behind.
    RecordedUpdate record(request.unfinished, result);
    const UpdatePlan plan = planFor(result.identity, *result.image, {request.enforceDatabase, record.begin()});
    result.totalBytes = plan.totalBytes;
    result.planned = true;
    result.databasePlanned = plan.databaseWritten;
    result.databaseReason = plan.databaseReason;
    m_observer.updateBegins(plan);
    if (!plan.runs()) {
        record.nothingWritten();
        m_observer.errorOccurred(ErrorReport::imageRefused(plan.refusal));
        result.outcome = Outcome::ImageRefused;
        return result;
    }
    writePlan(plan, image, record, result);
    return result;
}

bool Updater::openForUpdate(const UpdateRequest& request, FirmwareImage& image, std::optional<ImageFacts>& facts)
{
    if (const ImageOpenResult opened = openImage(image, request); !opened) {
        m_observer.errorOccurred(ErrorReport::imageNotOpened(opened));
        return false;
    }
    if (!request.checkImageFirst)
        return true;
    facts = checkImageAlone(image);
    return facts.has_value();
}

void Updater::writePlan(const UpdatePlan& plan, const FirmwareImage& image, RecordedUpdate& record,
                        UpdateResult& result)
{
    PassRunner passes(m_protocol, m_observer, {[this] { m_observer.slowAdapterNoticeChanged(true); }});
    passes.startProgress(plan.totalBytes);
    // Whichever way the update ends, the result says what the HC programmed.
    auto ended = [&](Outcome outcome, CommandResult failure) {
        m_observer.slowAdapterNoticeChanged(false); // the wait it was about is over
        result.outcome = outcome;
        result.failure = failure;
        result.reopenError = m_protocol.port().lastOpenError();
        result.chunksProgrammed = passes.chunksProgrammed();
        result.bytesProgrammed = passes.bytesProgrammed();
        result.bytesDealtWith = passes.bytesSent();
    };
    // Until the boot entries are in, nothing of the old firmware is touched: a failure
    // there leaves the status line's colour alone.
    result.phase = UpdatePhase::Opening;
    for (const SmallWrite& write : plan.opening) {
        if (CommandResult written = writeSmall(passes, write); !written) {
            if (!m_protocol.writingBegun()) {
                record.nothingWritten();
                // The window closed before the first write: nothing failed.
                if (written.reason == HCFailure::Cancelled && m_protocol.quitting()) {
                    m_observer.statusChanged({StatusKind::Cleared});
                    return ended(Outcome::Closed, {});
                }
            }
            m_observer.errorOccurred({ErrorKind::UpdateFailed, false, written, result.portName});
            m_observer.statusChanged({StatusKind::Cleared});
            return ended(Outcome::HCFailed, written);
        }
    }

    // Every block lies inside the image's bytes (the plan refuses one that does not):
    // nothing is read from the file while the HC is written.
    if (const CommandResult ran = runPlan(plan, image.bytes(), passes, result); !ran) {
        m_protocol.port().releaseDevice();
        m_observer.errorOccurred({ErrorKind::UpdateFailed, true, ran, result.portName});
        m_observer.statusChanged({StatusKind::Cleared});
        return ended(Outcome::HCFailed, ran);
    }
    result.phase = UpdatePhase::Done;
    m_observer.statusChanged({StatusKind::Done});
    record.finished();
    ended(Outcome::Done, {});
}

CommandResult Updater::writeSmall(PassRunner& passes, const SmallWrite& write)
{
    return passes.writeBlock(0, write.offset, write.bytes.data(), static_cast<int32_t>(write.bytes.size()));
}

std::optional<ImageFacts> Updater::checkImageAlone(const FirmwareImage& image)
{
    const std::optional<ImageFacts> facts = image.facts();
    if (!facts) {
        m_observer.errorOccurred(ErrorReport::imageUnreadable(image.size()));
        return std::nullopt;
    }
    if (const PlanRefusal refused = imageRefusal(*facts)) {
        m_observer.errorOccurred(ErrorReport::imageRefused(refused));
        return std::nullopt;
    }
    return facts;
}

CommandResult Updater::runPlan(const UpdatePlan& plan, std::span<const uint8_t> image, PassRunner& passes,
                               UpdateResult& progress)
{
    auto erasing = [&](UpdatePhase phase) {
        progress.phase = phase;
        Status status(StatusKind::Erasing);
        status.phase = phase;
        m_observer.statusChanged(status);
    };
    auto writeBlocks = [&](const std::vector<Block>& blocks) {
        for (const Block& b : blocks) {
            const std::span<const uint8_t> block = image.subspan(b.address, b.length);
            if (CommandResult written =
                    passes.writeBlock(b.segment(), b.offset(), block.data(), static_cast<int32_t>(b.length));
                !written)
                return written;
        }
        return CommandResult::success(HCStep::None);
    };

    erasing(UpdatePhase::ProgramErase);
    CommandResult result = passes.erase(plan.programErase);
    if (result) {
        progress.phase = UpdatePhase::Program;
        result = writeBlocks(plan.programBlocks);
    }
    if (result && plan.databaseWritten) {
        erasing(UpdatePhase::DatabaseErase);
        result = passes.erase(plan.databaseErase);
        if (result) {
            progress.phase = UpdatePhase::Database;
            result = writeBlocks(plan.databaseBlocks);
        }
        progress.databaseWritten = result.ok();
    }
    if (result) {
        progress.phase = UpdatePhase::Closing;
        result = writeSmall(passes, plan.closing);
    }
    return result;
}

} // namespace quorvel
