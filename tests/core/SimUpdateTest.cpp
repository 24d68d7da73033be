// Whole updates from an image file against the simulated hand control: what the HC
// ends up holding, the exchange it saw, and what the updater reported.
#include "messages/Messages.h"
#include "ReadOverride.h"
#include "SimCoreFixture.h"

#include <fcntl.h>

#include <filesystem>
#include <sys/stat.h>

using namespace quorvel;

namespace {
using Bytes = std::vector<uint8_t>;

// The count includes the descriptor that the directory iterator itself holds on /proc/self/fd.
// That one is there at every call, so two counts can be compared with each other, but a single
// count is one too high.
int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Two digits for a segment number, so 14 gives "0E".
std::string hex2(int v)
{
    char t[8];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}
// The mask keeps the low 16 bits, which turns a flash address into the offset within its 64 KB
// segment: 0x18080 gives "8080". The segment itself goes out in the select before it.
std::string hex4(int v)
{
    char t[8];
    std::snprintf(t, sizeof t, "%04X", v & 0xFFFF);
    return t;
}

// What the HC must see for a successful update of `image`, passes and commands.
std::vector<std::string> expectedExchange(const Bytes& image, bool withDatabase, int lastFull)
{
    // The first open and "I" are the link. Every later pass opens the port again and selects its
    // segment anew, which is why "open" and "S 00" recur below even when the segment has not
    // changed.
    std::vector<std::string> x = {"open", "I", "open", "S 00"};
    for (int offset : {0x00, 0x08, 0x18})
        for (const std::string& s : {std::string("open"), std::string("S 00"), "P len=4 off=" + hex4(offset)})
            x.push_back(s);
    // Both ends are included: erase(0, 5) expects six selects, each followed by its own erase, and
    // no open between them.
    auto erase = [&](int from, int to) {
        for (int s = from; s <= to; ++s) {
            x.push_back("S " + hex2(s));
            x.push_back("E C000");
        }
    };
    // The end is excluded, and both bounds must be multiples of 0x8000 because whole blocks are
    // walked. The program region from 0x8000 to 0x60000 makes 11 blocks, the first in segment 0
    // and the next two in segment 1.
    auto region = [&](uint32_t start, uint32_t end) {
        for (uint32_t block = start; block < end; block += 0x8000) {
            // Open and select are expected for every block, even one that is wholly blank. Only
            // the program commands of blank chunks are left out below.
            x.push_back("open");
            x.push_back("S " + hex2(static_cast<int>(block >> 16)));
            for (uint32_t chunk = block; chunk < block + 0x8000; chunk += 128)
                if (!std::all_of(image.begin() + chunk, image.begin() + chunk + 128,
                                 [](uint8_t b) { return b == 0xFF; }))
                    x.push_back("P len=128 off=" + hex4(static_cast<int>(chunk)));
        }
    };
    // One open covers all six erases, and all of them come before the first program block.
    // Segments 0 to 5 end at 0x60000, where the database begins.
    x.push_back("open");
    erase(0, 5);
    region(0x8000, 0x60000);
    if (withDatabase) {
        x.push_back("open");
        // The segments up to lastFull take a single erase each. The one after it takes four erases
        // at different offsets. For a 1 MB image lastFull is 14, so segments 6 to 14 are erased
        // whole and segment 15 in parts.
        erase(6, lastFull);
        for (const char* s : {"E 4000", "E 9000", "E B000", "E E000"}) {
            // The third character is the first digit of the offset, so the select is added only
            // ahead of "E 4000" and the other three erases share it.
            if (s[2] == '4')
                x.push_back("S " + hex2(lastFull + 1));
            x.push_back(s);
        }
        region(0x60000, static_cast<uint32_t>(image.size()));
    }
    // These two bytes must come last, after every region has been written. A run that stops
    // earlier never sends them.
    for (const char* s : {"open", "S 00", "P len=2 off=004C"})
        x.push_back(s);
    return x;
}

// Runs whole updates through the updater and checks them from three sides: the simulator's flash
// and command record, the observer, and the process's open descriptors. The tests stop the
// simulator before they read its flash.
class Update : public SimCoreTest {
protected:
    // Fills in the image and the database choice only. The port settings of the request stay as
    // they are, so a test that also calls manualPort keeps its port.
    void select(const std::string& imagePath, bool enforceDatabase)
    {
        request.imagePath = imagePath;
        request.enforceDatabase = enforceDatabase;
    }

