// What every reliability test starts from: a port folder of its own (no real serial
// device is ever opened), a recording window, the real TCOMPort and the core, and the
// checks that the loader let go of everything when an operation ended.
#pragma once
#include "ComPort.h"
#include "FakeWindow.h"
#include "SimHC.h"
#include "TestPorts.h"
#include "f_Update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Reliability {
using Bytes = std::vector<uint8_t>;

// Descriptors this process has open now.
int OpenDescriptors();
void WriteFile(const std::string& path, const Bytes& bytes);
// The commands a simulator carried out ("I", "S 05", "E C000", "P len=4 off=0000").
std::vector<std::string> CommandsSeen(const SimHC& hc);
} // namespace Reliability

class ReliabilityTest : public ::testing::Test {
protected:
    void ChooseImage(const std::string& path, bool enforceDatabase)
    {
        window.SetText(TControl::ePGMFileName, path);
        core.ePGMFileNameChange();
        window.SetChecked(TControl::cbUpdateDB, enforceDatabase);
    }

    void ManualPort(const std::string& text)
    {
        window.SetChecked(TControl::cbAutoSelectCOMPort, false);
        core.cbAutoSelectCOMPortClick();
        window.SetText(TControl::cbPort, text);
    }

    // The port closed, no descriptor left over from the operation (the port, the
    // image file), and the action controls enabled.
    void ExpectReleased(int descriptorsBefore) const;

    bool PromptEverShowed(const std::string& text) const;

    TestPorts ports;
    FakeWindow window;
    TCOMPort port;
    TfUpdate core{window, port};
};
