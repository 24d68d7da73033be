// What the user asked for: everything the updater reads, taken from the window's
// controls (or the command line) before the operation starts. The updater never
// reads a control.
#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class FirmwareImage;
class UnfinishedUpdates;

struct UpdateRequest {
    std::string imagePath; // the firmware file (UTF-8)
    // The file read already, by whoever runs several updates of it at once: its bytes
    // are shared, read-only, and `imagePath` only names it. Must outlive the operation.
    const FirmwareImage* image = nullptr;
    // "Auto-detect COM Port": scan COM1..COM255. Otherwise `portText` is the port
    // box's text: "COMn" or a device path.
    bool autoDetectPort = true;
    std::string portText = "COM1";
    // The ports the front end itself offers, by its own names, where the machine's
    // ports are not the loader's to number (the web page: the ports the user granted
    // it). Then auto-detect tries these, in order, instead of every COM number, and
    // the port text names one of them or no port at all.
    std::optional<std::vector<std::string>> offeredPorts;
    // How the port text names the port. By name: "COMn" in any case, a device path or
    // a kernel name such as ttyUSB0; anything else names no port and nothing is
    // opened. Otherwise, as the Windows window reads its port box: the first three
    // characters skipped and the rest taken as the COM number.
#ifdef _WIN32
    bool portTextByName = false;
#else
    bool portTextByName = true;
#endif
    bool enforceDatabase = true; // "Enforce database update"
    // The image is read and checked on its own (its header bytes, its size for its
    // own hardware) before any port is opened, so that a file cut short is refused
    // before the link. Both windows and the command-line tool set it.
    bool checkImageFirst = false;
    // When no HC answers the link, wait for one: the observer is told once
    // (waitingForHC), and the link is tried again as soon as a serial device comes or
    // goes, and every RescanInterval for a HC switched on behind a port that was there
    // all along, until one answers or `cancel` or `quit` is set.
    bool waitForHC = false;
    // Set by another thread to give up; each must outlive the operation, and is null
    // when nothing sets it.
    // `cancel` (a signal to the command-line tool): no new command goes out once it
    // is set, and an acknowledgement awaited gives up, so the HC is left between two
    // commands, where a retry takes it up.
    const std::atomic<bool>* cancel = nullptr;
    // `quit` (the window closed): before anything is written, no command goes out
    // after the link; once writing has begun, only an acknowledgement awaited gives
    // up. A link scan or an erase pass is not cut short by it.
    const std::atomic<bool>* quit = nullptr;
    // Where updates that did not finish are remembered; one found there has the
    // database rewritten. Null: nothing is remembered (the HC's versions decide).
    UnfinishedUpdates* unfinished = nullptr;
};

} // namespace quorvel
