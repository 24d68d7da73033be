// A bare pseudo-terminal for port tests: the test plays the far end on the master,
// the code under test opens the slave through a link in a folder of the test's own.
#pragma once
#include <string>
#include <termios.h>

class PtyPair {
public:
    explicit PtyPair(const std::string& linkPath);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& linkPath() const { return m_link; }
    // The slave's line settings as the far end sees them.
    termios slaveSettings() const;
    // Sets them, as another program using the port would have left them.
    void setSlaveSettings(const termios& settings);
    void send(const std::string& bytes);
    // Closes the master, as a cable pulled: every user of the slave sees it hang up.
    void hangUp();
    // Whatever the slave side wrote within `milliseconds`.
    std::string receive(int milliseconds);

private:
    int m_master = -1;
    int m_hold = -1; // keeps the slave alive between the code's opens
    std::string m_link;
};
