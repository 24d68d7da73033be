// SimHC: one run of the simulated hand control (quorvel-hcsim) for a test.
//
//   TestPorts ports;
//   SimHC hc;
//   ASSERT_TRUE(hc.Start(ports.linkFor(7), {"--baud", "38400", "--fault", "C@D3"}));
//   ... drive the loader at COM7 ...
//   ASSERT_TRUE(hc.Stop());
//   EXPECT_EQ(hc.Summary().Int("commands.E"), 6);
//
// Every SimHC keeps its record, summary and flash dump in a folder of its own, which
// goes away with it. The record can be read while the simulator runs (it is flushed
// whenever the simulator waits); the summary and the final dump exist after Stop().
#pragma once
#include "SimRecord.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class SimHC {
public:
    SimHC();
    ~SimHC(); // stops a simulator still running
    SimHC(const SimHC&) = delete;
    SimHC& operator=(const SimHC&) = delete;

    // Starts the simulator publishing at `linkPath`, with `options` added to its own
    // record, summary and dump options, and waits for its "ready" line. Fails, with
    // the simulator's own complaint, if it is not ready within `timeoutMs`.
    ::testing::AssertionResult start(const std::string& linkPath, const std::vector<std::string>& options = {},
                                     int timeoutMs = 5000);
    // The same, serving the serial device at `devicePath` (--device) instead.
    ::testing::AssertionResult startOnDevice(const std::string& devicePath,
                                             const std::vector<std::string>& options = {}, int timeoutMs = 5000);
    // SIGTERM, then waits for the exit (SIGKILL after `timeoutMs`). Succeeds when the
    // simulator exited by itself with status 0, having written its files.
    ::testing::AssertionResult stop(int timeoutMs = 5000);
    // After a vanish with --reappear-ms, or a served device's hang-up: waits for the
    // next "ready" line.
    ::testing::AssertionResult waitReappeared(int timeoutMs = 5000);
    // SIGUSR1: the simulator writes its flash at once; waits until the new dump is there.
    ::testing::AssertionResult dumpNow(int timeoutMs = 5000);

    bool running() const { return m_process.running(); }
    // The simulator's process while it runs (it holds the pseudo-terminal's slave).
    pid_t pid() const { return m_process.pid(); }
    const std::string& linkPath() const { return m_link; }

    // The flash as last dumped (at Stop or dumpNow); empty if there is no dump.
    std::vector<uint8_t> flash() const;
    std::vector<SimEvent> record() const;
    SimSummary summary() const;
    // What the simulator wrote on stderr.
    std::string complaints() const;

    std::string dumpPath() const { return m_folder / "flash.bin"; }
    std::string recordPath() const { return m_folder / "record.txt"; }
    std::string summaryPath() const { return m_folder / "summary.json"; }
    const std::string& folder() const { return m_folder.path(); }

private:
    ::testing::AssertionResult launch(const char* where, const std::string& path,
                                      const std::vector<std::string>& options, int timeoutMs);
    ::testing::AssertionResult waitForReady(int timeoutMs);

    TempFolder m_folder{"quorvel-hcsim"};
    std::string m_link;
    Subprocess m_process;
    int m_stdout = -1;
    std::string m_pending; // stdout read but not yet a whole line
};
