// TestPorts: points the loader's port table into a folder of the test's own, so no
// test ever opens the machine's real serial devices.
//
// While a TestPorts lives, COM1..COM32 name <folder>/ttyUSB0..31, COM33..64
// ttyACM0..31, COM65..96 ttyS0..31, COM97..128 ttyAMA0..31, COM129..160
// rfcomm0..31 and COM255 <folder>/quorvel-hc; the UART presence check reads
// <folder>/sys/ttySn/type. Nothing exists there until the test puts it there (a
// SimHC started at linkFor(n), say). The real table comes back at destruction.
#pragma once
#include "TempFolder.h"

#include <string>

class TestPorts {
public:
    TestPorts();
    ~TestPorts();
    TestPorts(const TestPorts&) = delete;
    TestPorts& operator=(const TestPorts&) = delete;

    const std::string& folder() const { return m_folder.path(); }
    // Where COMn's device lives in the folder; empty for a number that names none.
    std::string linkFor(int com) const;
    std::string linkFor(const std::string& portName) const; // "COM7"
    // Says whether a UART is fitted behind COM65..96 (ttyS): type 0 is none.
    void setUartType(int com, int type) const;
    // The kernel's console as <folder>/sys/console/active says: "tty0 ttyS0".
    void setConsole(const std::string& activeNames) const;

private:
    TempFolder m_folder{"quorvel-ports"};
};
