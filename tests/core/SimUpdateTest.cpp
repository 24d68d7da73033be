// Whole updates from an image file against the simulated hand control: what the HC
// ends up holding, the exchange it saw, and what the window showed.
#include "Messages.h"
#include "SimCoreFixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace {
using Bytes = std::vector<uint8_t>;

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string Hex2(int v)
{
    char t[8];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}
std::string Hex4(int v)
{
    char t[8];
    std::snprintf(t, sizeof t, "%04X", v & 0xFFFF);
    return t;
}

// What the HC must see for a successful update of `image`, passes and commands.
std::vector<std::string> ExpectedExchange(const Bytes& image, bool withDatabase, int lastFull)
{
    std::vector<std::string> x = {"open", "I", "open", "S 00"};
    for (int offset : {0x00, 0x08, 0x18})
        for (const std::string& s : {std::string("open"), std::string("S 00"), "P len=4 off=" + Hex4(offset)})
            x.push_back(s);
    auto erase = [&](int from, int to) {
        for (int s = from; s <= to; ++s) {
            x.push_back("S " + Hex2(s));
            x.push_back("E C000");
        }
    };
    auto region = [&](uint32_t start, uint32_t end) {
        for (uint32_t block = start; block < end; block += 0x8000) {
            x.push_back("open");
            x.push_back("S " + Hex2(static_cast<int>(block >> 16)));
            for (uint32_t chunk = block; chunk < block + 0x8000; chunk += 128)
                if (!std::all_of(image.begin() + chunk, image.begin() + chunk + 128, [](uint8_t b) { return b == 0xFF; }))
                    x.push_back("P len=128 off=" + Hex4(static_cast<int>(chunk)));
        }
    };
    x.push_back("open");
    erase(0, 5);
    region(0x8000, 0x60000);
    if (withDatabase) {
        x.push_back("open");
        erase(6, lastFull);
        for (const char* s : {"E 4000", "E 9000", "E B000", "E E000"}) {
            if (s[2] == '4')
                x.push_back("S " + Hex2(lastFull + 1));
            x.push_back(s);
        }
        region(0x60000, static_cast<uint32_t>(image.size()));
    }
    for (const char* s : {"open", "S 00", "P len=2 off=004C"})
        x.push_back(s);
    return x;
}

class Update : public SimCoreTest {
protected:
    void Select(const std::string& imagePath, bool enforceDatabase)
    {
        window.SetText(TControl::ePGMFileName, imagePath);
        core.ePGMFileNameChange();
        window.SetChecked(TControl::cbUpdateDB, enforceDatabase);
    }

    // The flash holds the image where the update writes it, and the update's own
    // words in segment 0; the database region as it was when it was not to be written.
    static void ExpectFlashHolds(const Bytes& flash, const Bytes& image, bool withDatabase)
    {
        ASSERT_EQ(flash.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin() + 0x8000, image.begin() + 0x60000, flash.begin() + 0x8000))
            << "program region";
        if (withDatabase) {
            EXPECT_TRUE(std::equal(image.begin() + 0x60000, image.end(), flash.begin() + 0x60000)) << "database";
        }
        const Bytes entries[] = {{0x00, 0xEF, 0x50, 0xF0}, {0x08, 0xEF, 0x40, 0xF0}, {0x00, 0xEF, 0x48, 0xF0}};
        const size_t at[] = {0x00, 0x08, 0x18};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Bytes(flash.begin() + static_cast<long>(at[i]), flash.begin() + static_cast<long>(at[i]) + 4), entries[i]);
        EXPECT_EQ(flash[0x4C], 0x00);
        EXPECT_EQ(flash[0x4D], 0x00);
    }

    void ExpectReleased(int descriptorsBefore)
    {
        EXPECT_FALSE(port.Enabled());
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "the port or the image was left open";
        for (TControl c : {TControl::btPGMLoad, TControl::btVersion, TControl::btSelectPGMFile,
                           TControl::ePGMFileName, TControl::cbUpdateDB})
            EXPECT_TRUE(window.IsEnabled(c));
    }

};

