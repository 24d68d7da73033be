// "quorvel-cli info IMAGE": what an image holds and what an update of it costs,
// without a hand control.
#pragma once
#include <cstdint>
#include <string>

// How long the line takes to carry an update of an image, from its chunks that are
// not blank (only those go on the wire), the fixed commands (selects, erases, the
// small entries in segment 0) and the pause of 100 ms that ends every pass.
struct UpdateEstimate {
    int baud = 115200;
    uint32_t programChunks = 0, databaseChunks = 0; // not blank, 128 bytes each
    uint32_t programPasses = 0, databasePasses = 0; // port opens: block writes and erase passes
    uint32_t databaseErases = 0;                    // sector erase commands of the database
    double secondsWithoutDatabase = 0, secondsWithDatabase = 0;
};

// Prints the report on standard output (or one JSON object); returns the exit status
// (0, or 3 when the image would be refused).
int runImageInfo(const std::string& path, bool json);
