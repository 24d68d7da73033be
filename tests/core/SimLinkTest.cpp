// Finding the hand control and reporting its versions.
#include "messages/Messages.h"
#include "SimCoreFixture.h"

using namespace quorvel;

namespace {

TEST_F(SimCoreTest, ScanFindsTheHCAtTheThirdRateAfterTryingEveryExistingPort)
{
    // COM3 holds a device that answers too short at every rate: tried four times.
    SimHC shortReplier;
    ASSERT_TRUE(shortReplier.start(ports.linkFor(3), {"--baud", "115200", "--short-reply", "6"}));
    startHC({"--baud", "38400"}, 7);

    const UpdateResult result = updater.reportVersion(request);

    ASSERT_TRUE(result.linked);
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.portName, "COM7");
    EXPECT_EQ(result.identity.hardwareVersion(), 0x0302u);
    EXPECT_EQ(observer.linkedPorts, std::vector<std::string>{"COM7"});
    EXPECT_EQ(result.identity.baudRate, 38400);
    EXPECT_EQ(port.deviceName(), "COM7");
    EXPECT_EQ(port.baudRate(), 38400) << "the passes go on at the rate the HC answered at";
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_TRUE(observer.linkFailures.empty());
    EXPECT_EQ(observer.portsTried, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7"}));

    ASSERT_TRUE(shortReplier.stop());
    EXPECT_EQ(identifiesSeen(shortReplier), 4); // 115200, 9600, 38400, 57600
    ASSERT_TRUE(hc.stop());
    std::vector<int> rates;
    for (const SimEvent& e : hc.record())
        if (e.kind == "cmd" || e.kind == "ignored")
            rates.push_back(e.baud);
    // 38400 twice: an identity that comes after an earlier rate gave up is asked for
    // again, so that a late answer at the earlier rate is not taken for this one's.
    EXPECT_EQ(rates, (std::vector<int>{115200, 9600, 38400, 38400}));
}

// The kernel's console is never opened, by the scan or by name: a HC waiting there
// would be found only at the next port.
TEST_F(SimCoreTest, TheKernelConsoleIsNeverOpened)
{
    SimHC onConsole;
    ASSERT_TRUE(onConsole.start(ports.linkFor(65)));
    ports.setConsole("tty0 ttyS0");
    startHC({}, 66);
    const UpdateResult scanned = updater.reportVersion(request);
    EXPECT_TRUE(scanned.linked);
    EXPECT_EQ(scanned.portName, "COM66");

    for (const std::string& text : {std::string("COM65"), std::string("ttyS0"), ports.linkFor(65)}) {
        manualPort(text);
        EXPECT_EQ(updater.reportVersion(request).outcome, Outcome::LinkFailed) << text;
    }
    ASSERT_TRUE(onConsole.stop());
    EXPECT_EQ(onConsole.summary().integer("opens"), 0);
    EXPECT_EQ(onConsole.summary().integer("bytes_to_hc"), 0);
}

TEST_F(SimCoreTest, ManualModeTriesOnlyItsPort)
{
    SimHC other;
    ASSERT_TRUE(other.start(ports.linkFor(7)));
    startHC({}, 12);
    manualPort("COM12");

    EXPECT_TRUE(updater.reportVersion(request).linked);
    EXPECT_EQ(port.deviceName(), "COM12");
    EXPECT_EQ(observer.portsTried, std::vector<std::string>{"COM12"});
    EXPECT_EQ(observer.linkedPorts, std::vector<std::string>{"COM12"});
    ASSERT_TRUE(other.stop());
    EXPECT_EQ(other.summary().integer("bytes_to_hc"), 0);
}

TEST_F(SimCoreTest, ManualModeTakesADevicePath)
{
    startHC({"--baud", "57600"}, 40);
    manualPort(ports.linkFor(40));
    const UpdateResult result = updater.reportVersion(request);
    EXPECT_TRUE(result.linked);
    EXPECT_EQ(result.portName, ports.linkFor(40));
    EXPECT_EQ(result.identity.baudRate, 57600);
    EXPECT_EQ(port.baudRate(), 57600);
}

TEST_F(SimCoreTest, LinkFailuresShowTheMessageAndSayWhatWasTried)
{
    const struct {
        const char* portText; // empty: auto-detect
        std::vector<std::string> tried;
    } cases[] = {
        {"", {}},             // nothing answers anywhere (all 255 tried, checked below)
        {"12", {}},           // names no port: nothing is tried
        {"COM12", {"COM12"}}, // a device that answers one byte short
        {"com12", {"COM12"}}, // any case
        {"COM9", {"COM9"}},   // no device there
        {"COMx", {}},
        {"COM256", {}},
    };
    // COM12 exists but never gives a whole identity.
    startHC({"--short-reply", "6"}, 12);
    for (const auto& c : cases) {
        RecordingObserver seen;
        SerialPort p;
        Updater u{p, seen};
        UpdateRequest r;
        r.autoDetectPort = !*c.portText;
        r.portText = c.portText;

        const UpdateResult result = u.reportVersion(r);

        EXPECT_FALSE(result.linked) << c.portText;
        EXPECT_EQ(result.outcome, Outcome::LinkFailed) << c.portText;
        if (*c.portText) {
            EXPECT_EQ(seen.portsTried, c.tried) << c.portText;
        } else {
            EXPECT_EQ(seen.portsTried.size(), 255u);
        }
        EXPECT_EQ(seen.linkFailures, std::vector<bool>{!*c.portText}) << c.portText;
        EXPECT_EQ(seen.errorMessages(), std::vector<std::string>{Msg::NoHC}) << c.portText;
        EXPECT_FALSE(seen.errors[0].report.redWhileShown) << c.portText;
        EXPECT_EQ(seen.statusHistory, (std::vector<std::string>{"", Msg::Trying, ""})) << c.portText;
        EXPECT_FALSE(p.isOpen()) << c.portText;
    }
    ASSERT_TRUE(hc.stop());
    // Auto-detect, "COM12" and "com12" reach it, at all four rates each (each later
    // rate asks twice only after an identity came: none does); the rest do not.
    EXPECT_EQ(identifiesSeen(hc), 12);
}

TEST_F(SimCoreTest, VersionReportShowsTheHCsVersions)
{
    startHC({"--hardware", "3.02", "--firmware", "4.12", "--database", "2.07"});
    EXPECT_EQ(updater.reportVersion(request).outcome, Outcome::Done);
    EXPECT_EQ(observer.statusHistory,
              (std::vector<std::string>{"", Msg::Trying, "", "Hardware:3.02   Firmware:4.12   Database:2.07"}));
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(SimCoreTest, OperationsStartedDuringAnOperationDoNothing)
{
    startHC();
    request.imagePath = ports.folder() + "/no-such.QVF";
    std::vector<Outcome> meanwhile;
    observer.onStatus = [&](const Status&) {
        if (meanwhile.size() < 3) {
            meanwhile.push_back(updater.reportVersion(request).outcome);
            meanwhile.push_back(updater.update(request).outcome);
            meanwhile.push_back(updater.check(request).link.outcome);
        }
    };
    EXPECT_EQ(updater.reportVersion(request).outcome, Outcome::Done);
    EXPECT_EQ(meanwhile, std::vector<Outcome>(3, Outcome::None));
    EXPECT_EQ(observer.status, "Hardware:3.02   Firmware:4.12   Database:2.07");
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_FALSE(updater.busy());
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("commands.I"), 1);
}
} // namespace
