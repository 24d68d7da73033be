/*
 * Judges a whole update from its transcript, the messages shown and the outcome. judgeUpdate
 * splits the events at their opens: the leading ones that send only identifies belong to the link,
 * and each later one starts a pass. The identity read at the end of the link decides which list of
 * passes applies, and judgePass compares each pass with its entry. Last come the messages, which
 * must fit the way the update ended. The lists are cached across calls, as building them scans the
 * image.
 */
#include "UpdateOracle.h"

#include "ProtocolOracle.h"

#include <array>
#include <map>
#include <tuple>

using namespace quorvel;

namespace {
using Kind = LineEvent::Kind;

constexpr uint32_t BlockSize = 0x8000;
constexpr double SelectBeforeEraseSecs = 0.5;
constexpr double SelectBeforeProgramSecs = 2.0;
// Must match the position of programEraseCommands in makeExpectedPasses; the colour check at the
// end of judgeUpdate depends on it.
constexpr size_t ErasePassIndex = 4; // after the opening word and the three entries

struct Pass {
    std::vector<Command> commands;
    double selectSecs;
};

Pass smallBuffer(uint16_t offset, std::vector<uint8_t> bytes)
{
    return {expectBlockWrite({std::move(bytes), 0, offset}).commands, SelectBeforeProgramSecs};
}

void addRegion(std::vector<Pass>& passes, const std::vector<uint8_t>& image, uint32_t start, uint32_t end)
{
    // Start and end must be multiples of BlockSize and the image must reach the end, or the copy
    // runs past it. Block 0x18000 becomes segment 1, offset 0x8000.
    for (uint32_t block = start; block < end; block += BlockSize) {
        const auto first = image.begin() + block;
        passes.push_back(
            {expectBlockWrite(
                 {{first, first + BlockSize}, static_cast<uint8_t>(block >> 16), static_cast<uint16_t>(block & 0xFFFF)})
                 .commands,
             SelectBeforeProgramSecs});
    }
}

// Every pass of a successful update, in order.
std::vector<Pass> makeExpectedPasses(const std::vector<uint8_t>& image, int major, bool withDatabase)
{
    // The order is part of what is judged. The first buffer is all 0xFF, so its pass consists of a
    // select alone.
    std::vector<Pass> passes = {
        smallBuffer(0x4C, {0xFF, 0xFF}),
        smallBuffer(0x00, {0x00, 0xEF, 0x50, 0xF0}),
        smallBuffer(0x08, {0x08, 0xEF, 0x40, 0xF0}),
        smallBuffer(0x18, {0x00, 0xEF, 0x48, 0xF0}),
        {programEraseCommands(), SelectBeforeEraseSecs},
    };
    // 0x58000 bytes make 11 block passes, so an update without the database has 17 passes: five
    // before, 11 blocks and the closing word.
    addRegion(passes, image, 0x8000, 0x60000);
    if (withDatabase) {
        passes.push_back({databaseEraseCommands(major), SelectBeforeEraseSecs});
        addRegion(passes, image, 0x60000, static_cast<uint32_t>(image.size()));
    }
    passes.push_back(smallBuffer(0x4C, {0x00, 0x00}));
    return passes;
}

// The same few lists for every input: made once each (scanning a 2 MB image for every
// input would slow the fuzzer down several times).
const std::vector<Pass>& expectedPasses(const FuzzImage& image, int major, bool withDatabase)
{
    static std::map<std::tuple<int, int, bool>, std::vector<Pass>> made;
    // The key holds the image's hardware number, not its bytes, so images sharing a number must be
    // identical. The reference returned stays valid as the map grows.
    const auto key = std::make_tuple(image.hardware, major, withDatabase);
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, makeExpectedPasses(image.bytes, major, withDatabase)).first;
    return found->second;
}

bool onlyIdentifies(const std::vector<LineEvent>& events, size_t open, size_t end)
{
    // Looks from one open to the next. An open without writes also counts as identifies only, and
    // failed writes are judged like delivered ones.
    for (size_t i = open + 1; i < end && events[i].kind != Kind::Open; ++i)
        if (events[i].kind == Kind::Write && events[i].bytes != std::vector<uint8_t>{'I'})
            return false;
    return true;
}

// The one error an image for another hardware gets: refused for it, with both numbers.
bool refusedForHardware(const std::vector<ErrorReport>& errors, int image, int hc)
{
    if (errors.size() != 1 || errors[0].kind != ErrorKind::ImageRefused)
        return false;
    const PlanRefusal& refusal = errors[0].refusal;
    return refusal.kind == RefusalKind::WrongHardware && refusal.imageHardware == image && refusal.hcHardware == hc;
}
} // namespace