    // The flash holds the image where the update writes it, and the update's own
    // words in segment 0; the database region as it was when it was not to be written.
    static void expectFlashHolds(const Bytes& flash, const Bytes& image, bool withDatabase)
    {
        // The sizes must agree first, since std::equal below is given no end for the flash and
        // would read past a shorter one. A failed ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_EQ(flash.size(), image.size());
        // The comparison starts at 0x8000 because the update does not copy the image's first 32
        // KB. It writes only the few bytes checked further down.
        EXPECT_TRUE(std::equal(image.begin() + 0x8000, image.begin() + 0x60000, flash.begin() + 0x8000))
            << "program region";
        if (withDatabase) {
            EXPECT_TRUE(std::equal(image.begin() + 0x60000, image.end(), flash.begin() + 0x60000)) << "database";
        }
        // Each entry belongs to the address at the same index in the array below, and these are
        // the same three offsets that expectedExchange lists. The bytes are spelled out here, not
        // taken from the image.
        const Bytes entries[] = {{0x00, 0xEF, 0x50, 0xF0}, {0x08, 0xEF, 0x40, 0xF0}, {0x00, 0xEF, 0x48, 0xF0}};
        const size_t at[] = {0x00, 0x08, 0x18};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Bytes(flash.begin() + static_cast<long>(at[i]), flash.begin() + static_cast<long>(at[i]) + 4),
                      entries[i]);
        // Erased flash reads 0xFF in the simulator, so two zeros show that the closing two-byte
        // write at 0x4C took place.
        EXPECT_EQ(flash[0x4C], 0x00);
        EXPECT_EQ(flash[0x4D], 0x00);
    }

    // The earlier count has to be taken once the simulator is running, and this check made before
    // it is stopped. Descriptors the test holds for the simulator then stand on both sides of the
    // comparison.
    void expectReleased(int descriptorsBefore)
    {
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the port or the image was left open";
        EXPECT_FALSE(updater.busy());
    }

    // The one error of a failed update: "Firmware update failed...", red while shown
    // or not, and the status line empty after it.
    void expectUpdateFailed(const UpdateResult& result, bool red)
    {
        EXPECT_EQ(result.outcome, Outcome::HCFailed);
        // Fatal, because the lines below index the first error.
        ASSERT_EQ(observer.errors.size(), 1u);
        EXPECT_EQ(observer.errors[0].report.kind, ErrorKind::UpdateFailed);
        EXPECT_EQ(observer.errors[0].report.redWhileShown, red);
        EXPECT_EQ(observer.status, "");
        EXPECT_EQ(observer.statusShown(Msg::Complete), 0);
    }
};

TEST_F(Update, HardwareThreeWithItsDatabase)
{
    ImageSpec wanted;
    wanted.databaseMinor = 8; // 2.08 against the HC's 2.07: the database is rewritten
    wanted.database = ImageFill::Half;
    const std::string path = makeImage(wanted);
    const Bytes image = makeSyntheticImage(wanted);
    startHC();
    select(path, false);
    const int before = openDescriptors();

    const UpdateResult result = updater.update(request);

    EXPECT_EQ(result.outcome, Outcome::Done);
    ASSERT_TRUE(observer.begun);
    // The two regions together: 0x58000 for the program and 0xA0000 for the database, which is the
    // 1 MB image less its first 0x8000 bytes.
    EXPECT_EQ(observer.begun->totalBytes, 0xF8000);
    EXPECT_TRUE(observer.begun->databaseWritten);
    EXPECT_FALSE(observer.begun->databaseForced);
    EXPECT_EQ(observer.status, Msg::Complete);
    EXPECT_TRUE(observer.errors.empty());
    // Once before the program region and once before the database, as each region is erased just
    // ahead of its own writing.
    EXPECT_EQ(observer.statusShown(Msg::Erasing), 2);
    EXPECT_GE(observer.statusShown("100.00%"), 1);
    expectReleased(before);
    ASSERT_TRUE(hc.stop());
    EXPECT_EQ(commandsSent(true), expectedExchange(image, true, 14));
    expectFlashHolds(hc.flash(), image, true);
}

