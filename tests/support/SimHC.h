// SimHC: one run of the simulated hand control (quorvel-hcsim) for a test.
//
//   TestPorts ports;
//   SimHC hc;
//   ASSERT_TRUE(hc.Start(ports.LinkFor(7), {"--baud", "38400", "--fault", "C@D3"}));
//   ... drive the loader at COM7 ...
//   ASSERT_TRUE(hc.Stop());
//   EXPECT_EQ(hc.Summary().Int("commands.E"), 6);
//
// Every SimHC keeps its record, summary and flash dump in a folder of its own, which
// goes away with it. The record can be read while the simulator runs (it is flushed
// whenever the simulator waits); the summary and the final dump exist after Stop().
#pragma once
#include "SimRecord.h"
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
    ::testing::AssertionResult Start(const std::string& linkPath,
                                     const std::vector<std::string>& options = {},
                                     int timeoutMs = 5000);
    // The same, serving the serial device at `devicePath` (--device) instead.
    ::testing::AssertionResult StartOnDevice(const std::string& devicePath,
                                             const std::vector<std::string>& options = {},
                                             int timeoutMs = 5000);
    // SIGTERM, then waits for the exit (SIGKILL after `timeoutMs`). Succeeds when the
    // simulator exited by itself with status 0, having written its files.
    ::testing::AssertionResult Stop(int timeoutMs = 5000);
    // After a vanish with --reappear-ms, or a served device's hang-up: waits for the
    // next "ready" line.
    ::testing::AssertionResult WaitReappeared(int timeoutMs = 5000);
    // SIGUSR1: the simulator writes its flash at once; waits until the new dump is there.
    ::testing::AssertionResult DumpNow(int timeoutMs = 5000);

    bool Running() const { return FPid > 0; }
    // The simulator's process while it runs (it holds the pseudo-terminal's slave).
    pid_t Pid() const { return FPid; }
    const std::string& LinkPath() const { return FLink; }

    // The flash as last dumped (at Stop or DumpNow); empty if there is no dump.
    std::vector<uint8_t> Flash() const;
    std::vector<SimEvent> Record() const;
    SimSummary Summary() const;
    // What the simulator wrote on stderr.
    std::string Complaints() const;

    std::string DumpPath() const { return FFolder / "flash.bin"; }
    std::string RecordPath() const { return FFolder / "record.txt"; }
    std::string SummaryPath() const { return FFolder / "summary.json"; }
    const std::string& Folder() const { return FFolder.Path(); }

private:
    ::testing::AssertionResult Launch(const char* where, const std::string& path,
                                      const std::vector<std::string>& options, int timeoutMs);
    ::testing::AssertionResult WaitForReady(int timeoutMs);
    bool WaitForExit(int timeoutMs, int& status);

    TempFolder FFolder{"quorvel-hcsim"};
    std::string FLink;
    pid_t FPid = -1;
    int FStdout = -1;
    std::string FPending; // stdout read but not yet a whole line
};
