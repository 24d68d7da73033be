// quorvel-hcsim: the simulated hand control. See README.md.
#include "SimLoop.h"
#include "SimOptions.h"
#include "link/StandardDescriptors.h"

#include <cstdio>

using namespace quorvel;

int main(int argc, char** argv)
{
    // A test or a shell that starts the simulator with a standard descriptor closed
    // would otherwise get its pseudo-terminal there, and the "ready" line and the
    // complaints would go to the loader as the HC's replies.
    if (!StandardDescriptors::ensureOpen())
        return 2;
    SimOptions options;
    std::string error;
    if (!parseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(simUsage(), stdout);
        return 0;
    }
    SimLoop loop(options);
    return loop.run();
}
