// Image files the loader must refuse: each with its clear message, nothing sent to
// the HC beyond the link step's identify, nothing left open, and no hang.
#include "Messages.h"
#include "ReadOverride.h"
#include "ReliabilityFixture.h"
#include "SyntheticImage.h"

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
using Reliability::Bytes;

struct TBadImage {
    std::string name;
    // Makes the file at `path` and says whether the loader can open it at all.
    std::function<void(const std::string& path)> make;
    std::string message;
    bool opens; // a file that opens is refused after the link; one that does not, before
    std::vector<std::string> simOptions = {};
};

void PrintTo(const TBadImage& bad, std::ostream* out) { *out << bad.name; }

Bytes Image(ImageSpec wanted)
{
    wanted.program = TImageFill::Blank;
    wanted.database = TImageFill::Blank;
    return MakeSyntheticImage(wanted);
}

std::vector<TBadImage> BadImages()
{
    return {
        {"DoesNotExist", [](const std::string&) {}, Msg::FileOpenError, false},
        {"AFolder", [](const std::string& p) { std::filesystem::create_directory(p); }, Msg::FileOpenError, false},
        {"ANamedPipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, Msg::FileOpenError,
         false},
        {"Empty", [](const std::string& p) { Reliability::WriteFile(p, {}); }, Msg::CannotRead, true},
        {"ErasedHardwareByte",
         [](const std::string& p) {
             Bytes image = Image({});
             image[SyntheticImage::HardwareByte] = 0xFF;
             Reliability::WriteFile(p, image);
         },
         "Version 255.xx firmware does not work on version 3.xx hardware.", true},
        // Both the HC and the image say hardware 5: the loader has no flash map for it.
        {"HardwareFive", [](const std::string& p) { Reliability::WriteFile(p, Image({.hardware = 5, .size = 0x100000})); },
         Msg::NotValidFile, true, {"--hardware", "5.00"}},
        // 64 GB on paper and a few KB on disk: it must be judged by its size, not read.
        {"AHugeSparseFile",
         [](const std::string& p) {
             Reliability::WriteFile(p, Image({}));
             ASSERT_EQ(truncate(p.c_str(), off_t{64} << 30), 0);
         },
         Msg::NotValidFile, true},
    };
}

// Opens a named pipe for writing if the loader still waits in its open after a while,
// so that a loader that blocks fails the test instead of hanging it.
class PipeWatchdog {
public:
    explicit PipeWatchdog(std::string path) : FPath(std::move(path))
    {
        FThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(FLock);
            if (FCondition.wait_for(lock, std::chrono::seconds(10), [this] { return FDone; }))
                return;
            FFired = true;
            const int fd = open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        });
    }
    ~PipeWatchdog() { Finish(); }
    // True when the loader had to be freed.
    bool Finish()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FDone = true;
        }
        FCondition.notify_all();
        if (FThread.joinable())
            FThread.join();
        return FFired;
    }

private:
    std::string FPath;
    std::mutex FLock;
    std::condition_variable FCondition;
    bool FDone = false;
    bool FFired = false;
    std::thread FThread;
};

class BadImage : public ReliabilityTest, public ::testing::WithParamInterface<TBadImage> {};

TEST_P(BadImage, IsRefusedWithItsMessageAndNothingWritten)
{
    const TBadImage& bad = GetParam();
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255), bad.simOptions));
    const std::string path = ports.Folder() + "/bad.QVF";
    bad.make(path);
    if (HasFatalFailure())
        return;
    ChooseImage(path, true);
    const int before = Reliability::OpenDescriptors();

    PipeWatchdog watchdog(path);
    const TOutcome outcome = updater.Update(request).outcome;
    EXPECT_FALSE(watchdog.Finish()) << "the loader blocked opening the file";

    EXPECT_EQ(outcome, TOutcome::ImageRefused);
    EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{bad.message});
    EXPECT_FALSE(StatusEverShowed(Msg::Complete));
    ExpectReleased(before);
    ASSERT_TRUE(hc.Stop());
    const std::vector<std::string> expected = bad.opens ? std::vector<std::string>{"I"} : std::vector<std::string>{};
    EXPECT_EQ(Reliability::CommandsSeen(hc), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, BadImage, ::testing::ValuesIn(BadImages()),
                         [](const ::testing::TestParamInfo<TBadImage>& tested) { return tested.param.name; });

TEST_F(ReliabilityTest, AFileWithoutReadPermissionIsAFileOpenError)
{
    SimHC hc;
    ASSERT_TRUE(hc.Start(ports.LinkFor(255)));
    const std::string path = ports.Folder() + "/locked.QVF";
    Reliability::WriteFile(path, Image({}));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Root reads it anyway; without the override capabilities it cannot.
    WithoutReadOverride asUser;
    if (OpensWith(path.c_str(), O_RDONLY))
        GTEST_SKIP() << "this process reads a file of mode 000 (root, and its capabilities cannot be dropped)";
    ChooseImage(path, true);
    const int before = Reliability::OpenDescriptors();

    EXPECT_EQ(updater.Update(request).outcome, TOutcome::ImageRefused);
    EXPECT_EQ(observer.ErrorMessages(), std::vector<std::string>{Msg::FileOpenError});
    ExpectReleased(before);
    ASSERT_TRUE(hc.Stop());
    EXPECT_TRUE(Reliability::CommandsSeen(hc).empty());
}
} // namespace
