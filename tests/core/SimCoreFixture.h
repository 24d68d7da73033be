// The core driven against the simulated hand control through the real TCOMPort:
// a port folder of the test's own, a simulator in it, the updater with a request,
// and an observer that records what it reported.
#pragma once
#include "ComPort.h"
#include "HCProtocol.h"
#include "PassRunner.h"
#include "RecordingObserver.h"
#include "SimHC.h"
#include "SyntheticImage.h"
#include "TestPorts.h"
#include "Updater.h"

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

    // The port as the link step leaves it for the HC at COMn, without linking.
    void LinkedTo(int com, int32_t baud = 115200)
    {
        port.DeviceName = "COM" + std::to_string(com);
        port.BaudRate = baud;
    }

    void ManualPort(const std::string& text)
    {
        request.autoDetectPort = false;
        request.portText = text;
    }

    // The commands the simulator received, and the loader's opens, in order.
    std::vector<std::string> Commands(bool withOpens = false) const { return CommandsOf(hc, withOpens); }
    static std::vector<std::string> CommandsOf(const SimHC& sim, bool withOpens = false)
    {
        std::vector<std::string> out;
        for (const SimEvent& e : sim.Record())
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

    TestPorts ports;
    SimHC hc;
    RecordingObserver observer;
    TCOMPort port;
    TUpdater updater{port, observer};
    TUpdateRequest request;
    // The passes of an update over the same port, for the tests of one pass.
    std::atomic<bool> cancel{false};
    THCProtocol protocol = [this] {
        THCProtocol cancellable(port);
        cancellable.SetCancel(&cancel);
        return cancellable;
    }();
    TPassRunner passes{protocol, observer, {[this] { observer.SlowAdapterNotice(true); }}};
};
