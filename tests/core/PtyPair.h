// A bare pseudo-terminal for port tests: the test plays the far end on the master,
// the code under test opens the slave through a link in a folder of the test's own.
#pragma once
#include <string>
#include <termios.h>

class TPtyPair {
public:
    explicit TPtyPair(const std::string& linkPath);
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    const std::string& LinkPath() const { return FLink; }
    // The slave's line settings as the far end sees them.
    termios SlaveSettings() const;
    // Sets them, as another program using the port would have left them.
    void SetSlaveSettings(const termios& settings);
    void Send(const std::string& bytes);
    // Closes the master, as a cable pulled: every user of the slave sees it hang up.
    void HangUp();
    // Whatever the slave side wrote within `milliseconds`.
    std::string Receive(int milliseconds);

private:
    int FMaster = -1;
    int FHold = -1; // keeps the slave alive between the code's opens
    std::string FLink;
};