TEST_F(Update, HardwareThreeWithItsDatabase)
{
    ImageSpec wanted;
    wanted.databaseMinor = 8; // 2.08 against the HC's 2.07: the database is rewritten
    wanted.database = TImageFill::Half;
    const std::string path = MakeImage(wanted);
    const Bytes image = MakeSyntheticImage(wanted);
    StartHC();
    Select(path, false);
    const int before = OpenDescriptors();

    core.btPGMLoadClick();

    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::Done);
    EXPECT_EQ(core.TotalBytes, 0xF8000);
    EXPECT_EQ(window.prompt, Msg::Complete);
    EXPECT_EQ(window.promptColour, TPromptColour::Lime);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(std::count(window.promptHistory.begin(), window.promptHistory.end(), Msg::Erasing), 2);
    EXPECT_NE(std::find(window.promptHistory.begin(), window.promptHistory.end(), "100.00%"), window.promptHistory.end());
    ExpectReleased(before);
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(Commands(true), ExpectedExchange(image, true, 14));
    ExpectFlashHolds(hc.Flash(), image, true);
}

TEST_F(Update, HardwareThreeWithTheSameDatabaseWritesOnlyTheProgram)
{
    ImageSpec wanted; // database 2.07, as the HC has
    const std::string path = MakeImage(wanted);
    const Bytes image = MakeSyntheticImage(wanted);
    StartHC();
    Select(path, false);

    core.btPGMLoadClick();

    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::Done);
    EXPECT_EQ(core.TotalBytes, 0x58000);
    EXPECT_EQ(std::count(window.promptHistory.begin(), window.promptHistory.end(), Msg::Erasing), 1);
    ASSERT_TRUE(hc.Stop());
    EXPECT_EQ(Commands(true), ExpectedExchange(image, false, 14));
    const Bytes flash = hc.Flash();
    ExpectFlashHolds(flash, image, false);
    EXPECT_TRUE(std::all_of(flash.begin() + 0x60000, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Update, TwoMegabyteHardwareAlwaysRewritesTheDatabase)
{
    for (const char* hardware : {"4.01", "6.00"}) {
        ImageSpec wanted;
        wanted.hardware = hardware[0] - '0';
        wanted.database = TImageFill::Half;
        const std::string path = MakeImage(wanted, std::string("hw") + hardware + ".QVF");
        const Bytes image = MakeSyntheticImage(wanted);
        SimHC sim;
        ASSERT_TRUE(sim.Start(ports.LinkFor(255), {"--hardware", hardware}));
        FakeWindow w;
        TCOMPort p;
        TfUpdate u{w, p};
        w.SetText(TControl::ePGMFileName, path);
        w.SetChecked(TControl::cbUpdateDB, false);

        u.btPGMLoadClick();

        EXPECT_EQ(u.LastOutcome(), TfUpdate::TOutcome::Done) << hardware;
        EXPECT_EQ(u.TotalBytes, 0x1F8000) << hardware;
        EXPECT_TRUE(w.IsChecked(TControl::cbUpdateDB)) << hardware;
        EXPECT_EQ(w.prompt, Msg::Complete) << hardware;
        ASSERT_TRUE(sim.Stop());
        ExpectFlashHolds(sim.Flash(), image, true);
    }
}

TEST_F(Update, WrongImagesAreRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* name;
        ImageSpec wanted;
        std::string message;
    } cases[] = {
        {"hw4-on-hw3", {.hardware = 4}, "Version 4.xx firmware does not work on version 3.xx hardware."},
        {"one-byte-short", {.size = 0x100000 - 1}, Msg::NotValidFile},
        {"one-byte-long", {.size = 0x100000 + 1}, Msg::NotValidFile},
        {"too-short-for-the-header", {.size = 0x7FFF1}, Msg::CannotRead},
    };
    for (const auto& c : cases) {
        SimHC sim;
        ASSERT_TRUE(sim.Start(ports.LinkFor(255)));
        FakeWindow w;
        TCOMPort p;
        TfUpdate u{w, p};
        w.SetText(TControl::ePGMFileName, MakeImage(c.wanted, std::string(c.name) + ".QVF"));
        const int before = OpenDescriptors();

        u.btPGMLoadClick();

        EXPECT_EQ(u.LastOutcome(), TfUpdate::TOutcome::ImageRefused) << c.name;
        EXPECT_EQ(w.ErrorMessages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_NE(w.prompt, Msg::Complete) << c.name;
        EXPECT_FALSE(p.Enabled()) << c.name;
        EXPECT_EQ(OpenDescriptors(), before) << c.name;
        EXPECT_TRUE(w.IsEnabled(TControl::btVersion)) << c.name;
        ASSERT_TRUE(sim.Stop());
        for (const SimEvent& e : sim.Record()) {
            if (e.kind == "cmd") {
                EXPECT_EQ(e.text, "I") << c.name;
            }
        }
    }
}

TEST_F(Update, ARefusedEraseIsReportedRedAndEndsTheUpdate)
{
    const std::string path = MakeImage({});
    StartHC({"--fault", "wrong@E3"}); // segment 2
    Select(path, true);
    const int before = OpenDescriptors();

    core.btPGMLoadClick();

    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::HCFailed);
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].message, Msg::UpdateFailed);
    EXPECT_EQ(window.errors[0].promptColour, TPromptColour::Red);
    EXPECT_EQ(window.promptColour, TPromptColour::ButtonFace);
    EXPECT_EQ(window.prompt, "");
    ExpectReleased(before);
    ASSERT_TRUE(hc.Stop());
    const std::vector<std::string> commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "E C000");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "E C000"), 3);
}

