// What the user asked for: everything the updater reads, taken from the window's
// controls (or the command line) before the operation starts. The updater never
// reads a control.
#pragma once
#include <atomic>
#include <string>

struct TUpdateRequest {
    std::string imagePath; // the firmware file (UTF-8)
    // "Auto-detect COM Port": scan COM1..COM255. Otherwise `portText` is the port
    // box's text: "COMn" or a device path.
    bool autoDetectPort = true;
    std::string portText = "COM1";
    bool enforceDatabase = true; // "Enforce database update"
    // Set by another thread (closing the window, Ctrl-C) to give up: the updater reads
    // it at the next acknowledgement it awaits, where the HC can take a retry. Must
    // outlive the operation; null when nothing can cancel.
    const std::atomic<bool>* cancel = nullptr;
};
