// version, update or check of one hand control: the request, the run on a port of
// its own, the result, and what the tool says of it (the closing line, the answer
// or the JSON, the hints). The same request and report as each HC of --all.
#pragma once
#include "options/CliOptions.h"

// The exit status.
int runSingle(const CliOptions& options);
// The update had dealt with bytes when the tool had to stop on its own account (out
// of memory): what the HC is left with depends on it.
bool updateBegunWriting();