TEST_F(Update, AnEntryNotWrittenIsReportedWithoutRed)
{
    const std::string path = MakeImage({});
    StartHC({"--fault", "C@D2"}); // the entry at 0x08
    Select(path, true);

    core.btPGMLoadClick();

    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::HCFailed);
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].message, Msg::UpdateFailed);
    EXPECT_EQ(window.errors[0].promptColour, TPromptColour::ButtonFace);
    EXPECT_EQ(window.prompt, "");
    ASSERT_TRUE(hc.Stop());
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "E C000"), 0);
}

TEST_F(Update, AnImageCutShortDuringTheUpdateIsWrittenAsItWasAtTheStart)
{
    const std::string path = MakeImage({});
    const Bytes image = MakeSyntheticImage({});
    StartHC();
    Select(path, true);
    // Another program cuts the file short while the program region is written.
    window.onProcessMessages = [&] {
        if (core.BytesSent > 0x20000)
            std::filesystem::resize_file(path, 0x30000);
    };
    core.btPGMLoadClick();
    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::Done);
    EXPECT_TRUE(window.errors.empty());
    ASSERT_EQ(std::filesystem::file_size(path), 0x30000u) << "the file was not cut while the update ran";
    ASSERT_TRUE(hc.Stop());
    ExpectFlashHolds(hc.Flash(), image, true);
}

TEST_F(Update, LinkFailureClosesTheImageAgain)
{
    const std::string path = MakeImage({});
    Select(path, true);
    const int before = OpenDescriptors();
    core.btPGMLoadClick();
    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::LinkFailed);
    EXPECT_EQ(window.ErrorMessages(), std::vector<std::string>{Msg::NoHC});
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Update, AReadOnlyImageOpensAndARetryAfterAFailureSucceeds)
{
    ImageSpec wanted;
    wanted.database = TImageFill::Blank;
    const std::string path = MakeImage(wanted);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const Bytes image = MakeSyntheticImage(wanted);
    StartHC({"--fault", "C@D100"}); // in the middle of the program region

    Select(path, true);
    core.btPGMLoadClick();
    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::HCFailed);
    EXPECT_EQ(window.ErrorMessages(), std::vector<std::string>{Msg::UpdateFailed});

    core.btPGMLoadClick(); // the same HC, manual port now, database enforced
    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::Done);
    EXPECT_EQ(window.prompt, Msg::Complete);
    ASSERT_TRUE(hc.Stop());
    ExpectFlashHolds(hc.Flash(), image, true);
}
} // namespace
