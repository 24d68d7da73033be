#include "update/Updater.h"
#include "link/SerialPort.h"
#include "image/FirmwareImage.h"
#include "update/PassRunner.h"
#include "update/PortChoice.h"
#include "link/PortNames.h"
#include "update/UnfinishedUpdates.h"

#include <vector>

namespace quorvel {

namespace {
constexpr int32_t LinkBaudRates[] = {115200, 9600, 38400, 57600};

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

Updater::Updater(SerialPort& port, UpdateObserver& observer) : m_protocol(port), m_observer(observer) {}

bool Updater::tryPort(const std::string& portName, HCIdentity& identity, CommandResult& cutShort)
{
    SerialPort& port = m_protocol.port();
    // Held from the first open to the end of the operation, the changes of rate
    // included: no other program gets the port in between. Let go if no HC answers;
    // a port that does not open is no use at all.
    if (!port.holdDevice(portName, LinkBaudRates[0])) {
        port.releaseDevice();
        return false;
    }
    bool earlierRateTried = false;
    for (int32_t rate : LinkBaudRates) {
        port.close();
        // A port that does not open at the first rate is no use at all; one that
        // fails to open again at a later rate is given up too.
        if (!port.open(portName, rate))
            break;
        // After an earlier rate's wait gave up, an identity may be that rate's answer
        // come late, from a HC not listening at this rate at all. It counts only when
        // the HC answers again, at this rate, in time.
        CommandResult answered = m_protocol.identify(identity);
        if (answered && earlierRateTried)
            answered = m_protocol.identify(identity);
        earlierRateTried = true;
        // A device that went away answers at no rate, and once cancelled no identify
        // goes out: the other rates are not tried. A HC that had answered and was being
        // asked again is then no silent port either.
        if (answered.reason == HCFailure::PortLost || answered.reason == HCFailure::Cancelled) {
            cutShort = answered;
            break;
        }
        if (!answered)
            continue;
        m_observer.linked(portName, identity);
        port.close(); // the pass ends; the device stays held
        return true;
    }
    port.releaseDevice();
    return false;
}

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
    for (const std::string& name : PortChoice::portsToTry(request)) {
        // Stopped: no other port is opened, let alone sent an identify. The ports not
        // reached are not in the list: nothing is known of them.
        if (m_protocol.cancelled())
            break;
        port.close();
        m_observer.portTried(name);
        // Never the kernel's console: the identify would go to its screen or log, and
        // the raw line set-up would break its getty.
        PortAttempt& attempt = result.tried.emplace_back(PortAttempt{name});
        if (PortNames::isKernelConsole(name)) {
            attempt.what = PortAttempt::What::Console;
            continue;
        }
        if (!PortNames::deviceMayExist(name))
            continue;
        CommandResult cutShort;
        try {
            result.linked = tryPort(name, result.identity, cutShort);
            if (cutShort.reason == HCFailure::PortLost && lost.ok()) {
                lost = cutShort;
                lostPort = name;
            }
        } catch (...) {
            // Whatever one port does, the scan goes on with the next.
            port.releaseDevice();
        }
        if (result.linked) {
            result.portName = name;
            result.tried.pop_back(); // the list is of the ports that did not answer
            break;
        }
        attempt.openError = port.lastOpenError();
        attempt.what = cutShort.reason == HCFailure::PortLost             ? PortAttempt::What::Lost
                       : cutShort.reason == HCFailure::Cancelled          ? PortAttempt::What::Interrupted
                       : attempt.openError != SerialPort::OpenError::None ? PortAttempt::What::NotOpened
                                                                          : PortAttempt::What::Silent;
        if (port.lastOpenError() == SerialPort::OpenError::InUse)
            result.busyPorts.push_back(name);
    }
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

UpdateResult Updater::reportVersion(const UpdateRequest& request)
{
    BusyGuard busy(m_busy);
    if (!busy.acquired())
        return {};
    m_observer.statusChanged({StatusKind::Cleared});
    UpdateResult result = link(request);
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
    check.link = link(request);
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
    UpdateResult result = link(request);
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
