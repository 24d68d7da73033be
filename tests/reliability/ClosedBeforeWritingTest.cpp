// The window closed while an update runs. Before the first chunk is programmed
// nothing goes to the HC after the link (no select, no erase, no program command),
// the update ends without a failure, and its record of an unfinished update is
// withdrawn. Once writing has begun, the update gives up at the next acknowledgement
// and reports the failure, and the record stays for the retry.
#include "FlashCheck.h"
#include "Messages.h"
#include "ReliabilityFixture.h"
#include "StateFolderRecord.h"
#include "SyntheticImage.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace {
using Reliability::Bytes;

struct TClose {
    const char* name;
    TStatusKind at; // the window closes at this report...
    int nth;        // ...the nth of its kind (1-based)
    TOutcome outcome;
    std::vector<std::string> commands; // all the HC was sent
};

bool Erased(const Bytes& flash, size_t from, size_t to)
{
    return std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(from),
                       flash.begin() + static_cast<std::ptrdiff_t>(to), [](uint8_t b) { return b == 0xFF; });
}

TEST_F(ReliabilityTest, ClosingBeforeTheFirstWriteSendsNothingMoreAndFailsNothing)
{
    const std::string image = ports.Folder() + "/image.QVF";
    Reliability::WriteFile(image, MakeSyntheticImage({.program = TImageFill::Half, .database = TImageFill::Blank}));
    const TClose closes[] = {
        // The scan is not cut short: it finds the HC, and that is all.
        {"during the auto-detect scan", TStatusKind::Connecting, 1, TOutcome::Closed, {"I"}},
        {"as the link ends", TStatusKind::Cleared, 2, TOutcome::Closed, {"I"}},
        // The opening word is left erased: its pass sends only the select.
        {"after the opening word's select", TStatusKind::Progress, 1, TOutcome::Closed, {"I", "S 00"}},
        // The first boot entry is in: the next one's acknowledgement gives up.
        {"once the first entry is programmed",
         TStatusKind::Progress,
         2,
         TOutcome::HCFailed,
         {"I", "S 00", "S 00", "P len=4 off=0000", "S 00", "P len=4 off=0008"}},
    };
    for (const TClose& c : closes) {
        SCOPED_TRACE(c.name);
        const TempFolder state{"quorvel-state"};
        TStateFolderRecord record(state.Path());
        SimHC hc;
        ASSERT_TRUE(hc.Start(ports.LinkFor(7)));
        ChooseImage(image, false);
        std::atomic<bool> quit{false};
        request.quit = &quit;
        request.unfinished = &record;
        int seen = 0;
        observer = {};
        observer.onStatus = [&](const TStatus& status) {
            if (status.kind == c.at && ++seen == c.nth)
                quit = true;
        };
        const int before = Reliability::OpenDescriptors();

        const TUpdateResult result = updater.Update(request);

        EXPECT_EQ(result.outcome, c.outcome);
        ExpectReleased(before);
        ASSERT_TRUE(hc.Stop());
        EXPECT_EQ(Reliability::CommandsSeen(hc), c.commands);
        const Bytes flash = hc.Flash();
        const size_t records = static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator(state.Path()), std::filesystem::directory_iterator()));
        if (c.outcome == TOutcome::Closed) {
            EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{});
            EXPECT_TRUE(Erased(flash, 0, 0x50) && Erased(flash, 0x8000, flash.size())) << "the flash was written";
            EXPECT_EQ(records, 0u) << "a record of an update that wrote nothing";
        } else {
            ASSERT_EQ(observer.ErrorMessages(), std::vector<std::string>{Msg::UpdateFailed});
            EXPECT_FALSE(observer.errors[0].report.redWhileShown);
            EXPECT_EQ(records, 1u);
        }
        EXPECT_FALSE(StatusEverShowed(Msg::Complete));
    }
}
} // namespace
