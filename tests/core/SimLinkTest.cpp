// Finding the hand control and reporting its versions.
#include "Messages.h"
#include "SimCoreFixture.h"

namespace {

TEST_F(SimCoreTest, ScanFindsTheHCAtTheThirdRateAfterTryingEveryExistingPort)
{
    // COM3 holds a device that answers too short at every rate: tried four times.
    SimHC shortReplier;
    ASSERT_TRUE(shortReplier.Start(ports.LinkFor(3), {"--baud", "115200", "--short-reply", "6"}));
    StartHC({"--baud", "38400"}, 7);

    ASSERT_TRUE(core.LinkToHC());

    EXPECT_FALSE(window.IsChecked(TControl::cbAutoSelectCOMPort));
    EXPECT_FALSE(window.IsEnabled(TControl::cbPort));
    EXPECT_EQ(window.Text(TControl::cbPort), "COM7");
    EXPECT_EQ(port.DeviceName, "COM7");
    EXPECT_EQ(port.BaudRate, 38400);
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(core.HardwareVersion, 0x0302u);
    EXPECT_EQ(window.prompt, "");
    EXPECT_TRUE(window.errors.empty());

    const std::vector<std::string> tried = window.TextHistory(TControl::cbPort);
    const std::vector<std::string> firstSeven(tried.begin(), tried.begin() + 7);
    EXPECT_EQ(firstSeven, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7"}));

    ASSERT_TRUE(shortReplier.Stop());
    EXPECT_EQ(IdentifiesSeen(shortReplier), 4); // 115200, 9600, 38400, 57600
    ASSERT_TRUE(hc.Stop());
    std::vector<int> rates;
    for (const SimEvent& e : hc.Record())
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
    ASSERT_TRUE(onConsole.Start(ports.LinkFor(65)));
    ports.SetConsole("tty0 ttyS0");
    StartHC({}, 66);
    ASSERT_TRUE(core.LinkToHC());
    EXPECT_EQ(port.DeviceName, "COM66");
    port.ReleaseDevice();

    for (const std::string& text : {std::string("COM65"), std::string("ttyS0"), ports.LinkFor(65)}) {
        FakeWindow w;
        TCOMPort p;
        TfUpdate u{w, p};
        w.SetChecked(TControl::cbAutoSelectCOMPort, false);
        w.SetText(TControl::cbPort, text);
        EXPECT_FALSE(u.LinkToHC()) << text;
    }
    ASSERT_TRUE(onConsole.Stop());
    EXPECT_EQ(onConsole.Summary().Int("opens"), 0);
    EXPECT_EQ(onConsole.Summary().Int("bytes_to_hc"), 0);
}

TEST_F(SimCoreTest, ManualModeTriesOnlyItsPort)
{
    SimHC other;
    ASSERT_TRUE(other.Start(ports.LinkFor(7)));
    StartHC({}, 12);
    ManualPort("COM12");

    ASSERT_TRUE(core.LinkToHC());
    EXPECT_EQ(port.DeviceName, "COM12");
    EXPECT_EQ(window.TextHistory(TControl::cbPort), (std::vector<std::string>{"COM12", "COM12", "COM12"}));
    ASSERT_TRUE(other.Stop());
    EXPECT_EQ(other.Summary().Int("bytes_to_hc"), 0);
}

TEST_F(SimCoreTest, ManualModeTakesADevicePath)
{
    StartHC({"--baud", "57600"}, 40);
    ManualPort(ports.LinkFor(40));
    ASSERT_TRUE(core.LinkToHC());
    EXPECT_EQ(port.BaudRate, 57600);
    EXPECT_EQ(window.Text(TControl::cbPort), ports.LinkFor(40));
}

TEST_F(SimCoreTest, LinkFailuresShowTheMessageAndLeaveTheRightPortText)
{
    const struct {
        const char* portText; // empty: auto-detect
        const char* textAfter;
    } cases[] = {
        {"", "COM1"},      // nothing answers anywhere: the box goes back to COM1
        {"12", "12"},      // nothing left after "COM": nothing is tried, the text stays
        {"COM12", "COM12"}, // a device that answers one byte short
        {"COM9", "COM9"},  // no device there
        {"COMx", "COMx"},
    };
    // COM12 exists but never gives a whole identity.
    StartHC({"--short-reply", "6"}, 12);
    for (const auto& c : cases) {
        FakeWindow w;
        TCOMPort p;
        TfUpdate u{w, p};
        if (*c.portText) {
            w.SetChecked(TControl::cbAutoSelectCOMPort, false);
            w.SetText(TControl::cbPort, c.portText);
        }
        u.HardwareVersion = 0x0401;
        EXPECT_FALSE(u.LinkToHC()) << c.portText;
        EXPECT_EQ(w.Text(TControl::cbPort), c.textAfter) << c.portText;
        EXPECT_EQ(w.ErrorMessages(), std::vector<std::string>{Msg::NoHC}) << c.portText;
        EXPECT_EQ(u.HardwareVersion, 0x0401u) << c.portText;
        EXPECT_EQ(w.prompt, "") << c.portText;
        EXPECT_FALSE(p.Enabled()) << c.portText;
    }
    ASSERT_TRUE(hc.Stop());
    // Auto-detect and "COM12" reach it, at all four rates each; "12" and the rest do not.
    EXPECT_EQ(IdentifiesSeen(hc), 8);
}

TEST_F(SimCoreTest, VersionReportShowsTheHCsVersionsOnAPlainStatusLine)
{
    StartHC({"--hardware", "3.02", "--firmware", "4.12", "--database", "2.07"});
    window.SetPromptColour(TPromptColour::Lime); // as a finished update leaves it
    core.btVersionClick();
    EXPECT_EQ(window.prompt, "Hardware:3.02   Firmware:4.12   Database:2.07");
    EXPECT_EQ(window.promptColour, TPromptColour::ButtonFace);
    EXPECT_EQ(window.colourHistory.back(), TPromptColour::ButtonFace);
    for (TControl c : {TControl::btVersion, TControl::btSelectPGMFile, TControl::ePGMFileName, TControl::cbUpdateDB})
        EXPECT_TRUE(window.IsEnabled(c));
    EXPECT_FALSE(window.IsEnabled(TControl::btPGMLoad)); // no file name: stays disabled
    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::Done);
}

TEST_F(SimCoreTest, ClicksDuringAnOperationStartNothing)
{
    StartHC();
    window.SetText(TControl::ePGMFileName, ports.Folder() + "/no-such.QVF");
    int clicks = 0;
    window.onProcessMessages = [&] {
        if (clicks++ < 3) { // the user clicks around while the scan runs
            core.btVersionClick();
            core.btPGMLoadClick();
            core.btSelectPGMFileClick();
        }
    };
    core.btVersionClick();
    EXPECT_EQ(window.prompt, "Hardware:3.02   Firmware:4.12   Database:2.07");
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(window.openDialogRuns, 0);
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("commands.I"), 1);
}
} // namespace
