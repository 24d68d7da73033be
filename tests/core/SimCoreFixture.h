// The core driven against the simulated hand control through the real TCOMPort:
// a port folder of the test's own, a simulator in it, and a window that records.
#pragma once
#include "ComPort.h"
#include "FakeWindow.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TestPorts.h"
#include "f_Update.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class SimCoreTest : public ::testing::Test {
protected:
    // Starts the simulator at COMn's device in the test's port folder.
    void StartHC(const std::vector<std::string>& options = {}, int com = 255)
    {
        ASSERT_TRUE(hc.Start(ports.LinkFor(com), options));
    }

    // The loader as the link step leaves it for the HC at COMn, without linking.
    void LinkedTo(int com, int32_t baud = 115200, uint16_t hardwareVersion = 0x0302)
    {
        port.DeviceName = "COM" + std::to_string(com);
        port.BaudRate = baud;
        core.HardwareVersion = hardwareVersion;
    }

    void ManualPort(const std::string& text)
    {
        window.SetChecked(TControl::cbAutoSelectCOMPort, false);
        window.SetText(TControl::cbPort, text);
    }

    // The commands the simulator received, and the loader's opens, in order.
    std::vector<std::string> Commands(bool withOpens = false) const
    {
        std::vector<std::string> out;
        for (const SimEvent& e : hc.Record())
            if (e.kind == "cmd")
                out.push_back(e.text);
            else if (withOpens && e.kind == "open")
                out.push_back("open");
        return out;
    }

    // Identify commands that reached `sim`, at any rate (those at a rate it does not
    // answer at are recorded as ignored bytes).
    static int IdentifiesSeen(const SimHC& sim)
    {
        int n = 0;
        for (const SimEvent& e : sim.Record())
            n += (e.kind == "cmd" && e.text == "I") || (e.kind == "ignored" && e.text == "49");
        return n;
    }

    std::string MakeImage(const ImageSpec& wanted, const std::string& name = "image.QVF")
    {
        const std::string path = ports.Folder() + "/" + name;
        std::string error;
        EXPECT_TRUE(WriteSyntheticImage(path, wanted, &error)) << error;
        return path;
    }

    void SetBuffer(const std::vector<uint8_t>& bytes, uint16_t segment, uint16_t offset)
    {
        std::copy(bytes.begin(), bytes.end(), core.DataBuffer.begin());
        core.BufferIndex = static_cast<int32_t>(bytes.size());
        core.SegmentAddress = segment;
        core.OffsetAddress = offset;
    }

    TestPorts ports;
    SimHC hc;
    FakeWindow window;
    TCOMPort port;
    TfUpdate core{window, port};
};