TEST_F(Update, HardwareThreeWithTheSameDatabaseWritesOnlyTheProgram)
{
    ImageSpec wanted; // database 2.07, as the HC has
    const std::string path = makeImage(wanted);
    const Bytes image = makeSyntheticImage(wanted);
    startHC();
    select(path, false);

    EXPECT_EQ(updater.update(request).outcome, Outcome::Done);

    ASSERT_TRUE(observer.begun);
    // Only the program region counts towards the total here: 0x60000 less 0x8000.
    EXPECT_EQ(observer.begun->totalBytes, 0x58000);
    EXPECT_EQ(observer.statusShown(Msg::Erasing), 1);
    ASSERT_TRUE(hc.stop());
    // The 14 has no effect when the database is left out.
    EXPECT_EQ(commandsSent(true), expectedExchange(image, false, 14));
    const Bytes flash = hc.flash();
    expectFlashHolds(flash, image, false);
    // The simulator's flash starts out blank, so any erased-and-written database would show up as
    // bytes other than 0xFF if the image had them there.
    EXPECT_TRUE(std::all_of(flash.begin() + 0x60000, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Update, TwoMegabyteHardwareAlwaysRewritesTheDatabase)
{
    for (const char* hardware : {"4.01", "6.00"}) {
        ImageSpec wanted;
        // The image must be made for the same major version as the hardware, or the plan refuses
        // it: "4.01" gives 4.
        wanted.hardware = hardware[0] - '0';
        wanted.database = ImageFill::Half;
        const std::string path = makeImage(wanted, std::string("hw") + hardware + ".QVF");
        const Bytes image = makeSyntheticImage(wanted);
        // Simulator, port, updater and observer are new in each round, so that what the first
        // round reported cannot satisfy the checks of the second.
        SimHC sim;
        ASSERT_TRUE(sim.start(ports.linkFor(255), {"--hardware", hardware}));
        RecordingObserver seen;
        SerialPort p;
        Updater u{p, seen};
        UpdateRequest r;
        r.imagePath = path;
        r.enforceDatabase = false;

        EXPECT_EQ(u.update(r).outcome, Outcome::Done) << hardware;

        ASSERT_TRUE(seen.begun) << hardware;
        // The 2 MB image less its first 0x8000 bytes. The database is included although the
        // request does not enforce it.
        EXPECT_EQ(seen.begun->totalBytes, 0x1F8000) << hardware;
        EXPECT_TRUE(seen.begun->databaseForced) << hardware;
        EXPECT_EQ(seen.status, Msg::Complete) << hardware;
        ASSERT_TRUE(sim.stop());
        expectFlashHolds(sim.flash(), image, true);
    }
}

TEST_F(Update, WrongImagesAreRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* name;
        ImageSpec wanted;
        std::string message;
        bool planned; // refused by the plan, after the update began
    } cases[] = {
        {"hw4-on-hw3", {.hardware = 4}, "Version 4.xx firmware does not work on version 3.xx hardware.", true},
        {"one-byte-short", {.size = 0x100000 - 1}, Msg::NotValidFile, true},
        {"one-byte-long", {.size = 0x100000 + 1}, Msg::NotValidFile, true},
        {"too-short-for-the-header", {.size = 0x7FFF1}, Msg::CannotRead, false},
    };
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.start(ports.linkFor(255)));
        RecordingObserver seen;
        SerialPort p;
        Updater u{p, seen};
        UpdateRequest r;
        r.imagePath = makeImage(c.wanted, std::string(c.name) + ".QVF");
        const int before = openDescriptors();

        EXPECT_EQ(u.update(r).outcome, Outcome::ImageRefused) << c.name;

        EXPECT_EQ(seen.errorMessages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_FALSE(seen.errors[0].report.redWhileShown) << c.name;
        EXPECT_EQ(seen.begun.has_value(), c.planned) << c.name;
        EXPECT_EQ(seen.statusShown(Msg::Complete), 0) << c.name;
        EXPECT_FALSE(p.isOpen()) << c.name;
        EXPECT_EQ(openDescriptors(), before) << c.name;
        ASSERT_TRUE(sim.stop());
        // The HC is identified before any of these images is refused, even the one that cannot be
        // read. No select, erase or program command may follow.
        EXPECT_EQ(commandsOf(sim), std::vector<std::string>{"I"}) << c.name;
    }
}

