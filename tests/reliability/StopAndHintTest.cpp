// quorvel-cli as a user's terminal runs it, where the line itself is sound: a signal
// in the middle of an update, a hand control left in the middle of a chunk, a port
// marked exclusive by a loader killed outright, port texts that name no port, and
// `check` on a bad port or an unreadable image. Each ends with its message and exit
// status, nothing cut in half, and the retry that finishes the update.
#include "CliProcess.h"
#include "link/SerialPort.h"
#include "FlashCheck.h"
#include "messages/Messages.h"
#include "ReliabilityFixture.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {
using Bytes = std::vector<uint8_t>;

using Reliability::countCommands;
using Reliability::signalMidUpdate;

class StopAndHint : public ::testing::Test {
protected:
    CliRun runCommand(const std::vector<std::string>& args, const CliRunOptions& options = {})
    {
        return runCli(QUORVEL_CLI_PATH, args, folder.path(), options);
    }

    std::string writeImage(const ImageSpec& wanted, const std::string& name = "image.QVF")
    {
        std::string error;
        EXPECT_TRUE(writeSyntheticImage(folder / name, wanted, &error)) << error;
        return folder / name;
    }

    std::string link() const { return folder / "hc"; }

    TempFolder folder{"quorvel-stop"};
};

CliRunOptions withoutSysAdmin()
{
    CliRunOptions options;
    options.withoutSysAdmin = true;
    return options;
}

struct Stop {
    const char* name;
    std::vector<int> signals;
    int status;
};

// SIGINT (Ctrl-C), SIGTERM (a service manager), SIGHUP (the terminal closed, the SSH
// session dropped), and a second signal while the first one's exchange finishes.
TEST_F(StopAndHint, ASignalStopsAtACommandBoundaryAndTheSameUpdateFinishes)
{
    const ImageSpec wanted{.database = ImageFill::Blank};
    const std::string image = writeImage(wanted);
    const Stop stops[] = {
        {"SIGINT", {SIGINT}, 130},
        {"SIGTERM", {SIGTERM}, 143},
        {"SIGHUP", {SIGHUP}, 129},
        {"Ctrl-C twice", {SIGINT, SIGINT}, 130},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        SimHC hc;
        ASSERT_TRUE(hc.start(link(), {"--chunk-ms", "1"}));
        const CliRun stopped =
            runCommand({"update", image, "--port", link()}, {.whileRunning = signalMidUpdate(hc, stop.signals)});
        EXPECT_EQ(stopped.status, stop.status) << stopped.err;
        EXPECT_EQ(stopped.out, "");
        // One statement: what the HC is left with and what to do; no power cycle.
        const std::string told = "Interrupted.\nThe hand control waits in its boot loader with the update "
                                 "unfinished: run the same update again to finish it.\n";
        EXPECT_TRUE(stopped.err.size() >= told.size() &&
                    stopped.err.compare(stopped.err.size() - told.size(), told.size(), told) == 0)
            << stopped.err;
        EXPECT_EQ(stopped.err.find("Cycle power"), std::string::npos) << stopped.err;

        // Not power-cycled: the HC waits for its next command.
        const CliRun again = runCommand({"update", image, "--port", link()});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, "Update Complete.\n");
        ASSERT_TRUE(hc.stop());
        // Every chunk header was followed by its data: nothing was cut in half.
        EXPECT_EQ(hc.summary().integer("commands.P"), hc.summary().integer("commands.D"));
        EXPECT_TRUE(FlashCheck::holdsImage(hc.flash(), makeSyntheticImage(wanted), false));
    }
}

TEST_F(StopAndHint, ASignalDuringTheLinkWritesNothing)
{
    SimHC hc;
    ASSERT_TRUE(hc.start(link(), {"--reply-delay-ms", "400"}));
    const CliRun run = runCommand({"update", writeImage({}), "--port", link()}, {.whileRunning = [](pid_t pid) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                      kill(pid, SIGINT);
                                  }});
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.err.find("Interrupted.\nNothing was written to the hand control.\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Hint:"), std::string::npos) << run.err;
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(countCommands(hc, 'S'), 0u);
}

