// The command-line tool as a script sees it: standard output, standard error and the
// exit status. Every run names its port: a test never scans the machine's devices.
#include "CliProcess.h"
#include "Messages.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using TRun = TCliRun;

class Cli : public ::testing::Test {
protected:
    TRun Run(const std::vector<std::string>& args) { return RunCli(QUORVEL_CLI_PATH, args, folder.Path()); }

    std::string Image(const ImageSpec& wanted, const std::string& name = "image.QVF")
    {
        std::string error;
        EXPECT_TRUE(WriteSyntheticImage(folder / name, wanted, &error)) << error;
        return folder / name;
    }

    std::string Link() const { return folder / "hc"; }

    TempFolder folder{"quorvel-cli"};
    SimHC hc;
};

TEST_F(Cli, VersionPrintsTheReportAtEveryRate)
{
    for (const char* baud : {"115200", "9600", "38400", "57600"}) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(Link(), {"--baud", baud}));
        TRun run = Run({"version", "--port", Link()});
        EXPECT_EQ(run.status, 0) << baud << run.err;
        EXPECT_EQ(run.out, "Hardware:3.02   Firmware:4.12   Database:2.07\n") << baud;
        EXPECT_EQ(run.err, std::string(Msg::Trying) + "\n") << baud;
    }
}

TEST_F(Cli, UsageErrorsExitTwoAndHelpExitsZero)
{
    const std::vector<std::vector<std::string>> wrong = {
        {}, {"flash"}, {"update"}, {"version", "extra"}, {"version", "--port"},
        {"info", "x.QVF", "--port", "COM1"}, {"check", "x.QVF", "--no-enforce-db"}, {"version", "--bogus"},
    };
    for (const auto& args : wrong) {
        TRun run = Run(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(run.err.find("Usage: quorvel-cli"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
    TRun help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quorvel-cli", 0), 0u);
}

TEST_F(Cli, APortThatDoesNotAnswerExitsOneWithAHint)
{
    const std::string plain = folder / "not-a-port";
    std::ofstream(plain) << "x";
    const struct {
        std::string port, hint;
    } cases[] = {
        {folder / "missing", "does not exist"},
        {plain, "is not a serial port"},
    };
    for (const auto& c : cases) {
        TRun run = Run({"version", "--port", c.port});
        EXPECT_EQ(run.status, 1) << c.port;
        EXPECT_EQ(run.out, "") << c.port;
        EXPECT_NE(run.err.find(std::string("Error: ") + Msg::NoHC + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Hint: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    }
}

TEST_F(Cli, APortHeldByAnotherProgramIsReportedAsInUse)
{
    ASSERT_TRUE(hc.Start(Link()));
    const std::string device = std::filesystem::read_symlink(Link()).string();
    int held = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    TRun run = Run({"version", "--port", Link()});
    ::close(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
}

TEST_F(Cli, UpdateProgramsTheHCAndSaysSoOnStandardOutput)
{
    ImageSpec wanted;
    wanted.database = TImageFill::Blank;
    const std::string image = Image(wanted);
    ASSERT_TRUE(hc.Start(Link()));
    TRun run = Run({"update", image, "--port", Link()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Update Complete.\n");
    // Not a terminal: one line per whole percent, up to 100.
    EXPECT_NE(run.err.find("\n1%\n2%\n3%\n"), std::string::npos) << run.err.substr(0, 200);
    EXPECT_NE(run.err.find("\n100%\n"), std::string::npos);
    EXPECT_NE(run.err.find(Msg::Erasing), std::string::npos);
    ASSERT_TRUE(hc.Stop());
    const std::vector<uint8_t> flash = hc.Flash(), bytes = MakeSyntheticImage(wanted);
    EXPECT_TRUE(std::equal(bytes.begin() + 0x8000, bytes.end(), flash.begin() + 0x8000));
}

TEST_F(Cli, UpdateExitStatusTellsWhatWentWrong)
{
    const struct {
        const char* name;
        ImageSpec wanted;
        std::vector<std::string> sim;
        int status;
        std::string error;
    } cases[] = {
        {"wrong-hardware", {.hardware = 6}, {}, 3, "Version 6.xx firmware does not work on version 3.xx hardware."},
        {"short-file", {.size = 4096}, {}, 3, Msg::CannotRead},
        {"refused-erase", {}, {"--fault", "wrong@E1"}, 1, Msg::UpdateFailed},
    };
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(Link(), c.sim));
        TRun run = Run({"update", Image(c.wanted, std::string(c.name) + ".QVF"), "--port", Link()});
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find("Error: " + c.error + "\n"), std::string::npos) << c.name << run.err;
    }
    TRun missing = Run({"update", folder / "none.QVF", "--port", Link()});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find(std::string("Error: ") + Msg::FileOpenError), std::string::npos);
}

TEST_F(Cli, NoEnforceDbKeepsAnEqualDatabase)
{
    const std::string image = Image({.database = TImageFill::Blank});
    ASSERT_TRUE(hc.Start(Link()));
    TRun run = Run({"update", image, "--port", Link(), "--no-enforce-db"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("commands.E"), 6); // the program segments only
}

TEST_F(Cli, CheckWritesNothingAndInfoNeedsNoHC)
{
    const std::string image = Image({.databaseMinor = 9});
    ASSERT_TRUE(hc.Start(Link()));
    TRun check = Run({"check", image, "--port", Link()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("Hardware:3.02   Firmware:4.12   Database:2.07"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("hardware 3, database 2.09"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("would be rewritten"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("the update would run"), std::string::npos) << check.out;
    TRun refused = Run({"check", Image({.hardware = 4}, "hw4.QVF"), "--port", Link()});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.out.find("refused: Version 4.xx firmware"), std::string::npos) << refused.out;
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(hc.Summary().Int("commands.S"), 0);

    TRun info = Run({"info", image});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Hardware byte:     3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Database version:  2.09\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Program region:    360448 non-blank bytes"), std::string::npos) << info.out;
    TRun bad = Run({"info", Image({.size = 0x100000 - 1}, "short.QVF")});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.out.find(Msg::NotValidFile), std::string::npos) << bad.out;
}

TEST_F(Cli, TraceShowsTheBytesWithPortAndRate)
{
    ASSERT_TRUE(hc.Start(Link()));
    TRun run = Run({"version", "--port", Link(), "--trace"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(Link() + " 115200 > 49\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(Link() + " 115200 < 00 02 03 0C 04 07 02\n"), std::string::npos) << run.err;
}
} // namespace
