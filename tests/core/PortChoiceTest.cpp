// Which ports the link step tries for a port box's text, by either rule: no port
// is opened here.
#include "update/PortChoice.h"
#include "update/UpdateRequest.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(PortChoice, TheWindowsRuleReadsTheNumberAfterTheFirstThreeCharacters)
{
    const struct {
        const char* text;
        std::vector<std::string> tried;
    } cases[] = {
        {"COM7", {"COM7"}},
        {"XYZ7", {"COM7"}},    // the first three characters are not looked at
        {"COM 007", {"COM7"}}, // blanks and leading zeros go
        {"COM-3", {"COM-3"}},  // a sign is read (no such port is found)
        {"12", {}},            // nothing after the first three
        {"COMx", {}},
        {"COM7x", {}},
        {"COM2147483647", {"COM2147483647"}}, // the largest number a 32-bit long holds
        {"COM2147483648", {}},                // one more is no number
        {"COM99999999999", {}},
        {"/dev/ttyUSB0", {"/dev/ttyUSB0"}}, // a device path as it is
    };
    for (const auto& c : cases) {
        UpdateRequest request;
        request.autoDetectPort = false;
        request.portTextByName = false;
        request.portText = c.text;
        EXPECT_EQ(PortChoice::portsToTry(request), c.tried) << c.text;
    }
}

TEST(PortChoice, AutoDetectTriesEveryNumberInOrder)
{
    UpdateRequest request;
    request.portText = "/dev/ttyUSB0"; // not looked at
    const std::vector<std::string> tried = PortChoice::portsToTry(request);
    ASSERT_EQ(tried.size(), 255u);
    EXPECT_EQ(tried.front(), "COM1");
    EXPECT_EQ(tried[6], "COM7");
    EXPECT_EQ(tried.back(), "COM255");
}

// A front end that offers its own ports (the web page's granted ones): those are all
// that is ever tried, whatever the text says.
TEST(PortChoice, OfferedPortsAreTheOnlyOnesTried)
{
    const std::vector<std::string> offered = {"Web Serial 1 (0403:6001)", "Web Serial 2"};
    const struct {
        bool autoDetect;
        const char* text;
        std::vector<std::string> offered;
        std::vector<std::string> tried;
    } cases[] = {
        {true, "COM1", offered, offered},                   // auto-detect: each, in order
        {true, "COM1", {}, {}},                             // none granted: nothing, not COM1..COM255
        {false, "Web Serial 2", offered, {"Web Serial 2"}}, // the one the box names
        {false, "web serial 2", offered, {}},               // names are exact
        {false, "COM1", offered, {}},                       // a COM name names no offered port
        {false, "/dev/ttyUSB0", offered, {}},               // nor does a device path
        {false, "", offered, {}},
    };
    for (const auto& c : cases) {
        UpdateRequest request;
        request.autoDetectPort = c.autoDetect;
        request.portText = c.text;
        request.offeredPorts = c.offered;
        EXPECT_EQ(PortChoice::portsToTry(request), c.tried) << c.text << (c.autoDetect ? " (auto-detect)" : "");
    }
}
} // namespace