// A loader killed outright (SIGKILL, a pulled cable, a power cut) between a chunk's
// header and its data leaves the HC taking whatever comes next as that data.
TEST_F(StopAndHint, AHandControlLeftMidChunkGetsTheHintAndAPowerCycleAndRetryFinish)
{
    const ImageSpec wanted{.database = ImageFill::Blank};
    const std::string image = writeImage(wanted);
    SimHC hc;
    ASSERT_TRUE(hc.start(link()));
    {
        SerialPort killed;
        ASSERT_TRUE(killed.open(link(), 115200));
        const uint8_t header[] = {'P', 128, 0, 0x00, 0x80};
        ASSERT_EQ(killed.write(header, 5), 5u);
        for (int i = 0; i < 100 && killed.bytesWaiting() < 1; ++i)
            killed.waitForInput(10);
        ASSERT_EQ(killed.bytesWaiting(), 1) << "the header was not acknowledged";
    }
    const CliRun stuck = runCommand({"version", "--port", link()});
    EXPECT_EQ(stuck.status, 1);
    EXPECT_NE(stuck.err.find(std::string("Error: ") + Msg::NoHC), std::string::npos) << stuck.err;
    EXPECT_NE(stuck.err.find("An interrupted update leaves the hand control waiting in the middle of a command: "
                             "cycle its power and run the update again to finish it."),
              std::string::npos)
        << stuck.err;
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("commands.D"), 0) << "the identify bytes completed a chunk";

    SimHC cycled;
    ASSERT_TRUE(cycled.start(link(), {"--flash-in", hc.dumpPath()}));
    const CliRun retry = runCommand({"update", image, "--port", link()});
    EXPECT_EQ(retry.status, 0) << retry.err;
    ASSERT_TRUE(cycled.stop());
    EXPECT_TRUE(FlashCheck::holdsImage(cycled.flash(), makeSyntheticImage(wanted), false));
}

// The exclusive flag of a pseudo-terminal whose other end stays open survives the
// loader that set it. A normal user is then refused; nobody holds the port's lock.
TEST_F(StopAndHint, AnExclusiveMarkLeftBehindIsToldApartFromAPortInUse)
{
    SimHC hc;
    ASSERT_TRUE(hc.start(link()));
    const std::string device = std::filesystem::read_symlink(link()).string();
    {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
        ::close(fd); // killed: no TIOCNXCL
    }
    const CliRun marked = runCommand({"version", "--port", link()}, withoutSysAdmin());
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ioctl(fd, TIOCNXCL), 0);
    EXPECT_EQ(marked.status, 1);
    EXPECT_NE(marked.err.find("is marked for exclusive use, but no program holds its lock"), std::string::npos)
        << marked.err;
    EXPECT_EQ(marked.err.find("in use by another program"), std::string::npos) << marked.err;

    // A program that really holds it, with its lock: named, by pid.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CliRun held = runCommand({"version", "--port", link()});
    ::close(fd);
    EXPECT_EQ(held.status, 1);
    EXPECT_NE(held.err.find("in use by another program"), std::string::npos) << held.err;
    EXPECT_NE(held.err.find("is also open in "), std::string::npos) << held.err;
    EXPECT_NE(held.err.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << held.err;

    const CliRun free = runCommand({"version", "--port", link()}, withoutSysAdmin());
    EXPECT_EQ(free.status, 0) << free.err;
}

// The scan through a /dev of the tool's own: silent ports at COM1..COM3, the second
// held by another program with its lock. No HC answers; the hint names the held port
// and the list says what each of the three did.
TEST_F(StopAndHint, AHeldPortAmongSilentOnesIsHintedAfterTheScan)
{
    if (!mountNamespacesWork())
        GTEST_SKIP() << "no mount namespace for the tool's own /dev here";
    const std::string dev = folder / "dev";
    std::filesystem::create_directories(dev);
    std::vector<int> masters;
    for (int i = 0; i < 3; ++i) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::filesystem::create_symlink(ptsname(master), dev + "/ttyUSB" + std::to_string(i));
        masters.push_back(master);
    }
    const int held = ::open((dev + "/ttyUSB1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    CliRunOptions options;
    options.devFolder = dev;
    options.environment = {"XDG_RUNTIME_DIR=" + folder / "run"};

    const CliRun run = runCommand({"version"}, options);
    ::close(held);
    for (int master : masters)
        ::close(master);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(Msg::NoHC), std::string::npos) << run.err;
    for (const char* line : {"\n  COM1 (/dev/ttyUSB0): opened, no answer at 115200, 9600, 38400 or 57600 baud\n",
                             "\n  COM2 (/dev/ttyUSB1): in use by another program\n",
                             "\n  COM3 (/dev/ttyUSB2): opened, no answer at 115200, 9600, 38400 or 57600 baud\n",
                             "Hint: /dev/ttyUSB1 is in use by another program; close it and try again.\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    EXPECT_EQ(run.err.find("Hint: /dev/ttyUSB0"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Hint: /dev/ttyUSB2"), std::string::npos) << run.err;
}