TEST_F(Update, ARefusedEraseIsReportedRedAndEndsTheUpdate)
{
    const std::string path = makeImage({});
    // Erases are counted from one and start at segment 0, so the third is the one for segment 2.
    startHC({"--fault", "wrong@E3"}); // segment 2
    select(path, true);
    const int before = openDescriptors();

    const UpdateResult result = updater.update(request);

    expectUpdateFailed(result, true);
    EXPECT_EQ(result.failure.step, HCStep::EraseSector);
    EXPECT_EQ(result.failure.reason, HCFailure::EraseRefused);
    EXPECT_EQ(observer.errors[0].report.cause.step, HCStep::EraseSector);
    expectReleased(before);
    ASSERT_TRUE(hc.stop());
    const std::vector<std::string> commands = commandsSent();
    ASSERT_FALSE(commands.empty());
    // Nothing may be sent after the refused erase. The count of three below is the two that
    // succeeded and this one.
    EXPECT_EQ(commands.back(), "E C000");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "E C000"), 3);
}

TEST_F(Update, AnEntryNotWrittenIsReportedWithoutRed)
{
    const std::string path = makeImage({});
    // Program commands are counted across the whole update, and the entries are the first three,
    // in the order 0x00, 0x08, 0x18.
    startHC({"--fault", "C@D2"}); // the entry at 0x08
    select(path, true);

    const UpdateResult result = updater.update(request);

    expectUpdateFailed(result, false);
    EXPECT_EQ(result.failure.reason, HCFailure::ProgramRefused);
    ASSERT_TRUE(hc.stop());
    const std::vector<std::string> commands = commandsSent();
    // The entries are written before the first erase, so a failure here leaves the program region
    // untouched. That is the difference from the refused erase above, which is shown in red.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "E C000"), 0);
}

TEST_F(Update, AnImageCutShortDuringTheUpdateIsWrittenAsItWasAtTheStart)
{
    const std::string path = makeImage({});
    const Bytes image = makeSyntheticImage({});
    startHC();
    select(path, true);
    // Another program cuts the file short while the program region is written.
    observer.onStatus = [&](const Status& status) {
        // The program region starts at 0x8000, so at this count the writing has reached about
        // 0x28000, and everything from 0x30000 on is cut away before it is sent. Later calls only
        // set the same length again.
        if (status.bytesSent > 0x20000)
            std::filesystem::resize_file(path, 0x30000);
    };
    EXPECT_EQ(updater.update(request).outcome, Outcome::Done);
    EXPECT_TRUE(observer.errors.empty());
    // Without this the test would also pass if the cut had never happened.
    ASSERT_EQ(std::filesystem::file_size(path), 0x30000u) << "the file was not cut while the update ran";
    ASSERT_TRUE(hc.stop());
    // The comparison is with the image built in memory, which the cut did not touch.
    expectFlashHolds(hc.flash(), image, true);
}

TEST_F(Update, LinkFailureClosesTheImageAgain)
{
    const std::string path = makeImage({});
    select(path, true);
    const int before = openDescriptors();
    // No simulator was started, so the scan finds nothing. The link fails before the update
    // begins, which is why begun stays empty.
    EXPECT_EQ(updater.update(request).outcome, Outcome::LinkFailed);
    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::NoHC});
    EXPECT_FALSE(observer.begun);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Update, AReadOnlyImageOpensAndARetryAfterAFailureSucceeds)
{
    ImageSpec wanted;
    wanted.database = ImageFill::Blank;
    const std::string path = makeImage(wanted);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const Bytes image = makeSyntheticImage(wanted);
    // The three entries take the first three numbers, so this refuses the 97th chunk of the
    // program region.
    startHC({"--fault", "C@D100"}); // in the middle of the program region
    // Root may open any file for writing; without that override the mode holds.
    WithoutReadOverride asUser;
    // If the file can still be opened for writing, its mode restrains nothing and the test would
    // prove nothing about read-only images.
    if (opensWith(path.c_str(), O_RDWR))
        GTEST_SKIP() << "this process may write a file of mode 0444 (root, and its capabilities cannot be dropped)";

    select(path, true);
    const UpdateResult failed = updater.update(request);
    EXPECT_EQ(failed.outcome, Outcome::HCFailed);
    EXPECT_EQ(observer.errorMessages(), std::vector<std::string>{Msg::UpdateFailed});

    manualPort(failed.portName); // the same HC, on the port the link found
    // The simulator keeps running with its flash half written. The second update starts over from
    // the link and must bring all of it to the image.
    EXPECT_EQ(updater.update(request).outcome, Outcome::Done);
    EXPECT_EQ(observer.status, Msg::Complete);
    ASSERT_TRUE(hc.stop());
    expectFlashHolds(hc.flash(), image, true);
}
} // namespace
