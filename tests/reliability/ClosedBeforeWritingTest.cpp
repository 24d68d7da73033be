// The window closed while an update runs. Before the first chunk is programmed
// nothing goes to the HC after the link (no select, no erase, no program command),
// the update ends without a failure, and its record of an unfinished update is
// withdrawn. Once writing has begun, the update gives up at the next acknowledgement
// and reports the failure, and the record stays for the retry.
#include "FlashCheck.h"
#include "messages/Messages.h"
#include "ReliabilityFixture.h"
#include "update/StateFolderRecord.h"
#include "SyntheticImage.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

using namespace quorvel;

namespace {
using Reliability::Bytes;

struct Close {
    const char* name;
    StatusKind at; // the window closes at this report...
    int nth;       // ...the nth of its kind (1-based)
    Outcome outcome;
    std::vector<std::string> commands; // all the HC was sent
};

bool erased(const Bytes& flash, size_t from, size_t to)
{
    return std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(from),
                       flash.begin() + static_cast<std::ptrdiff_t>(to), [](uint8_t b) { return b == 0xFF; });
}

TEST_F(ReliabilityTest, ClosingBeforeTheFirstWriteSendsNothingMoreAndFailsNothing)
{
    const std::string image = ports.folder() + "/image.QVF";
    Reliability::writeWholeFile(image, makeSyntheticImage({.program = ImageFill::Half, .database = ImageFill::Blank}));
    const Close closes[] = {
        // The scan is not cut short: it finds the HC, and that is all.
        {"during the auto-detect scan", StatusKind::Connecting, 1, Outcome::Closed, {"I"}},
        {"as the link ends", StatusKind::Cleared, 2, Outcome::Closed, {"I"}},
        // The opening word is left erased: its pass sends only the select.
        {"after the opening word's select", StatusKind::Progress, 1, Outcome::Closed, {"I", "S 00"}},
        // The first boot entry is in: the next one's acknowledgement gives up.
        {"once the first entry is programmed",
         StatusKind::Progress,
         2,
         Outcome::HCFailed,
         {"I", "S 00", "S 00", "P len=4 off=0000", "S 00", "P len=4 off=0008"}},
    };
    for (const Close& c : closes) {
        SCOPED_TRACE(c.name);
        const TempFolder state{"quorvel-state"};
        StateFolderRecord record(state.path());
        SimHC hc;
        ASSERT_TRUE(hc.start(ports.linkFor(7)));
        chooseImage(image, false);
        std::atomic<bool> quit{false};
        request.quit = &quit;
        request.unfinished = &record;
        int seen = 0;
        observer = {};
        observer.onStatus = [&](const Status& status) {
            if (status.kind == c.at && ++seen == c.nth)
                quit = true;
        };
        const int before = Reliability::openDescriptors();

        const UpdateResult result = updater.update(request);

        EXPECT_EQ(result.outcome, c.outcome);
        expectReleased(before);
        ASSERT_TRUE(hc.stop());
        EXPECT_EQ(Reliability::commandsSeen(hc), c.commands);
        const Bytes flash = hc.flash();
        const size_t records = static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator(state.path()), std::filesystem::directory_iterator()));
        if (c.outcome == Outcome::Closed) {
            EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{});
            EXPECT_TRUE(erased(flash, 0, 0x50) && erased(flash, 0x8000, flash.size())) << "the flash was written";
            EXPECT_EQ(records, 0u) << "a record of an update that wrote nothing";
        } else {
            ASSERT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::UpdateFailed});
            EXPECT_FALSE(observer.errors[0].report.redWhileShown);
            EXPECT_EQ(records, 1u);
        }
        EXPECT_FALSE(statusEverShowed(Msg::Complete));
    }
}
} // namespace
