// A whole update of a synthetic hardware-3 image through the Windows backend. What
// it left in the flash is checked by FlashDump once the simulator has written it.
#include "link/SerialPort.h"
#include "messages/StatusText.h"
#include "RecordingObserver.h"
#include "update/Updater.h"
#include "WineTestOptions.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(UpdateWin32, WholeHardware3ImageWithItsDatabase)
{
    REQUIRE_OPTION(wineTestOptions().image);
    RecordingObserver observer;
    SerialPort port;
    Updater updater(port, observer);
    UpdateRequest request;
    request.imagePath = wineTestOptions().image;
    request.autoDetectPort = false;
    request.portText = wineTestOptions().port;
    ASSERT_TRUE(request.enforceDatabase);

    const UpdateResult result = updater.update(request);

    for (const auto& error : observer.errorMessages())
        ADD_FAILURE() << "error box: " << error;
    EXPECT_EQ(result.outcome, Outcome::Done);
    ASSERT_FALSE(observer.statuses.empty());
    EXPECT_EQ(observer.statuses.back().kind, StatusKind::Done);
    EXPECT_FALSE(port.isOpen());

    // The progress never went back, and ended at the whole total (the few bytes of
    // segment 0's words come on top and do not show in two decimals).
    const Status* last = nullptr;
    for (const auto& status : observer.statuses)
        if (status.kind == StatusKind::Progress) {
            if (last) {
                EXPECT_GE(status.bytesSent, last->bytesSent);
            }
            last = &status;
        }
    ASSERT_NE(last, nullptr) << "no progress";
    EXPECT_EQ(statusText(*last, '.'), "100.00%");
}
