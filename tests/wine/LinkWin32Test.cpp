// The core's link step and version report through the Windows backend, against a
// simulator started at one of the four rates.
#include "link/SerialPort.h"
#include "SimIdentity.h"
#include "RecordReader.h"
#include "RecordingObserver.h"
#include "update/Updater.h"
#include "WineTestOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quorvel;

TEST(LinkWin32, VersionReportAtTheSimulatorsRate)
{
    REQUIRE_OPTION(wineTestOptions().record);
    RecordingObserver observer;
    SerialPort port;
    Updater updater(port, observer);
    UpdateRequest request;
    request.autoDetectPort = false;
    request.portText = wineTestOptions().port;

    const UpdateResult result = updater.reportVersion(request);

    EXPECT_TRUE(observer.errors.empty()) << observer.errorMessages().front();
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(observer.status, SimVersionReport);
    EXPECT_EQ(observer.linkedPorts, std::vector<std::string>{wineTestOptions().port});
    EXPECT_EQ(result.portName, wineTestOptions().port);
    EXPECT_EQ(result.identity.baudRate, wineTestOptions().baud);
    EXPECT_EQ(port.deviceName(), wineTestOptions().port);
    EXPECT_EQ(port.baudRate(), wineTestOptions().baud);
    EXPECT_FALSE(port.isOpen());

    // The link tries 115200, 9600, 38400, 57600 in turn: every rate before the
    // simulator's reached it as an ignored identify, at that rate.
    const std::vector<int> order = {115200, 9600, 38400, 57600};
    const auto answered = std::find(order.begin(), order.end(), wineTestOptions().baud);
    ASSERT_NE(answered, order.end()) << "not one of the loader's rates";
    std::vector<int> expectedIgnored(order.begin(), answered);
    std::vector<int> ignored;
    int identifies = 0;
    for (const auto& event : readSimRecord(wineTestOptions().record)) {
        if (event.what == "ignored 49")
            ignored.push_back(event.baud);
        if (event.what == "cmd I") {
            ++identifies;
            EXPECT_EQ(event.baud, wineTestOptions().baud);
        }
    }
    EXPECT_EQ(ignored, expectedIgnored);
    // After an earlier rate's time-out the identity is asked for again: a late answer
    // at the earlier rate would otherwise be taken for this one's.
    EXPECT_EQ(identifies, answered == order.begin() ? 1 : 2);
}
