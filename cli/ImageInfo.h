// "quorvel-cli info IMAGE": what an image holds and what an update of it costs,
// without a hand control.
#pragma once
#include <string>

// Prints the report on standard output; returns the exit status (0, or 3 when the
// image would be refused).
int RunImageInfo(const std::string& path);
