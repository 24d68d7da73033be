// The command-line tool's parts, in process: JSON text, progress words, the lines
// under image errors, and the port listing against a sysfs and /dev of the test's own.
#include "several/SeveralBoard.h"
#include "report/ErrorLines.h"
#include "JsonRead.h"
#include "report/JsonWriter.h"
#include "image/FirmwareImage.h"
#include "link/PortNames.h"
#include "inspect/PortsCommand.h"
#include "report/ProgressLine.h"
#include "report/ScanLines.h"
#include "report/ShownText.h"
#include "Subprocess.h"
#include "SyntheticImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {
namespace fs = std::filesystem;

TEST(JsonWriter, StringsComeOutAsValidJsonThatReadsBackTheSame)
{
    const struct {
        std::string in, quoted, readBack;
    } cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there"},
        {"tab\tnew\nline\r", "\"tab\\tnew\\nline\\r\"", "tab\tnew\nline\r"},
        {std::string("nul\0bell\x07"
                     "del\x7F",
                     13),
         "\"nul\\u0000bell\\u0007del\\u007f\"",
         std::string("nul\0bell\x07"
                     "del\x7F",
                     13)},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x94\xAD", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x94\xAD\"",
         "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x94\xAD"},
        // A Linux file name may be any bytes: each ill-formed part becomes U+FFFD, which
        // is written escaped so that the bytes show it.
        {"bad\xFFname", "\"bad\\ufffdname\"", "bad\xEF\xBF\xBDname"},
        {"cut \xE4\xB8", "\"cut \\ufffd\"", "cut \xEF\xBF\xBD"},
        {"cut \xE4\xB8 short", "\"cut \\ufffd short\"", "cut \xEF\xBF\xBD short"},
        {"mangled \xEF\xBF\xBD", "\"mangled \\ufffd\"", "mangled \xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "\"overlong \\ufffd\\ufffd\"", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\"",
         "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string quoted = JsonWriter::quote(c.in);
        EXPECT_EQ(quoted, c.quoted);
        JsonFields fields;
        std::string error;
        ASSERT_TRUE(readJson(quoted, fields, error)) << error;
        EXPECT_EQ(fields[""], c.readBack) << c.quoted;
    }
}