std::string judgeUpdate(const std::vector<LineEvent>& events, const FuzzImage& image, const FuzzObserver& observer,
                        const UpdateFacts& facts)
{
    if (facts.portOpen)
        return "the update left the port open";
    if (facts.descriptorsLeft)
        return "the update left a descriptor open (the image file?)";
    if (observer.completeShown != (facts.outcome == Outcome::Done))
        return "\"Update Complete.\" shown for an update that did not end done, or not for one that did";

    // The link's opens send nothing but identifies; the update's passes follow.
    std::vector<size_t> opens;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == Kind::Open)
            opens.push_back(i);
    size_t linkOpens = 0;
    // Stops at the first open that sends anything else; from there on, each open is taken as a
    // pass.
    while (linkOpens < opens.size() && onlyIdentifies(events, opens[linkOpens], events.size()))
        ++linkOpens;
    const size_t linkEnd = linkOpens < opens.size() ? opens[linkOpens] : events.size();

    if (facts.outcome == Outcome::LinkFailed) {
        if (linkEnd != events.size())
            return "a failed link was followed by traffic";
        return observer.errors.size() == 1 && observer.errors[0].kind == ErrorKind::NoHC
                   ? ""
                   : "a failed link without its message";
    }
    // Linked: the last identify was answered by 7 bytes, the HC's identity.
    std::vector<uint8_t> identity;
    // Finds the last write of the link and gathers the reads directly after it; a close or another
    // open ends the reply.
    for (size_t i = linkEnd; i-- > 0;)
        if (events[i].kind == Kind::Write) {
            for (size_t j = i + 1; j < linkEnd && events[j].kind == Kind::Read; ++j)
                identity.insert(identity.end(), events[j].bytes.begin(), events[j].bytes.end());
            break;
        }
    if (identity.size() < 7)
        return "the update went on after an identity of " + std::to_string(identity.size()) + " bytes";
    if (facts.hardwareVersion != identity[1] + 256u * identity[2])
        return "the hardware version does not come from the identity";
    const int major = identity[2];

    const size_t passesRun = opens.size() - linkOpens;
    // A mismatch must be noticed from the identity alone, before a pass opens the port.
    if (major != image.hardware) {
        if (passesRun != 0 || facts.outcome != Outcome::ImageRefused)
            return "an image for another hardware was not refused before any pass";
        return refusedForHardware(observer.errors, image.hardware, major) ? ""
                                                                          : "the hardware refusal without its message";
    }

    // Both numbers are stored low byte first. The image must be longer than 0x7FFF1 bytes for
    // this.
    const int hcDatabase = identity[5] + 256 * identity[6];
    const int imageDatabase = image.bytes[0x7FFF0] + 256 * image.bytes[0x7FFF1];
    // The database is left out only on hardware 3, when it is not enforced and both numbers agree.
    const bool withDatabase = major != 3 || facts.enforceDatabase || hcDatabase != imageDatabase;
    // The totals count image bytes from 0x8000 up: 0x60000 - 0x8000 = 0x58000 without the
    // database, 0x100000 - 0x8000 = 0xF8000 with it, and 0x200000 - 0x8000 = 0x1F8000 for hardware
    // 4.
    const int32_t total = major == 4 ? 0x1F8000 : withDatabase ? 0xF8000 : 0x58000;
    if (!observer.begun)
        return "the update ran without reporting its start";
    if (observer.begun->totalBytes != total)
        return "a progress total of " + std::to_string(observer.begun->totalBytes) + " instead of " +
               std::to_string(total);
    if (observer.begun->databaseForced != (major == 4))
        return "\"Enforce database update\" shown checked for a 1 MB hardware, or not for a 2 MB one";

    const std::vector<Pass>& expected = expectedPasses(image, major, withDatabase);
    // Keeps expected[k] in range below. An update that failed may have run fewer passes, but never
    // more.
    if (passesRun > expected.size())
        return "more passes than the update has";
    const bool done = facts.outcome == Outcome::Done;
    if (done && passesRun != expected.size())
        return "done after " + std::to_string(passesRun) + " of " + std::to_string(expected.size()) + " passes";
    if (!done && facts.outcome != Outcome::HCFailed)
        return "an update that ran its passes ended neither done nor failed";
    for (size_t k = 0; k < passesRun; ++k) {
        const size_t from = opens[linkOpens + k];
        const size_t to = k + 1 < passesRun ? opens[linkOpens + k + 1] : events.size();
        // Every pass the update went on from must have earned its success.
        const bool passed = done || k + 1 < passesRun;
        // The port state is passed as closed because it was already checked at the top for the
        // whole update.
        const std::string why =
            judgePass({events, from, to}, expected[k].commands, expected[k].selectSecs, passed, false);
        if (!why.empty())
            return "pass " + std::to_string(k) + ": " + why;
    }
    if (done)
        return observer.errors.empty() && observer.lastStatus == StatusKind::Done
                   ? ""
                   : "done without \"Update Complete.\" last, or with an error shown";

    if (observer.errors.size() != 1 || observer.errors[0].kind != ErrorKind::UpdateFailed)
        return "a failed update without its one message";
    // The last pass run is the one that failed. Four passes run means the third entry failed,
    // which is not red; five means the program erase failed, which is.
    const bool red = passesRun > ErasePassIndex;
    if (observer.errors[0].redWhileShown != red)
        return red ? "an erase or block write failure not red while shown" : "an entry failure shown red";
    if (observer.errors[0].cause.ok())
        return "a failed update whose cause names no failure";
    if (observer.lastStatus != StatusKind::Cleared)
        return "the status line not cleared after the failure";
    return {};
}
