// The core driven against the simulated hand control through the real SerialPort:
// a port folder of the test's own, a simulator in it, the updater with a request,
// and an observer that records what it reported.
#pragma once
#include "link/SerialPort.h"
#include "protocol/HCProtocol.h"
#include "update/PassRunner.h"
#include "RecordingObserver.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TestPorts.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class SimCoreTest : public ::testing::Test {
protected:
    // Starts the simulator at COMn's device in the test's port folder.
    void startHC(const std::vector<std::string>& options = {}, int com = 255)
    {
        ASSERT_TRUE(hc.start(ports.linkFor(com), options));
    }

    // The port as the link step leaves it for the HC at COMn, without linking.
    void linkedTo(int com, int32_t baud = 115200)
    {
        // Held, as the link leaves the device it found: the passes go on with it.
        port.releaseDevice();
        ASSERT_TRUE(port.holdDevice("COM" + std::to_string(com), baud));
    }

    void manualPort(const std::string& text)
    {
        request.autoDetectPort = false;
        request.portText = text;
    }

    // The commands the simulator received, and the loader's opens, in order.
    std::vector<std::string> commandsSent(bool withOpens = false) const { return commandsOf(hc, withOpens); }
    static std::vector<std::string> commandsOf(const SimHC& sim, bool withOpens = false)
    {
        std::vector<std::string> out;
        for (const SimEvent& e : sim.record())
            if (e.kind == "cmd")
                out.push_back(e.text);
            else if (withOpens && e.kind == "open")
                out.push_back("open");
        return out;
    }

    // Identify commands that reached `sim`, at any rate (those at a rate it does not
    // answer at are recorded as ignored bytes).
    static int identifiesSeen(const SimHC& sim)
    {
        int n = 0;
        for (const SimEvent& e : sim.record())
            n += (e.kind == "cmd" && e.text == "I") || (e.kind == "ignored" && e.text == "49");
        return n;
    }

    std::string makeImage(const ImageSpec& wanted, const std::string& name = "image.QVF")
    {
        const std::string path = ports.folder() + "/" + name;
        std::string error;
        EXPECT_TRUE(writeSyntheticImage(path, wanted, &error)) << error;
        return path;
    }

    TestPorts ports;
    SimHC hc;
    RecordingObserver observer;
    quorvel::SerialPort port;
    quorvel::Updater updater{port, observer};
    quorvel::UpdateRequest request;
    // The passes of an update over the same port, for the tests of one pass.
    std::atomic<bool> cancel{false};
    quorvel::HCProtocol protocol = [this] {
        quorvel::HCProtocol cancellable(port);
        cancellable.setCancel(&cancel);
        return cancellable;
    }();
    quorvel::PassRunner passes{protocol, observer, {[this] { observer.slowAdapterNoticeChanged(true); }}};
};
