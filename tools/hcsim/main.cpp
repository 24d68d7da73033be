// quorvel-hcsim: the simulated hand control. See README.md.
#include "SimLoop.h"
#include "SimOptions.h"

#include <cstdio>

int main(int argc, char** argv)
{
    TSimOptions options;
    std::string error;
    if (!ParseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(SimUsage(), stdout);
        return 0;
    }
    TSimLoop loop(options);
    return loop.Run();
}
