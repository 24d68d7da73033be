// imageFile files the loader must refuse: each with its clear message, nothing sent to
// the HC beyond the link step's identify, nothing left open, and no hang.
#include "messages/Messages.h"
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

using namespace quorvel;

namespace {
using Reliability::Bytes;

struct BadImageCase {
    std::string name;
    // Makes the file at `path` and says whether the loader can open it at all.
    std::function<void(const std::string& path)> make;
    std::string message;
    bool opens; // a file that opens is refused after the link; one that does not, before
    std::vector<std::string> simOptions = {};
};

void PrintTo(const BadImageCase& bad, std::ostream* out) { *out << bad.name; }

Bytes imageFile(ImageSpec wanted)
{
    wanted.program = ImageFill::Blank;
    wanted.database = ImageFill::Blank;
    return makeSyntheticImage(wanted);
}

std::vector<BadImageCase> badImages()
{
    return {
        {"DoesNotExist", [](const std::string&) {}, Msg::FileOpenError, false},
        {"AFolder", [](const std::string& p) { std::filesystem::create_directory(p); }, Msg::FileOpenError, false},
        {"ANamedPipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, Msg::FileOpenError, false},
        {"Empty", [](const std::string& p) { Reliability::writeWholeFile(p, {}); }, Msg::CannotRead, true},
        {"ErasedHardwareByte",
         [](const std::string& p) {
             Bytes image = imageFile({});
             image[SyntheticImage::HardwareByte] = 0xFF;
             Reliability::writeWholeFile(p, image);
         },
         "Version 255.xx firmware does not work on version 3.xx hardware.", true},
        // Both the HC and the image say hardware 5: the loader has no flash map for it.
        {"HardwareFive",
         [](const std::string& p) { Reliability::writeWholeFile(p, imageFile({.hardware = 5, .size = 0x100000})); },
         Msg::NotValidFile,
         true,
         {"--hardware", "5.00"}},
        // 64 GB on paper and a few KB on disk: it must be judged by its size, not read.
        {"AHugeSparseFile",
         [](const std::string& p) {
             Reliability::writeWholeFile(p, imageFile({}));
             ASSERT_EQ(truncate(p.c_str(), off_t{64} << 30), 0);
         },
         Msg::NotValidFile, true},
    };
}

// Opens a named pipe for writing if the loader still waits in its open after a while,
// so that a loader that blocks fails the test instead of hanging it.
class PipeWatchdog {
public:
    explicit PipeWatchdog(std::string path) : m_path(std::move(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_condition.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; }))
                return;
            m_fired = true;
            const int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        });
    }
    ~PipeWatchdog() { finish(); }
    // True when the loader had to be freed.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_condition.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_condition;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

class BadImage : public ReliabilityTest, public ::testing::WithParamInterface<BadImageCase> {};

TEST_P(BadImage, IsRefusedWithItsMessageAndNothingWritten)
{
    const BadImageCase& bad = GetParam();
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255), bad.simOptions));
    const std::string path = ports.folder() + "/bad.QVF";
    bad.make(path);
    if (HasFatalFailure())
        return;
    chooseImage(path, true);
    const int before = Reliability::openDescriptors();

    PipeWatchdog watchdog(path);
    const Outcome outcome = updater.update(request).outcome;
    EXPECT_FALSE(watchdog.finish()) << "the loader blocked opening the file";

    EXPECT_EQ(outcome, Outcome::ImageRefused);
    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{bad.message});
    EXPECT_FALSE(statusEverShowed(Msg::Complete));
    expectReleased(before);
    ASSERT_TRUE(hc.stop());
    const std::vector<std::string> expected = bad.opens ? std::vector<std::string>{"I"} : std::vector<std::string>{};
    EXPECT_EQ(Reliability::commandsSeen(hc), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, BadImage, ::testing::ValuesIn(badImages()),
                         [](const ::testing::TestParamInfo<BadImageCase>& tested) { return tested.param.name; });

TEST_F(ReliabilityTest, AFileWithoutReadPermissionIsAFileOpenError)
{
    SimHC hc;
    ASSERT_TRUE(hc.start(ports.linkFor(255)));
    const std::string path = ports.folder() + "/locked.QVF";
    Reliability::writeWholeFile(path, imageFile({}));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Root reads it anyway; without the override capabilities it cannot.
    WithoutReadOverride asUser;
    if (opensWith(path.c_str(), O_RDONLY))
        GTEST_SKIP() << "this process reads a file of mode 000 (root, and its capabilities cannot be dropped)";
    chooseImage(path, true);
    const int before = Reliability::openDescriptors();

    EXPECT_EQ(updater.update(request).outcome, Outcome::ImageRefused);
    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::FileOpenError});
    expectReleased(before);
    ASSERT_TRUE(hc.stop());
    EXPECT_TRUE(Reliability::commandsSeen(hc).empty());
}
} // namespace
