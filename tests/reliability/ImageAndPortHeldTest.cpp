// What happens around the line while an update runs: the image saved over in place,
// another program after the port between passes, and port texts that name no port.
// Each ends as the update would without that disturbance, or names no port at all.
#include "FlashCheck.h"
#include "Messages.h"
#include "PortHolders.h"
#include "ReliabilityFixture.h"
#include "SyntheticImage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {
using Reliability::Bytes;

struct TOverwrite {
    std::string name;
    ImageSpec first, second;
    int atPercent;
};

void PrintTo(const TOverwrite& overwrite, std::ostream* out) { *out << overwrite.name; }

class ImageOverwritten : public ReliabilityTest, public ::testing::WithParamInterface<TOverwrite> {};

// The user saves a newer download over the image, or a sync tool replaces its
// contents, while the update runs: the HC gets the image as it was at the start.
TEST_P(ImageOverwritten, TheFlashHoldsTheImageAsItWasAtTheStart)
{
    const TOverwrite& overwrite = GetParam();
    const Bytes first = MakeSyntheticImage(overwrite.first);
    const Bytes second = MakeSyntheticImage(overwrite.second);
    const std::string path = ports.Folder() + "/image.QVF";
    Reliability::WriteFile(path, first);
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255)));
    ChooseImage(path, true);
    bool overwritten = false;
    observer.onStatus = [&](const TStatus& status) {
        if (!overwritten && status.totalBytes > 0 &&
            int64_t{status.bytesSent} * 100 >= int64_t{status.totalBytes} * overwrite.atPercent) {
            overwritten = true;
            std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
        }
    };

    const TOutcome outcome = updater.Update(request).outcome;

    ASSERT_TRUE(overwritten) << "the image was not overwritten during the update";
    EXPECT_EQ(std::filesystem::file_size(path), second.size());
    EXPECT_EQ(outcome, TOutcome::Done);
    EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{});
    ASSERT_TRUE(hc.Stop());
    EXPECT_TRUE(FlashCheck::HoldsImage(hc.Flash(), first, true));
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, ImageOverwritten,
    ::testing::Values(TOverwrite{"ByAnotherHardware3ImageAt40Percent", {.database = TImageFill::Half},
                                 {.database = TImageFill::Half, .seed = 2}, 40},
                      TOverwrite{"ByA2MBHardware4ImageAt20Percent", {.database = TImageFill::Half},
                                 {.hardware = 4, .database = TImageFill::Half, .seed = 3}, 20}),
    [](const ::testing::TestParamInfo<TOverwrite>& tested) { return tested.param.name; });

// The commands and opens the HC saw, in order, from the update's identify to its
// closing word (the other program's own opens come before and after).
std::vector<std::string> UpdateExchange(const std::vector<SimEvent>& record)
{
    std::vector<std::string> events;
    for (const SimEvent& event : record) {
        if ((event.kind == "cmd" || event.kind == "open") && (!events.empty() || event.Is("cmd", "I")))
            events.push_back(event.kind + " " + event.text);
        if (event.Is("cmd", "P len=2 off=004C"))
            break;
    }
    return events;
}

