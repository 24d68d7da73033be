// A whole update of a synthetic hardware-3 image through the Windows backend. What
// it left in the flash is checked by FlashDump once the simulator has written it.
#include "ComPort.h"
#include "TestObserver.h"
#include "Updater.h"
#include "WineTestOptions.h"

#include <gtest/gtest.h>

TEST(UpdateWin32, WholeHardware3ImageWithItsDatabase)
{
    REQUIRE_OPTION(WineTestOptions().image);
    TTestObserver observer;
    TCOMPort port;
    TUpdater updater(port, observer);
    TUpdateRequest request;
    request.imagePath = WineTestOptions().image;
    request.autoDetectPort = false;
    request.portText = WineTestOptions().port;
    ASSERT_TRUE(request.enforceDatabase);

    const TUpdateResult result = updater.Update(request);

    for (const auto& error : observer.errors)
        ADD_FAILURE() << "error box: " << error;
    EXPECT_EQ(result.outcome, TOutcome::Done);
    ASSERT_FALSE(observer.statuses.empty());
    EXPECT_EQ(observer.statuses.back().kind, TStatusKind::Done);
    EXPECT_FALSE(port.Enabled());

    // The progress never went back, and ended at the whole total (the few bytes of
    // segment 0's words come on top and do not show in two decimals).
    const TStatus* last = nullptr;
    for (const auto& status : observer.statuses)
        if (status.kind == TStatusKind::Progress) {
            if (last) {
                EXPECT_GE(status.bytesSent, last->bytesSent);
            }
            last = &status;
        }
    ASSERT_NE(last, nullptr) << "no progress";
    EXPECT_EQ(StatusText(*last, '.'), "100.00%");
}
