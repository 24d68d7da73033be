// Texts the user reads, and the port table, which need no hand control.
#include "link/PortNames.h"
#include "messages/StatusText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace quorvel;

namespace {

// Each pair arrives minor byte first: bytes 1 and 2 of the first reply, 0x02 and 0x03, read as
// 3.02. Both are printed in decimal, so 0x0C, 0x04 gives 4.12. Byte 0 has no effect on the text,
// whether 0 or 0xAA. Two digits are a minimum for the minor, not a cut: 100 stays 0.100.
TEST(VersionReport, FormatsEachPairAsMajorPointTwoDigitMinor)
{
    const struct {
        uint8_t reply[7];
        const char* text;
    } cases[] = {
        {{0, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02}, "Hardware:3.02   Firmware:4.12   Database:2.07"},
        {{0, 9, 0, 10, 1, 255, 255}, "Hardware:0.09   Firmware:1.10   Database:255.255"},
        {{0xAA, 0, 6, 99, 10, 100, 0}, "Hardware:6.00   Firmware:10.99   Database:0.100"},
    };
    for (const auto& c : cases) {
        HCIdentity identity;
        std::copy(std::begin(c.reply), std::end(c.reply), identity.reply.begin());
        EXPECT_EQ(versionReport(identity), c.text);
    }
}

TEST(ProgressText, PercentWithTwoDecimalsInTheUsersFormat)
{
    // The 0x1F8000 row is 2064384 bytes; multiplied by 10000 for two decimals it is 20643840000,
    // more than 32 bits hold.
    const struct {
        int32_t sent, total;
        char separator;
        const char* text;
    } cases[] = {
        {0, 0x58000, '.', "0.00%"},
        {128, 0x58000, '.', "0.04%"}, // 0.0355 rounds up
        {0x58000, 0x58000, '.', "100.00%"},
        {1, 3, ',', "33,33%"},
        {2, 3, '.', "66.67%"},
        {1, 200000, '.', "0.00%"}, // 0.0005 is below the last digit
        {1, 20000, '.', "0.01%"},  // exactly 0.005
        {0x1F8000, 0x1F8000, '.', "100.00%"},
        {100, 0, '.', ""}, // no total: no percentage at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressText(c.sent, c.total, c.separator), c.text) << c.sent << "/" << c.total;
}

class PortTable : public ::testing::Test {
protected:
    // The roots are set through a static call and outlive a test, so they are reset here even
    // after a failed one.
    void TearDown() override { PortNames::setRootsForTests("", ""); }
};

// A device's index is the COM number less the first of its block: ttyS starts at COM65, so COM96
// is ttyS31. COM255 stands alone, and a name outside the table gives an empty path.
TEST_F(PortTable, ComNumbersMapToDevicesByTheFixedTable)
{
    PortNames::setRootsForTests("/t", "/s");
    const struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"COM1", "/t/ttyUSB0"},
        {"COM32", "/t/ttyUSB31"},
        {"COM33", "/t/ttyACM0"},
        {"COM65", "/t/ttyS0"},
        {"COM96", "/t/ttyS31"},
        {"COM97", "/t/ttyAMA0"},
        {"COM129", "/t/rfcomm0"},
        {"COM160", "/t/rfcomm31"},
        {"COM161", ""},
        {"COM254", ""},
        {"COM255", "/t/quorvel-hc"},
        {"COM256", ""},
        {"COM0", ""},
        {"COM01", ""},
        {"COM", ""},
        {"COMx", ""},
        {"com1", ""},
        {"", ""},
        {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNames::devicePath(c.name), c.device) << c.name;
}

TEST_F(PortTable, UartsTheKernelReportsAbsentAreSkipped)
{
    namespace fs = std::filesystem;
    const fs::path sys = fs::temp_directory_path() / ("quorvel-sys-" + std::to_string(::getpid()));
    // The unnamed stream closes at the end of its statement, so the type is on disk before
    // deviceMayExist is asked.
    for (auto [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << type << "\n";
    }
    PortNames::setRootsForTests("/t", sys.string());
    EXPECT_TRUE(PortNames::deviceMayExist("COM65"));  // ttyS0: a 16550A
    EXPECT_FALSE(PortNames::deviceMayExist("COM66")); // ttyS1: no UART
    EXPECT_TRUE(PortNames::deviceMayExist("COM67"));  // no information: try it
    EXPECT_TRUE(PortNames::deviceMayExist("COM1"));   // only ttyS nodes are checked
    // The checks above are EXPECTs, which carry on after a failure, so the folder is still
    // removed.
    fs::remove_all(sys);
}
} // namespace