// The tests' reader takes nothing the tool must never write.
TEST(JsonRead, RefusesWhatIsNotJson)
{
    for (const std::string text : {"{\"a\":1,}", "{\"a\":\"bad\xFF\"}", "{\"a\":\"raw\nline\"}", "{\"a\":\"\\x41\"}",
                                   "{\"a\":1} {}", "{\"a\":01}", ""}) {
        JsonFields fields;
        std::string error;
        EXPECT_FALSE(readJson(text, fields, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// The writer places the commas itself: none after an opening bracket, one before each later
// member, also where the member before it was a closed list.
TEST(JsonWriter, NestedObjectsAndArraysHaveTheirCommas)
{
    JsonWriter json;
    json.beginObject().string("a", "x").beginArray("list");
    json.beginObject().number("n", int64_t{-3}).endObject().beginObject().boolean("b", false).null("z").endObject();
    // The last argument of number is the count of decimals: 9.66945 is rounded to 9.7, not cut to
    // 9.6.
    json.endArray().beginArray("empty").endArray().number("rate", 9.66945, 1).endObject();
    EXPECT_EQ(json.text(), R"({"a":"x","list":[{"n":-3},{"b":false,"z":null}],"empty":[],"rate":9.7})");
}

// What a terminal would take as a command is shown as the shell writes it; printable
// text of any script, and a Windows path's backslashes, stay as they are.
TEST(ShownText, EscapesWhatATerminalWouldObey)
{
    const struct {
        std::string raw, shown;
    } cases[] = {
        {"C:\\HC\\Firmware \xc3\xa9\xe4\xb8\xad.QVF", "C:\\HC\\Firmware \xc3\xa9\xe4\xb8\xad.QVF"},
        {"\x1b]0;owned\a\x1b[2J", "\\e]0;owned\\a\\e[2J"},
        {"a\nError: forged\r\t\b\f\v", "a\\nError: forged\\r\\t\\b\\f\\v"},
        {std::string("nul\0soh\x01"
                     "del\x7f",
                     12),
         "nul\\x00soh\\x01del\\x7F"},
        {"csi\xc2\x9b"
         "2J nbsp\xc2\xa0",
         "csi\\u009B2J nbsp\xc2\xa0"},
        {"latin1 \xe9, cut \xe4\xb8, 8-bit csi \x9b", "latin1 \\xE9, cut \\xE4\\xB8, 8-bit csi \\x9B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.raw), c.shown);
}

TEST(ProgressLine, Figures)
{
    const struct {
        int64_t value;
        const char* text;
    } grouped[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {659456, "659,456"}, {2097152, "2,097,152"}};
    for (const auto& g : grouped)
        EXPECT_EQ(ProgressLine::grouped(g.value), g.text);
    // Seconds are rounded before they are split: 59.6 becomes 60 and shows 1:00, not 0:60. Hours
    // appear once there are any: 3729 is 3600 + 2 * 60 + 9, so 1:02:09.
    const struct {
        double secs;
        const char* text;
    } times[] = {{0, "0:00"}, {27.4, "0:27"}, {59.6, "1:00"}, {725, "12:05"}, {3729, "1:02:09"}};
    for (const auto& t : times)
        EXPECT_EQ(ProgressLine::timeText(t.secs), t.text);
    // A total of zero gives 0 instead of a division by zero. The percentage is cut, not rounded,
    // so one byte short of the total is still 99.
    EXPECT_EQ(ProgressLine::percentOf(0, 0), 0);
    EXPECT_EQ(ProgressLine::percentOf(1015807, 1015808), 99);
    EXPECT_EQ(ProgressLine::percentOf(1015824, 1015808), 100);
}

TEST(ProgressLine, LinesSayBytesTimeRateAndTimeLeft)
{
    // The figures are bytes done, bytes in all, seconds gone and bytes per second. The time left
    // is the remainder over the rate: (1,015,808 - 336,000) / 9600 = 70.8 s, shown as 1:11. A KB
    // is 1000 bytes here, and 33 % fills three of the bar's ten places.
    ProgressLine::Progress p{336000, 1015808, 35.2, 9600};
    EXPECT_EQ(ProgressLine::plainLine(p), " 33 %  336,000 of 1,015,808 bytes  0:35  9.6 KB/s  1:11 left");
    EXPECT_EQ(ProgressLine::terminalLine(p),
              "[###       ]  33 %  336,000 of 1,015,808 bytes  0:35  9.6 KB/s  1:11 left");
    // The widest: a 2 MB unit's image at 9600 baud, half done after 36 minutes.
    ProgressLine::Progress slowest{1032192, 2064384, 2184.0, 945.1};
    EXPECT_EQ(ProgressLine::terminalLine(slowest),
              "[#####     ]  50 %  1,032,192 of 2,064,384 bytes  36:24  0.9 KB/s  18:12 left");
    // At 79 characters the widest line fits an 80-column terminal with one column to spare.
    EXPECT_LE(ProgressLine::terminalLine(slowest).size(), 79u);
    // A negative rate means that none is known yet: rate and time left both become dashes.
    ProgressLine::Progress start{4, 1015808, 0.2, -1};
    EXPECT_EQ(ProgressLine::plainLine(start), "  0 %  4 of 1,015,808 bytes  0:00  -- KB/s  --:-- left");
}

TEST(ProgressLine, SummarySaysWhatWasWrittenAndHowFast)
{
    // The figures are bytes, chunks, seconds and baud. 659,456 / 68.2 is 9669 bytes a second; at
    // ten bits a byte the line allows 11,520, and the share of 83.9 is rounded to 84 %, where
    // percentOf would cut it.
    EXPECT_EQ(ProgressLine::summaryLine({659456, 5152, 68.2, 115200}),
              "Wrote 659,456 bytes in 5,152 chunks in 68.2 s, 9.7 KB/s, 84 % of the line's limit");
    // At 9600 baud the limit is 960 bytes/s.
    EXPECT_EQ(ProgressLine::summaryLine({96000, 750, 125.0, 9600}),
              "Wrote 96,000 bytes in 750 chunks in 125.0 s, 0.8 KB/s, 80 % of the line's limit");
}

// A scan that found no HC says what each port did, within one screen: the names with
// no device only counted, a line a port up to a limit, then one line for the rest.
// Redirected, the bench's rows are lines of their own: one at each phase, one at
// each tenth of a region; a new region counts from its own start, and a failure
// keeps how far its region got.
TEST(BenchBoard, RedirectedEachRowIsALineAtEachPhaseAndEachTenth)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        using Ending = SeveralBoard::Ending;
        SeveralBoard board({"COM1", "COM2"}, false, out);
        board.setPhase(0, UpdatePhase::Program);
        for (int percent : {0, 4, 9, 10, 19, 35})
            board.setProgress(0, percent, 61);
        board.setPhase(1, UpdatePhase::ProgramErase);
        board.setPhase(0, UpdatePhase::Database);
        board.setProgress(0, 0, -1);
        board.setEnded(0, Ending::Failed);
        board.setPhase(1, UpdatePhase::Done);
        board.finish();
        board.setEnded(1, Ending::Failed); // after the end: nothing more is written
    }
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(text, "COM1       program\n"
                    "COM1       program    0 %  1:01 left\n"
                    "COM1       program   10 %  1:01 left\n"
                    "COM1       program   35 %  1:01 left\n"
                    "COM2       erase\n"
                    "COM1       database\n"
                    "COM1       database   0 %\n"
                    "COM1       failed     0 %\n"
                    "COM2       done     100 %\n");
}

// Each phase an update goes through, and each way it ends early, reads as its own word
// in the row.
TEST(BenchBoard, EachPhaseAndEndingHasItsWord)
{
    using Ending = SeveralBoard::Ending;
    const struct {
        UpdatePhase phase;
        Ending ending;
        const char* word;
    } cases[] = {
        {UpdatePhase::None, Ending::Running, "link"},
        {UpdatePhase::Opening, Ending::Running, "boot"},
        {UpdatePhase::ProgramErase, Ending::Running, "erase"},
        {UpdatePhase::Program, Ending::Running, "program"},
        {UpdatePhase::DatabaseErase, Ending::Running, "erase db"},
        {UpdatePhase::Database, Ending::Running, "database"},
        {UpdatePhase::Closing, Ending::Running, "boot"},
        {UpdatePhase::Done, Ending::Running, "done"},
        {UpdatePhase::Program, Ending::Failed, "failed"},
        {UpdatePhase::DatabaseErase, Ending::Stopped, "stopped"},
    };
    for (const auto& c : cases) {
        SeveralBoard::Row row{"COM3", c.phase, c.ending};
        EXPECT_EQ(SeveralBoard::rowText(row), std::string("COM3       ") + c.word) << c.word;
    }
}

TEST(ScanLines, EachPortTriedWithinOneScreen)
{
    using W = PortAttempt::What;
    using E = SerialPort::OpenError;
    const auto port = [](int n, W what, E error = E::None) {
        return PortAttempt{"COM" + std::to_string(n), what, error};
    };
    std::vector<PortAttempt> few = {port(1, W::NotOpened, E::InUse),
                                    port(2, W::Absent),
                                    port(3, W::NotOpened, E::NotFound),
                                    port(4, W::Silent),
                                    port(5, W::NotOpened, E::AccessDenied),
                                    port(6, W::Lost),
                                    port(7, W::Interrupted)};
    EXPECT_EQ(ScanLines::triedLines(few),
              (std::vector<std::string>{
                  "Ports tried: 7, of which 2 with no device behind the name:",
                  "  COM1 (/dev/ttyUSB0): in use by another program",
                  "  COM4 (/dev/ttyUSB3): opened, no answer at 115200, 9600, 38400 or 57600 baud",
                  "  COM5 (/dev/ttyUSB4): no permission to open it",
                  "  COM6 (/dev/ttyUSB5): went away while it was tried",
                  "  COM7 (/dev/ttyUSB6): interrupted while it was tried",
              }));
    std::vector<PortAttempt> many;
    for (int n = 1; n <= 255; ++n)
        many.push_back(n <= 20 ? port(n, W::Silent) : n <= 23 ? port(n, W::NotOpened, E::InUse) : port(n, W::Absent));
    const std::vector<std::string> lines = ScanLines::triedLines(many);
    ASSERT_EQ(lines.size(), 1 + ScanLines::MaxPortLines + 1);
    EXPECT_EQ(lines.front(), "Ports tried: 255, of which 232 with no device behind the name:");
    EXPECT_EQ(lines.back(),
              "  and 15 more: 3 in use by another program; 12 opened, no answer at 115200, 9600, 38400 or 57600 baud");
    std::vector<PortAttempt> none(255, port(7, W::Absent));
    EXPECT_EQ(ScanLines::triedLines(none),
              (std::vector<std::string>{"Ports tried: 255, of which 255 with no device behind the name."}));
}

// Gives each test a temporary folder and writes synthetic firmware images into it. A failed write
// marks the test as failed but still returns the path, since EXPECT does not end the test.
class ImageDetail : public ::testing::Test {
protected:
    std::string imageFile(const ImageSpec& wanted, const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(writeSyntheticImage(folder / name, wanted, &error)) << error;
        return folder / name;
    }
    TempFolder folder{"quorvel-detail"};
};

TEST_F(ImageDetail, NamesTheFileAndWhatIsWrongWithIt)
{
    // Why a file does not open, as the image says when it is opened.
    const std::string blocked = imageFile({}, "blocked.QVF");
    ASSERT_EQ(chmod(blocked.c_str(), 0), 0);
    const bool rootReadsAnyway = access(blocked.c_str(), R_OK) == 0;
    fs::create_directory(folder / "folder.QVF");
    const struct {
        std::string path, detail;
    } unopened[] = {
        {folder / "none.QVF", folder / "none.QVF" + ": No such file or directory"},
        {folder / "folder.QVF", folder / "folder.QVF" + ": is a folder, not a file"},
        {"/dev/null", "/dev/null: is not a regular file"},
        {blocked, rootReadsAnyway ? "" : blocked + ": Permission denied"},
        {"", "no file name given"},
    };
    for (const auto& c : unopened) {
        FirmwareImage image;
        const ImageOpenResult opened = image.open(c.path);
        if (c.detail.empty()) {
            EXPECT_TRUE(opened) << c.path;
            continue;
        }
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(ErrorLines::imageDetail(ErrorReport::imageNotOpened(opened), c.path), c.detail);
    }

    // The figures the image and the plan's refusal carry.
    PlanRefusal refusal{RefusalKind::NotValidFile, 3, 3, 0x100000 - 1};
    const ErrorReport oneLess = ErrorReport::imageRefused(refusal);
    refusal = {RefusalKind::NotValidFile, 9, 9, 0x100000};
    const ErrorReport hw9 = ErrorReport::imageRefused(refusal);
    refusal = {RefusalKind::WrongHardware, 6, 3, 0x200000};
    const ErrorReport hw6 = ErrorReport::imageRefused(refusal);
    const struct {
        ErrorReport error;
        std::string detail;
    } cases[] = {
        {ErrorReport::imageUnreadable(4096),
         "HC.QVF: the file ends after 4,096 bytes, before the database version at 0x7FFF0"},
        {ErrorReport::imageUnreadable(0x100000), "HC.QVF: a read failed before the end of the file"},
        {oneLess, "HC.QVF: 1,048,575 bytes; hardware 3 needs 1,048,576"},
        {hw9, "HC.QVF: 1,048,576 bytes; hardware byte 9 is no hardware this loader knows"},
        {hw6, "HC.QVF: hardware byte 6 at 0x8001"},
        {ErrorReport(ErrorKind::UpdateFailed, true), ""}, // not about the file
        {ErrorReport(ErrorKind::NoHC), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorLines::imageDetail(c.error, "HC.QVF"), c.detail) << c.detail;
}

// A sysfs and /dev of the test's own, laid out as the kernel lays them out.
class PortListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev = folder / "dev";
        sys = folder / "sys";
        fs::create_directories(dev + "/serial/by-id");
        fs::create_directories(sys + "/class/tty");
        // Must come before a test lists ports, or the machine's own devices would turn up. The
        // roots belong to PortNames, not to the fixture, so TearDown has to reset them.
        PortNames::setRootsForTests(dev, sys + "/class/tty");
    }
    void TearDown() override
    {
        // The holder sleeps for 60 seconds: waiting without the kill would stall the test, and the
        // wait afterwards reaps it.
        if (holder.running()) {
            kill(holder.pid(), SIGKILL);
            holder.wait();
        }
        for (int fd : masters)
            close(fd);
        PortNames::setRootsForTests("", "");
    }
    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
    // /sys/class/tty/<name>, its "device" link pointing at `devicePath` under /sys/devices.
    void tty(const std::string& name, const std::string& devicePath)
    {
        const fs::path dir = fs::path(sys) / "class/tty" / name;
        fs::create_directories(dir);
        if (!devicePath.empty()) {
            fs::create_directories(fs::path(sys) / "devices" / devicePath);
            // The link is relative: from a folder such as class/tty/ttyS0 three steps up lead to
            // the root that holds devices. An empty devicePath makes no link, as for rfcomm0 and
            // tty0.
            fs::create_directory_symlink("../../../devices/" + devicePath, dir / "device");
        }
    }
    // Describes a USB device in the device's own folder. The tty's link points below it, as at
    // 1-2/1-2:1.0/ttyUSB0, so the listing has to climb to find these files. An empty maker, name
    // or serial writes no file, as with adapters that do not report one.
    void usbDevice(const std::string& path, const std::string& vendor, const std::string& product,
                   const std::string& maker, const std::string& name, const std::string& serial)
    {
        const fs::path at = fs::path(sys) / "devices" / path;
        write(at / "idVendor", vendor);
        write(at / "idProduct", product);
        if (!maker.empty())
            write(at / "manufacturer", maker);
        if (!name.empty())
            write(at / "product", name);
        if (!serial.empty())
            write(at / "serial", serial);
    }
    // A device node: a link to a pseudo-terminal's slave, a real character device.
    void node(const std::string& name) { fs::create_symlink(pty(false), dev + "/" + name); }
    // A real pseudo-terminal's slave; with `held`, a second process keeps it open.
    std::string pty(bool held)
    {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling one. grantpt
        // and unlockpt must come before anything opens the slave.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        // The master stays open until TearDown: once it is closed, the slave's node goes away and
        // a link in dev points at nothing.
        masters.push_back(master);
        const std::string slave = ptsname(master);
        if (held) {
            std::string error;
            // The slave becomes the child's standard input, so descriptor 0 keeps it open. The
            // fixture has one holder, so a test can have one held port.
            EXPECT_TRUE(holder.start({.argv = {"/bin/sleep", "60"}, .in = ChildStream::file(slave)}, error)) << error;
            // Until the child has opened it, the scan would not see it.
            const std::string fd0 = "/proc/" + std::to_string(holder.pid()) + "/fd/0";
            // Waits at most 200 * 10 ms = 2 s. The link may not be there yet, and without the
            // error_code read_symlink would throw. When time runs out the loop just ends, and it
            // is left to the caller's checks to notice.
            for (int i = 0; i < 200 && fs::read_symlink(fd0, ignored) != fs::path(slave); ++i)
                usleep(10000);
        }
        return slave;
    }

    TempFolder folder{"quorvel-sysfs"};
    std::string dev, sys;
    std::vector<int> masters;
    Subprocess holder;
    std::error_code ignored;
};

TEST_F(PortListing, ListsEachPortWithWhatItIsAndWhoHoldsIt)
{
    const std::string usb = "pci0000:00/0000:00:14.0/usb1";
    usbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A10K1Z2B");
    tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0");
    node("ttyUSB0");
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1Z2B-if00-port0");
    usbDevice(usb + "/1-3", "2341", "0043", "Arduino (www.arduino.cc)", "", "");
    tty("ttyACM0", usb + "/1-3/1-3:1.0");
    node("ttyACM0");
    usbDevice(usb + "/1-4", "1a86", "7523", "", "USB Serial", "");
    tty("ttyUSB2", usb + "/1-4/1-4:1.0/ttyUSB2");
    fs::create_symlink(pty(true), dev + "/ttyUSB2"); // held by a second process
    tty("ttyS0", "pnp0/00:04");
    write(fs::path(sys) / "class/tty/ttyS0/type", "4");
    node("ttyS0");
    tty("ttyAMA0", "platform/fe201000.serial");
    node("ttyAMA0");
    write(fs::path(sys) / "class/tty/console/active", "tty0 ttyAMA0");
    tty("rfcomm0", "");
    node("rfcomm0");
    fs::create_symlink(pty(false), dev + "/quorvel-hc"); // the simulator's place, COM255
    // Not serial ports, or none that can be used: no UART fitted behind ttyS1, a
    // virtual console, an adapter whose node is gone.
    tty("ttyS1", "platform/serial8250");
    write(fs::path(sys) / "class/tty/ttyS1/type", "0");
    node("ttyS1");
    tty("tty0", "");
    node("tty0");
    tty("ttyUSB1", usb + "/1-5/1-5:1.0/ttyUSB1");

    const auto ports = listSerialPorts();
    std::vector<std::string> lines;
    std::istringstream text(portsText(ports));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    const std::string D = dev + "/";
    const std::vector<std::string> starts = {
        "COM1    " + D + "ttyUSB0     USB 0403:6001 FTDI FT232R USB UART, serial A10K1Z2B, " + D +
            "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1Z2B-if00-port0; not open",
        "COM3    " + D + "ttyUSB2     USB 1a86:7523 USB Serial; open in sleep (pid " + std::to_string(holder.pid()) +
            ")",
        "COM33   " + D + "ttyACM0     USB 2341:0043 Arduino (www.arduino.cc); not open",
        "COM65   " + D + "ttyS0       on-board UART; not open",
        "COM97   " + D + "ttyAMA0     on-board UART, the system's console (the loader does not use it); not open",
        "COM129  " + D + "rfcomm0     Bluetooth; not open",
        "COM255  " + D + "quorvel-hc  simulated hand control (quorvel-hcsim); not open",
    };
    ASSERT_EQ(lines.size(), starts.size()) << portsText(ports);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, starts[i].size()), starts[i]) << lines[i];

    JsonFields fields;
    std::string error;
    ASSERT_TRUE(readJson(portsJson(ports), fields, error)) << error;
    EXPECT_EQ(fields["command"], "ports");
    EXPECT_EQ(fields["ports[0].name"], "COM1");
    EXPECT_EQ(fields["ports[0].by_id"], D + "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1Z2B-if00-port0");
    EXPECT_EQ(fields["ports[1].device"], D + "ttyUSB2");
    EXPECT_EQ(fields["ports[1].open_elsewhere.looked"], "true");
    EXPECT_EQ(fields["ports[1].open_elsewhere.holders[0].pid"], std::to_string(holder.pid()));
    EXPECT_EQ(fields["ports[1].open_elsewhere.holders[0].program"], "sleep");
    EXPECT_EQ(fields["ports[1].open_elsewhere.holders[0].locks"], "false");
    EXPECT_EQ(fields["ports[2].by_id"], "null");
    EXPECT_EQ(fields.count("ports[7].name"), 0u);
}

TEST_F(PortListing, AMachineWithoutSerialPortsSaysSo)
{
    tty("tty0", "");
    node("tty0");
    EXPECT_EQ(portsText(listSerialPorts()), "No serial ports found.\n");
}

// The scan and the listing ask one rule whether a UART is fitted behind a ttyS node:
// a port the scan would not open is not listed, and one it would try is.
TEST_F(PortListing, TheScanAndTheListingAgreeOnWhichUartsAreFitted)
{
    const struct {
        const char* name;
        const char* com;
        const char* type; // what sysfs says of the port; nullptr: no such file
        bool fitted;
    } cases[] = {
        {"ttyS0", "COM65", "4", true},       // a 16550A
        {"ttyS1", "COM66", "0", false},      // the 8250 driver found no UART
        {"ttyS2", "COM67", nullptr, true},   // nothing said: try it
        {"ttyS3", "COM68", "unknown", true}, // not a number: try it
        {"ttyAMA0", "COM97", "0", true},     // only the 8250's ttyS nodes stand empty
    };
    for (const auto& c : cases) {
        tty(c.name, std::string("platform/serial8250/tty/") + c.name);
        if (c.type)
            write(fs::path(sys) / "class/tty" / c.name / "type", c.type);
        node(c.name);
    }
    const auto ports = listSerialPorts();
    for (const auto& c : cases) {
        const bool listed =
            std::any_of(ports.begin(), ports.end(), [&](const ListedPort& p) { return p.comName == c.com; });
        EXPECT_EQ(listed, c.fitted) << c.name << " in the listing:\n" << portsText(ports);
        EXPECT_EQ(PortNames::deviceMayExist(c.com), c.fitted) << c.name << " to the scan";
    }
}
} // namespace
