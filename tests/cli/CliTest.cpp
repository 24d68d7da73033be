// The command-line tool as a script sees it: standard output, standard error and the
// exit status. Every run names its port: a test never scans the machine's devices.
#include "CliProcess.h"
#include "JsonRead.h"
#include "messages/Messages.h"
#include "QuorvelVersion.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {
using CliResult = CliRun;

// Fixture for running the built command-line program as a child process against a simulated hand
// control. A test writes a synthetic image into the temporary folder, starts a simulator on
// link(), runs the tool with that port, then compares the exit status and both output streams.
// What reached the flash can be checked too, once the simulator has been stopped. gtest builds a
// new fixture for each test, so no folder or simulator state passes from one test to the next.
class Cli : public ::testing::Test {
protected:
    CliResult runCommand(const std::vector<std::string>& args) { return runCli(QUORVEL_CLI_PATH, args, folder.path()); }

    // A failed write is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the path is returned even then, so the test goes on and may fail again
    // further down. Two calls with the same name in one test share one path, so pass a name when
    // an earlier image must survive.
    std::string imageFile(const ImageSpec& wanted, const std::string& name = "image.QVF")
    {
        std::string error;
        EXPECT_TRUE(writeSyntheticImage(folder / name, wanted, &error)) << error;
        return folder / name;
    }

    // The simulator puts a symbolic link to its device here, so tests have a fixed port name to
    // pass and to find in messages. Only one simulator can use it at a time.
    std::string link() const { return folder / "hc"; }

    // Declared before hc on purpose: members are destroyed in reverse order, so the simulator goes
    // away while the folder holding its link still exists.
    TempFolder folder{"quorvel-cli"};
    SimHC hc;
};

TEST_F(Cli, VersionPrintsTheReportAtEveryRate)
{
    for (const char* baud : {"115200", "9600", "38400", "57600"}) {
        // A local simulator for each rate instead of the fixture's hc: it leaves scope at the end
        // of the pass, which frees the link path for the next one. The tool is never told the
        // rate, so it has to find it by itself.
        SimHC sim;
        ASSERT_TRUE(sim.start(link(), {"--baud", baud}));
        CliResult run = runCommand({"version", "--port", link()});
        EXPECT_EQ(run.status, 0) << baud << run.err;
        EXPECT_EQ(run.out, "Hardware:3.02   Firmware:4.12   Database:2.07\n") << baud;
        // An exact match, not a search: finding a rate other than the first must add no further
        // lines to standard error.
        EXPECT_EQ(run.err, std::string(Msg::Trying) + "\n") << baud;
    }
}

TEST_F(Cli, UsageErrorsTakeOneLineAndHelpExitsZero)
{
    const struct {
        std::vector<std::string> args;
        // Only the part that differs between the rows; the "Error: " prefix and the closing
        // pointer to --help are added where the output is compared.
        std::string error;
    } wrong[] = {
        {{}, "no command given"},
        {{"flash"}, "unknown command flash"},
        {{"update"}, "update needs one image file"},
        {{"version", "extra"}, "version takes no file"},
        {{"version", "--port"}, "--port needs a port name"},
        {{"info", "x.QVF", "--port", "COM1"}, "info needs no port"},
        {{"ports", "--port", "COM1"}, "ports needs no port"},
        {{"version", "--no-enforce-db"}, "--no-enforce-db is an option of update and check"},
        {{"version", "--bogus"}, "unknown option --bogus"},
        // The short forms: -p and -P for the port, its value apart or joined.
        {{"version", "-p"}, "-p needs a port name"},
        {{"info", "x.QVF", "-pCOM1"}, "info needs no port"},
        {{"ports", "-P", "COM1"}, "ports needs no port"},
        {{"version", "-p", "printer"},
         "printer names no port; use COM1..COM255, a device path or a kernel name such as ttyUSB0"},
        {{"version", "-j"}, "unknown option -j"},
        {{"update", "x.QVF", "--forget"}, "--forget is an option of records"},
        {{"records", "-p", "COM1"}, "records takes --port with --forget only"},
        {{"records", "extra"}, "records takes no file"},
        // Waiting is for the commands that need one HC; watching for the bench's update.
        {{"check", "x.QVF", "--wait"}, "--wait is an option of update and version"},
        {{"update", "x.QVF", "--all", "--wait"},
         "--wait waits for one hand control; --all --watch keeps watching for more"},
        {{"update", "x.QVF", "--watch"}, "--watch is an option of update --all"},
        {{"version", "--all", "--watch"}, "--watch is an option of update --all"},
    };
    // No simulator is started in this test, so these rows must be refused from the arguments
    // alone. Status 2 sets a usage error apart from a failed link (1) and a bad image (3), and
    // standard output stays empty so that a script reading it gets nothing.
    for (const auto& c : wrong) {
        CliResult run = runCommand(c.args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.err, "Error: " + c.error + "\nTry 'quorvel-cli --help'.\n");
        EXPECT_EQ(run.out, "");
    }
    CliResult help = runCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this means "begins with". The
    // same idiom is used for the other prefix checks.
    EXPECT_EQ(help.out.rfind("Usage: quorvel-cli", 0), 0u);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
}

