// What run-wine-tests.sh tells a Windows test program: which COM port leads to the
// simulator, at what rate it answers, and where its files and the test image are.
// Paths are Windows paths (the script gives Z:\... for its Linux files).
#pragma once
#include <string>

struct WineTestOptions {
    std::string port = "COM5";
    int baud = 115200;
    std::string record;   // the simulator's event record
    std::string image;    // the synthetic image to program
    std::string dump;     // the simulator's flash after the run
    std::string pristine; // the simulator's flash as it starts
    std::string mark;     // a folder where a timed run leaves its marks (--bench)
    int dpi = 0;          // the prefix's dots per inch, as the script set them
};

const WineTestOptions& wineTestOptions();

// Reads the program's own flags from the wide command line (so that paths keep
// every character), skipping GoogleTest's --gtest_ flags.
bool parseWineTestOptions(std::string& error);

// Fails the running test when the script did not hand over `value`.
#define REQUIRE_OPTION(value)                                                                                          \
    do {                                                                                                               \
        if ((value).empty())                                                                                           \
            FAIL() << "this test needs the option " #value " (run-wine-tests.sh gives it)";                            \
    } while (false)