// Texts that would have opened another device once three characters were skipped.
TEST_F(StopAndHint, APortTextThatNamesNoPortOpensNothingAndExitsTwo)
{
    for (const char* text :
         {"ACM1", "usb3", "tty65", "COM0", "COM256", "COM07", "COM99999999999999999999", "ttyUSB32", "7"}) {
        for (const char* command : {"version", "check"}) {
            std::vector<std::string> args = {command, "--port", text};
            if (std::string(command) == "check")
                args.insert(args.begin() + 1, writeImage({}));
            const CliRun run = runCommand(args);
            EXPECT_EQ(run.status, 2) << text;
            EXPECT_EQ(run.out, "") << text;
            EXPECT_NE(run.err.find(std::string(text) + " names no port"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(Msg::Trying), std::string::npos) << text << ": a link was tried";
        }
    }
}

TEST_F(StopAndHint, CheckGivesThePortHintsAndOnlyTheRefusalOfAnUnreadableImage)
{
    const CliRun missing = runCommand({"check", writeImage({}), "--port", folder / "ttyUSB9"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(std::string("Error: ") + Msg::NoHC + "\n"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("Hint: " + folder / "ttyUSB9" + " does not exist"), std::string::npos) << missing.err;

    SimHC hc;
    ASSERT_TRUE(hc.start(link()));
    const std::string shortImage = writeImage({.size = 4096}, "short.QVF");
    // Refused before any port is opened: the HC hears nothing, update or check.
    for (const char* command : {"check", "update"}) {
        const CliRun unreadable = runCommand({command, shortImage, "--port", link()});
        EXPECT_EQ(unreadable.status, 3) << command;
        EXPECT_EQ(unreadable.out, "") << command;
        EXPECT_EQ(unreadable.err, std::string("Error: ") + Msg::CannotRead + "\n  " + shortImage +
                                      ": the file ends after 4,096 bytes, before the database version at 0x7FFF0\n")
            << command;
    }
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(hc.summary().integer("commands.I"), 0);
}

// The port is left as a terminal program had set it: a failed link, and one that a
// signal stopped, put back every termios setting.
TEST_F(StopAndHint, AFailedOrInterruptedVersionLeavesThePortAsItWasFound)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); // the terminal program's end
    ASSERT_GE(held, 0);
    ASSERT_EQ(symlink(slave.c_str(), link().c_str()), 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(held, &cooked), 0);
    cooked.c_iflag = ICRNL | IXON | BRKINT;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CS8 | CREAD | HUPCL;
    cooked.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    ASSERT_EQ(tcsetattr(held, TCSANOW, &cooked), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(held, &found), 0);

    const struct {
        const char* name;
        CliRunOptions options;
        int status;
    } runs[] = {
        {"failed", {}, 1},
        {"interrupted",
         {.whileRunning =
              [](pid_t pid) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(700));
                  kill(pid, SIGINT);
              }},
         130},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const CliRun run = runCommand({"version", "--port", link()}, r.options);
        EXPECT_EQ(run.status, r.status) << run.err;
        termios after{};
        ASSERT_EQ(tcgetattr(held, &after), 0);
        EXPECT_EQ(after.c_iflag, found.c_iflag);
        EXPECT_EQ(after.c_oflag, found.c_oflag);
        EXPECT_EQ(after.c_cflag, found.c_cflag);
        EXPECT_EQ(after.c_lflag, found.c_lflag);
        EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&found));
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
        for (int i = 0; i < NCCS; ++i)
            EXPECT_EQ(after.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
        if (r.status == 1) {
            EXPECT_NE(run.err.find("opened, but no hand control answered"), std::string::npos) << run.err;
        }
    }
    ::close(held);
    ::close(master);
}
} // namespace
