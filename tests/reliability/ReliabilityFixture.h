// What every reliability test starts from: a port folder of its own (no real serial
// device is ever opened), a recording observer, the real SerialPort and the updater, and
// the checks that the loader let go of everything when an operation ended.
#pragma once
#include "link/SerialPort.h"
#include "RecordingObserver.h"
#include "SimHC.h"
#include "TestPorts.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Reliability {
using Bytes = std::vector<uint8_t>;

// Descriptors this process has open now.
int openDescriptors();
void writeWholeFile(const std::string& path, const Bytes& bytes);
// The commands a simulator carried out ("I", "S 05", "E C000", "P len=4 off=0000").
std::vector<std::string> commandsSeen(const SimHC& hc);
// How many of them were of one kind ('P': program headers).
size_t countCommands(const SimHC& hc, char kind);
// For a child process: sends `signals` once the update is well into the program
// region (20 chunk headers in).
std::function<void(pid_t)> signalMidUpdate(const SimHC& hc, std::vector<int> signals);
} // namespace Reliability

class ReliabilityTest : public ::testing::Test {
protected:
    void chooseImage(const std::string& path, bool enforceDatabase)
    {
        request.imagePath = path;
        request.enforceDatabase = enforceDatabase;
    }

    void manualPort(const std::string& text)
    {
        request.autoDetectPort = false;
        request.portText = text;
    }

    // The port closed, no descriptor left over from the operation (the port, the
    // image file), and the updater free for the next one.
    void expectReleased(int descriptorsBefore) const;

    bool statusEverShowed(const std::string& text) const { return observer.statusShown(text) > 0; }

    TestPorts ports;
    RecordingObserver observer;
    quorvel::SerialPort port;
    quorvel::Updater updater{port, observer};
    quorvel::UpdateRequest request;
};