// The program's own version, from the project version; no port is touched.
TEST_F(Cli, VersionOptionPrintsTheProgramsVersion)
{
    // The second spelling shows that the option wins over a command given before it: the version
    // command would otherwise look for a hand control.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"version", "--version"},
          std::vector<std::string>{"-V"}}) {
        CliResult run = runCommand(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "quorvel-cli " QUORVEL_VERSION "\n");
        EXPECT_EQ(run.err, "");
    }
    // The dot is part of the prefix so that a short version cannot match half a number: "1.2" fits
    // "1.2.5" but not "1.20.5". The macros must be string literals, since they are joined at
    // compile time.
    EXPECT_EQ(std::string(QUORVEL_VERSION).rfind(QUORVEL_VERSION_SHORT ".", 0), 0u);
}

// The manual pages are read from the tree as they are installed: their version is
// the program's, and they and --help name every exit status the tool gives (the
// signals' 128 + number included) and both forms of the short options.
TEST_F(Cli, ManPagesAndHelpNameTheVersionEveryExitStatusAndOption)
{
    // A file that cannot be opened gives an empty string and no error here; the checks on the
    // heading and the sections then fail instead.
    const auto textOf = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Cuts from the .SH line up to the next one. For the last section the inner find returns npos,
    // and substr clamps the huge length to the end of the page. A section that is not there gives
    // an empty string. The name must stand in the page without quotes, even when it has a space.
    const auto section = [](const std::string& page, const std::string& name) {
        const size_t from = page.find(".SH " + name + "\n");
        return from == std::string::npos ? std::string() : page.substr(from, page.find("\n.SH ", from + 1) - from);
    };
    for (const char* name : {"quorvel-cli", "quorvel-loader"}) {
        const std::string page = textOf(std::string(QUORVEL_SOURCE_DIR "/packaging/linux/") + name + ".1");
        const std::string heading = page.substr(0, page.find('\n'));
        // The name and version must stand together inside one pair of quotes on the page's first
        // line, so the page has to follow each change of the project's version.
        EXPECT_NE(heading.find(std::string("\"") + name + " " QUORVEL_VERSION "\""), std::string::npos) << heading;
        // The whole page is searched, so an @ used for anything else in the text would fail here
        // as well.
        EXPECT_EQ(page.find('@'), std::string::npos) << name << ": a placeholder left in the page";
    }
    const std::string page = textOf(QUORVEL_SOURCE_DIR "/packaging/linux/quorvel-cli.1");
    const CliResult help = runCommand({"--help"});
    const struct {
        std::string text;
        const char* what;
    } texts[] = {{section(page, "EXIT STATUS"), "the man page's EXIT STATUS"}, {help.out, "--help"}};
    for (const auto& t : texts) {
        // Stops the test when the section is missing, which would otherwise show up as a failure
        // for each status in turn.
        ASSERT_FALSE(t.text.empty()) << t.what;
        // The pattern asks for a non-digit or an end of the text on both sides, so "1" is not
        // satisfied by the 1 in "129", nor "3" by the one in "130". The last three are 128 plus
        // SIGHUP (1), SIGINT (2) and SIGTERM (15).
        for (const char* status : {"0", "1", "2", "3", "4", "129", "130", "143"})
            EXPECT_TRUE(std::regex_search(t.text, std::regex(std::string("(^|[^0-9])") + status + "([^0-9]|$)")))
                << t.what << " leaves out exit status " << status;
    }
    for (const char* option : {"-h, --help", "-V, --version", "-p, -P, --port", "-t, --trace", "-a, --all"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const std::string options = section(page, "OPTIONS");
    // The page source writes a hyphen as \- so that roff keeps it a plain minus sign; the
    // backslash is doubled here for C++.
    for (const char* option : {"\\-h, \\-\\-help", "\\-V, \\-\\-version", "\\-t, \\-\\-trace"})
        EXPECT_NE(options.find(option), std::string::npos) << option;
}

TEST_F(Cli, APortThatDoesNotAnswerExitsOneWithAHint)
{
    const std::string plain = folder / "not-a-port";
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the tool looks at it.
    std::ofstream(plain) << "x";
    const struct {
        std::string port, hint;
    } cases[] = {
        {folder / "missing", "does not exist"},
        {plain, "is not a serial port"},
    };
    // Both ports give the same Error line and status; only the hint tells a missing path from a
    // file of the wrong kind.
    for (const auto& c : cases) {
        CliResult run = runCommand({"version", "--port", c.port});
        EXPECT_EQ(run.status, 1) << c.port;
        EXPECT_EQ(run.out, "") << c.port;
        EXPECT_NE(run.err.find(std::string("Error: ") + Msg::NoHC + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Hint: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    }
}

TEST_F(Cli, APortHeldByAnotherProgramIsReportedAsInUse)
{
    ASSERT_TRUE(hc.start(link()));
    const std::string device = std::filesystem::read_symlink(link()).string();
    // O_NOCTTY keeps the device from becoming the controlling terminal of the test process.
    int held = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // The lock belongs to this open descriptor and lasts until it is closed, so the tool has to
    // run before the close. LOCK_NB makes the test fail at once instead of hanging if something
    // else holds the device.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    CliResult run = runCommand({"version", "--port", link()});
    ::close(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
}

TEST_F(Cli, UpdateProgramsTheHCAndSaysWhatItWrote)
{
    ImageSpec wanted;
    // A blank database makes the two counts differ: the progress line covers the whole image area,
    // while the summary counts only what was really sent.
    wanted.database = ImageFill::Blank;
    const std::string image = imageFile(wanted);
    ASSERT_TRUE(hc.start(link()));
    CliResult run = runCommand({"update", image, "--port", link()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard output carries the result alone; progress, plan and summary go to standard error,
    // so a script can compare the output as it is.
    EXPECT_EQ(run.out, "Update Complete.\n");
    // Not a terminal: a plain line every 5 %, with the bytes of the total.
    for (const char* line : {"\n  0 %  2 of 1,015,808 bytes  0:00  -- KB/s  --:-- left\n", "\n  5 %  ", "\n 50 %  ",
                             "\n100 %  1,015,808 of 1,015,808 bytes  "})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err.substr(0, 300);
    EXPECT_EQ(run.err.find("\n 1 %"), std::string::npos);
    // Before the first erase, one line of what was found and what will be done.
    const std::string plan = "\nHC on " + link() +
                             " at 115200 baud: hardware 3.02, firmware 4.12, database 2.07. Image " + image +
                             ": hardware 3, database 2.07: program and database (always, unless "
                             "--no-enforce-db is given).\n";
    const size_t planAt = run.err.find(plan);
    EXPECT_NE(planAt, std::string::npos) << run.err.substr(0, 400);
    // The plan has to come first because the erase is the first step that destroys anything.
    EXPECT_LT(planAt, run.err.find(Msg::Erasing));
    // The program region's 2,816 chunks, all patterned; of the blank database region
    // only the chunk with its version at 0x7FFF0; the three entries and the closing
    // word in segment 0 (14 bytes).
    // The summary names the progress line's count too, and what became of the database.
    const std::regex summary("\nWrote 360,590 bytes in 2,821 chunks in [0-9]+\\.[0-9] s, [0-9]+\\.[0-9] KB/s, "
                             "[0-9]+ % of the line's limit \\(the progress line: 1,015,808 of 1,015,808 bytes, "
                             "blank chunks included\\)\\.\nThe database was written: always, unless "
                             "--no-enforce-db is given\\.\n$");
    // The counts are fixed, while time, speed and share vary and are matched as patterns. 2,816
    // chunks of 128 bytes are 360,448; the version's chunk adds 128 and the four small writes 14,
    // which gives 360,590 bytes in 2,816 + 1 + 4 = 2,821 chunks. The progress line instead counts
    // 7,936 chunks of 128, or 1,015,808 bytes.
    EXPECT_TRUE(std::regex_search(run.err, summary)) << run.err.substr(run.err.size() > 200 ? run.err.size() - 200 : 0);
    // Stopped first, so that the flash read next is the final state.
    ASSERT_TRUE(hc.stop());
    const std::vector<uint8_t> flash = hc.flash(), bytes = makeSyntheticImage(wanted);
    // The first 0x8000 bytes are left out, as they are in the progress total: 1,048,576 - 32,768 =
    // 1,015,808. The three-iterator form of std::equal does not check the second range, so the
    // simulated flash must be at least as long as the image.
    EXPECT_TRUE(std::equal(bytes.begin() + 0x8000, bytes.end(), flash.begin() + 0x8000));
}

TEST_F(Cli, OnATerminalTheProgressLineIsRedrawnInPlace)
{
    const std::string image = imageFile({.database = ImageFill::Blank});
    ASSERT_TRUE(hc.start(link()));
    // Calls runCli directly because runCommand has no way to ask for a terminal on standard error.
    CliResult run =
        runCli(QUORVEL_CLI_PATH, {"update", image, "--port", link()}, folder.path(), {.stderrOnTerminal = true});
    EXPECT_EQ(run.status, 0) << run.err;
    // The link's text and the plan have lines of their own; from the first erase on
    // one status line is redrawn, each drawing begun with a carriage return and
    // saying its phase (the boot entries, the erase of each region, then its
    // writing), until the
    // closing line. No bar is left behind above an erase.
    std::istringstream lines(run.err);
    std::vector<std::string> own;
    std::string status;
    // Drawings are parted by carriage returns only, so getline returns the whole run of them as
    // one line that begins with \r, and that one goes to status. Other lines are appended to own:
    // emplace_back returns the new element and the line is assigned to it.
    for (std::string line; std::getline(lines, line);)
        (line.rfind('\r', 0) == 0 ? status : own.emplace_back()) = line;
    // ASSERT, because the lines below index four elements.
    ASSERT_EQ(own.size(), 4u) << run.err.substr(0, 600);
    EXPECT_EQ(own[0], Msg::Trying);
    EXPECT_EQ(own[1].rfind("HC on ", 0), 0u) << own[1];
    EXPECT_EQ(own[2].rfind("Wrote 360,590 bytes in 2,821 chunks in ", 0), 0u) << own[2];
    EXPECT_EQ(own[3].rfind("The database was written: ", 0), 0u) << own[3];
    std::vector<std::string> phases;
    // Steps from one carriage return to the next. A drawing is the text between two of them; for
    // the last one find gives npos and substr takes the rest.
    for (size_t at = 0; at != std::string::npos; at = status.find('\r', at + 1)) {
        const std::string drawing = status.substr(at + 1, status.find('\r', at + 1) - at - 1);
        // The phase is the first word, cut at a space or a colon: "database     100 %  ..." gives
        // "database".
        const std::string phase = drawing.substr(0, drawing.find_first_of(" :"));
        // Only a change of phase is recorded, so hundreds of drawings shrink to a few names.
        // "Erasing" can still appear twice because the program phase stands between its two runs.
        if (phases.empty() || phases.back() != phase)
            phases.push_back(phase);
    }
    const std::vector<std::string> expected = {"boot", "Erasing", "program", "Erasing", "database"};
    EXPECT_EQ(phases, expected) << status.substr(0, 400);
    EXPECT_NE(status.find("\rdatabase     100 %  1,015,808 of 1,015,808 bytes  "), std::string::npos);
}

TEST_F(Cli, AfterAnUpdateTheVersionIsTheDatabaseNowInTheFlash)
{
    const struct {
        const char* name;
        uint8_t imageMinor;
        std::vector<std::string> options;
        const char* report;
    } cases[] = {
        {"new database", 9, {}, "Hardware:3.02   Firmware:4.12   Database:2.09\n"},
        {"same database kept", 7, {"--no-enforce-db"}, "Hardware:3.02   Firmware:4.12   Database:2.07\n"},
    };
    for (const auto& c : cases) {
        // A new simulator for each case, since the first case leaves database 2.09 in the flash
        // and the second expects to start from 2.07.
        SimHC sim;
        ASSERT_TRUE(sim.start(link()));
        std::vector<std::string> args = {"update", imageFile({.databaseMinor = c.imageMinor}), "--port", link()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(runCommand(args).status, 0) << c.name;
        // A second run of the tool against the same simulator, so the report comes from the device
        // after the update and not from anything the first run remembered.
        CliResult version = runCommand({"version", "--port", link()});
        EXPECT_EQ(version.out, c.report) << c.name;
    }
}

TEST_F(Cli, UpdateExitStatusTellsWhatWentWrong)
{
    const struct {
        const char* name;
        ImageSpec wanted;
        // Extra arguments for the simulator, not for the tool.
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
        ASSERT_TRUE(sim.start(link(), c.sim));
        // The file takes the case's name so that it is still there after the loop: short-file.QVF
        // is used again below, and renaming that case would break the later check.
        CliResult run = runCommand({"update", imageFile(c.wanted, std::string(c.name) + ".QVF"), "--port", link()});
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find("Error: " + c.error + "\n"), std::string::npos) << c.name << run.err;
    }
    // An image error keeps the window's text and names the file and the reason.
    const std::string missingImage = folder / "none.QVF";
    // No simulator is running by now. The exact match on standard error has no link text in it, so
    // the image must be opened before any port is tried.
    CliResult missing = runCommand({"update", missingImage, "--port", link()});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err,
              std::string("Error: ") + Msg::FileOpenError + "\n  " + missingImage + ": No such file or directory\n");
    const std::string shortImage = folder / "short-file.QVF";
    ASSERT_TRUE(hc.start(link()));
    CliResult shortRun = runCommand({"update", shortImage, "--port", link()});
    EXPECT_NE(shortRun.err.find(std::string("Error: ") + Msg::CannotRead + "\n  " + shortImage +
                                ": the file ends after 4,096 bytes, before the database version at 0x7FFF0\n"),
              std::string::npos)
        << shortRun.err;
}

// The cable pulled under the tool: the Error line keeps the loader's message, the line
// under it (and "detail" in JSON) says the port went away and what to do, and no
// hint contradicts it.
TEST_F(Cli, APulledCableIsTheErrorsCause)
{
    const std::string image = imageFile({});
    // The advice that follows depends on how far the run had got: before the link nothing was
    // changed, after it the update must be repeated, and in the middle of a chunk the power must
    // be cycled first.
    const std::string went = link() + " went away (the cable was pulled or the adapter was reset). Plug it back in, ";
    const struct {
        const char* fault;
        std::string error, detail;
    } cases[] = {
        {"vanish@I1", Msg::NoHC, went + "then try again."},
        {"vanish@E1", Msg::UpdateFailed, went + "then run the same update again."},
        {"vanish@P5", Msg::UpdateFailed,
         went +
             "cycle the hand control's power (it was left in the middle of a chunk), then run the same update again."},
    };
    for (const auto& c : cases) {
        // Each fault is played twice, with a new simulator each time because the port of the last
        // one is gone. The text on standard error must be the same with --json as without it.
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.fault) + (json ? " --json" : ""));
            SimHC sim;
            ASSERT_TRUE(sim.start(link(), {"--fault", c.fault}));
            std::vector<std::string> args = {"update", image, "--port", link()};
            if (json)
                args.push_back("--json");
            CliResult run = runCommand(args);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("Error: " + c.error + "\n  " + c.detail + "\n"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("Hint:"), std::string::npos) << run.err;
            if (!json)
                continue;
            JsonFields fields;
            std::string error;
            ASSERT_TRUE(readJson(run.out, fields, error)) << error << "\n" << run.out;
            EXPECT_EQ(fields["error"], c.error);
            EXPECT_EQ(fields["detail"], c.detail);
        }
    }
}

TEST_F(Cli, NoEnforceDbKeepsAnEqualDatabase)
{
    const std::string image = imageFile({.database = ImageFill::Blank});
    // One simulator serves both previews and the update; this works because check leaves the flash
    // as it was.
    ASSERT_TRUE(hc.start(link()));
    // check previews the same choice, for either setting of the option.
    const struct {
        std::vector<std::string> option;
        const char* database;
    } previews[] = {
        {{"--no-enforce-db"}, "Database:          would be kept (its version is the image's)\n"},
        {{}, "Database:          would be rewritten (always, unless --no-enforce-db is given)\n"},
    };
    for (const auto& c : previews) {
        std::vector<std::string> args = {"check", image, "--port", link()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        CliResult check = runCommand(args);
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_NE(check.out.find(c.database), std::string::npos) << check.out;
    }
    CliResult run = runCommand({"update", image, "--port", link(), "--no-enforce-db"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(hc.stop());
    // The count covers the whole session, so it also shows that the two checks erased nothing.
    // Rewriting the database would have added the erases of its own segments.
    EXPECT_EQ(hc.summary().integer("commands.E"), 6); // the program segments only
}

TEST_F(Cli, CheckWritesNothingAndInfoNeedsNoHC)
{
    const std::string image = imageFile({.databaseMinor = 9});
    ASSERT_TRUE(hc.start(link()));
    CliResult check = runCommand({"check", image, "--port", link()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("Hardware:3.02   Firmware:4.12   Database:2.07"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("hardware 3, database 2.09"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("would be rewritten"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("the update would run"), std::string::npos) << check.out;
    // A refused image says the refusal and the facts there are, nothing of what its
    // database would have become: refused by the HC (after the link) or on its own
    // (before it).
    const struct {
        ImageSpec image;
        const char* verdict;
        // Whether the refusal comes after the hand control was read. The hardware 4 image has to
        // pass the size check to get that far, so its size is left to the default; the other is
        // one byte short and is refused before the link.
        bool linked;
    } refusedImages[] = {
        {{.hardware = 4},
         "Verdict:           refused: Version 4.xx firmware does not work on version 3.xx hardware.\n",
         true},
        {{.size = 0x100000 - 1}, "Verdict:           refused: Not a valid Quorvel firmware file.\n", false},
    };
    for (const auto& c : refusedImages) {
        const std::string refusedImage = imageFile(c.image, "refused.QVF");
        CliResult refused = runCommand({"check", refusedImage, "--port", link()});
        EXPECT_EQ(refused.status, 3);
        EXPECT_NE(refused.out.find(c.verdict), std::string::npos) << refused.out;
        EXPECT_EQ(refused.out.find("Database:          "), std::string::npos) << refused.out;
        // Compares two truth values, so the line about the hand control must be present when
        // linked and absent when not.
        EXPECT_EQ(refused.out.find("Hand control:") != std::string::npos, c.linked) << refused.out;
        CliResult json = runCommand({"check", refusedImage, "--port", link(), "--json"});
        JsonFields fields;
        std::string error;
        ASSERT_TRUE(readJson(json.out, fields, error)) << error << json.out;
        EXPECT_EQ(fields["verdict"], "refused");
        EXPECT_EQ(fields["linked"], c.linked ? "true" : "false");
        // The key must be missing altogether, not present with a null value as failed_phase is
        // after a good update.
        EXPECT_EQ(fields.count("database_written"), 0u) << json.out;
        EXPECT_EQ(fields.count("database_reason"), 0u) << json.out;
    }
    ASSERT_TRUE(hc.stop());
    // Counted over the whole session, so it speaks for the refused images as well as the good one.
    EXPECT_EQ(hc.summary().integer("commands.S"), 0);

    // The simulator has been stopped and no port is given, so info has only the file to work from.
    CliResult info = runCommand({"info", image});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Hardware byte:     3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Database version:  2.09\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Size:              1,048,576 bytes, right for hardware 3\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Program region:    2,816 chunks of 128 bytes not blank\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Update at 115200:  about "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("100 ms after each of 38 passes"), std::string::npos) << info.out;
    // The size needed follows from the image's own hardware byte: 1,048,576 bytes are right for
    // hardware 3 in the run above and wrong for hardware 4 here.
    const struct {
        ImageSpec image;
        const char* says;
    } wrongSize[] = {
        {{.size = 0x100000 - 1},
         "Size:              1,048,575 bytes, Not a valid Quorvel firmware file. Hardware 3 needs 1,048,576 bytes.\n"},
        {{.hardware = 4, .size = 0x100000},
         "Size:              1,048,576 bytes, Not a valid Quorvel firmware file. Hardware 4 needs 2,097,152 bytes.\n"},
    };
    for (const auto& c : wrongSize) {
        CliResult bad = runCommand({"info", imageFile(c.image, "wrong-size.QVF")});
        EXPECT_EQ(bad.status, 3);
        EXPECT_NE(bad.out.find(c.says), std::string::npos) << bad.out;
        EXPECT_EQ(bad.err.rfind(std::string("Error: ") + Msg::NotValidFile + "\n  ", 0), 0u) << bad.err;
    }
}

TEST_F(Cli, JsonGivesTheSameFactsAsOneObject)
{
    // Neither region is blank here, so nothing is skipped: the update sends 7,936 chunks plus the
    // 4 small writes, 7,940 in all, and 1,015,808 + 14 = 1,015,822 bytes. bytes_counted leaves out
    // those 14.
    const std::string image = imageFile({.databaseMinor = 9});
    ASSERT_TRUE(hc.start(link()));
    // The rows run in order against one simulator, and the order matters: version reports 2.07
    // before the update and 2.09 after it. The update's own hc.database is still 2.07, because it
    // is what was found before writing.
    const struct {
        std::vector<std::string> args;
        int status;
        // Only the keys listed are compared, so a new field breaks nothing here. Nested objects
        // are reached with a dot, as in hc.database, and numbers, true and null are compared as
        // text.
        std::map<std::string, std::string> facts;
    } cases[] = {
        {{"version", "--port", link()},
         0,
         {{"command", "version"},
          {"ok", "true"},
          {"port", link()},
          {"baud", "115200"},
          {"hc.database", "2.07"},
          {"hc.report", "Hardware:3.02   Firmware:4.12   Database:2.07"},
          {"error", "null"}}},
        {{"check", image, "--port", link()},
         0,
         {{"command", "check"},
          {"image_hardware", "3"},
          {"image_database", "2.09"},
          {"database_written", "true"},
          {"database_reason", "enforced"},
          {"verdict", "ready"}}},
        {{"info", image},
         0,
         {{"command", "info"},
          {"image_size", "1048576"},
          {"size_needed", "1048576"},
          {"image_database", "2.09"},
          {"estimate.program_chunks", "2816"},
          {"estimate.passes_with_database", "38"}}},
        {{"update", image, "--port", link()},
         0,
         {{"command", "update"},
          {"ok", "true"},
          {"message", Msg::Complete},
          {"bytes_total", "1015808"},
          {"chunks", "7940"},
          {"bytes_written", "1015822"},
          {"bytes_counted", "1015808"},
          {"hc.hardware", "3.02"},
          {"hc.database", "2.07"},
          {"database_written", "true"},
          {"database_reason", "enforced"},
          {"failed_phase", "null"}}},
        {{"version", "--port", link()}, 0, {{"hc.database", "2.09"}}},
        {{"update", folder / "none \"quoted\".QVF", "--port", link()},
         3,
         {{"ok", "false"},
          {"exit", "3"},
          {"error", Msg::FileOpenError},
          {"linked", "false"},
          {"detail", folder / "none \"quoted\".QVF" + ": No such file or directory"}}},
        {{"version", "--port", folder / "missing"}, 1, {{"ok", "false"}, {"linked", "false"}, {"error", Msg::NoHC}}},
    };
    for (const auto& c : cases) {
        // The row is const, so its arguments are copied before --json is added at the end.
        CliResult run = runCommand([&] {
            auto a = c.args;
            a.push_back("--json");
            return a;
        }());
        EXPECT_EQ(run.status, c.status) << c.args[0] << run.err;
        // back() on an empty string is undefined, so a space stands in for it and makes the check
        // fail cleanly.
        ASSERT_EQ(run.out.empty() ? ' ' : run.out.back(), '\n') << run.out;
        JsonFields fields;
        std::string error;
        // The row with quotes in its file name depends on this: the output parses, and gives the
        // name back, only if the tool escapes them.
        ASSERT_TRUE(readJson(run.out, fields, error)) << error << "\n" << run.out;
        for (const auto& [key, value] : c.facts)
            EXPECT_EQ(fields[key], value) << c.args[0] << " " << key << "\n" << run.out;
    }
}

TEST_F(Cli, TraceShowsTheBytesWithPortAndRate)
{
    ASSERT_TRUE(hc.start(link()));
    CliResult run = runCommand({"version", "--port", link(), "--trace"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(link() + " 115200 > 49\n"), std::string::npos) << run.err;
    // After the first byte the answer reads in pairs, minor before major: 02 03 is hardware 3.02,
    // 0C 04 is firmware 4.12 (0C is 12) and 07 02 is database 2.07, the same versions the report
    // prints.
    EXPECT_NE(run.err.find(link() + " 115200 < 00 02 03 0C 04 07 02\n"), std::string::npos) << run.err;
}
} // namespace