double TimeOf(const std::vector<SimEvent>& record, const std::string& command)
{
    for (const SimEvent& event : record)
        if (event.Is("cmd", command))
            return event.time;
    return -1;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A second loader (or a terminal program) tries the port over and over while an
// update runs: from the identify to the closing word it never gets in, the update
// finishes, and the HC sees exactly the exchange of an update left alone.
TEST_F(ReliabilityTest, AnotherProgramNeverGetsThePortBetweenPasses)
{
    const ImageSpec wanted{.program = TImageFill::Half, .database = TImageFill::Half};
    const Bytes image = MakeSyntheticImage(wanted);
    const std::string path = ports.Folder() + "/image.QVF";
    Reliability::WriteFile(path, image);
    ChooseImage(path, true);

    SimHC alone;
    ASSERT_TRUE(alone.Start(ports.LinkFor(255)));
    ASSERT_EQ(updater.Update(request).outcome, TOutcome::Done);
    ASSERT_TRUE(alone.Stop());

    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255)));
    observer = RecordingObserver();
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> tries, gotIn;
    const std::string device = ports.LinkFor(255);
    // Counted before the other program starts: its own opens come and go.
    const int before = Reliability::OpenDescriptors();
    std::thread poller([&] {
        // The other program comes in once the update holds the port: before that
        // it could take the port from the link step itself, which is a failed link
        // and not what this test is about. The lock shows in the kernel's table
        // without opening the device.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && !PortHolders::Find(device).lockedByAnyone && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        while (!stop) {
            TCOMPort other;
            other.DeviceName = device;
            const double at = Now();
            const bool opened = other.Open();
            other.Close();
            {
                std::lock_guard<std::mutex> guard(lock);
                tries.push_back(at);
                if (opened)
                    gotIn.push_back(at);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const TOutcome outcome = updater.Update(request).outcome;
    stop = true;
    poller.join();

    EXPECT_EQ(outcome, TOutcome::Done);
    EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{});
    ExpectReleased(before);
    ASSERT_TRUE(hc.Stop());
    EXPECT_TRUE(FlashCheck::HoldsImage(hc.Flash(), image, true));
    const std::vector<SimEvent> record = hc.Record();
    EXPECT_EQ(UpdateExchange(record), UpdateExchange(alone.Record()));

    const double from = TimeOf(record, "I"), to = TimeOf(record, "P len=2 off=004C");
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    auto within = [&](double t) { return t > from && t < to; };
    EXPECT_TRUE(std::any_of(tries.begin(), tries.end(), within)) << "the other program never tried during the update";
    EXPECT_FALSE(std::any_of(gotIn.begin(), gotIn.end(), within)) << "the other program opened the port during the update";
}

// Port texts that only look like port numbers once three characters are skipped:
// none opens anything, though a HC waits at each device the old reading would have
// opened. The names the rule accepts reach their HC.
TEST_F(ReliabilityTest, APortTextOpensOnlyThePortItNames)
{
    SimHC usb0, usb2, s0;
    ASSERT_TRUE(usb0.Start(ports.LinkFor(1)));  // ttyUSB0, what "ACM1" used to open
    ASSERT_TRUE(usb2.Start(ports.LinkFor(3)));  // ttyUSB2, what "usb3" used to open
    ASSERT_TRUE(s0.Start(ports.LinkFor(65)));   // ttyS0, what "tty65" used to open
    for (const char* text : {"ACM1", "usb3", "tty65", "ttyUSB", "ttyUSB32", "ttyUSB00", "COM01", "COM 1", "1"}) {
        RecordingObserver seen;
        TCOMPort p;
        TUpdater u{p, seen};
        ManualPort(text);
        EXPECT_EQ(u.ReportVersion(request).outcome, TOutcome::LinkFailed) << text;
        EXPECT_EQ(seen.ErrorMessages(), std::vector<std::string>{Msg::NoHC}) << text;
        EXPECT_EQ(p.LastOpenError(), TCOMPort::TOpenError::None) << text << ": something was opened";
    }
    const struct {
        std::string text, device;
    } named[] = {
        {"ttyUSB0", "ttyUSB0"},
        {"com3", "COM3"},
        {"Com65", "COM65"},
        {std::filesystem::relative(ports.LinkFor(1)).string(), std::filesystem::relative(ports.LinkFor(1)).string()},
    };
    for (const auto& n : named) {
        RecordingObserver seen;
        TCOMPort p;
        TUpdater u{p, seen};
        ManualPort(n.text);
        EXPECT_EQ(u.ReportVersion(request).outcome, TOutcome::Done) << n.text;
        EXPECT_EQ(p.DeviceName, n.device) << n.text;
    }
    ASSERT_TRUE(usb0.Stop());
    ASSERT_TRUE(usb2.Stop());
    ASSERT_TRUE(s0.Stop());
    EXPECT_EQ(usb0.Summary().Int("commands.I"), 2); // by its kernel name and by its path
    EXPECT_EQ(usb2.Summary().Int("commands.I"), 1);
    EXPECT_EQ(s0.Summary().Int("commands.I"), 1);
}
} // namespace
